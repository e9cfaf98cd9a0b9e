// The relay against the goals, on loopback: (1) a small call's round trip
// host -> relay -> client -> relay -> host beside a plain asio forwarder,
// (2) many matches at one call per 100 ms each: forwarding latency and the
// relay's CPU, (3) list and join latency through two relays sharing a Redis
// beside one relay alone, and the many matches spread over those two.
// Bounded in count and time; prints the figures against the goals.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Protocol.h"

namespace {

namespace net = engine::net;
using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// Runs the relay as child processes, talks to them over plain blocking sockets, and times what
// comes back with one steady clock, so stamps taken at the two ends of a call can be subtracted
// directly. main starts the children and opens the long-lived connections first, then registers
// the benchmarks, whose lambdas capture its locals by reference. Each benchmark writes its result
// into one shared Figures, and the summary after the run reads it. Matches are built in steps:
// HostAt and JoinAt do the handshakes, OpenMatch pairs them, and the benchmarks then use the raw
// descriptors. Sockets are bare ints, so whoever receives one has to close it.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// The relay binary as a child process.
class RelayChild {
  public:
    // Returns once the child has printed its first line or has failed to. On failure port_ stays
    // 0, which callers must check before connecting. The arguments are taken by value because
    // execv wants writable char pointers into strings that are still alive at the call.
    explicit RelayChild(std::vector<std::string> args, bool quiet = false) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        // The child's stdout becomes the pipe's write end. The parent closes its own copy of that
        // end before reading, because otherwise a child that dies early would never show as end of
        // file and the read below would only stop at the time-out.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            if (quiet) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 2);
            }
            std::string bin = TARNHOLLOW_RELAY_BIN;
            std::vector<char*> argv{bin.data()};
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        // Reads byte by byte up to the first newline. The 5000 ms limit applies to each byte, not
        // to the whole line; a time-out, an end of file or a read error ends the loop with
        // whatever has come so far.
        while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        ::close(out[0]);
        // The port is the number after the last colon, so a line ending in ":40123" gives 40123.
        // An empty line has no colon and gives 0.
        const auto colon = line.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    }
    // The waitpid keeps the child from staying behind as a zombie and holds the destructor until
    // the relay is really gone.
    ~RelayChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    // User + system CPU seconds so far.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The second field of the stat line is the program name in parentheses, which may itself
        // hold spaces or parentheses, so counting starts after the last ')'. Skipping two
        // characters, the parenthesis and a space, lands on field 3. Without a running child the
        // text is empty and the result is 0.
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            return 0;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 250 and
        // 50 make 3.0 seconds, and the figure moves in steps of 10 ms, so only differences over a
        // longer run mean much.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoull(field);
            } else if (i == 15) {
                stime = std::stoull(field);
            }
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The descriptor returned is blocking and belongs to the caller. -1 means nothing accepted the
// connection, which RedisChild also uses to find out whether its server is up yet.
int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm could hold a small frame back until the previous one is
    // acknowledged, and the latencies would measure that wait instead of the relay.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// send may take only part of the bytes, so it is repeated from where it stopped. MSG_NOSIGNAL
// makes a closed peer come back as false here instead of ending the process with SIGPIPE.
bool WriteAll(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// False on an error and also when the peer closes before `count` bytes have come. A count of 0
// succeeds without touching the socket, which is what lets a frame with an empty body through.
bool ReadExactly(int fd, std::uint8_t* into, std::size_t count) {
    std::size_t at = 0;
    while (at < count) {
        const ssize_t n = ::recv(fd, into + at, count - at, 0);
        if (n <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// One whole frame, blocking.
std::optional<net::Frame> ReadFrame(int fd) {
    // The header is little-endian: body length in bytes 0 and 1, kind in bytes 2 and 3. Length
    // bytes 0x10 0x01 mean 0x0110, a body of 272 bytes. Nothing beyond the frame is read, so the
    // following frame stays in the socket and a later reader, such as the parsers in Capacity,
    // starts on a frame boundary.
    std::uint8_t header[net::kFrameHeaderBytes];
    if (!ReadExactly(fd, header, sizeof header)) {
        return std::nullopt;
    }
    net::Frame frame;
    frame.kind = static_cast<std::uint16_t>(header[2] | (header[3] << 8));
    frame.body.resize(static_cast<std::size_t>(header[0] | (header[1] << 8)));
    if (!ReadExactly(fd, frame.body.data(), frame.body.size())) {
        return std::nullopt;
    }
    return frame;
}

// Sends a request and takes the very next frame as its answer. A frame of another kind arriving
// first is consumed and makes the call fail, so use it only where nothing else can be queued on
// the socket.
template <typename Message>
std::optional<Message> Ask(int fd, const auto& request) {
    if (!WriteAll(fd, net::EncodeMessage(request))) {
        return std::nullopt;
    }
    const auto frame = ReadFrame(fd);
    if (!frame || frame->kind != static_cast<std::uint16_t>(Message::kKind)) {
        return std::nullopt;
    }
    return net::DecodeMessage<Message>(frame->body);
}

// A host of -1 marks a match that could not be opened; callers test that one field.
struct MatchSockets {
    int host = -1;
    int client = -1;
};

// A client's join of `id` asked at `askPort`: when that relay sends it on,
// it connects where it was sent and asks again. The client's socket, or -1.
int JoinAt(int askPort, std::uint32_t id, const std::string& name) {
    int fd = ConnectTo(askPort);
    if (fd < 0 || !Ask<net::WelcomeMessage>(fd, net::HelloMessage{})) {
        return -1;
    }
    const net::JoinRequestMessage request{id, 0, 0, name};
    if (!WriteAll(fd, net::EncodeMessage(request))) {
        return -1;
    }
    auto frame = ReadFrame(fd);
    // Only one redirect is followed. The same request is repeated on the new connection after a
    // fresh Hello, and if the second relay answers with another redirect, the kind check below
    // rejects it as a failed join.
    if (frame && frame->kind == static_cast<std::uint16_t>(net::Kind::JoinRedirect)) {
        const auto redirect = net::DecodeMessage<net::JoinRedirectMessage>(frame->body);
        ::close(fd);
        fd = redirect ? ConnectTo(static_cast<int>(redirect->port)) : -1;
        if (fd < 0 || !Ask<net::WelcomeMessage>(fd, net::HelloMessage{}) ||
            !WriteAll(fd, net::EncodeMessage(request))) {
            return -1;
        }
        frame = ReadFrame(fd);
    }
    const auto joined = frame && frame->kind == static_cast<std::uint16_t>(net::Kind::JoinReply)
                            ? net::DecodeMessage<net::JoinReplyMessage>(frame->body)
                            : std::nullopt;
    if (!joined || !joined->success) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A host on `hostPort` with a listed match of `name`; its socket and the id.
std::pair<int, std::uint32_t> HostAt(int hostPort, const std::string& name, bool listed) {
    // This connection is the host's side of the match, so the caller keeps it open for as long as
    // it needs the match and closes it afterwards.
    const int fd = ConnectTo(hostPort);
    if (fd < 0 || !Ask<net::WelcomeMessage>(fd, net::HelloMessage{})) {
        return {-1, 0};
    }
    const auto created =
        Ask<net::CreateReplyMessage>(fd, net::CreateRequestMessage{name, 2, listed, false, 0, 0});
    if (!created || !created->success) {
        ::close(fd);
        return {-1, 0};
    }
    return {fd, created->networkId};
}

// A host and a client paired through the relay (the client asking at
// `askPort`, which may send it on); fds -1 on failure.
MatchSockets OpenMatch(int port, int askPort = 0) {
    const auto [host, id] = HostAt(port, "bench", false);
    if (host < 0) {
        return {};
    }
    // An askPort of 0 means the client asks the hosting relay itself. The join has to finish
    // before the host's socket is read, since it is the join that causes the frame the host is
    // waiting for.
    const int client = JoinAt(askPort == 0 ? port : askPort, id, "bench");
    // Taking this frame off the host's socket matters: left there, it would be the first thing
    // RoundTrips reads on the host's side, and every later read would be one frame behind.
    const auto peer = client >= 0 ? ReadFrame(host) : std::nullopt;  // PeerJoined
    if (!peer) {
        ::close(host);
        if (client >= 0) {
            ::close(client);
        }
        return {};
    }
    return {host, client};
}

void CloseMatch(MatchSockets& m) {
    ::close(m.host);
    ::close(m.client);
    // Back to -1, so the closed descriptors can't be used or closed again through this object
    // after the system has given their numbers to new sockets.
    m = {};
}

// A plain forwarder: the first two connections, bytes each way as they come.
class PlainForwarder {
  public:
    // Port 0 lets the system choose a free one. The acceptor listens as soon as it is constructed,
    // so main can connect right after this returns, even before the thread has run a handler.
    PlainForwarder() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), a_(io_), b_(io_) {
        acceptor_.async_accept(a_, [this](const asio::error_code& e) {
            if (e) {
                return;
            }
            a_.set_option(asio::ip::tcp::no_delay(true));
            // The second accept starts only after the first has finished, so a_ is the first
            // connection and b_ the second. Nothing is forwarded until both are there; bytes sent
            // earlier wait in the kernel's buffers.
            acceptor_.async_accept(b_, [this](const asio::error_code& e2) {
                if (e2) {
                    return;
                }
                b_.set_option(asio::ip::tcp::no_delay(true));
                Pump(a_, b_, bufA_);
                Pump(b_, a_, bufB_);
            });
        });
        // Started last, with the first accept already pending, because run() returns as soon as
        // the context has no work left.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~PlainForwarder() {
        // The loop must have stopped and its thread been joined before the members go: the
        // handlers hold references to the sockets and buffers, and destroying a joinable
        // std::thread ends the program.
        io_.stop();
        thread_.join();
    }
    int Port() const { return acceptor_.local_endpoint().port(); }

  private:
    void Pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to,
              std::array<std::uint8_t, 16384>& buffer) {
        // One direction of the forwarding, as a chain of read, write, read. The next read starts
        // only when the write has completed, so the single buffer is never overwritten while it is
        // still being sent. An error ends this direction's chain, and the other runs on until it
        // meets one of its own.
        from.async_read_some(asio::buffer(buffer), [this, &from, &to, &buffer](
                                                       const asio::error_code& e, std::size_t n) {
            if (e) {
                return;
            }
            asio::async_write(to, asio::buffer(buffer.data(), n),
                              [this, &from, &to, &buffer](const asio::error_code& e2, std::size_t) {
                                  if (!e2) {
                                      Pump(from, to, buffer);
                                  }
                              });
        });
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket a_;
    asio::ip::tcp::socket b_;
    std::array<std::uint8_t, 16384> bufA_{};
    std::array<std::uint8_t, 16384> bufB_{};
    std::thread thread_;
};

Bytes SmallCall(std::uint16_t kind) {
    // The payload is eight bytes, the same size as the time stamp that Capacity sends, so both
    // benchmarks move calls of equal size.
    return net::EncodeFrame(kind, net::EncodeCallBody({3, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}));
}

// Host -> client -> host, one small call each way.
void RoundTrips(benchmark::State& state, int host, int client) {
    // Both frames are encoded once, ahead of the loop, so that encoding is not part of each round
    // trip.
    const Bytes down = SmallCall(net::kKindHostCall);
    const Bytes up = SmallCall(net::kKindClientCall);
    for (auto _ : state) {
        // Strictly one call in flight: each write waits for the read before it, so this measures
        // latency and not throughput. Both sockets must be empty at the start, or the reads would
        // return older frames. ReadFrame puts frames together from the byte stream, so the same
        // code works through the relay and the plain forwarder.
        if (!WriteAll(host, down) || !ReadFrame(client) || !WriteAll(client, up) ||
            !ReadFrame(host)) {
            state.SkipWithError("the connection broke");
            return;
        }
    }
}

// Zero means "not measured" throughout, and the summary leaves such round-trip, list and join
// lines out. The benchmarks fill this in while they run, so it has to outlive them.
struct Figures {
    double relayRoundTripUs = 0;
    double plainRoundTripUs = 0;
    struct Spread {
        double p50Us = 0;
        double p99Us = 0;
    };
    Spread listOne, listTwo, joinOne, joinTwo;
    // One entry per run of Capacity, in the order they ran. cpuPercent is for the busiest relay
    // alone, where 100 is one full core.
    struct Capacity {
        std::string label;
        int matches = 0;
        double p50Us = 0;
        double p99Us = 0;
        double cpuPercent = 0;
        std::size_t delivered = 0;
        std::size_t sent = 0;
    };
    std::vector<Capacity> capacity;
};

// The best of the repetitions: both sides share a busy machine.
double Best(double sofar, double now) {
    // Zero stands for no earlier result: Best(0, 52) is 52, and Best(52, 47) is then 47.
    return sofar == 0 ? now : std::min(sofar, now);
}

double MeanUs(const benchmark::State& state, SteadyClock::time_point start) {
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    // Wall time over the whole loop divided by its iterations: 1 second for 20000 round trips is
    // 50 us each. `start` is taken just before RoundTrips is entered, so its small set-up is
    // spread over all of them.
    return state.iterations() == 0 ? 0 : seconds * 1e6 / static_cast<double>(state.iterations());
}

Figures::Spread SpreadOf(std::vector<double> samples) {
    Figures::Spread spread;
    if (samples.empty()) {
        return spread;
    }
    std::sort(samples.begin(), samples.end());
    // Picks actual samples by index, without interpolating: of 2000 sorted values, p50 is number
    // 1000 and p99 number 1980, counted from 0. A single sample serves as both.
    spread.p50Us = samples[samples.size() / 2];
    spread.p99Us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    return spread;
}

// A plain list request answered with `waiting` matches, asked at `askPort`.
void ListLatency(benchmark::State& state, int askPort, std::size_t waiting, Figures::Spread& into) {
    // Connecting and greeting happen once and stay outside the timing; only the request and its
    // decoded answer are measured.
    const int fd = ConnectTo(askPort);
    if (fd < 0 || !Ask<net::WelcomeMessage>(fd, net::HelloMessage{})) {
        state.SkipWithError("could not connect");
        return;
    }
    net::ListRequestMessage request;
    request.includePrivate = true;
    std::vector<double> samples;
    for (auto _ : state) {
        const std::int64_t start = NowNs();
        const auto reply = Ask<net::ListReplyMessage>(fd, request);
        const double us = static_cast<double>(NowNs() - start) / 1000.0;
        // An answer with more or fewer matches ends the benchmark, since its time could not be
        // compared with the other relay set-up. It breaks out instead of returning so that the
        // socket is still closed and the samples so far are summarised.
        if (!reply || !reply->success || reply->matches.size() != waiting) {
            state.SkipWithError("the list answer was not the waiting matches");
            break;
        }
        samples.push_back(us);
        // The library expects seconds: 250 us is passed as 0.00025. It counts because these
        // benchmarks are registered with UseManualTime.
        state.SetIterationTime(us / 1e6);
    }
    ::close(fd);
    into = SpreadOf(std::move(samples));
    state.counters["p50_us"] = into.p50Us;
    state.counters["p99_us"] = into.p99Us;
}

// From a client's first connection to its JoinReply: a relay's own match, or
// one sent on to the hosting relay (connect, Hello and join there again).
void JoinLatency(benchmark::State& state, int hostPort, int askPort, Figures::Spread& into) {
    std::vector<double> samples;
    for (auto _ : state) {
        // Each iteration gets a new match, hosted before the clock starts, so only the client's
        // side is timed. With equal ports the client connects once; with different ones the time
        // also covers the redirect and the second connection.
        const auto [host, id] = HostAt(hostPort, "bench join", false);
        if (host < 0) {
            state.SkipWithError("could not host");
            break;
        }
        const std::int64_t start = NowNs();
        const int client = JoinAt(askPort, id, "bench join");
        const double us = static_cast<double>(NowNs() - start) / 1000.0;
        ::close(host);
        if (client < 0) {
            state.SkipWithError("could not join");
            break;
        }
        ::close(client);
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    into = SpreadOf(std::move(samples));
    state.counters["p50_us"] = into.p50Us;
    state.counters["p99_us"] = into.p99Us;
}

// N matches; each host sends a stamped call every 100 ms; each client notes
// how long it took. One epoll thread drives every socket. Match i is hosted
// on relays[i % count] and its client asks the next relay.
void Capacity(benchmark::State& state, const std::vector<const RelayChild*>& relays,
              const std::string& label, Figures& figures) {
    const int n = static_cast<int>(state.range(0));
    std::vector<MatchSockets> matches;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) % relays.size();
        // With one relay both indexes are 0, so the client asks the relay that hosts. With two,
        // match 0 is hosted on the first and asked for at the second, match 1 the other way round,
        // so hosting is shared evenly and each client asks at the relay that doesn't host its
        // match.
        MatchSockets m = OpenMatch(relays[at]->Port(), relays[(at + 1) % relays.size()]->Port());
        if (m.host < 0) {
            for (auto& open : matches) {
                CloseMatch(open);
            }
            state.SkipWithError("could not open the matches (descriptor limit?)");
            return;
        }
        matches.push_back(m);
    }
    const int epoll = ::epoll_create1(0);
    for (int i = 0; i < n; ++i) {
        ::fcntl(matches[i].client, F_SETFL, O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        // The event carries the match's index, not its descriptor, because the same index finds
        // both the client's socket and its parser.
        event.data.u32 = static_cast<std::uint32_t>(i);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, matches[i].client, &event);
    }
    // One parser for each client, since a recv can end in the middle of a frame and the rest must
    // be joined to bytes from the same socket.
    std::vector<net::FrameParser> parsers(static_cast<std::size_t>(n));
    std::vector<double> latenciesUs;
    std::size_t sent = 0;
    const std::int64_t periodNs = 100'000'000;
    // Three seconds at one call per 100 ms is about 30 calls for each match, so 1000 matches make
    // about 30000.
    const std::int64_t runNs = 3'000'000'000;
    auto cpuSeconds = [&] {
        std::vector<double> seconds;
        for (const RelayChild* relay : relays) {
            seconds.push_back(relay->CpuSeconds());
        }
        return seconds;
    };
    for (auto _ : state) {
        const std::vector<double> cpuBefore = cpuSeconds();
        const std::int64_t start = NowNs();
        // Match i sends at start + i * period / n + k * period.
        std::vector<std::int64_t> due(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Spreads the first sends evenly over one period so they don't come in a burst: with
            // 1000 matches, match 250 starts 25 ms in and neighbours are 100 us apart. The product
            // is formed in 64 bits before the division, which keeps the spacing exact to the
            // nanosecond.
            due[i] = start + periodNs * i / n;
        }
        // The match whose send is due soonest. After sending, its due time moves a full period
        // ahead and it becomes the last in the round, so looking at due[next] alone is enough and
        // no queue is needed.
        int next = 0;
        std::array<epoll_event, 256> events;
        std::uint8_t buffer[16384];
        while (NowNs() - start < runNs) {
            // Send what is due, in order of the schedule.
            for (int guard = 0; guard < n && NowNs() >= due[next]; ++guard) {
                // At most n sends are made before the sockets are read again, so a bench that has
                // fallen behind still gets to its arrivals.
                Bytes payload(8);
                const std::int64_t stamp = NowNs();
                std::memcpy(payload.data(), &stamp, 8);
                WriteAll(
                    matches[next].host,
                    net::EncodeFrame(net::kKindHostCall, net::EncodeCallBody({3, 1, payload})));
                ++sent;
                // Counted from the planned time, not from now, so a late send doesn't shift the
                // schedule and the intended rate is caught up with.
                due[next] += periodNs;
                next = (next + 1) % n;
            }
            // epoll_wait takes whole milliseconds. A wait of 300000 ns becomes 1 ms and 0 stays 0;
            // rounding down would turn every wait below a millisecond into a busy loop. The cap of
            // 5 ms keeps the end of the run from being overshot by much, and an arrival wakes the
            // call earlier.
            const std::int64_t wait = std::max<std::int64_t>(0, due[next] - NowNs());
            // Rounded up: a send a little late still carries its own stamp.
            const int ready = ::epoll_wait(
                epoll, events.data(), events.size(),
                static_cast<int>(std::min<std::int64_t>((wait + 999'999) / 1'000'000, 5)));
            for (int e = 0; e < ready; ++e) {
                const std::uint32_t i = events[e].data.u32;
                ssize_t got = 0;
                // Reads until the socket has nothing more. This depends on the client sockets
                // having been made non-blocking above; a blocking recv would stop the one thread
                // that also does all the sending.
                while ((got = ::recv(matches[i].client, buffer, sizeof buffer, 0)) > 0) {
                    parsers[i].Feed(
                        std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
                }
                while (auto frame = parsers[i].Next()) {
                    const auto call = net::DecodeCallBody(frame->body);
                    // Only calls with an eight-byte payload are taken as stamps; other frames are
                    // passed over and don't count as delivered.
                    if (call && call->payload.size() == 8) {
                        std::int64_t stamp = 0;
                        std::memcpy(&stamp, call->payload.data(), 8);
                        // Includes the time the bytes waited for this thread to reach them, so a
                        // busy bench shows up in the latency as well as a busy relay.
                        latenciesUs.push_back(static_cast<double>(NowNs() - stamp) / 1000.0);
                    }
                }
            }
        }
        const double wall = static_cast<double>(NowNs() - start) / 1e9;
        // The busiest relay's share of a core.
        const std::vector<double> cpuAfter = cpuSeconds();
        double cpu = 0;
        for (std::size_t r = 0; r < relays.size(); ++r) {
            // The relays are compared one by one and not added up, as each is its own process: 1.5
            // CPU seconds over a 3-second run is 50 percent, whatever the other used.
            cpu = std::max(cpu, cpuAfter[r] - cpuBefore[r]);
        }
        std::sort(latenciesUs.begin(), latenciesUs.end());
        Figures::Capacity figure;
        figure.label = label;
        figure.matches = n;
        figure.sent = sent;
        // A call still on its way when the run time ends is in `sent` but not here, so the two can
        // differ slightly without a call having been lost.
        figure.delivered = latenciesUs.size();
        if (!latenciesUs.empty()) {
            figure.p50Us = latenciesUs[latenciesUs.size() / 2];
            figure.p99Us =
                latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
        }
        figure.cpuPercent = 100.0 * cpu / wall;
        state.counters["p50_us"] = figure.p50Us;
        state.counters["p99_us"] = figure.p99Us;
        state.counters["relay_cpu_pct"] = figure.cpuPercent;
        state.counters["delivered"] = static_cast<double>(figure.delivered);
        figures.capacity.push_back(figure);
    }
    ::close(epoll);
    for (auto& m : matches) {
        CloseMatch(m);
    }
    // Let the relay see the closes before the next size starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// A redis-server of the bench's own on a free loopback port, nothing on disk.
class RedisChild {
  public:
    RedisChild() {
        const char* bin = "/usr/bin/redis-server";
        // Without the program there is no child and Port() stays 0, which main takes as the sign
        // to leave the two-relay benchmarks out.
        if (::access(bin, X_OK) != 0) {
            return;
        }
        // Binding to port 0 makes the system choose a free port, and getsockname reads back which.
        // The probe is closed first because the server has to bind that port itself.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        const int port = ntohs(address.sin_port);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A crashed test or bench leaves no Redis behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string portText = std::to_string(port);
            ::execl(bin, bin, "--port", portText.c_str(), "--bind", "127.0.0.1", "--save", "",
                    "--appendonly", "no", "--dir", "/tmp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up to 200 tries 25 ms apart, about five seconds. port_ is set only after a connection
        // has succeeded, so a port other than 0 means the server is accepting and the relays can
        // be started against it.
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            const int fd = ConnectTo(port);
            if (fd >= 0) {
                ::close(fd);
                port_ = port;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }
    ~RedisChild() {
        // SIGKILL is enough here, as the server keeps no data that would need an orderly shutdown.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Lifts the soft limit to the hard one, which needs no privileges. The largest run holds 8000
// match sockets in this process alone, far over the common soft limit of 1024.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the first fork, since the children inherit the limit and the relays need
    // a descriptor for each connection too.
    RaiseDescriptorLimit();
    // The calls here are far under the relay's limits; the bench raises the
    // rate cap only because one pair sends back to back in (1).
    RelayChild relay(
        {"--port", "0", "--log-level", "warn", "--max-rate", "1000000", "--peer-timeout", "120"});
    if (relay.Port() == 0) {
        std::fprintf(stderr, "relay_bench: the relay did not start\n");
        return 1;
    }
    Figures figures;
    MatchSockets viaRelay = OpenMatch(relay.Port());
    PlainForwarder plain;
    // The host's side connects first and so becomes the forwarder's first socket. Both connections
    // are open before any benchmark runs, so connecting is not part of the round trips.
    const int plainHost = ConnectTo(plain.Port());
    const int plainClient = ConnectTo(plain.Port());
    if (viaRelay.host < 0 || plainHost < 0 || plainClient < 0) {
        std::fprintf(stderr, "relay_bench: could not connect\n");
        return 1;
    }
    benchmark::RegisterBenchmark("RoundTrip/relay",
                                 [&](benchmark::State& state) {
                                     const auto start = SteadyClock::now();
                                     RoundTrips(state, viaRelay.host, viaRelay.client);
                                     figures.relayRoundTripUs =
                                         Best(figures.relayRoundTripUs, MeanUs(state, start));
                                 })
        ->Iterations(20000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("RoundTrip/plain_forwarder",
                                 [&](benchmark::State& state) {
                                     const auto start = SteadyClock::now();
                                     RoundTrips(state, plainHost, plainClient);
                                     figures.plainRoundTripUs =
                                         Best(figures.plainRoundTripUs, MeanUs(state, start));
                                 })
        ->Iterations(20000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "Capacity/matches",
        [&](benchmark::State& state) { Capacity(state, {&relay}, "one relay", figures); })
        ->Arg(100)
        ->Arg(1000)
        ->Arg(2000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    // Two relays sharing a Redis, beside the one relay alone. 50 listed
    // matches wait on the relay that hosts them; the lists are asked of the
    // other one.
    constexpr std::size_t kWaiting = 50;
    // Declared before the relays that use it: locals are destroyed in reverse order, so the relays
    // are stopped while their Redis is still running.
    RedisChild redis;
    std::unique_ptr<RelayChild> first;
    std::unique_ptr<RelayChild> second;
    std::vector<int> waitingHosts;
    if (redis.Port() != 0) {
        const std::vector<std::string> shared = {
            "--port",
            "0",
            "--log-level",
            "warn",
            "--max-rate",
            "1000000",
            "--peer-timeout",
            "120",
            "--max-matches",
            "10000",
            "--max-connections",
            "20000",
            "--registry",
            "redis://127.0.0.1:" + std::to_string(redis.Port())};
        auto withId = [&](const char* id) {
            // Each relay gets its own copy of the shared arguments and a different instance id;
            // apart from that the two are configured alike.
            std::vector<std::string> args = shared;
            args.insert(args.end(), {"--instance-id", id});
            return args;
        };
        first = std::make_unique<RelayChild>(withId("first"), true);
        second = std::make_unique<RelayChild>(withId("second"), true);
    }
    // False also when Redis came up but one of the relays did not; all the two-relay benchmarks
    // and their single-relay counterparts are then skipped together.
    const bool cluster = first && second && first->Port() != 0 && second->Port() != 0;
    if (cluster) {
        for (std::size_t i = 0; i < kWaiting; ++i) {
            // The same 50 matches are put on the lone relay and on the first of the pair, so both
            // list benchmarks expect answers of equal length. The hosts' sockets stay open until
            // the end of main.
            for (const int port : {relay.Port(), first->Port()}) {
                waitingHosts.push_back(HostAt(port, "bench list", true).first);
            }
        }
        benchmark::RegisterBenchmark("List/one_relay",
                                     [&](benchmark::State& state) {
                                         ListLatency(state, relay.Port(), kWaiting,
                                                     figures.listOne);
                                     })
            ->Iterations(2000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("List/two_relays_redis",
                                     [&](benchmark::State& state) {
                                         // Asks the second relay, which hosts none of the waiting
                                         // matches, so a complete answer must have come by way of
                                         // the shared registry.
                                         ListLatency(state, second->Port(), kWaiting,
                                                     figures.listTwo);
                                     })
            ->Iterations(2000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("Join/one_relay",
                                     [&](benchmark::State& state) {
                                         JoinLatency(state, relay.Port(), relay.Port(),
                                                     figures.joinOne);
                                     })
            ->Iterations(500)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("Join/two_relays_redis",
                                     [&](benchmark::State& state) {
                                         // Hosted on the first relay and asked for at the second,
                                         // so each join takes the redirect path in JoinAt.
                                         JoinLatency(state, first->Port(), second->Port(),
                                                     figures.joinTwo);
                                     })
            ->Iterations(500)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            "Capacity/two_relays_redis",
            [&](benchmark::State& state) {
                Capacity(state, {first.get(), second.get()}, "two relays", figures);
            })
            ->Arg(4000)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    } else {
        std::fprintf(stderr,
                     "relay_bench: no redis-server (scripts/deps.sh installs it); the two-relay "
                     "figures are left out\n");
    }

    // The flags are read only here, after the relays are up and the matches are waiting, so a
    // filter on the command line saves the measuring but not the set-up.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nAgainst the goals:\n");
    // A figure is still 0 when its benchmark was filtered out. The check then drops the line and
    // also keeps the division from running on zero.
    if (figures.plainRoundTripUs > 0 && figures.relayRoundTripUs > 0) {
        const double ratio = figures.relayRoundTripUs / figures.plainRoundTripUs;
        std::printf(
            "  round trip: relay %.1f us, plain forwarder %.1f us, %.2fx (goal <= 1.2x): %s\n",
            figures.relayRoundTripUs, figures.plainRoundTripUs, ratio,
            ratio <= 1.2 ? "met" : "NOT met");
    }
    if (figures.listOne.p50Us > 0 && figures.listTwo.p50Us > 0) {
        const double ratio = figures.listTwo.p50Us / figures.listOne.p50Us;
        std::printf(
            "  list of %zu: one relay p50 %.0f us p99 %.0f us; two relays + Redis p50 %.0f us "
            "p99 %.0f us, %.2fx (goal <= 2x): %s\n",
            kWaiting, figures.listOne.p50Us, figures.listOne.p99Us, figures.listTwo.p50Us,
            figures.listTwo.p99Us, ratio, ratio <= 2.0 ? "met" : "NOT met");
    }
    if (figures.joinOne.p50Us > 0 && figures.joinTwo.p50Us > 0) {
        std::printf(
            "  join: one relay p50 %.0f us p99 %.0f us; sent on to the other relay p50 %.0f us "
            "p99 %.0f us (one extra hop: connect, Hello, join again)\n",
            figures.joinOne.p50Us, figures.joinOne.p99Us, figures.joinTwo.p50Us,
            figures.joinTwo.p99Us);
    }
    for (const auto& c : figures.capacity) {
        std::printf(
            "  %s, %4d matches: p50 %.0f us, p99 %.0f us, busiest relay CPU %.1f%% of a core, %zu "
            "of %zu calls delivered",
            c.label.c_str(), c.matches, c.p50Us, c.p99Us, c.cpuPercent, c.delivered, c.sent);
        // The goal is set for 2000 matches on one relay, so the other sizes and the two-relay run
        // are printed without a verdict. Both p99 and CPU must hold for it to be met.
        if (c.matches == 2000 && c.label == "one relay") {
            std::printf(" (goal p99 <= 2000 us on one core): %s",
                        c.p99Us <= 2000 && c.cpuPercent <= 100 ? "met" : "NOT met");
        }
        std::printf("\n");
    }
    ::close(plainHost);
    ::close(plainClient);
    CloseMatch(viaRelay);
    for (const int fd : waitingHosts) {
        // A host that failed to open was stored as -1 and has nothing to close.
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return 0;
}
