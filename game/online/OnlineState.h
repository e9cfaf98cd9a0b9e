#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Runtime.h"

namespace engine::net {
class NetworkLayer;
}

namespace game {

// The online values that outlive a scene: one per Runtime.
struct OnlineState {
    // From committing to a particular opponent until the match starts or
    // the attempt fails.
    bool JoiningMatch = false;
    // The private-match toggle and its password; kept until the app quits.
    bool IsToggled = false;
    std::string Password;

    static OnlineState& Of(engine::Runtime& rt);
};

// Where the relay listens: a setting, given on the command line.
struct RelayAddress {
    static constexpr const char* kDefault = "127.0.0.1:7777";
    std::string host = "127.0.0.1";
    std::uint16_t port = 7777;

    // "HOST:PORT" with a port from 1 to 65535; nothing and a reason otherwise.
    static std::optional<RelayAddress> Parse(std::string_view text, std::string& error);
    std::string Text() const { return host + ":" + std::to_string(port); }
};

// Gives the Runtime its network layer, speaking TCP to the relay there.
engine::net::NetworkLayer& InstallNetworkLayer(engine::Runtime& rt, const RelayAddress& relay);

}  // namespace game
