#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relay/MatchRegistry.h"
#include "relay/RelayCore.h"

// Declared, not included: asio picks its allocator by the standard headers
// seen before it, and two files of one program must not pick differently.
namespace asio {
class io_context;
}

// The registry that several relays share, kept in Redis. It talks to Redis
// without ever blocking the relay's loop: the asynchronous client runs on the
// loop's own socket readiness, every command has a deadline, and while Redis
// cannot be reached its calls answer at once as failed and a reconnect is
// tried with a growing pause.
namespace relay {

struct RedisTarget {
    std::string host;
    std::uint16_t port = 0;
    // Set for a unix socket; host and port are unused then.
    std::string socketPath;
    std::string Describe() const;
};

// "redis://HOST:PORT", "unix:///path" or an absolute socket path; nothing,
// with `error`, for anything else.
std::optional<RedisTarget> ParseRedisTarget(std::string_view text, std::string& error);

struct RedisRegistryOptions {
    RedisTarget target;
    std::string instanceId;
    // An entry its relay stops refreshing is gone after this long.
    std::int64_t ttlMs = 10'000;
    std::int64_t commandTimeoutMs = 1000;
    std::int64_t minRetryMs = 250;
    std::int64_t maxRetryMs = 5000;
    std::string keyPrefix = "tarnhollow:";
};

struct RegistryLatency {
    std::size_t count = 0;
    double p50Ms = 0;
    double p99Ms = 0;
};

class RedisRegistry final : public MatchRegistry {
  public:
    using LogFn = std::function<void(LogLevel level, const std::string& line)>;

    RedisRegistry(asio::io_context& io, RedisRegistryOptions options, LogFn log);
    ~RedisRegistry() override;
    RedisRegistry(const RedisRegistry&) = delete;
    RedisRegistry& operator=(const RedisRegistry&) = delete;

    // Connects, and keeps reconnecting while the registry lives.
    void Start();
    // `done` runs once every command sent so far is answered, or after `withinMs`.
    void Drain(std::int64_t withinMs, std::function<void()> done);
    bool Reachable() const;
    // Lists are answered from this relay's own copy of the listed entries.
    bool Mirroring() const;
    // Round trips since the last call.
    RegistryLatency TakeLatency();

    void Publish(const RegistryEntry& entry, PublishDone done) override;
    void Remove(std::uint32_t id) override;
    void List(const engine::net::ListRequestMessage& request, ListDone done) override;
    void Lookup(std::uint32_t id, LookupDone done) override;
    std::string Describe() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace relay
