#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::net {

// A frame on the wire: a 16-bit little-endian length, a 16-bit little-endian
// kind, then `length` bytes of body. The length counts the body only.
inline constexpr std::size_t kFrameHeaderBytes = 4;
inline constexpr std::size_t kMaxFrameBody = 65535;

// Kinds 2 and 5 carry match calls; the others are the layer's own messages
// (Protocol.h).
inline constexpr std::uint16_t kKindHostCall = 2;    // host to every peer, itself included
inline constexpr std::uint16_t kKindClientCall = 5;  // owner client to host

struct Frame {
    std::uint16_t kind = 0;
    std::vector<std::uint8_t> body;
};

// Empty when the body is too long for the length field.
std::vector<std::uint8_t> EncodeFrame(std::uint16_t kind, std::span<const std::uint8_t> body);

// Cuts a byte stream into frames. A body longer than the parser's limit is a
// fault of the sender: the parser stops for good and says why, and the
// connection is to be closed.
class FrameParser {
  public:
    explicit FrameParser(std::size_t maxBody = kMaxFrameBody) : maxBody_(maxBody) {}

    void Feed(std::span<const std::uint8_t> bytes);
    // The next whole frame, if one has arrived.
    std::optional<Frame> Next();
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }
    // Bytes received that do not yet make a whole frame.
    std::size_t Pending() const { return buffer_.size() - start_; }

  private:
    std::size_t maxBody_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
    std::string error_;
};

// The body of a call frame: packed call id, packed network id, payload.
struct Call {
    std::uint32_t callId = 0;
    std::uint32_t networkId = 0;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> EncodeCallBody(const Call& call);
// Nothing when the ids are malformed; `error` says why.
std::optional<Call> DecodeCallBody(std::span<const std::uint8_t> body,
                                   std::string* error = nullptr);

}  // namespace engine::net
