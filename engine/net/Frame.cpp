/*
 * Turns a kind and a body into a length-prefixed frame and cuts a received byte stream back into
 * such frames. Feed appends to one buffer and Next is called until it returns nothing, with start_
 * marking how much of the buffer was already handed out. The call functions pack and unpack the
 * body that call frames carry.
 */
#include "engine/net/Frame.h"

#include "engine/net/Wire.h"

namespace engine::net {

std::vector<std::uint8_t> EncodeFrame(std::uint16_t kind, std::span<const std::uint8_t> body) {
    // An empty result can only mean failure, since a frame with an empty body still has its four
    // header bytes.
    if (body.size() > kMaxFrameBody) {
        return {};
    }
    NetworkWriter writer;
    writer.WriteUInt16(static_cast<std::uint16_t>(body.size()));
    writer.WriteUInt16(kind);
    writer.WriteBytes(body);
    return writer.TakeBytes();
}

void FrameParser::Feed(std::span<const std::uint8_t> bytes) {
    if (failed_) {
        return;
    }
    // Drop what was already handed out before the buffer grows.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        // Erasing only once at least half the buffer is consumed saves moving the remaining bytes
        // for each small frame.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameParser::Next() {
    if (failed_ || Pending() < kFrameHeaderBytes) {
        return std::nullopt;
    }
    const std::uint8_t* head = buffer_.data() + start_;
    // The low byte comes first: 0x2C 0x01 is 0x2C + 0x100 = 300.
    const std::size_t length = head[0] | (head[1] << 8);
    const auto kind = static_cast<std::uint16_t>(head[2] | (head[3] << 8));
    if (length > maxBody_) {
        failed_ = true;
        error_ = "frame of " + std::to_string(length) + " bytes, more than the " +
                 std::to_string(maxBody_) + " allowed";
        return std::nullopt;
    }
    // start_ has not moved, so the same header is read again once more bytes have come.
    if (Pending() < kFrameHeaderBytes + length) {
        return std::nullopt;
    }
    Frame frame;
    frame.kind = kind;
    frame.body.assign(head + kFrameHeaderBytes, head + kFrameHeaderBytes + length);
    start_ += kFrameHeaderBytes + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

std::vector<std::uint8_t> EncodeCallBody(const Call& call) {
    NetworkWriter writer;
    writer.WritePackedUInt32(call.callId);
    writer.WritePackedUInt32(call.networkId);
    writer.WriteBytes(call.payload);
    return writer.TakeBytes();
}

std::optional<Call> DecodeCallBody(std::span<const std::uint8_t> body, std::string* error) {
    NetworkReader reader(body);
    const auto callId = reader.ReadPackedUInt32();
    const auto networkId = reader.ReadPackedUInt32();
    if (!callId || !networkId) {
        if (error) {
            *error = "call frame with " + reader.Error();
        }
        return std::nullopt;
    }
    Call call;
    call.callId = *callId;
    call.networkId = *networkId;
    // The payload has no length of its own; it is whatever the frame holds after the two ids.
    const auto rest = reader.ReadBytes(reader.Remaining());
    call.payload.assign(rest->begin(), rest->end());
    return call;
}

}  // namespace engine::net
