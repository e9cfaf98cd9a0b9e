/*
 * Drives a network layer through a relay's wire messages over an in-memory link, with the test
 * sending the illegal messages or keeping silent itself. A request such as JoinMatch makes the
 * device open its link, which hands the script the other end. The test then queues frames with Say
 * or SayCall, and Ticks or RunFor lets the device act on them. The shared call counter, the
 * device's error log and the layer's client or server state show the outcome. The redirect tests
 * add a second link pair for the relay that a join is sent on to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/NetworkIdentity.h"
#include "tests/net/NetTestSupport.h"

// The relay side played by hand over a loopback link, for what a sound relay
// never sends.
namespace {

using namespace nettest;
using engine::net::CallDirection;
using engine::net::NetworkIdentity;
using engine::net::NetworkReader;

constexpr std::uint32_t kRpc = 0x37762E46;
constexpr std::uint32_t kCmd = 0x92662EDC;

class ScriptedRelay : public ::testing::Test {
  protected:
    // The device calls this factory when a request needs a connection, so relayEnd is null until
    // the first request and is replaced by each new link.
    ScriptedRelay()
        : device([this]() -> std::unique_ptr<engine::net::Link> {
              auto [mine, theirs] = engine::net::LoopbackLink::Pair("device", "script");
              relayEnd = std::move(theirs);
              return std::move(mine);
          }) {
        // Both calls are registered on each StateManager object, whether it is spawned on a client
        // or added as a host's own player. A refused kRpc or kCmd is therefore refused for its
        // direction, target or bytes, not because the object lacks the handler.
        device.layer.RegisterPlayerType("StateManager", [this](engine::SceneObject& object) {
            auto* identity = object.GetComponent<NetworkIdentity>();
            identity->RegisterCall(kRpc, "RpcTrigger", CallDirection::HostToAll,
                                   [this](NetworkReader& r) {
                                       const auto a = r.ReadByte();
                                       const auto b = r.ReadByte();
                                       // Counts only if both reads come back true: payload {1, 2}
                                       // raises the counter, while {1} runs out at the second read
                                       // and leaves it unchanged.
                                       if (a && b) {
                                           ++applied;
                                       }
                                   });
            identity->RegisterCall(kCmd, "CmdTrigger", CallDirection::ClientToHost,
                                   [this](NetworkReader&) { ++applied; });
        });
    }

    // Needs a link, so a request to the layer must come first. Several messages can be queued in a
    // row; the device handles them in that order on its next ticks.
    template <typename Message>
    void Say(const Message& message) {
        relayEnd->Send(engine::net::EncodeMessage(message));
    }
    // Takes the kind as a bare number, apart from the call id, so that a test can pair them
    // wrongly or name an object that does not exist.
    void SayCall(std::uint16_t kind, std::uint32_t callId, std::uint32_t netId, Bytes payload) {
        relayEnd->Send(engine::net::EncodeFrame(
            kind, engine::net::EncodeCallBody({callId, netId, std::move(payload)})));
    }
    // Runs the device first and then drains the script's end, throwing away what the device sent.
    // A test that wants to read the device's frames has to poll the link itself, as the ping test
    // does.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            device.runtime.Tick();
            // There is no relay end before the first request or after a test has reset it.
            if (relayEnd) {
                relayEnd->Poll();
                relayEnd->Receive();
            }
        }
    }

    // Brings the device to a joined client of match 77 that knows one object, network id 5. The
    // three messages are queued in the order the layer insists on, with Welcome first. A failed
    // ASSERT leaves only this helper, so a caller that must not go on wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    void JoinAsClient() {
        device.layer.JoinMatch({77, 0, 0, ""},
                               [](bool ok, const std::string&, auto) { ASSERT_TRUE(ok); });
        ASSERT_NE(relayEnd, nullptr);
        Say(engine::net::WelcomeMessage{});
        Say(engine::net::JoinReplyMessage{true, "", 77});
        Say(engine::net::SpawnMessage{5, "StateManager", true});
        Ticks(2);
        ASSERT_TRUE(device.layer.IsClient());
        ASSERT_NE(device.layer.FindIdentity(5), nullptr);
    }

    // Declared before device, whose link factory writes to it, so it is built earlier and outlives
    // the device.
    std::unique_ptr<engine::net::LoopbackLink> relayEnd;
    Device device;
    // Shared by both handlers, so it shows that some call ran but not which one.
    int applied = 0;
};

TEST_F(ScriptedRelay, WrongAndBrokenCallsAreDroppedWithTheirLogLines) {
    JoinAsClient();
    struct Case {
        const char* name;
        std::uint16_t kind;
        std::uint32_t callId;
        std::uint32_t netId;
        Bytes payload;
        const char* error;
    };
    // Each row breaks one thing and leaves the rest valid. In the last one the handler takes two
    // of the three bytes, which gives the "1 bytes left over" of the message.
    const Case cases[] = {
        {"client call on a client", 5, kCmd, 5, {}, "Command CmdTrigger called on client."},
        {"unknown network id", 2, kRpc, 6, {1, 2}, "unknown network id 6"},
        {"unknown call id", 2, 0x12345678, 5, {1, 2}, "Unknown host call 0x12345678"},
        {"short payload", 2, kRpc, 5, {1}, "RpcTrigger on object 5 had a payload"},
        {"bytes left over", 2, kRpc, 5, {1, 2, 3}, "1 bytes left over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an error logged by an earlier case could satisfy the check of a later one.
        device.runtime.Logger().ClearRecent();
        const int before = applied;
        SayCall(c.kind, c.callId, c.netId, c.payload);
        Ticks(1);
        EXPECT_TRUE(device.LoggedError(c.error));
        // Surplus bytes can only be noticed after the handler has read its share. With {1, 2, 3}
        // it has already counted itself by then, so the counter is not required to stay put.
        if (std::string(c.name) != "bytes left over") {
            EXPECT_EQ(applied, before);
        }
        // A dropped call does not end the connection.
        EXPECT_TRUE(device.layer.IsClient());
    }
    // After all the dropped calls a correct one must still arrive. It is only queued here and runs
    // in the tick, so the counter read on the next line is still the old one.
    SayCall(2, kRpc, 5, {1, 2});
    const int before = applied;
    Ticks(1);
    EXPECT_EQ(applied, before + 1);
}

TEST_F(ScriptedRelay, AHostTakesNoHostCallFromTheWire) {
    device.layer.CreateMatch({"1.22", 2, true, false, 0, 0},
                             [](bool ok, const std::string&, auto) { ASSERT_TRUE(ok); });
    Say(engine::net::WelcomeMessage{});
    Say(engine::net::CreateReplyMessage{true, "", 9});
    Ticks(2);
    ASSERT_TRUE(device.layer.IsServer());
    // The host's own player gives the call a real object and a registered id, which leaves the
    // direction as the only reason to refuse it.
    NetworkIdentity* own = device.layer.AddPlayerForConnection(0, 0, "StateManager");
    ASSERT_NE(own, nullptr);
    SayCall(2, kRpc, own->NetId(), {1, 2});
    Ticks(1);
    EXPECT_TRUE(device.LoggedError("RPC RpcTrigger called on server."));
    EXPECT_EQ(applied, 0);
}

// A list request opens the connection, and the script answers it without the Welcome that has to
// come first. The request must then fail through its callback exactly once, rather than stay open
// or accept the early reply.
TEST_F(ScriptedRelay, NothingButWelcomeOrErrorComesFirst) {
    std::vector<std::string> answers;
    device.layer.ListMatches({}, [&](bool ok, const std::string& info, const auto&) {
        answers.push_back((ok ? "ok " : "failed ") + info);
    });
    Say(engine::net::ListReplyMessage{true, "", {}});
    Ticks(3);
    EXPECT_TRUE(device.LoggedError("ListReply before Welcome"));
    ASSERT_EQ(answers.size(), 1u);
    // rfind with position 0 looks only at the start of the text, so this asks whether the answer
    // begins with "failed".
    EXPECT_EQ(answers[0].rfind("failed", 0), 0u) << answers[0];
}

// A host makes its objects itself, so a Spawn from the relay is a protocol error and not just a
// dropped message: no object 5 appears, hosting ends and the loss is reported once.
TEST_F(ScriptedRelay, AHostTakesNoSpawnFromTheWire) {
    int lost = 0;
    // Declared after the counter its callback refers to, so the subscription is destroyed first.
    engine::ScopedSubscription sub(
        device.layer.ServerDisconnected().Subscribe([&](int) { ++lost; }));
    device.layer.CreateMatch({"1.22", 2, true, false, 0, 0},
                             [](bool ok, const std::string&, auto) { ASSERT_TRUE(ok); });
    Say(engine::net::WelcomeMessage{});
    Say(engine::net::CreateReplyMessage{true, "", 9});
    Ticks(2);
    ASSERT_TRUE(device.layer.IsServer());
    Say(engine::net::SpawnMessage{5, "StateManager", true});
    Ticks(2);
    EXPECT_TRUE(device.LoggedError("unexpected Spawn"));
    EXPECT_EQ(device.layer.FindIdentity(5), nullptr);
    EXPECT_FALSE(device.layer.IsServer());
    EXPECT_EQ(lost, 1);
}

// Unlike a bad call, which is dropped while the connection lives on, each of these frames must end
// the match and raise ClientDisconnected once.
TEST_F(ScriptedRelay, MalformedFramesCloseTheConnectionAsALoss) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // The rows depend on the state JoinAsClient leaves behind: a Welcome already received, object
    // 5 already spawned and a join, not a create, as the request that was made. That is what makes
    // the second Welcome, the taken id and the CreateReply wrong.
    const Case cases[] = {
        {"truncated message", engine::net::EncodeFrame(45, Bytes{}), "malformed PeerLeft"},
        {"a relay-bound kind", engine::net::EncodeFrame(32, Bytes{}), "unexpected"},
        {"a call body without ids", engine::net::EncodeFrame(2, Bytes{251}), "call frame with"},
        {"a second welcome", engine::net::EncodeMessage(engine::net::WelcomeMessage{}),
         "a second Welcome"},
        {"a spawn of network id 0",
         engine::net::EncodeMessage(engine::net::SpawnMessage{0, "StateManager", false}),
         "Spawn of network id 0"},
        {"a spawn of a taken id",
         engine::net::EncodeMessage(engine::net::SpawnMessage{5, "StateManager", false}),
         "Spawn of network id 5"},
        {"a reply nobody asked for",
         engine::net::EncodeMessage(engine::net::CreateReplyMessage{true, "", 9}),
         "a CreateReply nobody asked for"},
        {"a peer joining a client", engine::net::EncodeMessage(engine::net::PeerJoinedMessage{3}),
         "PeerJoined while not hosting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int lost = 0;
        engine::ScopedSubscription sub(
            device.layer.ClientDisconnected().Subscribe([&](int) { ++lost; }));
        // A case whose frame did not end the match leaves no way to join again.
        ASSERT_NO_FATAL_FAILURE(JoinAsClient());
        relayEnd->Send(c.bytes);
        Ticks(3);
        EXPECT_TRUE(device.LoggedError(c.error));
        EXPECT_FALSE(device.layer.IsClient());
        EXPECT_EQ(lost, 1);
        // Clears the old end so that the null check in the next JoinAsClient proves a new link was
        // opened, instead of passing on the one just closed.
        relayEnd.reset();
    }
}

// The script has a link but never sends a thing. The layer must give up by counting time across
// ticks, not by blocking inside one.
TEST_F(ScriptedRelay, ARelayThatNeverAnswersTimesOutWithoutStallingTicks) {
    std::vector<std::string> answers;
    device.layer.ListMatches({}, [&](bool ok, const std::string& info, const auto&) {
        answers.push_back((ok ? "ok " : "failed ") + info);
    });
    const std::uint64_t start = device.runtime.Time().FrameCount();
    device.runtime.RunFor(engine::net::NetworkLayer::kHandshakeTimeoutSeconds + 1.0);
    // The run lasts one second longer than the 5 s timeout. At 60 ticks a second, the rate the
    // ping test counts with, that is about 360 frames, so more than 300 shows that ticking went on
    // during the wait.
    EXPECT_GT(device.runtime.Time().FrameCount(), start + 300);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("failed"), std::string::npos);
    EXPECT_NE(answers[0].find("no answer from the relay within 5 s"), std::string::npos);
}

// The limit is 10 s without a word from the relay, tried from both sides: after 9 s the client is
// still connected, and after 11 s the loss has been reported once.
TEST_F(ScriptedRelay, ARelayThatFallsSilentIsALostConnection) {
    JoinAsClient();
    int lost = 0;
    engine::ScopedSubscription sub(
        device.layer.ClientDisconnected().Subscribe([&](int) { ++lost; }));
    device.runtime.RunFor(engine::net::NetworkLayer::kRelaySilenceSeconds - 1.0);
    EXPECT_EQ(lost, 0);
    device.runtime.RunFor(2.0);
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(device.LoggedError("nothing from the relay for 10 s"));
}

TEST_F(ScriptedRelay, PingsGoOutEveryTwoSecondsOnceWelcomed) {
    JoinAsClient();
    int pings = 0;
    engine::net::FrameParser parser;
    // 420 ticks are 7 s at 60 a second, so pings fall due at about 2, 4 and 6 s. Ending a second
    // away from the nearest ping keeps the count of 3 steady, and 7 s is still short of the 10 s
    // silence limit.
    for (int i = 0; i < 60 * 7; ++i) {
        device.runtime.Tick();
        relayEnd->Poll();
        parser.Feed(relayEnd->Receive());
        while (auto frame = parser.Next()) {
            // The comparison adds 1 for a ping and 0 for other frames, such as those left over
            // from joining.
            pings += frame->kind == static_cast<std::uint16_t>(engine::net::Kind::Ping);
        }
    }
    EXPECT_EQ(pings, 3);
}

}  // namespace

// A join answered with another relay's address: the layer goes there, asks
// the same again and becomes that match's client; a second hop is refused.
class RedirectedJoin : public ScriptedRelay {
  protected:
    RedirectedJoin() {
        // Takes the place of dialling the address: it notes where the layer wanted to go and hands
        // it one end of a second loopback pair. The size of redirectedTo is thus the number of
        // hops tried.
        device.layer.SetRedirectLinkFactory(
            [this](const std::string& host,
                   std::uint16_t port) -> std::unique_ptr<engine::net::Link> {
                redirectedTo.push_back(host + ":" + std::to_string(port));
                auto [mine, theirs] = engine::net::LoopbackLink::Pair("device", "hosting relay");
                hostingEnd = std::move(theirs);
                return std::move(mine);
            });
    }

    // The frames the hosting relay has been sent so far.
    std::vector<engine::net::Frame> HostingHeard() {
        std::vector<engine::net::Frame> frames;
        // Receiving empties the link and the parser yields a frame once, so a second call returns
        // only what came since the first. The join test relies on this: Hello and the join request
        // first, then Ready and AddPlayer. The redirect must already have created hostingEnd.
        hostingEnd->Poll();
        hostingParser.Feed(hostingEnd->Receive());
        while (auto frame = hostingParser.Next()) {
            frames.push_back(std::move(*frame));
        }
        return frames;
    }

    // Asks for match 77 with an elo and a name that are easy to recognise, so a test can check
    // that they reach the second relay unchanged. The callback appends to answers, which stays
    // empty for as long as the join is undecided.
    void AskAndRedirect() {
        device.layer.JoinMatch({77, 5, 0, "1.22 pw: 1a2b"}, [this](bool ok, const std::string& info,
                                                                   std::uint32_t id) {
            answers.push_back((ok ? "ok " : "failed ") + info + " " + std::to_string(id));
        });
        Say(engine::net::WelcomeMessage{});
        Say(engine::net::JoinRedirectMessage{77, "10.0.0.2", 7001});
        Ticks(2);
    }

    std::unique_ptr<engine::net::LoopbackLink> hostingEnd;
    engine::net::FrameParser hostingParser;
    std::vector<std::string> redirectedTo;
    std::vector<std::string> answers;
};

TEST_F(RedirectedJoin, TheLayerJoinsAtTheHostingRelayWithTheSameRequest) {
    AskAndRedirect();
    ASSERT_EQ(redirectedTo, std::vector<std::string>{"10.0.0.2:7001"});
    ASSERT_NE(hostingEnd, nullptr);
    // Being redirected is not an outcome, so the caller must not have heard anything yet.
    EXPECT_TRUE(answers.empty());
    const auto heard = HostingHeard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, static_cast<std::uint16_t>(engine::net::Kind::Hello));
    const auto join = engine::net::DecodeMessage<engine::net::JoinRequestMessage>(heard[1].body);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->networkId, 77u);
    EXPECT_EQ(join->elo, 5);
    EXPECT_EQ(join->name, "1.22 pw: 1a2b");
    // The first relay's connection is closed.
    relayEnd->Poll();
    // The poll before this lets the script's end notice that the device has closed the link.
    EXPECT_FALSE(relayEnd->Usable());

    hostingEnd->Send(engine::net::EncodeMessage(engine::net::WelcomeMessage{}));
    hostingEnd->Send(engine::net::EncodeMessage(engine::net::JoinReplyMessage{true, "", 77}));
    Ticks(2);
    // The double space comes from an empty info text: "ok " + "" + " " + "77".
    EXPECT_EQ(answers, std::vector<std::string>{"ok  77"});
    EXPECT_TRUE(device.layer.IsClient());
    EXPECT_EQ(device.layer.CurrentMatchId(), 77u);
    // Ready and AddPlayer go to the hosting relay.
    const auto after = HostingHeard();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, static_cast<std::uint16_t>(engine::net::Kind::Ready));
}

// A join may move once. The second redirect must fail it without a call to the link factory, and a
// first redirect must be refused when its address or match id does not fit.
TEST_F(RedirectedJoin, ASecondHopOrABadAddressFailsTheJoin) {
    AskAndRedirect();
    ASSERT_NE(hostingEnd, nullptr);
    hostingEnd->Send(engine::net::EncodeMessage(engine::net::WelcomeMessage{}));
    hostingEnd->Send(engine::net::EncodeMessage(engine::net::JoinRedirectMessage{77, "x", 9}));
    Ticks(2);
    EXPECT_EQ(redirectedTo.size(), 1u);
    // The trailing 0 is the match id handed to the callback of a failed join.
    EXPECT_EQ(answers, std::vector<std::string>{"failed the match moved again 0"});
    EXPECT_FALSE(device.layer.IsClient());

    struct Case {
        const char* name;
        engine::net::JoinRedirectMessage redirect;
    };
    // Each row has one fault against a request for match 78: a slash in the host, a port of 0, or
    // an otherwise good address that belongs to match 79.
    const Case cases[] = {
        {"a host with a path", {78, "evil/host", 7001}},
        {"port zero", {78, "10.0.0.2", 0}},
        {"another match", {79, "10.0.0.2", 7001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        redirectedTo.clear();
        // Ends the previous attempt so that the next join begins anew with its own Welcome. The
        // list is cleared again after the tick, in case stopping produced an answer of its own.
        device.layer.StopMatchMaker();
        Ticks(1);
        answers.clear();
        device.layer.JoinMatch({78, 0, 0, "1.22"},
                               [this](bool ok, const std::string& info, std::uint32_t) {
                                   answers.push_back((ok ? "ok " : "failed ") + info);
                               });
        Say(engine::net::WelcomeMessage{});
        Say(c.redirect);
        Ticks(2);
        EXPECT_TRUE(redirectedTo.empty());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].rfind("failed ", 0), 0u);
        EXPECT_TRUE(device.LoggedError("JoinRedirect"));
    }
}
