/*
 * Keeps the online values in the Runtime's services, turns relay text into a checked host and
 * port, and registers the network layer that connects there. Parse fills its error text only when
 * it returns nothing.
 */
#include "game/online/OnlineState.h"

#include <charconv>
#include <memory>

#include "engine/net/NetworkLayer.h"
#include "engine/net/TcpLink.h"

namespace game {

// The first call creates the state and later ones find the same object, so callers need no set-up
// order.
OnlineState& OnlineState::Of(engine::Runtime& rt) {
    if (auto* state = rt.Services().Find<OnlineState>()) {
        return *state;
    }
    return rt.Services().Emplace<OnlineState>();
}

std::optional<RelayAddress> RelayAddress::Parse(std::string_view text, std::string& error) {
    // Splits at the last colon: "a:b:80" gives host "a:b", which the character check below then
    // rejects.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        error = "the relay address \"" + std::string(text) + "\" is not HOST:PORT";
        return std::nullopt;
    }
    const std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, problem] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The end check refuses trailing characters, as in "80x". A number too large for unsigned sets
    // the error code, while 70000 parses and fails the range test, which also keeps the later cast
    // from truncating.
    if (portText.empty() || problem != std::errc{} || end != portText.data() + portText.size() ||
        port == 0 || port > 65535) {
        error = "the relay port \"" + std::string(portText) + "\" is not a number from 1 to 65535";
        return std::nullopt;
    }
    for (const char c : host) {
        const bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!fine) {
            error = "the relay host \"" + std::string(host) + "\" is not a host name or address";
            return std::nullopt;
        }
    }
    RelayAddress address;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

engine::net::NetworkLayer& InstallNetworkLayer(engine::Runtime& rt, const RelayAddress& relay) {
    return rt.Services().Emplace<engine::net::NetworkLayer>(
        rt, [relay]() -> std::unique_ptr<engine::net::Link> {
            return std::make_unique<engine::net::TcpLink>(relay.host, relay.port);
        });
}

}  // namespace game
