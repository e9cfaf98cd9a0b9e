// The real tarnhollow-relay on 127.0.0.1, started per test on a free port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/economy/DailyRewards.h"
#include "game/presentation/ConfigChecker.h"
#include "relay/RelayHttp.h"
#include "tests/relay/RelayProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace relaytest;

// Runs the relay as a process of its own and judges it from outside, by its exit code, its log,
// the frames its peers receive and its HTTP answers. Tests that talk to peers call StartRelay
// first, because Connect and the helpers built on it read the port from relay_. NewMatch chains
// Connect, Create and Join into a joined pair, and ExpectCallsFlow shows that such a pair is still
// being relayed. The log lives in the fixture's temp directory, and TearDown ends a relay that is
// still held and demands exit code 0. The world clock test starts no process and calls the answer
// functions with fixed times.
std::string ReadText(const testsupport::fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port nobody is listening on right now.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0, which asks the kernel to choose an unused port at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // getsockname takes the buffer size in and writes the used size back, so this cannot be a
    // constant.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The chosen port comes back in network byte order.
    return ntohs(address.sin_port);
}

class RelayServerTest : public ::testing::Test {
  protected:
    void StartRelay(std::vector<std::string> args = {}) {
        // The defaults go in front of the test's own options. Port 0 leaves the choice to the
        // relay, and Port() tells what it chose; level info is needed because tests search the log
        // for " info match " lines.
        args.insert(args.begin(), {"--port", "0", "--log-level", "info"});
        relay_ = std::make_unique<RelayProcess>(args, (dir_.path() / "relay.log").string());
        ASSERT_GT(relay_->Port(), 0) << "first line: " << relay_->FirstLine();
    }
    // relay_ is null when a test never started a relay or has already reset it, and then there is
    // no exit code left to check.
    void TearDown() override {
        if (relay_) {
            EXPECT_EQ(relay_->Terminate(), 0) << Log();
        }
    }
    std::string Log() const { return ReadText(dir_.path() / "relay.log"); }

    // Uses EXPECT and not ASSERT, here and in the other helpers that return a value, because
    // ASSERT needs a void function.
    std::unique_ptr<Peer> Connect() {
        auto peer = std::make_unique<Peer>(relay_->Port());
        EXPECT_TRUE(peer->Connected());
        peer->Hello();
        return peer;
    }
    // Returns the new match's id, or 0 when no reply came.
    std::uint32_t Create(Peer& host, const std::string& name, bool isPrivate = false) {
        net::CreateRequestMessage request;
        request.name = name;
        request.isPrivate = isPrivate;
        host.Send(request);
        const auto reply = host.Expect<net::CreateReplyMessage>();
        EXPECT_TRUE(reply && reply->success);
        return reply ? reply->networkId : 0;
    }
    // A refusal and a missing reply both give false. The name matters for private matches, which
    // refuse a join by id alone.
    bool Join(Peer& client, std::uint32_t id, const std::string& name = {}) {
        client.Send(net::JoinRequestMessage{id, 0, 0, name});
        const auto reply = client.Expect<net::JoinReplyMessage>();
        return reply && reply->success;
    }
    std::vector<std::uint32_t> List(Peer& peer, const std::string& filter = "") {
        net::ListRequestMessage request;
        request.nameFilter = filter;
        // Private matches are asked for in every listing, so when one is absent it is the relay
        // that held it back, not the request that left it out.
        request.includePrivate = true;
        peer.Send(request);
        std::vector<std::uint32_t> ids;
        if (const auto reply = peer.Expect<net::ListReplyMessage>()) {
            for (const auto& entry : reply->matches) {
                ids.push_back(entry.networkId);
            }
        }
        return ids;
    }
    struct Pair {
        std::unique_ptr<Peer> host;
        std::unique_ptr<Peer> client;
    };
    Pair NewMatch(const std::string& name) {
        // Braced initialisers run left to right, so the host connects before the client.
        Pair pair{Connect(), Connect()};
        const std::uint32_t id = Create(*pair.host, name);
        EXPECT_TRUE(Join(*pair.client, id));
        // Takes the join notice off the host's stream, so that the next frame ExpectCallsFlow
        // reads there is a call.
        EXPECT_TRUE(pair.host->Expect<net::PeerJoinedMessage>());
        return pair;
    }
    // A call each way arrives unchanged.
    void ExpectCallsFlow(Pair& pair, std::uint32_t n) {
        // The two frames differ in kind and payload, so a frame echoed to its sender or sent the
        // wrong way would not compare equal.
        const Bytes down = CallFrame(net::kKindHostCall, n, 1, {1, 2, 3});
        const Bytes up = CallFrame(net::kKindClientCall, n, 1, {4});
        // Both sides write before either reads, so the two directions are under way together.
        ASSERT_TRUE(pair.host->Write(down));
        ASSERT_TRUE(pair.client->Write(up));
        const auto atClient = pair.client->Next();
        const auto atHost = pair.host->Next();
        ASSERT_TRUE(atClient && atHost);
        // Encoding the received frame again and comparing it with the written bytes checks header
        // and body in one step.
        EXPECT_EQ(net::EncodeFrame(atClient->kind, atClient->body), down);
        EXPECT_EQ(net::EncodeFrame(atHost->kind, atHost->body), up);
    }

    testsupport::TempDir dir_;
    std::unique_ptr<RelayProcess> relay_;
};

TEST_F(RelayServerTest, CreateListJoinUnlistAndPrivateMatches) {
    StartRelay();
    auto host = Connect();
    auto client = Connect();
    auto third = Connect();
    const std::uint32_t id = Create(*host, "1.22");
    EXPECT_EQ(List(*third), std::vector<std::uint32_t>{id});
    ASSERT_TRUE(Join(*client, id));
    EXPECT_TRUE(host->Expect<net::PeerJoinedMessage>());
    EXPECT_FALSE(Join(*third, id)) << "a third player";
    // ExpectCallsFlow works on a Pair, so the peers move into one; host and client are null from
    // here on.
    Pair pair{std::move(host), std::move(client)};
    ExpectCallsFlow(pair, 1);

    // Unlisted, a match is no longer offered.
    auto other = Connect();
    const std::uint32_t open = Create(*other, "1.22");
    // The first match already has both its players, so only the new one is on offer.
    EXPECT_EQ(List(*third), std::vector<std::uint32_t>{open});
    other->Send(net::SetListedMessage{open, false});
    EXPECT_TRUE(other->Expect<net::SetListedReplyMessage>()->success);
    EXPECT_TRUE(List(*third).empty());

    // A private match: only its exact name finds it, and joins it.
    auto secret = Connect();
    const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::uint32_t hidden = Create(*secret, digest, true);
    EXPECT_TRUE(List(*third).empty());
    // The filter here is the last 63 of the name's 64 characters: a partial match must not reveal
    // a private match.
    EXPECT_TRUE(List(*third, digest.substr(1)).empty());
    EXPECT_EQ(List(*third, digest), std::vector<std::uint32_t>{hidden});
    EXPECT_FALSE(Join(*third, hidden)) << "its id alone does not let one in";
    EXPECT_TRUE(Join(*third, hidden, digest));
    EXPECT_TRUE(secret->Expect<net::PeerJoinedMessage>());

    const std::string log = Log();
    EXPECT_NE(log.find(" info match "), std::string::npos) << log;
    EXPECT_NE(log.find(" unlisted"), std::string::npos) << log;
    EXPECT_EQ(log.find(digest), std::string::npos) << "private names stay out of the log";
}

TEST_F(RelayServerTest, FaultsAreCutWhileAnotherMatchGoesOn) {
    // Limits small enough to break quickly: a claimed length of 1025 against 1024, 150 calls
    // against a rate of 50, and silence past 1.5 seconds.
    StartRelay({"--max-frame", "1024", "--max-rate", "50", "--peer-timeout", "1.5"});
    Pair bystander = NewMatch("bystander");
    struct Case {
        const char* what;
        // What the faulty side of a fresh match sends.
        bool fromClient;
        Bytes bytes;
        const char* reason;  // empty: cut without a word (it sent nothing)
        // How long the relay may take to cut the faulty side. Silence gets 3 seconds, twice the
        // peer timeout.
        Millis within;
    };
    // One buffer of 150 calls, sent with a single write. Each call is of the kind a client may
    // send, so only their number is at fault.
    Bytes flood;
    for (int i = 0; i < 150; ++i) {
        const Bytes call = CallFrame(net::kKindClientCall, 1, 1);
        flood.insert(flood.end(), call.begin(), call.end());
    }
    // Each row breaks one rule. The overlong header comes from the host, because a host call is
    // the host's own kind and only its length is then wrong.
    const Case cases[] = {
        {"a client sends a host call", true, CallFrame(net::kKindHostCall, 1, 1), "kind 2",
         Millis(2000)},
        {"a request that does not decode", true, RawFrame(38, {0xFF}), "Malformed JoinRequest",
         Millis(2000)},
        {"a length past --max-frame", false, HeaderClaiming(net::kKindHostCall, 1025), "Bad frame",
         Millis(2000)},
        {"a flood", true, flood, "Too many frames", Millis(2000)},
        {"silence", true, {}, "Timed out", Millis(3000)},
    };
    // Goes up with each exchange of the bystanders, so every round sends them fresh frames.
    std::uint32_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair = NewMatch("m");
        Peer& faulty = c.fromClient ? *pair.client : *pair.host;
        Peer& other = c.fromClient ? *pair.host : *pair.client;
        // No bytes marks the silence case, where the fault is sending nothing.
        if (c.bytes.empty()) {
            // The other side and the bystanders keep talking meanwhile.
            const auto until = std::chrono::steady_clock::now() + c.within;
            // Each pass waits up to 200 ms for the cut, then lets the others talk. That keeps them
            // well inside the 1.5 second timeout, so only the silent peer runs into it.
            while (!faulty.ClosedWithin(Millis(200)) && std::chrono::steady_clock::now() < until) {
                other.Send(net::PingMessage{n});
                ExpectCallsFlow(bystander, n++);
            }
        } else {
            ASSERT_TRUE(faulty.Write(c.bytes));
        }
        ASSERT_TRUE(faulty.ClosedWithin(c.within));
        // The last frame before the connection closes has to be the error that gives the reason.
        ASSERT_TRUE(faulty.LastFrame());
        const auto error = As<net::ErrorMessage>(*faulty.LastFrame());
        ASSERT_TRUE(error);
        EXPECT_NE(error->reason.find(c.reason), std::string::npos) << error->reason;
        // The other side of that match hears of it.
        std::optional<net::Frame> left;
        // Skips whatever reached the other side before the notice; the loop also ends when Next
        // has no frame to give.
        do {
            left = other.Next();
        } while (left && left->kind != static_cast<std::uint16_t>(net::Kind::PeerLeft));
        ASSERT_TRUE(left);
        // The cut must not touch the unrelated match, so this is checked after every case.
        ExpectCallsFlow(bystander, n++);
    }
    const std::string log = Log();
    for (const char* reason :
         {"kind 2", "Malformed", "Bad frame", "Too many frames", "Timed out"}) {
        EXPECT_NE(log.find(std::string(" cut: ") + reason), std::string::npos) << reason << log;
    }
}

TEST_F(RelayServerTest, SigtermStopsWithExitZeroEvenWithMatchesOpen) {
    StartRelay();
    Pair pair = NewMatch("m");
    ExpectCallsFlow(pair, 1);
    EXPECT_EQ(relay_->Terminate(), 0);
    // Dropping the relay here keeps TearDown from terminating it a second time.
    relay_.reset();
    EXPECT_TRUE(pair.host->ClosedWithin(Millis(1000)));
    EXPECT_TRUE(pair.client->ClosedWithin(Millis(1000)));
}

TEST_F(RelayServerTest, HttpAnswersWhatTheGameReads) {
    const auto doc = dir_.path() / "config.json";
    // The temporary stream closes at the end of the statement, so the document is complete on disk
    // before the relay starts.
    std::ofstream(doc) << R"({"currentVersion": "1.3", "note": "kept as written"})";
    StartRelay({"--http-port", std::to_string(FreePort()), "--version-doc", doc.string()});
    ASSERT_GT(relay_->HttpPort(), 0) << relay_->FirstLine();
    httplib::Client web("127.0.0.1", relay_->HttpPort());
    // With these limits a server that does not answer fails the test instead of hanging it.
    web.set_connection_timeout(2);
    web.set_read_timeout(2);

    std::string error;
    const auto primary = web.Get(relay::kWorldClockPath);
    // The result is empty when the request itself failed, so it is tested before the status is
    // read.
    ASSERT_TRUE(primary && primary->status == 200);
    // The game's own reader parses the body, so answer and reader are checked against each other.
    // The primary answer keeps the day under "day_of_year", the backup under "ordinalDate".
    const auto clock = game::ReadWorldClock(primary->body, "day_of_year", error);
    ASSERT_TRUE(clock) << error;
    // The relay answers with today's date, so only the lower bound is fixed.
    EXPECT_GE(clock->GetDay(), 1);

    const auto backup = web.Get(relay::kWorldClockBackupPath);
    ASSERT_TRUE(backup && backup->status == 200);
    const auto backupClock = game::ReadWorldClock(backup->body, "ordinalDate", error);
    ASSERT_TRUE(backupClock) << error;
    EXPECT_GE(backupClock->GetDayBackup(), 1);

    const auto version = web.Get(relay::kVersionPath);
    ASSERT_TRUE(version && version->status == 200);
    EXPECT_EQ(game::ReadCurrentVersion(version->body, error), "1.3") << error;
    // The extra field survives, so the file's text is served and not just the version taken from
    // it.
    EXPECT_NE(version->body.find("kept as written"), std::string::npos);
}

TEST_F(RelayServerTest, DefaultVersionDocumentIsThisBuildsVersion) {
    StartRelay({"--http-port", std::to_string(FreePort())});
    httplib::Client web("127.0.0.1", relay_->HttpPort());
    web.set_connection_timeout(2);
    web.set_read_timeout(2);
    const auto version = web.Get(relay::kVersionPath);
    ASSERT_TRUE(version && version->status == 200);
    std::string error;
    EXPECT_EQ(game::ReadCurrentVersion(version->body, error),
              game::ConfigChecker::CurrentVersionNumber);
}

TEST_F(RelayServerTest, BadCommandLinesExitTwoWithAMessage) {
    const auto notJson = dir_.path() / "bad.json";
    // Valid JSON, but the version is a number and not a string, so parsing alone must not be
    // enough to accept it.
    std::ofstream(notJson) << R"({"currentVersion": 13})";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a fragment to look for in the output. 65536 is one past the highest port,
    // 65535.
    const Case cases[] = {
        {{"--port", "65536"}, "--port: '65536' is not a port"},
        {{"--port"}, "--port needs a value"},
        {{"--max-frame", "70000"}, "--max-frame"},
        {{"--max-matches", "0"}, "--max-matches"},
        {{"--peer-timeout", "soon"}, "--peer-timeout"},
        {{"--log-level", "loud"}, "--log-level"},
        {{"--version-doc", notJson.string()}, "currentVersion"},
        {{"--version-doc", (dir_.path() / "missing.json").string()}, "missing.json"},
        {{"--colour"}, "unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto log = (dir_.path() / "bad.log").string();
        // Built directly and not through StartRelay, which would demand a listening port.
        RelayProcess bad(c.args, log);
        EXPECT_EQ(bad.Wait(Millis(5000)), 2);
        EXPECT_NE(ReadText(log).find(c.message), std::string::npos) << ReadText(log);
    }
    RelayProcess help({"--help"});
    EXPECT_EQ(help.FirstLine(), "usage: tarnhollow-relay [options]");
    // Asking for help is not an error, so it exits with 0 and not 2.
    EXPECT_EQ(help.Wait(Millis(5000)), 0);
}

TEST(RelayWorldClock, PacificTimeFollowsSummerTimeRules) {
    // The first two rows are one second apart: 09:59:59 UTC at -8 is 01:59:59 local, and 10:00:00
    // at -7 is 03:00:00, both on day 67. In autumn 01:59:59 is followed by 01:00:00, both on day
    // 305. The last row is 02:00 UTC on 1 January 2026, which at -8 is 18:00 on 31 December, day
    // 365.
    struct Case {
        const char* what;
        std::time_t utc;
        int offset;
        int dayOfYear;
    };
    // 2026: summer time from 8 March 10:00 UTC to 1 November 09:00 UTC.
    const Case cases[] = {
        {"just before summer time", 1772963999, -8, 67},
        {"summer time begins", 1772964000, -7, 67},
        {"just before summer time ends", 1793523599, -7, 305},
        {"summer time ends", 1793523600, -8, 305},
        {"new year in UTC, still last year on the coast", 1767232800, -8, 365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(relay::PacificOffsetHours(c.utc), c.offset);
        std::string error;
        const auto clock =
            game::ReadWorldClock(relay::WorldClockAnswer(c.utc), "day_of_year", error);
        ASSERT_TRUE(clock) << error;
        EXPECT_EQ(clock->GetDay(), c.dayOfYear);
    }
    // The backup answer gives the UTC date: the instant that was day 365 on the coast is day 001
    // of 2026 here.
    std::string error;
    const auto backup =
        game::ReadWorldClock(relay::WorldClockBackupAnswer(1767232800), "ordinalDate", error);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->ordinalDate, "2026-001");
}

}  // namespace
