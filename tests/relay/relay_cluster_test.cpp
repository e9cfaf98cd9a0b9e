/*
 * Starts real relay programs against one private Redis and talks to them as hosts, clients and
 * seekers over their own ports. A match is created on one relay, looked up through another and
 * joined by following the redirect back to the first. News between relays takes time, so ListUntil
 * repeats a listing until it looks as wanted or a deadline passes, and the test then checks the
 * last answer. Other tests kill or stop relays and Redis, or read the relays' log files for what
 * they reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/relay/RedisProcess.h"
#include "tests/relay/RelayProcess.h"

// Several relay programs sharing one real Redis: a match hosted on one is
// listed and joined through another.
namespace {

using namespace relaytest;

// The process id keeps test runs that share a temp directory apart. Within one run the same name
// gives the same path.
std::string TempLog(const std::string& name) {
    return testing::TempDir() + "cluster_" + name + "_" + std::to_string(::getpid()) + ".log";
}

// A file that cannot be opened reads as empty text, so a search in it fails rather than crashes.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RelayCluster : public ::testing::Test {
  protected:
    void SetUp() override {
        // Returns from SetUp as a skip, and the test body is then not run.
        SKIP_WITHOUT_REDIS();
        redis = std::make_unique<RedisProcess>();
        ASSERT_TRUE(redis->Running());
    }

    // Port 0 lets the relay pick its own port, which Port() then reports, so several can run side
    // by side. The default lifetime of 1 s for registry entries keeps the wait for a dead relay's
    // matches short. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<RelayProcess> Relay(const std::string& id, const std::string& ttl = "1") {
        logs[id] = TempLog(id);
        auto relay = std::make_unique<RelayProcess>(
            std::vector<std::string>{"--port", "0", "--registry", redis->Url(), "--instance-id", id,
                                     "--registry-ttl", ttl},
            logs[id]);
        EXPECT_GT(relay->Port(), 0) << relay->FirstLine();
        return relay;
    }

    // Greets the relay and creates a match with room for two, so a single client fills it. Returns
    // 0 after recording a failure, and the test carries on with that id.
    static std::uint32_t Host(Peer& peer, const std::string& name, bool isPrivate = false) {
        peer.Hello();
        peer.Send(net::CreateRequestMessage{name, 2, true, isPrivate, 0, 0});
        const auto reply = peer.Expect<net::CreateReplyMessage>();
        EXPECT_TRUE(reply && reply->success) << (reply ? reply->extendedInfo : "no reply");
        return reply ? reply->networkId : 0;
    }

    static net::ListReplyMessage List(Peer& peer, const std::string& filter = "") {
        net::ListRequestMessage request;
        request.nameFilter = filter;
        // Private matches are asked for in each listing, so if one is left out it was the relay
        // that held it back.
        request.includePrivate = true;
        peer.Send(request);
        // If no reply comes within 4 s the caller gets a default-built message instead of a crash.
        return peer.Expect<net::ListReplyMessage>(Millis(4000)).value_or(net::ListReplyMessage{});
    }

    // Keeps the order of the reply; a test that expects more than one match has to sort.
    static std::vector<std::uint32_t> Ids(const net::ListReplyMessage& reply) {
        std::vector<std::uint32_t> ids;
        for (const auto& entry : reply.matches) {
            ids.push_back(entry.networkId);
        }
        return ids;
    }

    // Lists until `wanted` holds or the time is up; the last answer.
    static net::ListReplyMessage ListUntil(
        Peer& peer, Millis within, const std::function<bool(const net::ListReplyMessage&)>& wanted,
        const std::string& filter = "") {
        // The deadline is looked at only after a listing, so there is at least one even with no
        // time left. The last answer may still not be the wanted one, and the callers therefore
        // check it again.
        const auto deadline = std::chrono::steady_clock::now() + within;
        net::ListReplyMessage reply = List(peer, filter);
        while (!wanted(reply) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(Millis(50));
            reply = List(peer, filter);
        }
        return reply;
    }

    // A match hosted on `hosting`, joined by a client that asked `asked`.
    struct Pair {
        std::unique_ptr<Peer> host;
        std::unique_ptr<Peer> client;
        std::uint32_t id = 0;
    };

    // Sends one call each way and looks only at the kind that comes out. Next takes whatever frame
    // is first in line, so the join reply and the PeerJoined notice must have been read before
    // this is called.
    static void ExpectRelayed(Peer& host, Peer& client) {
        host.Write(CallFrame(net::kKindHostCall, 1, 1, {7}));
        const auto down = client.Next();
        ASSERT_TRUE(down);
        EXPECT_EQ(down->kind, net::kKindHostCall);
        client.Write(CallFrame(net::kKindClientCall, 2, 1, {8}));
        const auto up = host.Next();
        ASSERT_TRUE(up);
        EXPECT_EQ(up->kind, net::kKindClientCall);
    }

    // A new server for each test, so no matches carry over from one to the next.
    std::unique_ptr<RedisProcess> redis;
    // Log paths by instance id, for tests that read a relay's log afterwards.
    std::map<std::string, std::string> logs;
};

TEST_F(RelayCluster, AMatchHostedOnAIsListedOnBAndJoinedThroughIt) {
    auto a = Relay("a");
    auto b = Relay("b");
    Peer host(a->Port());
    const std::uint32_t id = Host(host, "1.22");

    Peer seeker(b->Port());
    seeker.Hello();
    // The host was told of its match by A, but B learns of it through Redis, so the first listing
    // may still be empty.
    const auto listed = ListUntil(seeker, Millis(2000), [&](const auto& reply) {
        return Ids(reply) == std::vector<std::uint32_t>{id};
    });
    ASSERT_TRUE(listed.success) << listed.extendedInfo;
    ASSERT_EQ(Ids(listed), std::vector<std::uint32_t>{id});
    EXPECT_EQ(listed.matches[0].name, "1.22");

    // B answers with A's configured address, and nothing is relayed by B.
    seeker.Send(net::JoinRequestMessage{id, 0, 0, "1.22"});
    const auto redirect = seeker.Expect<net::JoinRedirectMessage>();
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->networkId, id);
    EXPECT_EQ(redirect->host, "127.0.0.1");
    EXPECT_EQ(static_cast<int>(redirect->port), a->Port());

    // Dials the port from the redirect rather than asking A's process for it, which proves that
    // the answer is enough for a client to get there.
    Peer client(static_cast<int>(redirect->port));
    client.Hello();
    client.Send(net::JoinRequestMessage{id, 0, 0, "1.22"});
    const auto joined = client.Expect<net::JoinReplyMessage>();
    ASSERT_TRUE(joined && joined->success) << (joined ? joined->extendedInfo : "");
    ASSERT_TRUE(host.Expect<net::PeerJoinedMessage>());
    ExpectRelayed(host, client);

    // A full match leaves the shared list.
    const auto after =
        ListUntil(seeker, Millis(2000), [](const auto& reply) { return reply.matches.empty(); });
    EXPECT_TRUE(after.success);
    EXPECT_TRUE(after.matches.empty());
}

TEST_F(RelayCluster, APrivateMatchOnAShowsOnBOnlyUnderItsExactName) {
    auto a = Relay("a");
    auto b = Relay("b");
    Peer host(a->Port());
    const std::string name = "1.22 pw: 5e884898da280471";
    const std::uint32_t id = Host(host, name, true);
    Peer publicHost(a->Port());
    // Gives the unfiltered listing below something to wait for. An empty list could not tell a
    // hidden private match from one that B has not heard of yet.
    const std::uint32_t publicId = Host(publicHost, "1.22");

    Peer seeker(b->Port());
    seeker.Hello();
    const auto named = ListUntil(
        seeker, Millis(2000), [&](const auto& reply) { return !reply.matches.empty(); }, name);
    EXPECT_EQ(Ids(named), std::vector<std::uint32_t>{id});
    // B lists from its mirror of the registry, which may lag the host's
    // listing by a message on a busy machine.
    const auto open =
        ListUntil(seeker, Millis(2000), [](const auto& reply) { return !reply.matches.empty(); });
    EXPECT_EQ(Ids(open), std::vector<std::uint32_t>{publicId});
    // A filter that merely begins with the private name must not reveal it either.
    EXPECT_TRUE(List(seeker, name + "x").matches.empty());

    // Its id under another name learns nothing, and sends nobody anywhere.
    seeker.Send(net::JoinRequestMessage{id, 0, 0, "1.22"});
    const auto refused = seeker.Expect<net::JoinReplyMessage>();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->extendedInfo, "No such match");
    // The same connection succeeds with the right name, so the refusal above was about the name
    // and not about the id or the seeker.
    seeker.Send(net::JoinRequestMessage{id, 0, 0, name});
    EXPECT_TRUE(seeker.Expect<net::JoinRedirectMessage>());
}

TEST_F(RelayCluster, AKilledRelaysMatchesLeaveWithinTheTtlAndAStoppedOnesAtOnce) {
    auto a = Relay("a");
    auto b = Relay("b");
    // C's entries would outlive the test: only its clean stop removes them.
    auto c = Relay("c", "60");
    Peer hostA(a->Port());
    const std::uint32_t onA = Host(hostA, "1.22");
    Peer hostC(c->Port());
    const std::uint32_t onC = Host(hostC, "1.22");
    Peer seeker(b->Port());
    seeker.Hello();
    auto both = ListUntil(seeker, Millis(2000),
                          [](const auto& reply) { return reply.matches.size() == 2; });
    auto ids = Ids(both);
    // The two ids come from different relays and the listing promises no order, so both sides are
    // sorted before comparing.
    std::sort(ids.begin(), ids.end());
    auto expected = std::vector<std::uint32_t>{onA, onC};
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(ids, expected);

    ::kill(a->Pid(), SIGKILL);
    const auto start = std::chrono::steady_clock::now();
    // Waits longer than the limit checked below, so a late removal shows up as a missed time limit
    // and not as a match that never left.
    const auto gone = ListUntil(seeker, Millis(4000), [&](const auto& reply) {
        return Ids(reply) == std::vector<std::uint32_t>{onC};
    });
    EXPECT_EQ(Ids(gone), std::vector<std::uint32_t>{onC});
    // The entries live for 1 s, which leaves 1.5 s for the expiry to be noticed and for the
    // listing to come round.
    EXPECT_LT(std::chrono::steady_clock::now() - start, Millis(2500));

    EXPECT_EQ(c->Terminate(), 0);
    // One plain listing with no retries: a relay that has exited cleanly must already have taken
    // its matches out. C's 60 s lifetime rules out that they simply expired.
    EXPECT_TRUE(List(seeker).matches.empty());
    EXPECT_NE(ReadAll(logs["c"]).find("unlisting 1 matches"), std::string::npos);
}

TEST_F(RelayCluster, WithRedisGoneRunningMatchesGoOnNewListingsFailAndItRecovers) {
    auto a = Relay("a");
    auto b = Relay("b");
    Peer host(a->Port());
    const std::uint32_t id = Host(host, "1.22");
    Peer client(a->Port());
    client.Hello();
    client.Send(net::JoinRequestMessage{id, 0, 0, "1.22"});
    ASSERT_TRUE(client.Expect<net::JoinReplyMessage>());
    ASSERT_TRUE(host.Expect<net::PeerJoinedMessage>());
    // A second match with nobody in it. The first is full and so no longer listed, which makes
    // this the one entry that has to return after the outage.
    Peer waiting(a->Port());
    const std::uint32_t waitingId = Host(waiting, "1.22");

    redis->Stop();
    Peer seeker(b->Port());
    seeker.Hello();
    // B does not notice the loss at once, so the listing is repeated until it reports a failure.
    const auto failed =
        ListUntil(seeker, Millis(4000), [](const auto& reply) { return !reply.success; });
    EXPECT_FALSE(failed.success);
    EXPECT_NE(failed.extendedInfo.find("registry cannot be reached"), std::string::npos)
        << failed.extendedInfo;
    Peer creator(b->Port());
    creator.Hello();
    creator.Send(net::CreateRequestMessage{"1.22", 2, true, false, 0, 0});
    const auto refused = creator.Expect<net::CreateReplyMessage>(Millis(4000));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->extendedInfo, "The match registry cannot be reached");
    // The match that was already running never needed Redis.
    ExpectRelayed(host, client);

    // Comes back on the same port, so the relays find it under the address they were started with.
    ASSERT_TRUE(redis->Start());
    // A writes its waiting match again into the empty Redis once it is back.
    const auto back = ListUntil(seeker, Millis(10000), [&](const auto& reply) {
        return reply.success && Ids(reply) == std::vector<std::uint32_t>{waitingId};
    });
    EXPECT_TRUE(back.success) << back.extendedInfo;
    EXPECT_EQ(Ids(back), std::vector<std::uint32_t>{waitingId});
    // The running match is tried again, as reconnecting to the registry must not disturb it
    // either.
    ExpectRelayed(host, client);
    // Uses the connection that was refused during the outage, so recovery does not require the
    // peer to reconnect.
    creator.Send(net::CreateRequestMessage{"1.22", 2, true, false, 0, 0});
    const auto created = creator.Expect<net::CreateReplyMessage>();
    EXPECT_TRUE(created && created->success);

    const std::string log = ReadAll(logs["b"]);
    EXPECT_NE(log.find("error match registry at " + redis->Url() + " unreachable"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("reachable again"), std::string::npos) << log;
}

TEST_F(RelayCluster, AHealthLineSaysMatchesConnectionsAndRegistryLatency) {
    logs["h"] = TempLog("h");
    RelayProcess relay(
        {"--port", "0", "--registry", redis->Url(), "--instance-id", "h", "--health-interval", "1"},
        logs["h"]);
    Peer host(relay.Port());
    Host(host, "1.22");
    // With a line due each second, 2.2 s leaves room for one written after the match was created.
    std::this_thread::sleep_for(Millis(2200));
    const std::string log = ReadAll(logs["h"]);
    // One host that waits for a partner accounts for all three numbers: 1 match, 1 waiting and 1
    // connection.
    EXPECT_NE(log.find("info health: instance h, 1 matches (1 waiting), 1 connections, registry " +
                       redis->Url() + " reachable, "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" round trips, p50 "), std::string::npos);
}

TEST(RelayClusterSocket, ARelayOnTheUnixSocketAndOneOnTcpShareOneRegistry) {
    SKIP_WITHOUT_REDIS();
    const std::string socket =
        testing::TempDir() + "cluster_" + std::to_string(::getpid()) + ".sock";
    // Declared before the relays, so they are destroyed first and do not see their registry
    // vanish.
    RedisProcess redis(FreeLoopbackPort(), socket);
    ASSERT_TRUE(redis.Running());
    RelayProcess a({"--port", "0", "--registry", socket, "--instance-id", "a"});
    RelayProcess b({"--port", "0", "--registry", redis.Url(), "--instance-id", "b"});
    Peer host(a.Port());
    host.Hello();
    host.Send(net::CreateRequestMessage{"1.22", 2, true, false, 0, 0});
    const auto created = host.Expect<net::CreateReplyMessage>();
    ASSERT_TRUE(created && created->success);
    Peer seeker(b.Port());
    seeker.Hello();
    seeker.Send(net::JoinRequestMessage{created->networkId, 0, 0, "1.22"});
    const auto redirect = seeker.Expect<net::JoinRedirectMessage>();
    ASSERT_TRUE(redirect);
    EXPECT_EQ(static_cast<int>(redirect->port), a.Port());
}

// Needs no Redis and so has no skip: the relay must turn these flags down and exit by itself
// within 5 s.
TEST(RelayClusterFlags, BadRegistryFlagsExitTwoWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The first two rows differ in how far the value gets: an unknown scheme is no registry
    // address at all, while the second has the right scheme but lacks a port.
    const Case cases[] = {
        {{"--registry", "http://x:1"}, "--registry: 'http://x:1' is neither"},
        {{"--registry", "redis://host"}, "is not redis://HOST:PORT"},
        {{"--public-address", "a/b:80"}, "--public-address: 'a/b:80' is not HOST:PORT"},
        {{"--instance-id", "a b"}, "--instance-id: 'a b' is not"},
        {{"--registry-ttl", "0.1"}, "--registry-ttl: '0.1' is not a number of seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string log = TempLog("flags");
        RelayProcess relay(c.args, log);
        EXPECT_EQ(relay.Wait(Millis(5000)), 2);
        EXPECT_NE(ReadAll(log).find(c.message), std::string::npos) << ReadAll(log);
    }
    // These flags are valid one by one but not together. A relay that listens on all interfaces
    // has no single address to give out in redirects, so it must be told one; this ends with
    // status 1 instead of the 2 for a malformed flag.
    const std::string log = TempLog("flags");
    RelayProcess everywhere(
        {"--registry", "redis://127.0.0.1:1", "--bind", "0.0.0.0", "--port", "0"}, log);
    EXPECT_EQ(everywhere.Wait(Millis(5000)), 1);
    EXPECT_NE(ReadAll(log).find("--public-address is needed"), std::string::npos);
}

}  // namespace
