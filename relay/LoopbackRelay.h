#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/LoopbackLink.h"
#include "engine/net/NetworkLayer.h"
#include "relay/RelayCore.h"

namespace relay {

namespace net = engine::net;

// The relay core with loopback links in place of sockets: every layer that
// connects gets one end, the core the other.
class LoopbackRelay final : public RelaySink {
  public:
    explicit LoopbackRelay(RelayOptions options = Seeded()) : core_(*this, options) {}

    static RelayOptions Seeded() {
        RelayOptions options;
        options.seed = 7;
        return options;
    }

    // One end of a new connection for the device of that name.
    std::unique_ptr<net::Link> Connect(const std::string& name) {
        auto [mine, theirs] = net::LoopbackLink::Pair(name, "relay for " + name);
        const ConnectionId id = ++nextId_;
        ends_[id] = std::move(theirs);
        names_[id] = name;
        if (!core_.OnAccept(id)) {
            ends_[id]->Close();
        }
        return std::move(mine);
    }
    net::NetworkLayer::LinkFactory Factory(std::string name) {
        return [this, name]() -> std::unique_ptr<net::Link> { return Connect(name); };
    }

    // One relay step at the given time: what each end sent, then time-outs.
    void Step(std::int64_t nowMs) {
        std::vector<ConnectionId> ids;
        for (const auto& [id, end] : ends_) {
            ids.push_back(id);
        }
        for (const ConnectionId id : ids) {
            const auto it = ends_.find(id);
            if (it == ends_.end()) {
                continue;
            }
            net::LoopbackLink& end = *it->second;
            end.Poll();
            const std::vector<std::uint8_t> bytes = end.Receive();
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

    void Send(ConnectionId connection, std::span<const std::uint8_t> bytes) override {
        if (onSend) {
            onSend(names_[connection], bytes);
        }
        if (const auto it = ends_.find(connection); it != ends_.end()) {
            it->second->Send(bytes);
        }
    }
    void Close(ConnectionId connection) override {
        if (const auto it = ends_.find(connection); it != ends_.end()) {
            it->second->Close();
            ends_.erase(it);
        }
    }
    void Log(LogLevel, std::string_view line) override { log.emplace_back(line); }

    RelayCore& Core() { return core_; }
    std::vector<std::string> log;
    // Every write of the relay, with the name of the device it goes to.
    std::function<void(const std::string& to, std::span<const std::uint8_t>)> onSend;

  private:
    std::map<ConnectionId, std::unique_ptr<net::LoopbackLink>> ends_;
    std::map<ConnectionId, std::string> names_;
    ConnectionId nextId_ = 0;
    RelayCore core_;
};

}  // namespace relay
