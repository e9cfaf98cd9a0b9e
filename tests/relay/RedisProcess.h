/*
 * Runs a private redis-server as a child process for tests that need a real one. The constructor
 * forks it on a free loopback port and waits until it takes a connection; Stop or the destructor
 * kills and reaps it. pid_ holds the state that links these steps: it is positive while there is a
 * child, which keeps Start from making a second one and turns a repeated Stop into a no-op. A test
 * puts SKIP_WITHOUT_REDIS first, because without the binary Start does nothing.
 */
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

// The redis-server binary, or empty when it is not installed.
inline std::string RedisServerBinary() {
    for (const char* path : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    // Callers test for the empty string: Start refuses to fork and SKIP_WITHOUT_REDIS skips the
    // test.
    return {};
}

// A TCP port nobody listens on right now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel choose one; getsockname then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A real redis-server of the test's own on 127.0.0.1, nothing kept on disk.
class RedisProcess {
  public:
    // The result of Start is not visible here, so callers check Running afterwards.
    explicit RedisProcess(int port = FreeLoopbackPort(), std::string socketPath = "")
        : port_(port), socketPath_(std::move(socketPath)) {
        Start();
    }
    ~RedisProcess() { Stop(); }
    // A copy would hold the same pid and kill and reap the child a second time.
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    int Port() const { return port_; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    bool Running() const { return pid_ > 0; }

    // Starts it again on the same port, empty.
    bool Start() {
        const std::string bin = RedisServerBinary();
        if (bin.empty() || pid_ > 0) {
            return false;
        }
        // Both processes go on from here: the child sees 0 and turns into the server, while the
        // parent keeps the child's pid for Stop.
        pid_ = ::fork();
        if (pid_ == 0) {
            // A crashed test or bench leaves no Redis behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            const std::string port = std::to_string(port_);
            // "--daemonize no" keeps the server in the forked process. If it detached itself, pid_
            // would name the wrong process and Stop would miss the server.
            std::vector<std::string> args = {bin,         "--port",      port,   "--bind",
                                             "127.0.0.1", "--save",      "",     "--appendonly",
                                             "no",        "--dir",       "/tmp", "--loglevel",
                                             "warning",   "--daemonize", "no"};
            if (!socketPath_.empty()) {
                // The socket comes in addition to the TCP port, and mode 700 limits it to the user
                // running the test.
                args.insert(args.end(), {"--unixsocket", socketPath_, "--unixsocketperm", "700"});
            }
            // These pointers reach into the strings of args, so args must not change after this.
            // execv finds the end of the list by the null pointer.
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
        // Ready once it takes a connection.
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) {
                return true;
            }
            // 200 tries with 25 ms between them give the server about 5 s to come up.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // The child is not ended on a timeout; pid_ stays set, so Stop or the destructor still
        // cleans it up.
        return false;
    }

    // SIGKILL gives the server no chance to say goodbye, which is what a test of a lost Redis
    // wants. Waiting for the child avoids a zombie and means it is gone before Start uses the port
    // again.
    void Stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    int port_;
    std::string socketPath_;
    pid_t pid_ = -1;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper.
#define SKIP_WITHOUT_REDIS()                                                           \
    if (::relaytest::RedisServerBinary().empty()) {                                    \
        GTEST_SKIP() << "redis-server is not installed (scripts/deps.sh installs it)"; \
    }

}  // namespace relaytest
