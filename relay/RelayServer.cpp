#include "relay/RelayServer.h"

#include <sys/resource.h>

#include <array>
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

#include "relay/RelayHttp.h"

namespace relay {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Steady time, so changes to the wall clock cannot trip the time-outs; only the log's timestamps
// use the system clock.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// "2026-12-17T10:00:00.123Z"
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

struct RelayServer::Impl : RelaySink {
    struct Session {
        explicit Session(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        std::array<std::uint8_t, 16384> readBuffer{};
        // Bytes being written, and bytes that came while they were.
        std::vector<std::uint8_t> writing;
        // A running write reads from `writing`, which must not change or move until it completes;
        // new bytes therefore collect here.
        std::vector<std::uint8_t> waiting;
        // The core has let go: send what is queued, then close.
        bool closing = false;
        // Keeps the sending side from being shut down twice.
        bool sentFin = false;
        std::int64_t closingSinceMs = 0;
    };
    using SessionPtr = std::shared_ptr<Session>;

    Impl(ServerOptions o, std::ostream& logStream)
        : options(std::move(o)),
          log(logStream),

          acceptor(io),
          signals(io, SIGINT, SIGTERM),
          ticker(io),
          acceptRetry(io) {}

    // RelaySink. These run inside the core's calls: they only queue and close.
    void Send(ConnectionId id, std::span<const std::uint8_t> bytes) override {
        auto it = sessions.find(id);
        if (it == sessions.end() || it->second->closing) {
            return;
        }
        Session& session = *it->second;
        if (session.writing.size() + session.waiting.size() + bytes.size() >
            options.maxQueuedBytes) {
            // The core hears of it later, outside its own call.
            Log(LogLevel::Warn,
                "connection " + std::to_string(id) + " cut: it does not read what it is sent");
            Drop(id);
            asio::post(io, [this, id] { core->OnClosed(id); });
            return;
        }
        session.waiting.insert(session.waiting.end(), bytes.begin(), bytes.end());
        if (session.writing.empty()) {
            Flush(id, it->second);
        }
    }

    void Close(ConnectionId id) override {
        auto it = sessions.find(id);
        if (it == sessions.end() || it->second->closing) {
            return;
        }
        // From here Send refuses new bytes and Lost no longer reports to the core, which has
        // already forgotten the connection. The time starts the linger period that Tick checks.
        it->second->closing = true;
        it->second->closingSinceMs = SteadyMs();
        // Otherwise a write is still running, and Wrote finishes the session once the queue is
        // empty.
        if (it->second->writing.empty()) {
            Finish(id, it->second);
        }
    }

    void Log(LogLevel level, std::string_view line) override {
        // Higher levels are more detailed: at Info (2), Debug (3) is left out.
        if (level > options.logLevel) {
            return;
        }
        log << Timestamp() << ' ' << LogLevelName(level) << ' ' << line << '\n';
        log.flush();
    }

    void Flush(ConnectionId id, const SessionPtr& session) {
        // Called only while `writing` is empty, so the swap also leaves `waiting` empty for new
        // bytes.
        session->writing.swap(session->waiting);
        asio::async_write(session->socket, asio::buffer(session->writing),
                          [this, id, session](const asio::error_code& error, std::size_t) {
                              Wrote(id, session, error);
                          });
    }

    void Wrote(ConnectionId id, const SessionPtr& session, const asio::error_code& error) {
        // The write is over, so the buffer may be changed again; empty, it tells Send and Close
        // that nothing is in flight.
        session->writing.clear();
        if (!Current(id, session)) {
            return;
        }
        if (error) {
            Lost(id, session);
            return;
        }
        // Waiting bytes go before the closing check, so a closing session still sends everything
        // it had queued.
        if (!session->waiting.empty()) {
            Flush(id, session);
        } else if (session->closing) {
            Finish(id, session);
        }
    }

    // Everything sent: say so, and wait for the peer's end (or the linger time)
    // so the last message is not lost to a reset.
    void Finish(ConnectionId, const SessionPtr& session) {
        if (session->sentFin) {
            return;
        }
        // Only the sending half is shut down. The pending read goes on until the peer ends its
        // side, which leads to Lost; if the peer does not, Tick drops the session after the linger
        // time.
        session->sentFin = true;
        asio::error_code ignored;
        session->socket.shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Handlers can still run after their session was dropped. They check this first so that they
    // neither touch the closed socket nor report the connection to the core again.
    bool Current(ConnectionId id, const SessionPtr& session) const {
        auto it = sessions.find(id);
        return it != sessions.end() && it->second == session;
    }

    // Gone for good: the socket is closed and the core, if it still knew the
    // connection, hears of it.
    void Lost(ConnectionId id, const SessionPtr& session) {
        const bool coreKnew = !session->closing;
        Drop(id);
        if (coreKnew) {
            core->OnClosed(id);
        }
    }

    void Drop(ConnectionId id) {
        auto it = sessions.find(id);
        if (it == sessions.end()) {
            return;
        }
        // This copy keeps the session alive past the erase below, even if the map held the last
        // other reference.
        SessionPtr session = it->second;
        session->closing = true;
        asio::error_code ignored;
        // Closing cancels the pending read and write; their handlers run later with an error and
        // find the session no longer current. The core is not told here: that is left to the
        // caller.
        session->socket.close(ignored);
        sessions.erase(it);
    }

    void Read(ConnectionId id, const SessionPtr& session) {
        session->socket.async_read_some(
            asio::buffer(session->readBuffer),
            [this, id, session](const asio::error_code& error, std::size_t count) {
                if (!Current(id, session)) {
                    return;
                }
                if (error) {
                    Lost(id, session);
                    return;
                }
                if (!session->closing) {
                    core->OnBytes(id, std::span(session->readBuffer.data(), count));
                }
                // Still ours (the core may have closed it meanwhile): go on
                // reading, if only to see the peer's end after our own.
                if (Current(id, session)) {
                    Read(id, session);
                }
            });
    }

    void Accept() {
        acceptor.async_accept([this](const asio::error_code& error, tcp::socket socket) {
            if (stopping) {
                return;
            }
            if (error) {
                // Out of descriptors, most likely: wait a little instead of spinning.
                Log(LogLevel::Error, "accept failed: " + error.message());
                acceptRetry.expires_after(std::chrono::milliseconds(100));
                acceptRetry.async_wait([this](const asio::error_code& e) {
                    if (!e && !stopping) {
                        Accept();
                    }
                });
                return;
            }
            const ConnectionId id = ++lastId;
            if (!core->OnAccept(id)) {
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                socket.non_blocking(true, ignored);
                auto session = std::make_shared<Session>(io);
                session->socket = std::move(socket);
                sessions.emplace(id, session);
                Read(id, session);
            }
            Accept();
        });
    }

    void Tick() {
        ticker.expires_after(std::chrono::milliseconds(options.tickMs));
        ticker.async_wait([this](const asio::error_code& error) {
            if (error || stopping) {
                return;
            }
            const std::int64_t now = SteadyMs();
            core->Tick(now);
            std::vector<ConnectionId> overdue;
            for (const auto& [id, session] : sessions) {
                if (session->closing && now - session->closingSinceMs > options.lingerMs) {
                    overdue.push_back(id);
                }
            }
            for (const ConnectionId id : overdue) {
                Drop(id);
            }
            Tick();
        });
    }

    void Stop() {
        if (stopping) {
            return;
        }
        stopping = true;
        Log(LogLevel::Info, "stopping");
        asio::error_code ignored;
        acceptor.close(ignored);
        ticker.cancel();
        acceptRetry.cancel();
        healthTimer.cancel();
        const std::size_t hosted = core->MatchCount();
        while (!sessions.empty()) {
            const ConnectionId id = sessions.begin()->first;
            const bool coreKnew = !sessions.begin()->second->closing;
            Drop(id);
            if (coreKnew) {
                core->OnClosed(id);
            }
        }
        http.Stop();
        if (!registry) {
            io.stop();
            return;
        }
        // Our matches leave the shared list now rather than when they expire.
        Log(LogLevel::Info, "unlisting " + std::to_string(hosted) + " matches");
        registry->Drain(1000, [this] { io.stop(); });
    }

    void Health() {
        healthTimer.expires_after(std::chrono::milliseconds(options.healthIntervalMs));
        healthTimer.async_wait([this](const asio::error_code& error) {
            if (error || stopping) {
                return;
            }
            std::string line = "health: instance " + options.instanceId + ", " +
                               std::to_string(core->MatchCount()) + " matches (" +
                               std::to_string(core->WaitingCount()) + " waiting), " +
                               std::to_string(core->ConnectionCount()) + " connections, registry " +
                               core->Registry().Describe();
            if (registry) {
                const RegistryLatency latency = registry->TakeLatency();
                char figures[96];
                std::snprintf(figures, sizeof figures,
                              ", %zu round trips, p50 %.0f ms, p99 %.0f ms", latency.count,
                              latency.p50Ms, latency.p99Ms);
                line += figures;
            }
            Log(LogLevel::Info, line);
            Health();
        });
    }

    ServerOptions options;
    std::ostream& log;
    asio::io_context io{1};
    std::unique_ptr<RedisRegistry> registry;
    std::unique_ptr<RelayCore> core;
    asio::steady_timer healthTimer{io};
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::steady_timer ticker;
    asio::steady_timer acceptRetry;
    RelayHttp http;
    std::unordered_map<ConnectionId, SessionPtr> sessions;
    ConnectionId lastId = 0;
    bool stopping = false;
};

RelayServer::RelayServer(ServerOptions options, std::ostream& log)
    : impl_(std::make_unique<Impl>(std::move(options), log)) {}

// Defined here, where Impl is a complete type.
RelayServer::~RelayServer() = default;

bool RelayServer::Start(std::string& error) {
    Impl& s = *impl_;
    // Each connection is a descriptor: take as many as the system lets us.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < s.options.core.maxConnections + 32) {
        s.Log(LogLevel::Warn, "only " + std::to_string(limit.rlim_cur) +
                                  " open files allowed; fewer connections than " +
                                  std::to_string(s.options.core.maxConnections) + " will fit");
    }
    asio::error_code code;
    const auto address = asio::ip::make_address(s.options.bind, code);
    if (code) {
        error = "--bind: " + s.options.bind + " is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, s.options.port);
    s.acceptor.open(endpoint.protocol(), code);
    if (!code) {
        s.acceptor.set_option(tcp::acceptor::reuse_address(true), code);
        s.acceptor.bind(endpoint, code);
    }
    if (!code) {
        s.acceptor.listen(asio::socket_base::max_listen_connections, code);
    }
    if (code) {
        error = "cannot listen on " + s.options.bind + ":" + std::to_string(s.options.port) + ": " +
                code.message();
        return false;
    }
    if (s.options.httpPort != 0 &&
        !s.http.Start(s.options.bind, s.options.httpPort, s.options.versionDocument, error)) {
        return false;
    }
    if (s.options.publicAddress.empty()) {
        if (s.options.registry && address.is_unspecified()) {
            error = "--public-address is needed with --registry when binding every address";
            return false;
        }
        s.options.publicAddress = s.options.bind + ":" + std::to_string(Port());
    }
    if (s.options.instanceId.empty()) {
        s.options.instanceId = s.options.publicAddress;
    }
    s.options.core.instanceId = s.options.instanceId;
    s.options.core.publicAddress = s.options.publicAddress;
    if (s.options.registry) {
        RedisRegistryOptions registry;
        registry.target = *s.options.registry;
        registry.instanceId = s.options.instanceId;
        registry.ttlMs = s.options.registryTtlMs;
        s.registry = std::make_unique<RedisRegistry>(
            s.io, registry, [&s](LogLevel level, const std::string& line) { s.Log(level, line); });
    }
    s.core = std::make_unique<RelayCore>(s, s.options.core, s.registry.get());
    return true;
}

void RelayServer::Run() {
    Impl& s = *impl_;
    s.signals.async_wait([&s](const asio::error_code& error, int) {
        if (!error) {
            s.Stop();
        }
    });
    s.core->Tick(SteadyMs());
    if (s.registry) {
        s.registry->Start();
    }
    s.Log(LogLevel::Info, "instance " + s.options.instanceId + " at " + s.options.publicAddress +
                              ", registry " + s.core->Registry().Describe());
    s.Accept();
    s.Tick();
    s.Health();
    s.io.run();
}

std::uint16_t RelayServer::Port() const {
    asio::error_code ignored;
    // Asks the socket, so with a configured port of 0 this gives the one the system picked. It is
    // 0 when the acceptor is not open.
    return impl_->acceptor.local_endpoint(ignored).port();
}

std::uint16_t RelayServer::HttpPort() const {
    return impl_->http.Port();
}

}  // namespace relay
