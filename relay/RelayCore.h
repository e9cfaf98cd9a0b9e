#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Protocol.h"
#include "relay/MatchRegistry.h"

// The relay's rules without any sockets: the match registry, the listing and
// forwarding rules and the limits. A transport hands it accepted connections,
// received bytes and the time; it answers through a sink.
namespace relay {

using ConnectionId = std::uint64_t;

enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };
const char* LogLevelName(LogLevel level);

// What the core asks of its transport. Calls come from inside the core's own
// calls; a sink must not call back into the core from them.
class RelaySink {
  public:
    virtual ~RelaySink() = default;
    virtual void Send(ConnectionId connection, std::span<const std::uint8_t> bytes) = 0;
    // The core has forgotten the connection: send what is queued, then close it.
    virtual void Close(ConnectionId connection) = 0;
    virtual void Log(LogLevel level, std::string_view line) = 0;
};

struct RelayOptions {
    std::size_t maxFrameBody = 16384;
    // Frames per second per connection, with bursts up to `burst`.
    std::uint32_t maxRate = 200;
    std::uint32_t burst = 400;
    std::size_t maxConnections = 8192;
    std::size_t maxMatches = 4096;
    std::int64_t peerTimeoutMs = 10'000;
    std::int64_t matchTimeoutMs = 600'000;
    // Set for repeatable match ids in tests; otherwise ids come from the
    // system's entropy source, so they cannot be guessed from earlier ones.
    std::optional<std::uint64_t> seed;
    // Who this relay is among several, and the address it hands out for the
    // matches it hosts; both come from its own configuration.
    std::string instanceId = "relay";
    std::string publicAddress;
};

// "HOST:PORT" with a plain host name or address and a port from 1 to 65535.
struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<HostPort> ParseHostPort(std::string_view text);

class RelayCore {
  public:
    // Without a registry the core keeps its own, in memory.
    RelayCore(RelaySink& sink, RelayOptions options, MatchRegistry* registry = nullptr);
    RelayCore(const RelayCore&) = delete;
    RelayCore& operator=(const RelayCore&) = delete;

    // False past the connection cap: the transport closes it at once.
    bool OnAccept(ConnectionId connection);
    void OnBytes(ConnectionId connection, std::span<const std::uint8_t> bytes);
    // The peer went away; unknown and already forgotten connections are ignored.
    void OnClosed(ConnectionId connection);
    // Steady milliseconds; also the clock the rate limit and the time-outs read.
    void Tick(std::int64_t nowMs);

    std::size_t ConnectionCount() const { return connections_.size(); }
    std::size_t MatchCount() const { return matches_.size(); }
    // Matches with a host and no client yet.
    std::size_t WaitingCount() const;
    MatchRegistry& Registry() { return *registry_; }
    const RelayOptions& Options() const { return options_; }

  private:
    enum class Role { None, Host, Client };

    struct Connection {
        explicit Connection(std::size_t maxBody) : parser(maxBody) {}
        engine::net::FrameParser parser;
        bool welcomed = false;
        Role role = Role::None;
        std::uint32_t matchId = 0;
        std::uint32_t peerId = 0;
        std::int64_t lastHeardMs = 0;
        double tokens = 0;
        std::int64_t refilledMs = 0;
    };

    struct Match {
        std::uint32_t id = 0;
        std::string name;
        std::uint32_t size = 2;
        bool listed = true;
        bool isPrivate = false;
        std::int32_t elo = 0;
        std::uint32_t domain = 0;
        ConnectionId host = 0;
        std::optional<ConnectionId> client;
        std::uint64_t createdOrder = 0;
        std::int64_t lastActiveMs = 0;
        // The registry took it: until then nobody can join it.
        bool published = false;
        int publishAttempts = 0;
    };

    // False when the connection is gone afterwards.
    bool HandleFrame(ConnectionId id, Connection& connection, const engine::net::Frame& frame);
    bool HandleRelayMessage(ConnectionId id, Connection& connection,
                            const engine::net::Frame& frame);
    void HandleList(ConnectionId id, const engine::net::ListRequestMessage& request);
    void HandleCreate(ConnectionId id, Connection& connection,
                      const engine::net::CreateRequestMessage& request);
    void HandleJoin(ConnectionId id, Connection& connection,
                    const engine::net::JoinRequestMessage& request);
    void HandleSetListed(ConnectionId id, const Connection& connection,
                         const engine::net::SetListedMessage& request);
    bool HandleKick(ConnectionId id, const Connection& connection,
                    const engine::net::KickMessage& request);

    // Sends Error{reason}, leaves the match and closes the connection.
    void Cut(ConnectionId id, const std::string& reason);
    // Takes the connection out of its match, telling the other side.
    void Leave(ConnectionId id, Connection& connection);
    void EndMatch(std::uint32_t matchId, const char* why);
    void Forget(ConnectionId id);
    RegistryEntry EntryOf(const Match& match) const;
    void PublishCreated(ConnectionId id, std::uint32_t matchId);
    void CreatePublished(ConnectionId id, std::uint32_t matchId, RegistryResult result,
                         const std::string& why);
    // A waiting match changed (its client left, it was listed or unlisted).
    void Republish(const Match& match);
    void JoinLookedUp(ConnectionId id, const engine::net::JoinRequestMessage& request, bool ok,
                      const std::optional<RegistryEntry>& entry);
    bool TakeToken(Connection& connection);

    template <typename Message>
    void SendMessage(ConnectionId id, const Message& message);
    void Log(LogLevel level, const std::string& line);

    std::uint32_t NewMatchId();
    std::uint32_t NewPeerId();

    RelaySink& sink_;
    RelayOptions options_;
    std::unique_ptr<MatchRegistry> ownRegistry_;
    MatchRegistry* registry_;
    std::mt19937_64 seeded_;
    std::random_device entropy_;
    std::unordered_map<ConnectionId, Connection> connections_;
    std::unordered_map<std::uint32_t, Match> matches_;
    std::int64_t nowMs_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::uint32_t nextPeerId_ = 0;
};

}  // namespace relay
