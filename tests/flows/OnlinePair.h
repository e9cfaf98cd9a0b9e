/*
 * Plays an online match between a host and a client inside one process, with a loopback relay in
 * place of a network. Step moves the relay and both devices along one shared clock, and Run and
 * RunUntil repeat it, so waiting for one device also moves the other. Meet chains the whole
 * opening; the host has to be waiting in its offline match before the client joins, because the
 * join shows up as a prompt on the host.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/net/NetworkLayer.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/OnlinePlay.h"
#include "game/turn/StateManager.h"
#include "net/NetTestSupport.h"
#include "support/TempDir.h"

namespace flowtest {

// Writes the launch flags through a short-lived runtime on the same directory. That runtime is
// gone when this returns, so the device made afterwards reads the saved flags from disk.
inline void MarkReturning(const testsupport::TempDir& dir) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    for (const char* key : {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
                            game::BoardFlow::OverviewLaunchKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    ASSERT_TRUE(rt.Prefs().Save());
}

// Two devices playing the whole game, each with its network layer, and the
// relay core between them over loopback links; stepped together, one tick
// each after one relay step.
class OnlinePair {
  public:
    OnlinePair() {
        MarkReturning(hostDir);
        MarkReturning(clientDir);
        host = Make(hostDir, "host");
        client = Make(clientDir, "client");
    }

    std::unique_ptr<FlowDriver> Make(const testsupport::TempDir& dir, const std::string& name) {
        FlowDriver::Options options;
        options.dataDir = dir.path();
        auto device = std::make_unique<FlowDriver>(options);
        // The layer is registered before the device launches, so it is already among the services
        // when the scenes load. Layer relies on this and dereferences without a check.
        device->Rt().Services().Emplace<engine::net::NetworkLayer>(device->Rt(),
                                                                   relay.Factory(name));
        return device;
    }

    // Each device loads by itself while the relay stands still; the shared second afterwards is
    // the first time they run together.
    void Launch() {
        host->Launch();
        client->Launch();
        Run(1.0);
    }

    void Step() {
        // The fraction stays in nowMs and only the relay's copy is cut to whole milliseconds: it
        // sees 16, then 33, not 16 and 32, so no drift builds up.
        nowMs += 1000.0 / 60.0;
        relay.Step(static_cast<std::int64_t>(nowMs));
        host->Rt().Tick();
        // With clientSkip at 3 the client ticks on steps 1 and 2 and misses step 3. At 0 the test
        // short-circuits, so steps is not counted either.
        if (clientSkip == 0 || ++steps % clientSkip != 0) {
            client->Rt().Tick();
        }
        if (alsoTick) {
            alsoTick();
        }
    }
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
            Step();
        }
    }
    // Checks before each step and once more after the last, so a condition that already holds
    // costs no step and one met by the final step still counts.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
            if (done()) {
                return true;
            }
            Step();
        }
        return done();
    }

    static game::OnlinePlay& Online(FlowDriver& device) {
        game::OnlinePlay* online = game::OnlinePlay::Find(device.Rt());
        if (online == nullptr) {
            throw std::logic_error("no online play on the board");
        }
        return *online;
    }
    static engine::net::NetworkLayer& Layer(FlowDriver& device) {
        return *engine::net::NetworkLayer::Find(device.Rt());
    }
    static game::ConfirmationPrompt& Prompt(FlowDriver& device) {
        return *device.Flow().Objects().menu.confirmationPrompt.Get();
    }
    static std::string VictoryLine(FlowDriver& device) {
        const game::MatchScreens& screens = device.Flow().Objects().match;
        return screens.victoryText.Get()->GetText() + " " +
               screens.winConditionText.Get()->GetText();
    }

    // The host presses battle, finds nothing and waits against the computer.
    void HostWaits() {
        ASSERT_TRUE(host->Click(host->Flow().Objects().menu.battleButton));
        ASSERT_TRUE(RunUntil(
            [&] { return Layer(*host).IsServer() && host->State() == State::PlayOffline; }, 5.0));
    }
    // The client presses battle and joins; the host is asked.
    void ClientJoins() {
        ASSERT_TRUE(client->Click(client->Flow().Objects().menu.battleButton));
        ASSERT_TRUE(RunUntil([&] { return Prompt(*host).Shown(); }, 5.0));
    }
    void Accept() {
        Prompt(*host).Confirm();
        ASSERT_TRUE(
            RunUntil([&] { return Online(*host).Started() && Online(*client).Started(); }, 10.0));
    }
    void Meet() {
        Launch();
        HostWaits();
        ClientJoins();
        Accept();
    }

    using State = game::GameBoard::GameState;

    // The relay and the directories are declared before the devices because members are destroyed
    // in reverse: both runtimes close while these still exist.
    nettest::LoopbackRelay relay;
    testsupport::TempDir hostDir;
    testsupport::TempDir clientDir;
    std::unique_ptr<FlowDriver> host;
    std::unique_ptr<FlowDriver> client;
    double nowMs = 0.0;
    // The client misses one tick in this many, as a slower device would.
    int clientSkip = 0;
    long steps = 0;
    // A third party stepped with the pair.
    std::function<void()> alsoTick;
};

}  // namespace flowtest
