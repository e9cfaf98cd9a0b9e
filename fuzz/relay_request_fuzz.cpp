// The relay's input path: random bytes as the streams of a few connections,
// in random pieces, with the clock moving. Nothing may crash, and the core
// must never send to or close a connection it no longer knows.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "relay/RelayCore.h"

namespace {

class CheckingSink : public relay::RelaySink {
  public:
    void Send(relay::ConnectionId id, std::span<const std::uint8_t>) override {
        if (closed.count(id) != 0) {
            fuzz::Fail("the relay sent to a connection it had closed");
        }
    }
    void Close(relay::ConnectionId id) override {
        if (!closed.insert(id).second) {
            fuzz::Fail("the relay closed a connection twice");
        }
    }
    void Log(relay::LogLevel, std::string_view) override {}
    std::set<relay::ConnectionId> closed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckingSink sink;
    relay::RelayOptions options;
    options.seed = 1;
    options.maxFrameBody = 1024;
    options.maxMatches = 4;
    options.maxConnections = 6;
    options.peerTimeoutMs = 5000;
    options.matchTimeoutMs = 20000;
    relay::RelayCore core(sink, options);
    std::int64_t now = 0;
    // Each step: a control byte (connection, what to do), a length byte, then
    // that many bytes for the chosen connection.
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length = data[at + 1];
        at += 2;
        const relay::ConnectionId id = control % 8;
        switch ((control >> 3) % 8) {
            case 0:
                if (sink.closed.count(id) == 0) {
                    core.OnAccept(id);
                }
                break;
            case 1:
                core.OnClosed(id);
                sink.closed.erase(id);  // the transport may reuse a closed id
                break;
            case 2:
                now += static_cast<std::int64_t>(length) * 100;
                core.Tick(now);
                break;
            default: {
                const std::size_t take = std::min(length, size - at);
                core.OnBytes(id, std::span(data + at, take));
                at += take;
                break;
            }
        }
    }
    return 0;
}
