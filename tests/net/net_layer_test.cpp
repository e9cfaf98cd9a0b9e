/*
 * Runs a host and a client against the relay core and checks which events and calls each side
 * gets, how often and in what order. Watch turns events and received calls into short texts, so a
 * test can compare whole lists and would notice an extra entry. Step advances everything by one 60
 * Hz frame, and tests wait with RunUntil or a fixed number of Steps because nothing happens
 * between them. Meet brings both sides into a running match, which most of the tests build on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/net/MatchName.h"
#include "engine/net/NetworkIdentity.h"
#include "tests/net/NetTestSupport.h"

namespace {

using namespace nettest;
using engine::net::CallDirection;
using engine::net::NetworkIdentity;
using engine::net::NetworkReader;
using engine::net::NetworkWriter;

// The ids under which Watch registers the two calls. Sender and receiver find a call by its id, so
// both devices need the same ones.
constexpr std::uint32_t kRpcNote = 0x4C901CB7;
constexpr std::uint32_t kCmdNote = 0x92662EDC;

// Two devices and the relay core between them, stepped together.
class LayerMatch : public ::testing::Test {
  protected:
    LayerMatch() : host(relay.Factory("host")), client(relay.Factory("client")) {
        Watch(host, hostSeen);
        Watch(client, clientSeen);
    }

    struct Seen {
        std::vector<std::string> notes;  // in arrival order
        std::vector<std::string> calls;
    };

    // The handlers hold a reference to seen, and the tokens keep the subscriptions alive as long
    // as the fixture.
    void Watch(Device& device, Seen& seen) {
        auto& layer = device.layer;
        tokens.emplace_back(layer.ServerConnected().Subscribe(
            [&seen](int c) { seen.notes.push_back("ServerConnected " + std::to_string(c)); }));
        tokens.emplace_back(layer.ClientConnected().Subscribe(
            [&seen](int c) { seen.notes.push_back("ClientConnected " + std::to_string(c)); }));
        tokens.emplace_back(layer.PlayerRequested().Subscribe([&seen](int c, std::int16_t p) {
            seen.notes.push_back("PlayerRequested " + std::to_string(c) + " " + std::to_string(p));
        }));
        tokens.emplace_back(layer.ServerDisconnected().Subscribe(
            [&seen](int c) { seen.notes.push_back("ServerDisconnected " + std::to_string(c)); }));
        tokens.emplace_back(layer.ClientDisconnected().Subscribe(
            [&seen](int c) { seen.notes.push_back("ClientDisconnected " + std::to_string(c)); }));
        tokens.emplace_back(layer.RelayDropped().Subscribe([&seen](bool ok,
                                                                   const std::string& info) {
            seen.notes.push_back(std::string("RelayDropped ") + (ok ? "true " : "false ") + info);
        }));
        // Both devices register the same type with both calls, so the object knows both ids on
        // either side. Which of them a side may send then depends on the call's direction and the
        // side's role.
        layer.RegisterPlayerType("StateManager", [&seen](engine::SceneObject& object) {
            auto* identity = object.GetComponent<NetworkIdentity>();
            ASSERT_NE(identity, nullptr);
            identity->RegisterCall(kRpcNote, "RpcTrigger", CallDirection::HostToAll,
                                   [&seen](NetworkReader& r) {
                                       // A payload that cannot be read adds no entry, so it shows
                                       // up as a missing item when the lists are compared.
                                       const auto v = r.ReadPackedInt32();
                                       if (v) {
                                           seen.calls.push_back("rpc " + std::to_string(*v));
                                       }
                                   });
            identity->RegisterCall(kCmdNote, "CmdTrigger", CallDirection::ClientToHost,
                                   [&seen](NetworkReader& r) {
                                       const auto v = r.ReadPackedInt32();
                                       if (v) {
                                           seen.calls.push_back("cmd " + std::to_string(*v));
                                       }
                                   });
        });
    }

    void Step() {
        // Kept as a double because a frame is 16.67 ms. The relay gets whole milliseconds, 16 and
        // then 33, and the lost fractions do not add up.
        nowMs += 1000.0 / 60.0;
        // The relay goes first, so what a device sends during its tick reaches the core in the
        // next step, not in this one.
        relay.Step(static_cast<std::int64_t>(nowMs));
        host.runtime.Tick();
        client.runtime.Tick();
    }
    // Tests the condition before each step, so one that already holds costs no time, and once more
    // after the last. The default 600 steps are 10 s of match time.
    bool RunUntil(const std::function<bool()>& done, int steps = 600) {
        for (int i = 0; i < steps; ++i) {
            if (done()) {
                return true;
            }
            Step();
        }
        return done();
    }
    void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            Step();
        }
    }

    static bool Has(const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    // Host creates, client joins, the host adds the client's player object.
    void Meet() {
        engine::net::CreateRequestMessage create;
        create.name = "1.22";
        create.elo = 1200;
        host.layer.CreateMatch(create, [this](bool ok, const std::string&, std::uint32_t id) {
            ASSERT_TRUE(ok);
            matchId = id;
        });
        // The client asks for the list only once the host runs its server, so that the match is
        // there to be found.
        ASSERT_TRUE(RunUntil([&] { return host.layer.IsServer(); }));
        std::vector<engine::net::MatchEntry> listed;
        client.layer.ListMatches({}, [&](bool ok, const std::string&, const auto& matches) {
            ASSERT_TRUE(ok);
            listed = matches;
        });
        // The list is requested once and not repeated: an empty answer would let this wait run out
        // and fail.
        ASSERT_TRUE(RunUntil([&] { return !listed.empty(); }));
        ASSERT_EQ(listed.front().networkId, matchId);
        EXPECT_EQ(listed.front().name, "1.22");
        client.layer.JoinMatch({matchId, 0, 0, ""}, [](bool ok, const std::string& info, auto) {
            ASSERT_TRUE(ok) << info;
        });
        // Connection 1 is the remote client, asking for player 0. Connection 0 is the host's own
        // client.
        ASSERT_TRUE(RunUntil([&] { return Has(hostSeen.notes, "PlayerRequested 1 0"); }));
        hostIdentity = host.layer.AddPlayerForConnection(1, 0, "StateManager");
        ASSERT_NE(hostIdentity, nullptr);
        // The client builds its copy when the host's message arrives. It has no other object yet,
        // so the first identity is the one wanted.
        ASSERT_TRUE(RunUntil([&] { return !client.layer.Identities().empty(); }));
        clientIdentity = client.layer.Identities().front();
    }

    // Packs the value in the form that the handlers in Watch read back.
    static NetworkWriter Int(std::int32_t value) {
        NetworkWriter writer;
        writer.WritePackedInt32(value);
        return writer;
    }

    // The order of these members matters. The relay and the two lists come before the devices that
    // refer to them, so they outlive them. The tokens come after the devices, so the subscriptions
    // end while the layers still exist.
    LoopbackRelay relay;
    Seen hostSeen;
    Seen clientSeen;
    Device host;
    Device client;
    std::vector<engine::ScopedSubscription> tokens;
    double nowMs = 0.0;
    std::uint32_t matchId = 0;
    NetworkIdentity* hostIdentity = nullptr;
    NetworkIdentity* clientIdentity = nullptr;
};

TEST_F(LayerMatch, HostAndClientMeetReadyAndShareThePlayerObject) {
    Meet();
    EXPECT_EQ(hostSeen.notes, (std::vector<std::string>{"ServerConnected 0", "ServerConnected 1",
                                                        "PlayerRequested 1 0"}));
    EXPECT_EQ(clientSeen.notes, (std::vector<std::string>{"ClientConnected 1"}));
    ASSERT_NE(host.layer.Connection(1), nullptr);
    EXPECT_TRUE(host.layer.Connection(1)->isReady);
    // The host's own connection is listed but not ready, unlike the remote one.
    EXPECT_FALSE(host.layer.Connection(0)->isReady);
    EXPECT_TRUE(client.layer.ClientConnection()->isReady);

    EXPECT_EQ(clientIdentity->NetId(), hostIdentity->NetId());
    EXPECT_NE(hostIdentity->NetId(), 0u);
    EXPECT_EQ(hostIdentity->OwnerConnectionId(), 1);
    EXPECT_EQ(clientIdentity->OwnerConnectionId(), client.layer.ClientConnection()->connectionId);
    // The host plays both roles but has no authority, because the object belongs to connection 1.
    // The client plays one role and has it.
    EXPECT_TRUE(hostIdentity->IsServer());
    EXPECT_TRUE(hostIdentity->IsClient());
    EXPECT_FALSE(hostIdentity->HasAuthority());
    EXPECT_FALSE(clientIdentity->IsServer());
    EXPECT_TRUE(clientIdentity->IsClient());
    EXPECT_TRUE(clientIdentity->HasAuthority());
    EXPECT_EQ(clientIdentity->Object().Name(), "StateManager");
}

TEST_F(LayerMatch, CallsArriveOnceAndInOrderInBothDirections) {
    Meet();
    // Interleaved with ticks: some in one tick, some a tick apart.
    ASSERT_TRUE(hostIdentity->Send(kRpcNote, Int(1)));
    ASSERT_TRUE(clientIdentity->Send(kCmdNote, Int(10)));
    Step();
    ASSERT_TRUE(hostIdentity->Send(kRpcNote, Int(2)));
    // A negative value shows that the packed form keeps the sign.
    ASSERT_TRUE(hostIdentity->Send(kRpcNote, Int(-3)));
    ASSERT_TRUE(clientIdentity->Send(kCmdNote, Int(11)));
    ASSERT_TRUE(clientIdentity->Send(kCmdNote, Int(12)));
    Steps(10);
    EXPECT_EQ(clientSeen.calls, (std::vector<std::string>{"rpc 1", "rpc 2", "rpc -3"}));
    // A host call also comes back to the host's own client, so its list mixes both kinds. How they
    // interleave is not part of the rule, so they are split and the order is checked within each
    // kind.
    std::vector<std::string> hostRpcs;
    std::vector<std::string> hostCmds;
    for (const auto& call : hostSeen.calls) {
        (call.rfind("rpc", 0) == 0 ? hostRpcs : hostCmds).push_back(call);
    }
    EXPECT_EQ(hostRpcs, (std::vector<std::string>{"rpc 1", "rpc 2", "rpc -3"}));
    EXPECT_EQ(hostCmds, (std::vector<std::string>{"cmd 10", "cmd 11", "cmd 12"}));
    EXPECT_FALSE(host.runtime.Logger().Contains(engine::Log::Level::Error, ""));
    EXPECT_FALSE(client.runtime.Logger().Contains(engine::Log::Level::Error, ""));
}

// Even on the host a call waits for the tick, so no handler runs inside the Send that caused it.
// Only the host is ticked and the relay is not stepped, which shows that this copy does not travel
// over the relay.
TEST_F(LayerMatch, HostCallReachesItsOwnClientAtTheNextBoundary) {
    Meet();
    ASSERT_TRUE(hostIdentity->Send(kRpcNote, Int(5)));
    EXPECT_TRUE(hostSeen.calls.empty());
    host.runtime.Tick();
    EXPECT_EQ(hostSeen.calls, (std::vector<std::string>{"rpc 5"}));
}

TEST_F(LayerMatch, MisdirectedSendsAreDroppedWithTheGameTexts) {
    Meet();
    // The client may not send host calls.
    EXPECT_FALSE(clientIdentity->Send(kRpcNote, Int(1)));
    EXPECT_TRUE(client.LoggedError("RPC Function RpcTrigger called on client."));
    // Once the client stopped, it runs neither side.
    client.layer.StopClient();
    EXPECT_FALSE(clientIdentity->Send(kCmdNote, Int(2)));
    EXPECT_TRUE(client.LoggedError("Command function CmdTrigger called on server."));
    Steps(10);
    EXPECT_TRUE(hostSeen.calls.empty());
    // On the host a client call is not sent; the game does its part itself.
    int hooked = 0;
    // The hook receives the call in place of the network. Send still returns false, since nothing
    // was sent, although the hook ran.
    host.layer.SetHostClientCallHook(
        [&](NetworkIdentity&, std::uint32_t id, const std::string& name, auto) {
            EXPECT_EQ(id, kCmdNote);
            EXPECT_EQ(name, "CmdTrigger");
            ++hooked;
        });
    EXPECT_FALSE(hostIdentity->Send(kCmdNote, Int(3)));
    Steps(3);
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(hostSeen.calls.empty());
}

TEST_F(LayerMatch, ACallForAnObjectTheClientDoesNotOwnIsDropped) {
    Meet();
    // Owned by the host's own client. The other device still gets a copy, but with -1 as owner and
    // without authority.
    NetworkIdentity* hostOwned = host.layer.AddPlayerForConnection(0, 0, "StateManager");
    ASSERT_NE(hostOwned, nullptr);
    ASSERT_TRUE(RunUntil([&] { return client.layer.FindIdentity(hostOwned->NetId()); }));
    NetworkIdentity* copy = client.layer.FindIdentity(hostOwned->NetId());
    EXPECT_FALSE(copy->HasAuthority());
    EXPECT_EQ(copy->OwnerConnectionId(), -1);
    // The result is left unchecked because the refusal under test is the host's: it compares the
    // sender with the object's owner and logs the object's id.
    copy->Send(kCmdNote, Int(7));
    Steps(5);
    EXPECT_TRUE(hostSeen.calls.empty());
    EXPECT_TRUE(host.LoggedError("for object " + std::to_string(hostOwned->NetId()) +
                                 " it does not own; dropped."));
}

// The side that stops by itself gets no disconnect note; only the other side does. The host goes
// on as server, with just its own connection left.
TEST_F(LayerMatch, ClientStoppingTellsTheHostOnce) {
    Meet();
    client.layer.StopClient();
    Steps(30);
    EXPECT_EQ(hostSeen.notes.back(), "ServerDisconnected 1");
    EXPECT_EQ(std::count(hostSeen.notes.begin(), hostSeen.notes.end(), "ServerDisconnected 1"), 1);
    EXPECT_EQ(clientSeen.notes, (std::vector<std::string>{"ClientConnected 1"}));
    EXPECT_TRUE(host.layer.IsServer());
    EXPECT_EQ(host.layer.Connections().size(), 1u);
}

// The mirror of the client stopping: the client gets the one note, and the host gets none for the
// client it left behind.
TEST_F(LayerMatch, HostStoppingEndsTheMatchForTheClientOnce) {
    Meet();
    host.layer.StopHost();
    Steps(30);
    EXPECT_EQ(clientSeen.notes,
              (std::vector<std::string>{"ClientConnected 1", "ClientDisconnected 1"}));
    EXPECT_FALSE(client.layer.IsClient());
    EXPECT_FALSE(Has(hostSeen.notes, "ServerDisconnected 1"));
}

// A kick differs from stopping: the host is told of the disconnect even though it asked for it,
// and the client sees the same note as when the host stops.
TEST_F(LayerMatch, HostKickingItsClientEndsItOnBothSides) {
    Meet();
    host.layer.DisconnectConnection(1);
    Steps(30);
    EXPECT_EQ(std::count(hostSeen.notes.begin(), hostSeen.notes.end(), "ServerDisconnected 1"), 1);
    EXPECT_EQ(clientSeen.notes,
              (std::vector<std::string>{"ClientConnected 1", "ClientDisconnected 1"}));
}

// With both links cut, no message can reach either side, so each has to notice from its own link.
// Here the host loses its server role too, which it keeps when only the client leaves.
TEST_F(LayerMatch, ALostRelayConnectionRaisesTheDisconnectOnBothSidesOnce) {
    Meet();
    relay.SeverAll();
    Steps(30);
    EXPECT_EQ(std::count(hostSeen.notes.begin(), hostSeen.notes.end(), "ServerDisconnected 1"), 1);
    EXPECT_EQ(clientSeen.notes,
              (std::vector<std::string>{"ClientConnected 1", "ClientDisconnected 1"}));
    EXPECT_FALSE(host.layer.IsServer());
    EXPECT_FALSE(client.layer.IsClient());
    EXPECT_TRUE(host.Logged("Relay connection to host ended"));
}

// A drop that the client asks for ends in RelayDropped in place of ClientDisconnected, while the
// host sees an ordinary disconnect.
TEST_F(LayerMatch, DropAnswersThenRaisesRelayDroppedAndNoDisconnect) {
    Meet();
    std::vector<std::string> answers;
    client.layer.DropConnection(
        [&](bool ok, const std::string&) { answers.push_back(ok ? "dropped" : "failed"); });
    Steps(30);
    EXPECT_EQ(answers, (std::vector<std::string>{"dropped"}));
    // Two notes, the connect and the drop, leave no room for a disconnect. Only the start of the
    // second is compared, since the info text follows it.
    ASSERT_EQ(clientSeen.notes.size(), 2u);
    EXPECT_EQ(clientSeen.notes[1].rfind("RelayDropped true", 0), 0u) << clientSeen.notes[1];
    EXPECT_FALSE(client.layer.IsClient());
    EXPECT_FALSE(client.layer.MatchMakerRunning() && client.layer.IsClient());
    EXPECT_EQ(std::count(hostSeen.notes.begin(), hostSeen.notes.end(), "ServerDisconnected 1"), 1);
}

TEST_F(LayerMatch, KeepalivesHoldAQuietMatchPastThePeerTimeout) {
    Meet();
    Steps(60 * 25);  // 25 s with no calls; the relay cuts peers silent for 10 s
    EXPECT_TRUE(host.layer.IsServer());
    EXPECT_TRUE(client.layer.IsClient());
    // Still the three notes from Meet. A disconnect followed by a new connection would pass the
    // role checks above, but it would add notes here.
    EXPECT_EQ(hostSeen.notes.size(), 3u);
    ASSERT_TRUE(hostIdentity->Send(kRpcNote, Int(9)));
    Steps(5);
    EXPECT_EQ(clientSeen.calls, (std::vector<std::string>{"rpc 9"}));
}

TEST_F(LayerMatch, UnlistedAndPrivateMatchesAreFoundOnlyByTheirExactName) {
    // Meet is not used, since it creates a public match.
    engine::net::CreateRequestMessage create;
    create.name = engine::net::PrivateMatchName("1.22", "hunter2");
    create.isPrivate = true;
    host.layer.CreateMatch(create, [](bool ok, const std::string&, auto) { ASSERT_TRUE(ok); });
    ASSERT_TRUE(RunUntil([&] { return host.layer.IsServer(); }));
    const auto list = [&](std::string filter) {
        std::vector<engine::net::MatchEntry> found;
        // An empty result is a valid answer here, so a flag of its own marks the reply. Waiting
        // for a filled list, as Meet does, could not tell "none found" from "no answer yet". The
        // wait also keeps these locals alive until the reply has been written to them.
        bool answered = false;
        engine::net::ListRequestMessage request;
        request.nameFilter = std::move(filter);
        request.includePrivate = true;
        client.layer.ListMatches(request, [&](bool ok, const std::string&, const auto& matches) {
            EXPECT_TRUE(ok);
            found = matches;
            answered = true;
        });
        EXPECT_TRUE(RunUntil([&] { return answered; }));
        return found.size();
    };
    // Private matches are included in the request, yet neither an empty filter nor the name made
    // from another password finds this one.
    EXPECT_EQ(list(""), 0u);
    EXPECT_EQ(list(engine::net::PrivateMatchName("1.22", "hunter3")), 0u);
    EXPECT_EQ(list(create.name), 1u);
    bool unlisted = false;
    host.layer.SetMatchListed(host.layer.CurrentMatchId(), false,
                              [&](bool ok, const std::string&) { unlisted = ok; });
    ASSERT_TRUE(RunUntil([&] { return unlisted; }));
    // Once unlisted, the match is hidden even from the exact name that found it a moment ago.
    EXPECT_EQ(list(create.name), 0u);
}

TEST(PrivateMatchName, CarriesADigestOfThePasswordNeverThePassword) {
    const std::string name = engine::net::PrivateMatchName("1.22", "secret");
    // SHA-256 of the application prefix and "secret".
    EXPECT_EQ(name, "1.22 pw: 8d4c571e07c618d1340cf1a2fae92abc386827ca2f950929d3e674110a26733c");
    EXPECT_EQ(name.find("secret"), std::string::npos);
    // The same version and password must give the same name each time, because a joining player
    // can find the match only by building that name again. A single letter in another case gives a
    // different one.
    EXPECT_EQ(engine::net::PrivateMatchName("1.22", "secret"), name);
    EXPECT_NE(engine::net::PrivateMatchName("1.22", "secreT"), name);
    // No password still gives a private name of its own.
    EXPECT_NE(engine::net::PrivateMatchName("1.22", ""), "1.22 pw: ");
    // The digest is 64 hex digits for any input, so the length of the name reveals nothing about
    // the password, not even that it is empty.
    EXPECT_EQ(engine::net::PrivateMatchName("1.22", "").size(), name.size());
}

}  // namespace
