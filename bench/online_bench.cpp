// A whole online match, headless: two devices in this process, each a Runtime
// playing from its own main menu with an autoplayer, stepped together one tick
// each. Over loopback links through the relay core, and over TCP through the
// relay program as a child process, at the same pace. Per match: the wall time
// from the host's battle press to the end on both devices (a run whose turn
// hashes differ fails). Per host call, and per turn for its slowest host
// call: the time from the host's link to the client's end
// (arrival) and to the client's layer taking it at its next tick (applied).
// The TCP run reports what the relay adds over the loopback run before it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/net/Frame.h"
#include "engine/net/LoopbackLink.h"
#include "engine/net/NetworkLayer.h"
#include "engine/net/TcpLink.h"
#include "game/online/MatchMessages.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/GameScene.h"
#include "game/scene/LoadingScene.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/OnlinePlay.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "relay/LoopbackRelay.h"
#include "relay/RelayCore.h"

namespace {

namespace net = engine::net;
using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// A host call at one end: when it was handed to the link (sent) or came in
// off the wire (arrived) and was taken by the layer at its tick; the wall
// clock, the pair's step, and the host's turn at that moment.
struct Stamp {
    std::uint32_t callId = 0;
    std::int64_t ns = 0;
    std::uint64_t step = 0;
    int turn = 0;
    std::int64_t takenNs = 0;
    std::uint64_t takenStep = 0;
};

// What the pair's driver knows at each moment, for the stamps.
struct PairClock {
    std::uint64_t step = 0;
    // -1 until the match has started: the calls that set it up.
    int hostTurn = -1;
};

// A link that notes every host call frame passing through it, out and in; the
// bytes themselves go through untouched. Between ticks the driver polls it
// too, so an arrival is seen when it comes, not only at the next tick; the
// layer still gets it at its own tick, as always.
class TimedLink final : public net::Link {
  public:
    TimedLink(std::unique_ptr<net::Link> inner, const PairClock& clock, std::vector<Stamp>& sent,
              std::vector<Stamp>& received, TimedLink*& slot)
        : inner_(std::move(inner)),
          clock_(clock),
          sent_(sent),
          received_(received),
          untaken_(received.size()),
          slot_(slot) {
        slot_ = this;
    }
    ~TimedLink() override {
        if (slot_ == this) {
            slot_ = nullptr;
        }
    }
    TimedLink(const TimedLink&) = delete;
    TimedLink& operator=(const TimedLink&) = delete;

    void Poll() override {
        inner_->Poll();
        Bytes bytes = inner_->Receive();
        if (!bytes.empty()) {
            Note(in_, bytes, received_);
            pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        }
    }
    bool Send(std::span<const std::uint8_t> bytes) override {
        Note(out_, bytes, sent_);
        return inner_->Send(bytes);
    }
    Bytes Receive() override {
        const std::int64_t now = NowNs();
        for (std::size_t i = untaken_; i < received_.size(); ++i) {
            received_[i].takenNs = now;
            received_[i].takenStep = clock_.step;
        }
        untaken_ = received_.size();
        return std::exchange(pending_, {});
    }
    void Close() override { inner_->Close(); }
    State GetState() const override { return inner_->GetState(); }
    const std::string& Reason() const override { return inner_->Reason(); }
    const std::string& Address() const override { return inner_->Address(); }

  private:
    void Note(net::FrameParser& parser, std::span<const std::uint8_t> bytes,
              std::vector<Stamp>& into) {
        if (bytes.empty() || parser.Failed()) {
            return;
        }
        const std::int64_t now = NowNs();
        parser.Feed(bytes);
        while (std::optional<net::Frame> frame = parser.Next()) {
            if (frame->kind != net::kKindHostCall) {
                continue;
            }
            if (const auto call = net::DecodeCallBody(frame->body)) {
                into.push_back({call->callId, now, clock_.step, clock_.hostTurn, 0, 0});
            }
        }
    }

    std::unique_ptr<net::Link> inner_;
    const PairClock& clock_;
    std::vector<Stamp>& sent_;
    std::vector<Stamp>& received_;
    std::size_t untaken_;
    TimedLink*& slot_;
    Bytes pending_;
    net::FrameParser out_;
    net::FrameParser in_;
};

using relay::LoopbackRelay;

// The relay program on a free loopback port, for as long as this lives.
class RelayChild {
  public:
    RelayChild() {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::string bin = TARNHOLLOW_RELAY_BIN;
            std::string port = "--port";
            std::string zero = "0";
            std::string level = "--log-level";
            std::string warn = "warn";
            char* argv[] = {bin.data(),   port.data(), zero.data(),
                            level.data(), warn.data(), nullptr};
            ::execv(bin.c_str(), argv);
            ::_exit(127);
        }
        ::close(out[1]);
        // "listening on 127.0.0.1:PORT"
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        ::close(out[0]);
        const auto colon = line.rfind(':');
        const int port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        port_ = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    }
    ~RelayChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RelayChild(const RelayChild&) = delete;
    RelayChild& operator=(const RelayChild&) = delete;

    // 0 when the relay did not start.
    std::uint16_t Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

enum class Transport { Loopback, TcpRelay };

// One device: a returning player with no web services, its account in memory.
class Device {
  public:
    Device(const std::filesystem::path& assets, net::NetworkLayer::LinkFactory factory) {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt_ = std::make_unique<engine::Runtime>(options);
        rt_->Rng().InitState(7);
        for (const char* key :
             {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
              game::BoardFlow::OverviewLaunchKey}) {
            rt_->Prefs().SetInt(key, 1);
        }
        game::ServiceSettings services;
        services.worldClockUrl.clear();
        services.worldClockBackupUrl.clear();
        services.configUrl.clear();
        services.networkOverride = true;
        game::ServiceSettings::Of(*rt_) = services;
        layer_ = &rt_->Services().Emplace<net::NetworkLayer>(*rt_, std::move(factory));
        game::RegisterGameScene(*rt_, {});
        game::RegisterLoadingScene(*rt_, game::ContentSteps(*rt_, assets, problems_));
        rt_->LoadScene(game::LoadingSceneName);
    }

    engine::Runtime& Rt() { return *rt_; }
    net::NetworkLayer& Layer() { return *layer_; }
    bool Failed() const { return problems_->Failed(); }
    std::string Problem() const { return problems_->lines.front(); }
    game::BoardFlow* Flow() { return game::BoardFlow::Find(*rt_); }
    bool OnMenu() {
        game::BoardFlow* flow = Flow();
        return flow != nullptr &&
               flow->Board().CurrentGameState == game::GameBoard::GameState::MainMenu;
    }
    game::OnlinePlay* Online() { return game::OnlinePlay::Find(*rt_); }
    bool Started() {
        game::OnlinePlay* online = Online();
        return online != nullptr && online->Started();
    }
    game::OfflineMatch* Match() {
        game::BoardFlow* flow = Flow();
        return flow != nullptr ? flow->CurrentMatch() : nullptr;
    }
    bool Ended() {
        game::OfflineMatch* match = Match();
        return match != nullptr && match->Ended();
    }
    void AddAutoplayer(std::int32_t seed) {
        rt_->CreateObject("Autoplayer").AddComponent<game::Autoplayer>().Configure(*Match(), seed);
    }

  private:
    std::shared_ptr<game::LoadingProblems> problems_ = std::make_shared<game::LoadingProblems>();
    std::unique_ptr<engine::Runtime> rt_;
    net::NetworkLayer* layer_ = nullptr;
};

struct MatchResult {
    std::string error;
    double wallMs = 0.0;
    int turns = 0;
    double gameSeconds = 0.0;
    std::uint64_t steps = 0;
    // Per host call: microseconds from the host's link to the client's end
    // (arrival), and to the client's layer taking it at its tick (taken).
    std::vector<double> arrivalUs;
    std::vector<double> takenUs;
    // The same for the slowest host call of each turn.
    std::vector<double> turnArrivalUs;
    std::vector<double> turnTakenUs;
    std::vector<double> turnTakenSteps;
};

// Two devices through one transport, stepped together: the host's tick, then
// the client's, with the loopback relay (if any) stepped before each. With a speed, game time runs
// at most that many times as fast as the wall clock, as in the headless mode,
// and the links and the loopback relay are polled while the pair waits for
// its next step; without one, steps follow each other at once.
class MatchPair {
  public:
    MatchPair(Transport transport, const std::filesystem::path& assets, std::uint16_t tcpPort,
              double speed)
        : transport_(transport), tcpPort_(tcpPort), speed_(speed) {
        host_ = std::make_unique<Device>(assets, Factory("host", hostLog_, hostLink_));
        client_ = std::make_unique<Device>(assets, Factory("client", clientLog_, clientLink_));
    }

    MatchResult Play(std::int32_t seed) {
        MatchResult result;
        const auto fail = [&](std::string why) {
            result.error = std::move(why);
            return result;
        };
        if (!StepUntil([&] { return host_->OnMenu() && client_->OnMenu(); }, 60.0)) {
            return fail(host_->Failed()     ? host_->Problem()
                        : client_->Failed() ? client_->Problem()
                                            : "the main menus never came up");
        }
        StepFor(1.0);
        const std::uint64_t loads[2] = {host_->Rt().SceneLoadCount(),
                                        client_->Rt().SceneLoadCount()};
        const auto start = SteadyClock::now();
        const std::uint64_t firstStep = clock_.step;
        const double firstSecond = host_->Rt().Time().UnscaledTime();

        host_->Flow()->PlayOnline();
        if (!StepUntil([&] { return host_->Layer().IsHost(); }, 30.0)) {
            return fail("the host never listed its match");
        }
        client_->Flow()->PlayOnline();
        if (!StepUntil(
                [&] {
                    game::ConfirmationPrompt* prompt =
                        host_->Flow()->Objects().menu.confirmationPrompt.Get();
                    if (prompt != nullptr && prompt->Shown()) {
                        prompt->Confirm();
                    }
                    return host_->Started() && client_->Started();
                },
                30.0)) {
            return fail("the match never started on both devices");
        }
        host_->AddAutoplayer(seed);
        client_->AddAutoplayer(seed + 1000);
        game::StateManager& match = host_->Match()->Match();
        const auto left = [&] {
            return host_->Rt().SceneLoadCount() != loads[0] ||
                   client_->Rt().SceneLoadCount() != loads[1];
        };
        // A match of autoplayers ends well within this much game time.
        if (!StepUntil(
                [&] {
                    clock_.hostTurn = match.TurnsPlayed();
                    return left() || (host_->Ended() && client_->Ended());
                },
                4 * 3600.0)) {
            return fail("the match did not end within four hours of game time");
        }
        if (left()) {
            return fail("a device left the match before its end");
        }
        result.wallMs =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        result.steps = clock_.step - firstStep;
        result.turns = match.TurnsPlayed();
        result.gameSeconds = host_->Rt().Time().UnscaledTime() - firstSecond;

        const auto& hostHashes = host_->Online()->Messages()->TurnHashes();
        const auto& clientHashes = client_->Online()->Messages()->TurnHashes();
        if (hostHashes.empty() || hostHashes != clientHashes) {
            return fail("the devices' turn hashes differ");
        }
        if (!Pair(result)) {
            return fail("the host's calls and the client's arrivals do not pair up");
        }
        return result;
    }

  private:
    net::NetworkLayer::LinkFactory Factory(std::string name, std::vector<Stamp> (&log)[2],
                                           TimedLink*& slot) {
        return [this, name, &log, &slot]() -> std::unique_ptr<net::Link> {
            std::unique_ptr<net::Link> inner;
            if (transport_ == Transport::Loopback) {
                inner = relay_.Connect(name);
            } else {
                inner = std::make_unique<net::TcpLink>("127.0.0.1", tcpPort_);
            }
            return std::make_unique<TimedLink>(std::move(inner), clock_, log[0], log[1], slot);
        };
    }

    void Step() {
        ++clock_.step;
        nowMs_ += 1000.0 / 60.0;
        if (transport_ == Transport::Loopback) {
            relay_.Step(static_cast<std::int64_t>(nowMs_));
        }
        host_->Rt().Tick();
        // The relay program forwards while the devices tick; the core here
        // does too, so each side's calls reach the other before its tick.
        if (transport_ == Transport::Loopback) {
            relay_.Step(static_cast<std::int64_t>(nowMs_));
        }
        client_->Rt().Tick();
        if (speed_ > 0.0) {
            Wait();
        }
    }
    // Until the next step is due, what is on its way moves on as it would
    // between two devices' ticks.
    void Wait() {
        if (paced_ == 0) {
            paceStart_ = SteadyClock::now();
        }
        const auto due =
            paceStart_ +
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
                static_cast<double>(++paced_) * (1.0 / 60.0) / speed_));
        while (SteadyClock::now() < due) {
            if (transport_ == Transport::Loopback) {
                relay_.Step(static_cast<std::int64_t>(nowMs_));
            }
            for (TimedLink* link : {hostLink_, clientLink_}) {
                if (link != nullptr) {
                    link->Poll();
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    void StepFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
            Step();
        }
    }
    template <class Done>
    bool StepUntil(Done done, double seconds) {
        const auto limit = static_cast<std::uint64_t>(seconds * 60.0);
        for (std::uint64_t i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            Step();
        }
        return done();
    }

    // Host calls reach the client in the order the host sent them, none
    // dropped: the k-th sent is the k-th received.
    bool Pair(MatchResult& result) const {
        const std::vector<Stamp>& sent = hostLog_[0];
        const std::vector<Stamp>& received = clientLog_[1];
        if (sent.size() != received.size() || sent.empty()) {
            return false;
        }
        // The slowest call of each turn: what the turn waits for, whichever
        // call (a clock tick, a play-out, an aim) it is.
        struct Worst {
            double arrivalUs = 0.0;
            double takenUs = 0.0;
            double takenSteps = 0.0;
        };
        std::map<int, Worst> worst;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].callId != received[i].callId || received[i].takenNs == 0) {
                return false;
            }
            const double arrival = static_cast<double>(received[i].ns - sent[i].ns) / 1000.0;
            const double taken = static_cast<double>(received[i].takenNs - sent[i].ns) / 1000.0;
            const double steps = static_cast<double>(received[i].takenStep - sent[i].step);
            result.arrivalUs.push_back(arrival);
            result.takenUs.push_back(taken);
            Worst& turn = worst[sent[i].turn];
            turn.arrivalUs = std::max(turn.arrivalUs, arrival);
            turn.takenUs = std::max(turn.takenUs, taken);
            turn.takenSteps = std::max(turn.takenSteps, steps);
        }
        for (const auto& [turn, w] : worst) {
            if (turn < 0) {
                continue;
            }
            result.turnArrivalUs.push_back(w.arrivalUs);
            result.turnTakenUs.push_back(w.takenUs);
            result.turnTakenSteps.push_back(w.takenSteps);
        }
        return true;
    }

    Transport transport_;
    std::uint16_t tcpPort_ = 0;
    double speed_ = 0.0;
    LoopbackRelay relay_;
    PairClock clock_;
    double nowMs_ = 0.0;
    SteadyClock::time_point paceStart_ = SteadyClock::now();
    std::uint64_t paced_ = 0;
    // [0] what the side's links sent, [1] what they received.
    std::vector<Stamp> hostLog_[2];
    std::vector<Stamp> clientLog_[2];
    TimedLink* hostLink_ = nullptr;
    TimedLink* clientLink_ = nullptr;
    std::unique_ptr<Device> host_;
    std::unique_ptr<Device> client_;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// Every sample of one transport's matches in this run.
struct Samples {
    std::vector<double> arrivalUs;
    std::vector<double> turnArrivalUs;
    std::vector<double> turnTakenUs;
    bool Empty() const { return turnArrivalUs.empty(); }
};

struct Run {
    std::filesystem::path assets;
    // The loopback samples at each speed, for the relay run at that speed.
    std::map<double, Samples> loopback;
};

void Append(std::vector<double>& into, const std::vector<double>& from) {
    into.insert(into.end(), from.begin(), from.end());
}

// One whole match per iteration; `speed` 0 runs unpaced.
void BM_OnlineMatch(benchmark::State& state, Run& run, Transport transport, double speed) {
    if (run.assets.empty()) {
        state.SkipWithError("no assets folder found");
        return;
    }
    Samples samples;
    std::vector<double> turnTakenSteps;
    std::vector<double> takenUs;
    double wallMs = 0.0;
    double turns = 0.0;
    double gameSeconds = 0.0;
    double steps = 0.0;
    std::int32_t seed = 1;
    for (auto _ : state) {
        std::optional<RelayChild> relay;
        if (transport == Transport::TcpRelay) {
            relay.emplace();
            if (relay->Port() == 0) {
                state.SkipWithError("the relay program did not start");
                return;
            }
        }
        MatchPair pair(transport, run.assets, relay ? relay->Port() : 0, speed);
        const MatchResult result = pair.Play(seed++);
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        state.SetIterationTime(result.wallMs / 1000.0);
        wallMs += result.wallMs;
        turns += result.turns;
        gameSeconds += result.gameSeconds;
        steps += static_cast<double>(result.steps);
        Append(samples.arrivalUs, result.arrivalUs);
        Append(samples.turnArrivalUs, result.turnArrivalUs);
        Append(samples.turnTakenUs, result.turnTakenUs);
        Append(turnTakenSteps, result.turnTakenSteps);
        Append(takenUs, result.takenUs);
    }
    const auto matches = static_cast<double>(state.iterations());
    state.counters["wall_ms_per_match"] = wallMs / matches;
    state.counters["turns"] = turns / matches;
    state.counters["game_s_per_match"] = gameSeconds / matches;
    state.counters["wall_us_per_step"] = wallMs * 1000.0 / std::max(steps, 1.0);
    // From the host's link to the client's end, the slowest call of each turn.
    state.counters["turn_arrival_p50_us"] = Percentile(samples.turnArrivalUs, 0.50);
    state.counters["turn_arrival_p99_us"] = Percentile(samples.turnArrivalUs, 0.99);
    // To the client's layer taking it at its tick, in time and in steps.
    state.counters["turn_applied_p50_us"] = Percentile(samples.turnTakenUs, 0.50);
    state.counters["turn_applied_p99_us"] = Percentile(samples.turnTakenUs, 0.99);
    state.counters["turn_applied_p99_steps"] = Percentile(turnTakenSteps, 0.99);
    // Every host call of the match.
    state.counters["call_arrival_p50_us"] = Percentile(samples.arrivalUs, 0.50);
    state.counters["call_arrival_p99_us"] = Percentile(samples.arrivalUs, 0.99);
    state.counters["call_applied_p99_us"] = Percentile(takenUs, 0.99);
    if (transport == Transport::Loopback) {
        run.loopback[speed] = std::move(samples);
        return;
    }
    const auto loop = run.loopback.find(speed);
    if (loop == run.loopback.end() || loop->second.Empty()) {
        std::fprintf(stderr,
                     "online_bench: no loopback run at this speed before the relay run; "
                     "no added latency to report\n");
        return;
    }
    const auto added = [](const std::vector<double>& relay, const std::vector<double>& loopback,
                          double p) { return Percentile(relay, p) - Percentile(loopback, p); };
    const Samples& base = loop->second;
    state.counters["added_latency_p50_us"] = added(samples.turnArrivalUs, base.turnArrivalUs, 0.50);
    state.counters["added_latency_p99_us"] = added(samples.turnArrivalUs, base.turnArrivalUs, 0.99);
    state.counters["added_applied_p50_us"] = added(samples.turnTakenUs, base.turnTakenUs, 0.50);
    state.counters["added_applied_p99_us"] = added(samples.turnTakenUs, base.turnTakenUs, 0.99);
    state.counters["added_call_latency_p50_us"] = added(samples.arrivalUs, base.arrivalUs, 0.50);
    state.counters["added_call_latency_p99_us"] = added(samples.arrivalUs, base.arrivalUs, 0.99);
}

}  // namespace

int main(int argc, char** argv) {
    // A relay that goes away mid-write must not end the run.
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Run run;
    std::string error;
    run.assets = game::FindAssetsDir(&error);
    if (run.assets.empty()) {
        std::fprintf(stderr, "online_bench: %s\n", error.c_str());
    }
    struct Case {
        const char* name;
        Transport transport;
        double speed;
        int matches;
    };
    // The loopback run first: the relay run at the same speed reports what it
    // adds over it. Paced as the headless mode plays (twenty times the wall
    // clock), so that the game's time-outs hold over TCP as they do there;
    // unpaced on loopback for what two devices' ticks cost.
    const Case cases[] = {
        {"BM_OnlineMatch/loopback/unpaced", Transport::Loopback, 0.0, 5},
        {"BM_OnlineMatch/loopback/speed:20", Transport::Loopback, 20.0, 3},
        {"BM_OnlineMatch/tcp_relay/speed:20", Transport::TcpRelay, 20.0, 3},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(c.name,
                                     [&run, c](benchmark::State& state) {
                                         BM_OnlineMatch(state, run, c.transport, c.speed);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(c.matches);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
