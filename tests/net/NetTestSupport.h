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
#include "relay/RelayCore.h"

namespace nettest {

namespace net = engine::net;
using Bytes = std::vector<std::uint8_t>;

inline engine::RuntimeOptions QuietOptions() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// The relay core with loopback links in place of sockets: every layer that
// connects gets one end, the core the other.
class LoopbackRelay final : public relay::RelaySink {
  public:
    explicit LoopbackRelay(relay::RelayOptions options = Seeded()) : core_(*this, options) {}

    static relay::RelayOptions Seeded() {
        relay::RelayOptions options;
        options.seed = 7;
        return options;
    }

    net::NetworkLayer::LinkFactory Factory(std::string name) {
        return [this, name]() -> std::unique_ptr<net::Link> {
            auto [mine, theirs] = net::LoopbackLink::Pair(name, "relay for " + name);
            const relay::ConnectionId id = ++nextId_;
            ends_[id] = std::move(theirs);
            names_[id] = name;
            if (!core_.OnAccept(id)) {
                ends_[id]->Close();
            }
            return std::move(mine);
        };
    }

    // One relay step at the given time: what each end sent, then time-outs.
    void Step(std::int64_t nowMs) {
        std::vector<relay::ConnectionId> ids;
        for (const auto& [id, end] : ends_) {
            ids.push_back(id);
        }
        for (const relay::ConnectionId id : ids) {
            const auto it = ends_.find(id);
            if (it == ends_.end()) {
                continue;
            }
            net::LoopbackLink& end = *it->second;
            end.Poll();
            const Bytes bytes = end.Receive();
            if (!bytes.empty()) {
                core_.OnBytes(id, bytes);
            }
            if (ends_.contains(id) && !end.Usable()) {
                core_.OnClosed(id);
                ends_.erase(id);
            }
        }
        core_.Tick(nowMs);
    }

    // Cuts a connection as a broken network would, without telling the core.
    void SeverAll() {
        for (auto& [id, end] : ends_) {
            end->Close();
        }
    }

    void Send(relay::ConnectionId connection, std::span<const std::uint8_t> bytes) override {
        if (onSend) {
            onSend(names_[connection], bytes);
        }
        if (const auto it = ends_.find(connection); it != ends_.end()) {
            it->second->Send(bytes);
        }
    }
    void Close(relay::ConnectionId connection) override {
        if (const auto it = ends_.find(connection); it != ends_.end()) {
            it->second->Close();
            ends_.erase(it);
        }
    }
    void Log(relay::LogLevel, std::string_view line) override { log.emplace_back(line); }

    relay::RelayCore& Core() { return core_; }
    std::vector<std::string> log;
    // Every write of the relay, with the name of the device it goes to.
    std::function<void(const std::string& to, std::span<const std::uint8_t>)> onSend;

  private:
    std::map<relay::ConnectionId, std::unique_ptr<net::LoopbackLink>> ends_;
    std::map<relay::ConnectionId, std::string> names_;
    relay::ConnectionId nextId_ = 0;
    relay::RelayCore core_;
};

// One device: a Runtime with its layer as a service.
struct Device {
    explicit Device(net::NetworkLayer::LinkFactory factory)
        : runtime(QuietOptions()),
          layer(runtime.Services().Emplace<net::NetworkLayer>(runtime, std::move(factory))) {}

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

    engine::Runtime runtime;
    net::NetworkLayer& layer;
};

}  // namespace nettest
