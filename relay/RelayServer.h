#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>

#include "relay/RedisRegistry.h"
#include "relay/RelayCore.h"

// The relay over TCP: one thread, standalone asio, the core's rules.
namespace relay {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 7777;
    // 0: no web answers.
    std::uint16_t httpPort = 0;
    std::string versionDocument;
    LogLevel logLevel = LogLevel::Info;
    // A peer that lets this much pile up unread is cut off.
    std::size_t maxQueuedBytes = 1 << 20;
    // How long a closing connection may take to send its last bytes.
    std::int64_t lingerMs = 2000;
    std::int64_t tickMs = 50;
    // Unset: the registry is this relay's own, in memory.
    std::optional<RedisTarget> registry;
    std::int64_t registryTtlMs = 10'000;
    std::int64_t healthIntervalMs = 60'000;
    // Empty: bind:port once bound. Only allowed empty with a concrete bind address.
    std::string publicAddress;
    // Empty: the public address.
    std::string instanceId;
    RelayOptions core;
};

class RelayServer {
  public:
    RelayServer(ServerOptions options, std::ostream& log);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds the relay port (and the web port); false, with `error`, when it cannot.
    bool Start(std::string& error);
    // Serves until SIGINT or SIGTERM; then closes everything and returns.
    void Run();
    std::uint16_t Port() const;
    std::uint16_t HttpPort() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace relay
