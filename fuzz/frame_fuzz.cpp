// Bytes from the wire as the layer and the relay read them: cut into frames,
// every body read as a call and as each message kind. Nothing may crash, and
// whatever decodes must encode to a body that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Protocol.h"

namespace {

namespace net = engine::net;

template <typename Message>
void Check(std::span<const std::uint8_t> body) {
    const auto message = net::DecodeMessage<Message>(body);
    if (!message) {
        return;
    }
    // The reader takes overlong packed forms, so compare after one round.
    net::NetworkWriter writer;
    Write(writer, *message);
    const auto again = writer.Ok() ? net::DecodeMessage<Message>(writer.Bytes()) : std::nullopt;
    if (!again) {
        std::abort();
    }
    net::NetworkWriter second;
    Write(second, *again);
    if (second.Bytes() != writer.Bytes()) {
        std::abort();
    }
}

void AllMessages(std::span<const std::uint8_t> body) {
    Check<net::SpawnMessage>(body);
    Check<net::DespawnMessage>(body);
    Check<net::ReadyMessage>(body);
    Check<net::AddPlayerMessage>(body);
    Check<net::HelloMessage>(body);
    Check<net::WelcomeMessage>(body);
    Check<net::ListRequestMessage>(body);
    Check<net::ListReplyMessage>(body);
    Check<net::CreateRequestMessage>(body);
    Check<net::CreateReplyMessage>(body);
    Check<net::JoinRequestMessage>(body);
    Check<net::JoinReplyMessage>(body);
    Check<net::SetListedMessage>(body);
    Check<net::SetListedReplyMessage>(body);
    Check<net::DropMessage>(body);
    Check<net::DropReplyMessage>(body);
    Check<net::PeerJoinedMessage>(body);
    Check<net::PeerLeftMessage>(body);
    Check<net::KickMessage>(body);
    Check<net::ErrorMessage>(body);
    Check<net::PingMessage>(body);
    Check<net::PongMessage>(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The first byte splits the stream in two feeds, as reads do.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    net::FrameParser parser(16384);
    parser.Feed(bytes.first(cut));
    parser.Feed(bytes.subspan(cut));
    while (const auto frame = parser.Next()) {
        if (const auto call = net::DecodeCallBody(frame->body)) {
            const auto again = net::DecodeCallBody(net::EncodeCallBody(*call));
            if (!again || again->callId != call->callId || again->networkId != call->networkId ||
                again->payload != call->payload) {
                std::abort();
            }
        }
        AllMessages(frame->body);
    }
    // The whole input as one body too, without the frame header in the way.
    AllMessages(bytes);
    return 0;
}
