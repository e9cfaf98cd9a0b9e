/*
 * Sets up devices for network tests, each with a runtime of its own that keeps its log off stderr.
 * A device hands the link factory it is given to a network layer registered among the runtime's
 * services, and tests then search the runtime's log for what happened.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/net/LoopbackLink.h"
#include "engine/net/NetworkLayer.h"
#include "relay/LoopbackRelay.h"
#include "relay/RelayCore.h"

namespace nettest {

namespace net = engine::net;
using Bytes = std::vector<std::uint8_t>;

inline engine::RuntimeOptions QuietOptions() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

using LoopbackRelay = relay::LoopbackRelay;

// One device: a Runtime with its layer as a service.
struct Device {
    explicit Device(net::NetworkLayer::LinkFactory factory)
        : runtime(QuietOptions()),
          layer(runtime.Services().Emplace<net::NetworkLayer>(runtime, std::move(factory))) {}

    // Matches part of an entry's text whatever its level, while LoggedError accepts errors only.
    bool Logged(std::string_view text) const {
        for (const auto& entry : const_cast<engine::Runtime&>(runtime).Logger().Recent()) {
            if (entry.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    bool LoggedError(std::string_view text) {
        return runtime.Logger().Contains(engine::Log::Level::Error, text);
    }

    // Has to stay above the layer: members are initialised in declaration order, and the layer is
    // created from this runtime.
    engine::Runtime runtime;
    net::NetworkLayer& layer;
};

}  // namespace nettest
