#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <asio.hpp>

#include "engine/net/NetworkIdentity.h"
#include "engine/net/TcpLink.h"
#include "tests/net/NetTestSupport.h"

namespace {

using namespace nettest;
using engine::net::CallDirection;
using engine::net::NetworkIdentity;
using engine::net::NetworkReader;
using engine::net::TcpLink;

// The relay program on a free port of 127.0.0.1, stopped with the test.
class RelayProcess {
  public:
    // Blocks until the child prints a line or closes its output. A failure on the way leaves port_
    // at 0, which the test checks before it goes on.
    RelayProcess() {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Goes with the test process, whatever way that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            // Port 0 lets the system pick a free port, so the actual number has to be read from
            // the child's output.
            execl(TARNHOLLOW_RELAY_BIN, TARNHOLLOW_RELAY_BIN, "--port", "0", "--log-level", "error",
                  static_cast<char*>(nullptr));
            // Reached only when execl failed. _exit ends the child without running the test
            // process's exit handlers or flushing its copied buffers.
            _exit(127);
        }
        // The parent's copy of the write end has to go, or fgets would never see end of file when
        // the child dies without printing.
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        char line[256] = {};
        if (stream && fgets(line, sizeof line, stream)) {
            const std::string text = line;
            const auto colon = text.rfind(':');
            if (text.rfind("listening on ", 0) == 0 && colon != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
            }
        }
        if (stream) {
            fclose(stream);
        }
    }
    ~RelayProcess() {
        // After a failed pipe or fork pid_ is -1, and kill with -1 would signal every process the
        // user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    std::uint16_t Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

TEST(TcpRelay, HostAndClientRoundTripACallThroughTheRelayProgram) {
    RelayProcess relay;
    ASSERT_NE(relay.Port(), 0) << "the relay did not say where it listens";
    const auto factory = [&] { return std::make_unique<TcpLink>("127.0.0.1", relay.Port()); };
    Device host(factory);
    Device client(factory);
    std::vector<std::string> seen;
    for (Device* device : {&host, &client}) {
        device->layer.RegisterPlayerType("StateManager", [&seen](engine::SceneObject& object) {
            auto* identity = object.GetComponent<NetworkIdentity>();
            identity->RegisterCall(
                1, "RpcEcho", CallDirection::HostToAll, [&seen, identity](NetworkReader& r) {
                    if (const auto v = r.ReadString()) {
                        seen.push_back((identity->IsServer() ? "host " : "client ") + *v);
                    }
                });
            identity->RegisterCall(2, "CmdEcho", CallDirection::ClientToHost,
                                   [identity](NetworkReader& r) {
                                       if (const auto v = r.ReadString()) {
                                           engine::net::NetworkWriter w;
                                           // The answer goes out as a HostToAll call, so the
                                           // client's "hello" reaches RpcEcho as "back hello" on
                                           // the host as well as on the client.
                                           w.WriteString("back " + *v);
                                           identity->Send(1, w);
                                       }
                                   });
        });
    }
    int requested = -1;
    engine::ScopedSubscription sub(host.layer.PlayerRequested().Subscribe(
        [&](int connection, std::int16_t) { requested = connection; }));
    // Real sockets: tick both devices until the condition holds or 5 s pass.
    const auto until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            host.runtime.Tick();
            client.runtime.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    std::uint32_t matchId = 0;
    host.layer.CreateMatch({"1.22", 2, true, false, 1200, 0},
                           [&](bool ok, const std::string& info, std::uint32_t id) {
                               EXPECT_TRUE(ok) << info;
                               matchId = id;
                           });
    ASSERT_TRUE(until([&] { return matchId != 0; }));
    client.layer.JoinMatch({matchId, 0, 0, ""},
                           [](bool ok, const std::string& info, auto) { EXPECT_TRUE(ok) << info; });
    ASSERT_TRUE(until([&] { return requested > 0; }));
    // requested starts at -1 and turns positive when the joined client asks for a player. Adding
    // the player on the host then makes the object appear among the client's identities.
    NetworkIdentity* object = host.layer.AddPlayerForConnection(requested, 0, "StateManager");
    ASSERT_TRUE(until([&] { return !client.layer.Identities().empty(); }));
    engine::net::NetworkWriter payload;
    payload.WriteString("hello");
    ASSERT_TRUE(client.layer.Identities().front()->Send(2, payload));
    ASSERT_TRUE(until([&] { return seen.size() == 2; }));
    // Each side once; which one first depends on the sockets.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"client back hello", "host back hello"}));
    EXPECT_EQ(client.layer.Identities().front()->NetId(), object->NetId());
}

TEST(TcpRelay, ARefusedOrSilentRelayAnswersTheRequestAsFailed) {
    // A listening socket that never answers, and a port nobody listens on.
    asio::io_context io;
    // The system completes connections to a listening socket by itself, so the device gets
    // connected but hears nothing, as accept is not called.
    asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::uint16_t closedPort = 0;
    {
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
        // Closing probe at the end of this block gives the port up, so a connect to it is refused.
        closedPort = probe.local_endpoint().port();
    }
    struct Case {
        const char* name;
        std::uint16_t port;
        const char* reason;
    };
    const Case cases[] = {
        {"silent", silent.local_endpoint().port(), "no answer from the relay"},
        {"refused", closedPort, "could not connect to 127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device device([&] { return std::make_unique<TcpLink>("127.0.0.1", c.port); });
        std::string answer;
        device.layer.ListMatches({}, [&](bool ok, const std::string& info, const auto&) {
            answer = (ok ? "ok " : "failed ") + info;
        });
        const auto started = std::chrono::steady_clock::now();
        // 420 ticks are 7 s of game time at 60 a second, past the 5 s limit for an answer. The
        // real-time bound below can be 3 s because ticks don't wait for the clock; a connect that
        // blocked the tick would show up there.
        for (int i = 0; i < 60 * 7 && answer.empty(); ++i) {
            device.runtime.Tick();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(answer.rfind("failed", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
    }
}

}  // namespace
