/*
 * Gives relay tests the relay as a child process and plain TCP connections to talk to it. A test
 * starts RelayProcess, takes the port from the first line it printed and opens a Peer on that
 * port. The Peer writes encoded messages and feeds received bytes to a parser, from which Next,
 * Expect and ClosedWithin take frames. Waits for input have deadlines, so a silent relay gives an
 * empty result instead of a stalled test.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Protocol.h"
#include "tests/relay/RelayTestSupport.h"

namespace relaytest {

using Millis = std::chrono::milliseconds;

// The real tarnhollow-relay, started for a test and stopped with SIGTERM.
class RelayProcess {
  public:
    explicit RelayProcess(const std::vector<std::string>& args,
                          const std::string& logPath = "/dev/null") {
        int out[2];
        if (::pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::close(out[0]);
            std::vector<char*> argv;
            std::string bin = TARNHOLLOW_RELAY_BIN;
            argv.push_back(bin.data());
            // execv wants writable char pointers, so the arguments are copied into locals that
            // must stay unchanged until the call, as argv points into them.
            std::vector<std::string> copy = args;
            for (std::string& a : copy) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Kept open for the object's life: with the read end closed, a later write by the child to
        // its standard output would raise SIGPIPE.
        out_ = out[0];
        firstLine_ = ReadLine(Millis(10000));
    }
    ~RelayProcess() {
        // SIGKILL can't be ignored, so the wait here ends even for a child that didn't react to
        // SIGTERM. Once Wait has collected the child, its pid may belong to another process and
        // must not be signalled.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    const std::string& FirstLine() const { return firstLine_; }
    // The port after "<label>127.0.0.1:" on the first line, or 0.
    int PortAfter(const std::string& label) const {
        const auto at = firstLine_.find(label);
        if (at == std::string::npos) {
            return 0;
        }
        const auto colon = firstLine_.find(':', at + label.size());
        return colon == std::string::npos ? 0 : std::atoi(firstLine_.c_str() + colon + 1);
    }
    int Port() const { return PortAfter("listening on "); }
    int HttpPort() const { return PortAfter("http on "); }
    pid_t Pid() const { return pid_; }

    // The exit status after SIGTERM, or -1 when it did not end in time.
    int Terminate(Millis within = Millis(5000)) {
        ::kill(pid_, SIGTERM);
        return Wait(within);
    }
    int Wait(Millis within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // A child ended by a signal gives 128 plus the signal's number, as in a shell: 143
                // for SIGTERM, 137 for SIGKILL.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(5000);
        }
        // reaped_ is still false here, so the destructor will kill and collect the child.
        return -1;
    }

  private:
    std::string ReadLine(Millis within) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            char c = 0;
            // One byte at a time, so nothing past the newline is taken from the pipe. At end of
            // output the caller gets what has come so far.
            if (::read(out_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string firstLine_;
};

// A blocking TCP peer with time limits on every wait.
class Peer {
  public:
    explicit Peer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Small frames go out at once instead of being held back until earlier data is
        // acknowledged.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Peer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }

    bool Write(const Bytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into a false result instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    template <typename Message>
    bool Send(const Message& message) {
        return Write(net::EncodeMessage(message));
    }

    // The next frame, or nothing when none came in time or the relay closed.
    std::optional<net::Frame> Next(Millis within = Millis(2000)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (true) {
            // The parser is asked first because one recv can bring several frames. Frames that
            // came before the relay closed are therefore still handed out after closed_ is set.
            if (auto frame = parser_.Next()) {
                return frame;
            }
            if (closed_ || !Fill(deadline)) {
                return std::nullopt;
            }
        }
    }
    template <typename Message>
    std::optional<Message> Expect(Millis within = Millis(2000)) {
        auto frame = Next(within);
        if (!frame) {
            ADD_FAILURE() << "no frame of kind " << static_cast<int>(Message::kKind);
            return std::nullopt;
        }
        return As<Message>(*frame);
    }
    // Whether the relay closed this connection within the time, skipping
    // whatever frames came first; the last of them is kept.
    bool ClosedWithin(Millis within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!closed_) {
            while (auto frame = parser_.Next()) {
                last_ = std::move(*frame);
            }
            if (!Fill(deadline)) {
                // Fill fails when time runs out as well as on a close; closed_ tells which it was.
                return closed_;
            }
        }
        // Reached when an earlier call had already seen the close, with frames perhaps still in
        // the parser.
        while (auto frame = parser_.Next()) {
            last_ = std::move(*frame);
        }
        return true;
    }
    const std::optional<net::Frame>& LastFrame() const { return last_; }

    void Hello() {
        Send(net::HelloMessage{});
        ASSERT_TRUE(Expect<net::WelcomeMessage>());
    }

  private:
    // Makes one wait and one recv, so true means more bytes, not a whole frame; callers loop with
    // the same deadline. A connection reset counts as closed, like an orderly end.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        std::uint8_t buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        parser_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    net::FrameParser parser_;
    std::optional<net::Frame> last_;
};

}  // namespace relaytest
