/*
 * Drives the relay core in memory, with no sockets and no real clock: tests feed it bytes per
 * connection, advance time with Tick, and read its answers from a recording sink. The fixture's
 * helpers send a request, take the replies out of the inbox and check them, so a step should start
 * with the inboxes it looks at empty. Ids that were closed stay closed in the sink, so tests move
 * on to new ones. Several tests keep a second match running and check that another connection's
 * fault did not touch it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "relay/RelayCore.h"
#include "tests/relay/RelayTestSupport.h"

namespace {

using namespace relaytest;
using relay::ConnectionId;

// Keeps what the core sends, per connection, and which it closed.
class RecordingSink : public relay::RelaySink {
  public:
    void Send(ConnectionId id, std::span<const std::uint8_t> bytes) override {
        // A final message, such as an Error or a DropReply, has to reach the sink before Close for
        // the same id; this check fails for the reverse order.
        EXPECT_EQ(closed.count(id), 0u) << "sent to closed connection " << id;
        Bytes& inbox = inboxes[id];
        // Frames are kept back to back as raw bytes, so a test can either parse them with Take or
        // compare them byte for byte with what was fed in.
        inbox.insert(inbox.end(), bytes.begin(), bytes.end());
    }
    void Close(ConnectionId id) override { closed.insert(id); }
    void Log(relay::LogLevel, std::string_view line) override { logs.emplace_back(line); }

    // Everything sent to `id` since the last call, as frames.
    std::vector<net::Frame> Take(ConnectionId id) {
        net::FrameParser parser;
        parser.Feed(inboxes[id]);
        inboxes[id].clear();
        std::vector<net::Frame> frames;
        while (auto frame = parser.Next()) {
            frames.push_back(std::move(*frame));
        }
        EXPECT_EQ(parser.Pending(), 0u);
        return frames;
    }
    bool LogHas(const std::string& text) const {
        return std::any_of(logs.begin(), logs.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::map<ConnectionId, Bytes> inboxes;
    // Ids are added and never removed, so an id once closed cannot be sent to again without
    // failing the check in Send.
    std::set<ConnectionId> closed;
    std::vector<std::string> logs;
};

relay::RelayOptions SeededOptions() {
    relay::RelayOptions options;
    // A fixed seed makes the match ids the same on every run, which keeps a test that derives an
    // id, such as `id + 1` for an unknown match, repeatable.
    options.seed = 14;
    return options;
}

class RelayCoreTest : public ::testing::Test {
  protected:
    explicit RelayCoreTest(relay::RelayOptions options = SeededOptions()) : core_(sink_, options) {}

    void Connect(ConnectionId id) {
        ASSERT_TRUE(core_.OnAccept(id));
        Send(id, net::HelloMessage{});
        auto frames = sink_.Take(id);
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_TRUE(As<net::WelcomeMessage>(frames[0]));
    }
    template <typename Message>
    void Send(ConnectionId id, const Message& message) {
        Feed(id, net::EncodeMessage(message));
    }
    void Feed(ConnectionId id, const Bytes& bytes) { core_.OnBytes(id, bytes); }

    // The one frame `id` got since the last look, as a message.
    template <typename Message>
    Message Expect(ConnectionId id) {
        auto frames = sink_.Take(id);
        // Exactly one frame may be waiting: an extra one, sent to the wrong connection or left
        // over from an earlier step, fails here.
        EXPECT_EQ(frames.size(), 1u) << "connection " << id;
        if (frames.empty()) {
            return {};
        }
        return As<Message>(frames[0]).value_or(Message{});
    }

    std::uint32_t Create(ConnectionId host, const std::string& name, bool isPrivate = false,
                         std::int32_t elo = 0, std::uint32_t domain = 0) {
        net::CreateRequestMessage request;
        request.name = name;
        request.isPrivate = isPrivate;
        request.elo = elo;
        request.domain = domain;
        Send(host, request);
        const auto reply = Expect<net::CreateReplyMessage>(host);
        EXPECT_TRUE(reply.success) << reply.extendedInfo;
        EXPECT_NE(reply.networkId, 0u);
        return reply.networkId;
    }
    void Join(ConnectionId client, std::uint32_t matchId, ConnectionId host,
              std::string name = {}) {
        Send(client, net::JoinRequestMessage{matchId, 0, 0, std::move(name)});
        const auto reply = Expect<net::JoinReplyMessage>(client);
        EXPECT_TRUE(reply.success) << reply.extendedInfo;
        // The host's PeerJoined is consumed too, so both inboxes are empty after a join and raw
        // comparisons can follow.
        EXPECT_NE(Expect<net::PeerJoinedMessage>(host).peerId, 0u);
    }
    std::vector<net::MatchEntry> List(ConnectionId id, net::ListRequestMessage request = {}) {
        Send(id, request);
        const auto reply = Expect<net::ListReplyMessage>(id);
        EXPECT_TRUE(reply.success);
        return reply.matches;
    }
    // Whether `id` was cut with an Error naming `reason`.
    void ExpectCut(ConnectionId id, const std::string& reason) {
        auto frames = sink_.Take(id);
        ASSERT_FALSE(frames.empty()) << "connection " << id << " got nothing";
        // Only the last frame has to be the Error; earlier ones, such as unread Pongs, are allowed
        // and are thrown away with it.
        const auto error = As<net::ErrorMessage>(frames.back());
        ASSERT_TRUE(error);
        EXPECT_NE(error->reason.find(reason), std::string::npos) << error->reason;
        EXPECT_EQ(sink_.closed.count(id), 1u);
        EXPECT_TRUE(sink_.LogHas("connection " + std::to_string(id) + " cut: "));
    }
    // A host/client pair in its own match, with a call each way delivered.
    void ExpectMatchWorks(ConnectionId host, ConnectionId client) {
        const Bytes down = CallFrame(net::kKindHostCall, 7, 1, {1, 2, 3});
        const Bytes up = CallFrame(net::kKindClientCall, 8, 1, {4});
        Feed(host, down);
        Feed(client, up);
        // Compares whole inboxes, so both must be empty on entry. Equality covers the header, call
        // id and payload: the relay has to pass the frame on unchanged.
        EXPECT_EQ(sink_.inboxes[client], down);
        EXPECT_EQ(sink_.inboxes[host], up);
        sink_.inboxes[client].clear();
        sink_.inboxes[host].clear();
        EXPECT_EQ(sink_.closed.count(host) + sink_.closed.count(client), 0u);
    }

    // Declared before core_ because members are constructed in this order and destroyed in
    // reverse: the core gets a sink that already exists and that outlives it.
    RecordingSink sink_;
    relay::RelayCore core_;
};

TEST_F(RelayCoreTest, HelloMustComeFirstWithOurVersionAndName) {
    struct Case {
        const char* what;
        Bytes first;
        const char* reason;
    };
    net::HelloMessage otherVersion;
    otherVersion.version = net::kProtocolVersion + 1;
    net::HelloMessage otherName;
    otherName.name = "someone else";
    const Case cases[] = {
        {"another version", net::EncodeMessage(otherVersion), "version"},
        {"another program", net::EncodeMessage(otherName), "version"},
        {"a list first", net::EncodeMessage(net::ListRequestMessage{}), "Expected Hello"},
        {"a call first", CallFrame(net::kKindHostCall, 1, 1), "Expected Hello"},
        {"a short Hello", RawFrame(32, {1}), "Malformed Hello"},
    };
    ConnectionId id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(core_.OnAccept(id));
        Feed(id, c.first);
        ExpectCut(id, c.reason);
        // The cut id stays in the sink's closed set, so each case needs a fresh one.
        ++id;
    }
    // The core forgets a connection when it cuts it; no OnClosed call was needed to bring the
    // count to zero.
    EXPECT_EQ(core_.ConnectionCount(), 0u);
    Connect(id);
    Send(id, net::HelloMessage{});
    ExpectCut(id, "Hello sent twice");
}

TEST_F(RelayCoreTest, CreateListJoinAndUnlist) {
    Connect(1);
    Connect(2);
    Connect(3);
    const std::uint32_t id = Create(1, "alpha", false, 1200);
    EXPECT_TRUE(sink_.LogHas("created by connection 1"));

    auto listed = List(2);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].networkId, id);
    EXPECT_EQ(listed[0].name, "alpha");
    EXPECT_EQ(listed[0].size, 2u);
    EXPECT_EQ(listed[0].currentSize, 1u);
    EXPECT_EQ(listed[0].elo, 1200);

    Join(2, id, 1);
    EXPECT_TRUE(sink_.LogHas("joined by connection 2"));
    EXPECT_TRUE(List(3).empty()) << "a full match is not offered";

    // Someone else may not unlist it; its host may.
    Connect(4);
    const std::uint32_t other = Create(4, "beta");
    // Connection 3 is in no match and connection 1 hosts a different one. Both get a refusal in
    // the reply rather than a cut, and the match stays listed.
    Send(3, net::SetListedMessage{other, false});
    EXPECT_FALSE(Expect<net::SetListedReplyMessage>(3).success);
    Send(1, net::SetListedMessage{other, false});
    EXPECT_FALSE(Expect<net::SetListedReplyMessage>(1).success);
    ASSERT_EQ(List(3).size(), 1u);
    Send(4, net::SetListedMessage{other, false});
    EXPECT_TRUE(Expect<net::SetListedReplyMessage>(4).success);
    EXPECT_TRUE(sink_.LogHas("unlisted"));
    EXPECT_TRUE(List(3).empty());
    net::ListRequestMessage byName;
    // Naming the match would reveal a private one, but does not bring back an unlisted one.
    byName.nameFilter = "beta";
    EXPECT_TRUE(List(3, byName).empty()) << "unlisted matches never appear";
    Send(4, net::SetListedMessage{other, true});
    EXPECT_TRUE(Expect<net::SetListedReplyMessage>(4).success);
    EXPECT_EQ(List(3).size(), 1u);
}

TEST_F(RelayCoreTest, PrivateMatchShowsOnlyToItsExactName) {
    Connect(1);
    Connect(2);
    const std::string digest = "private:9f86d081884c7d659a2feaa0c55ad015";
    const std::uint32_t id = Create(1, digest, true);
    Create(2, "public");
    Connect(3);

    struct Case {
        const char* what;
        std::string filter;
        bool includePrivate;
        bool seen;
    };
    // Only the whole name reveals the match: digest.substr(0, 10) is `private:9f` and finds
    // nothing. includePrivate does not change the outcome: the exact name works without it, and
    // setting it does not help a wrong name.
    const Case cases[] = {
        {"no filter", "", false, false},
        {"no filter, private asked for", "", true, false},
        {"a prefix of the name", digest.substr(0, 10), true, false},
        {"the name and more", digest + "0", true, false},
        {"another case", "PRIVATE:9f86d081884c7d659a2feaa0c55ad015", true, false},
        {"the exact name", digest, false, true},
        {"the exact name, private asked for", digest, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::ListRequestMessage request;
        request.nameFilter = c.filter;
        request.includePrivate = c.includePrivate;
        const auto matches = List(3, request);
        const bool seen = std::any_of(matches.begin(), matches.end(),
                                      [&](const net::MatchEntry& e) { return e.networkId == id; });
        EXPECT_EQ(seen, c.seen);
    }
    // Its id alone, another name or another domain: as if there were no such match.
    for (const net::JoinRequestMessage& guess :
         {net::JoinRequestMessage{id, 0, 0, ""}, net::JoinRequestMessage{id, 0, 0, digest + "0"},
          net::JoinRequestMessage{id, 0, 1, digest}}) {
        SCOPED_TRACE(guess.name + " in domain " + std::to_string(guess.domain));
        Send(3, guess);
        const auto reply = Expect<net::JoinReplyMessage>(3);
        EXPECT_FALSE(reply.success);
        // The text equals the answer for an id that does not exist, so the reply does not tell the
        // sender that the id is in use.
        EXPECT_EQ(reply.extendedInfo, "No such match");
    }
    Join(3, id, 1, digest);
    ExpectMatchWorks(1, 3);
    // Full, it still answers a guess as no match.
    Connect(4);
    // The name has to be checked before the player count; otherwise the answer would be `The match
    // is full`, as it is for a public match, and would show that the id exists.
    Send(4, net::JoinRequestMessage{id, 0, 0, ""});
    EXPECT_EQ(Expect<net::JoinReplyMessage>(4).extendedInfo, "No such match");
}

TEST_F(RelayCoreTest, ListingFiltersOrdersAndPages) {
    // Matches created in this order, with these Elo scores.
    const std::int32_t elos[] = {1500, 1000, 1210, 1190, 900};
    std::vector<std::uint32_t> ids;
    for (ConnectionId host = 1; host <= 5; ++host) {
        Connect(host);
        ids.push_back(Create(host, "m" + std::to_string(host), false, elos[host - 1]));
    }
    Connect(6);
    // Its Elo equals the 1200 searched for below, so it would come first in that case if lists
    // mixed domains.
    const std::uint32_t elsewhere = Create(6, "elsewhere", false, 1200, 7);
    Connect(9);

    auto idsOf = [](const std::vector<net::MatchEntry>& entries) {
        std::vector<std::uint32_t> out;
        for (const auto& e : entries) {
            out.push_back(e.networkId);
        }
        return out;
    };
    struct Case {
        const char* what;
        net::ListRequestMessage request;
        std::vector<std::uint32_t> expected;
    };
    // With Elo 1200 the distances are 300, 200, 10, 10 and 300 in creation order, and ties go to
    // the older match: ids[2], ids[3], ids[1], ids[0], ids[4]. An Elo of 0 leaves creation order
    // alone. Pages count from zero, so page 1 of size 2 skips two entries. Page 0xFFFFFFFF times
    // 250 does not fit in 32 bits and still has to give an empty page.
    const Case cases[] = {
        {"oldest first", {}, ids},
        {"closest Elo first", {0, 0, "", false, 1200, 0}, {ids[2], ids[3], ids[1], ids[0], ids[4]}},
        {"one name", {0, 0, "m3", false, 0, 0}, {ids[2]}},
        {"second page of two", {1, 2, "", false, 0, 0}, {ids[2], ids[3]}},
        {"past the end", {9, 2, "", false, 0, 0}, {}},
        {"a huge page number", {0xFFFFFFFFu, 250, "", false, 0, 0}, {}},
        {"another domain", {0, 0, "", false, 0, 7}, {elsewhere}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idsOf(List(9, c.request)), c.expected);
    }
}

TEST_F(RelayCoreTest, PageSizeZeroOrPastTheLargestMeansTheLargestPage) {
    for (ConnectionId host = 1; host <= 260; ++host) {
        Connect(host);
        Create(host, "m");
    }
    Connect(999);
    EXPECT_EQ(List(999).size(), net::kMaxPageSize);
    // Page 1 at size 0 skips one largest page: 260 matches less 250 leaves 10.
    EXPECT_EQ(List(999, {1, 0, "", false, 0, 0}).size(), 10u);
    // Past the largest page is the largest page, not a fault.
    EXPECT_EQ(List(999, {0, net::kMaxPageSize + 1, "", false, 0, 0}).size(), net::kMaxPageSize);
}

TEST_F(RelayCoreTest, JoinRefusals) {
    Connect(1);
    Connect(2);
    Connect(3);
    Connect(4);
    const std::uint32_t id = Create(1, "alpha");
    Join(2, id, 1);
    const std::uint32_t other = Create(4, "beta");

    struct Case {
        const char* what;
        ConnectionId who;
        std::uint32_t matchId;
        const char* reason;
    };
    // Host 4 asking for its own match gets the more exact answer although it is also already in a
    // match, so that check has to come before the general one.
    const Case cases[] = {
        {"an unknown id", 3, id + 1, "No such match"},
        {"a zero id", 3, 0, "No such match"},
        {"a third player", 3, id, "The match is full"},
        {"its own host", 4, other, "You host that match"},
        {"a client already in a match", 2, other, "Already in a match"},
        {"a host already in a match", 1, other, "Already in a match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.who, net::JoinRequestMessage{c.matchId, 0, 0, ""});
        const auto reply = Expect<net::JoinReplyMessage>(c.who);
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.extendedInfo, c.reason);
    }
    EXPECT_TRUE(sink_.Take(4).empty()) << "no one joined beta";
    EXPECT_TRUE(sink_.closed.empty());
    ExpectMatchWorks(1, 2);
}

TEST_F(RelayCoreTest, CreateRefusals) {
    Connect(1);
    Connect(2);
    Create(1, "alpha");
    struct Case {
        const char* what;
        ConnectionId who;
        std::string name;
        std::uint32_t size;
        const char* reason;
    };
    const Case cases[] = {
        {"a second match", 1, "again", 2, "Already in a match"},
        {"three players", 2, "trio", 3, "A match has two players"},
        {"no name", 2, "", 2, "A match needs a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::CreateRequestMessage request;
        request.name = c.name;
        request.size = c.size;
        Send(c.who, request);
        const auto reply = Expect<net::CreateReplyMessage>(c.who);
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.extendedInfo, c.reason);
    }
    // Only alpha remains: a refused request must not leave a match behind.
    EXPECT_EQ(core_.MatchCount(), 1u);
}

TEST_F(RelayCoreTest, FramesGoOnlyToTheOtherSideOfTheirMatch) {
    Connect(1);
    Connect(2);
    Connect(3);
    Connect(4);
    const std::uint32_t a = Create(1, "a");
    Create(3, "b");
    // Before a client comes, the host's calls go nowhere and cost it nothing.
    Feed(1, CallFrame(net::kKindHostCall, 1, 1));
    EXPECT_TRUE(sink_.closed.empty());
    // Join expects the reply to be the client's only frame, so this also shows that the early host
    // call was dropped and not saved for a later client.
    Join(2, a, 1);
    // Peer messages go through untouched, whatever their payload.
    const Bytes spawn = RawFrame(static_cast<std::uint16_t>(net::Kind::Spawn), {0xFF, 0xFF});
    Feed(1, spawn);
    EXPECT_EQ(sink_.inboxes[2], spawn);
    sink_.inboxes[2].clear();
    const Bytes ready = RawFrame(static_cast<std::uint16_t>(net::Kind::Ready), {});
    Feed(2, ready);
    EXPECT_EQ(sink_.inboxes[1], ready);
    sink_.inboxes[1].clear();
    ExpectMatchWorks(1, 2);
    EXPECT_TRUE(sink_.Take(3).empty());
    EXPECT_TRUE(sink_.Take(4).empty());
}

TEST_F(RelayCoreTest, AKindTheSenderMayNotSendCutsItAndSparesOtherMatches) {
    struct Case {
        const char* what;
        bool fromHost;  // else from the client
        Bytes frame;
    };
    // What a connection may send depends on its side of the match: a host call is fine from the
    // host but cuts a client, and a client call the other way round.
    const Case cases[] = {
        {"client sends a host call", false, CallFrame(net::kKindHostCall, 1, 1)},
        {"client sends a spawn", false, RawFrame(16, {1, 0, 0})},
        {"host sends a client call", true, CallFrame(net::kKindClientCall, 1, 1)},
        {"host sends ready", true, RawFrame(18, {})},
        {"client sends a relay reply", false, RawFrame(33, {1})},
        {"host sends an unknown kind", true, RawFrame(99, {})},
        {"client kicks", false, net::EncodeMessage(net::KickMessage{1})},
    };
    Connect(100);
    Connect(101);
    // The bystander pair uses ids far above those handed out by `next`, the last of which is 17,
    // so the two never collide.
    Join(101, Create(100, "bystander"), 100);
    ConnectionId next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConnectionId host = next++;
        const ConnectionId client = next++;
        Connect(host);
        Connect(client);
        Join(client, Create(host, "m"), host);
        const ConnectionId sender = c.fromHost ? host : client;
        const ConnectionId other = c.fromHost ? client : host;
        Feed(sender, c.frame);
        ExpectCut(sender, "");
        // The other side hears of it and nothing else.
        const auto left = Expect<net::PeerLeftMessage>(other);
        EXPECT_NE(left.peerId, 0u);
        // A host's cut ends the match, so its client is closed as well. A client's cut leaves the
        // host connected.
        EXPECT_EQ(sink_.closed.count(other), c.fromHost ? 1u : 0u);
        ExpectMatchWorks(100, 101);
    }
    // A connection in no match sends peer messages.
    for (const Bytes& frame : {CallFrame(net::kKindHostCall, 1, 1),
                               CallFrame(net::kKindClientCall, 1, 1), RawFrame(19, {0})}) {
        const ConnectionId loner = next++;
        Connect(loner);
        Feed(loner, frame);
        ExpectCut(loner, "not allowed");
    }
    ExpectMatchWorks(100, 101);
}

TEST_F(RelayCoreTest, MalformedRequestsCutTheSender) {
    auto withExtra = [](Bytes frame) {
        frame.push_back(0);
        // The header must count the added byte, otherwise the parser would end the frame before it
        // and read it as the start of the next one. Only the low length byte is raised, so a body
        // of 255 bytes would wrap to a length of 0.
        frame[0] = static_cast<std::uint8_t>(frame[0] + 1);  // bodies here are short
        return frame;
    };
    // One more name byte than a match name may have.
    Bytes tooLong;
    {
        // Written field by field so that only the name breaks a rule; the order is name, size, two
        // bools, Elo, domain, as in a valid request.
        net::NetworkWriter body;
        body.WriteString(std::string(net::kMaxMatchNameBytes + 1, 'n'));
        body.WritePackedUInt32(2);
        body.WriteBool(true);
        body.WriteBool(false);
        body.WritePackedInt32(0);
        body.WritePackedUInt32(0);
        tooLong = RawFrame(36, body.Bytes());
    }
    net::NetworkWriter badUtf8;
    // A length of 2, then C3 28: C3 opens a two-byte UTF-8 sequence, but 28 is outside the 80 to
    // BF range a second byte must have.
    badUtf8.WritePackedUInt32(2);
    badUtf8.WriteBytes(Bytes{0xC3, 0x28});
    struct Case {
        const char* what;
        Bytes frame;
    };
    // Each of these is complete as a frame; it is the body that does not decode. That cuts the
    // sender, whereas a request that decodes but cannot be granted gets a reply with success
    // false.
    const Case cases[] = {
        {"create with a byte left over",
         withExtra(net::EncodeMessage(net::CreateRequestMessage{"a", 2, true, false, 0, 0}))},
        {"create with a name too long", tooLong},
        {"create with a name not UTF-8",
         [&] {
             Bytes body = badUtf8.Bytes();
             // The remaining fields are valid, one byte each: size 2, bools 1 and 0, Elo 0, domain
             // 0.
             body.insert(body.end(), {2, 1, 0, 0, 0});
             return RawFrame(36, body);
         }()},
        {"join cut short", RawFrame(38, {})},
        {"set-listed with a bool of 2", RawFrame(40, {5, 2})},
        {"a ping with no number", RawFrame(48, {})},
        {"drop with a body", RawFrame(42, {0})},
    };
    Connect(100);
    Connect(101);
    Join(101, Create(100, "bystander"), 100);
    ConnectionId next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConnectionId id = next++;
        Connect(id);
        Feed(id, c.frame);
        ExpectCut(id, "Malformed");
    }
    ExpectMatchWorks(100, 101);
}

TEST_F(RelayCoreTest, FramesPastTheLimitCutTheSender) {
    Connect(1);
    Connect(2);
    Join(2, Create(1, "a"), 1);
    Connect(3);
    Connect(4);
    Join(4, Create(3, "b"), 3);

    // The largest body goes through, in pieces as TCP may cut it.
    const Bytes largest = RawFrame(net::kKindHostCall, Bytes(16384, 7));
    // With its 4-byte header the frame is 16388 bytes, so it arrives in 17 calls, the last of 388
    // bytes. The core has to keep the partial frame between calls.
    for (std::size_t at = 0; at < largest.size(); at += 1000) {
        const std::size_t end = std::min(largest.size(), at + 1000);
        core_.OnBytes(1, std::span(largest).subspan(at, end - at));
    }
    EXPECT_EQ(sink_.inboxes[2], largest);
    sink_.inboxes[2].clear();

    // One byte more is refused as soon as the header says so.
    Feed(1, HeaderClaiming(net::kKindHostCall, 16385));
    ExpectCut(1, "Bad frame");
    EXPECT_TRUE(sink_.Take(2).size() == 1 && sink_.closed.count(2) == 1);
    ExpectMatchWorks(3, 4);
}

TEST_F(RelayCoreTest, AFloodIsCutAndTheBucketRefills) {
    Connect(1);
    Connect(2);
    Join(2, Create(1, "a"), 1);
    Connect(3);
    Connect(4);
    Join(4, Create(3, "b"), 3);

    // The burst itself is allowed (Hello and Create took two tokens already).
    const Bytes ping = net::EncodeMessage(net::PingMessage{1});
    Bytes burst;
    // The 2 tokens spent plus 398 make 400, the full bucket. The pings arrive in one OnBytes call,
    // so tokens are counted per frame, not per call.
    for (int i = 0; i < 398; ++i) {
        burst.insert(burst.end(), ping.begin(), ping.end());
    }
    Feed(1, burst);
    EXPECT_EQ(sink_.Take(1).size(), 398u);
    // After a second, 200 more.
    core_.Tick(1000);
    Bytes second;
    // The bucket was at zero, so 1000 ms has to bring exactly 200: with fewer, a ping in this
    // batch would be cut; with more, the single ping after it would pass.
    for (int i = 0; i < 200; ++i) {
        second.insert(second.end(), ping.begin(), ping.end());
    }
    Feed(1, second);
    EXPECT_EQ(sink_.Take(1).size(), 200u);
    EXPECT_TRUE(sink_.closed.empty());
    // One more in the same instant is a flood.
    Feed(1, ping);
    ExpectCut(1, "Too many frames");
    EXPECT_EQ(sink_.closed.count(2), 1u);
    ExpectMatchWorks(3, 4);
}

TEST_F(RelayCoreTest, SilentConnectionsAndIdleMatchesTimeOut) {
    Connect(1);  // host that only pings, no client
    Connect(2);  // half-open: says nothing after Hello
    Connect(3);
    Connect(4);  // a match in play, pinging
    const std::uint32_t idle = Create(1, "idle");
    Join(4, Create(3, "busy"), 3);
    for (std::int64_t t = 2000; t <= 10000; t += 2000) {
        core_.Tick(t);
        // These three send right after the tick, so at the next one they have been silent for 2000
        // ms. Connection 2 was last heard at time 0.
        for (ConnectionId id : {1, 3, 4}) {
            Send(id, net::PingMessage{static_cast<std::uint32_t>(t)});
            EXPECT_EQ(Expect<net::PongMessage>(id).sequence, t);
        }
    }
    EXPECT_TRUE(sink_.closed.empty()) << "10 s of silence is still allowed";
    // Connection 2 has now been silent for 10001 ms; the limit is passed only when more than 10000
    // have gone by.
    core_.Tick(10001);
    ExpectCut(2, "Timed out");

    // Pings keep connections alive, but a match with no client is idle.
    for (std::int64_t t = 12000; t <= 600000; t += 2000) {
        core_.Tick(t);
        for (ConnectionId id : {1, 3, 4}) {
            Send(id, net::PingMessage{1});
        }
    }
    EXPECT_EQ(sink_.closed.count(1), 0u);
    // The match was made at time 0 and never had a client. At 600000 ms it is still there and one
    // more ends it, although its host's last ping is 1 ms old.
    core_.Tick(600001);
    ExpectCut(1, "The match timed out");
    EXPECT_TRUE(sink_.LogHas("ended: idle too long"));
    Connect(5);
    Send(5, net::JoinRequestMessage{idle, 0, 0, ""});
    EXPECT_FALSE(Expect<net::JoinReplyMessage>(5).success);
    EXPECT_EQ(sink_.closed.count(3) + sink_.closed.count(4), 0u)
        << "a match with both players stays";
    // Drops the unread Pongs from the long loop; ExpectMatchWorks compares the whole inbox and
    // would fail on them.
    sink_.Take(3);
    sink_.Take(4);
    ExpectMatchWorks(3, 4);
}

TEST_F(RelayCoreTest, BytesThatNeverMakeAFrameDoNotKeepAConnectionAlive) {
    Connect(1);                      // welcomed, then trickles a frame that never ends
    ASSERT_TRUE(core_.OnAccept(2));  // never finishes its Hello
    Connect(3);                      // pings as the game does
    // The header announces 1000 body bytes and only ten follow, one per second, so the parser
    // never has a whole frame to hand on.
    Feed(1, HeaderClaiming(net::kKindHostCall, 1000));
    Feed(2, HeaderClaiming(static_cast<std::uint16_t>(net::Kind::Hello), 1000));
    for (std::int64_t t = 1000; t <= 10000; t += 1000) {
        core_.Tick(t);
        Feed(1, Bytes{0});
        Feed(2, Bytes{0});
        if (t % 2000 == 0) {
            Send(3, net::PingMessage{1});
        }
    }
    // Silence counts from the last whole frame: the Hello at 0 for connection 1, the ping at 10000
    // for connection 3. Connection 2 never completed one, so the bytes it trickled in must not
    // have moved its deadline.
    core_.Tick(10001);
    ExpectCut(1, "Timed out");
    EXPECT_EQ(sink_.closed.count(2), 1u);
    EXPECT_EQ(sink_.closed.count(3), 0u);
}

TEST_F(RelayCoreTest, LeavingDroppingAndKicking) {
    // A client leaving tells the host; the match stays and is offered again.
    Connect(1);
    Connect(2);
    const std::uint32_t a = Create(1, "a");
    Join(2, a, 1);
    core_.OnClosed(2);
    EXPECT_NE(Expect<net::PeerLeftMessage>(1).peerId, 0u);
    EXPECT_TRUE(sink_.LogHas("left by connection 2"));
    Connect(3);
    EXPECT_EQ(List(3).size(), 1u);

    // A client's Drop: DropReply, then closed; the host hears of it.
    Join(3, a, 1);
    Send(3, net::DropMessage{});
    EXPECT_TRUE(Expect<net::DropReplyMessage>(3).success);
    EXPECT_EQ(sink_.closed.count(3), 1u);
    Expect<net::PeerLeftMessage>(1);

    // The host kicks: the client hears PeerLeft and is closed; the match stays.
    Connect(4);
    // Written out instead of calling Join, because the peer id from PeerJoined is needed for the
    // kick.
    Send(4, net::JoinRequestMessage{a, 0, 0, ""});
    EXPECT_TRUE(Expect<net::JoinReplyMessage>(4).success);
    const std::uint32_t peer = Expect<net::PeerJoinedMessage>(1).peerId;
    Send(1, net::KickMessage{peer + 1});  // someone else: nothing happens
    EXPECT_TRUE(sink_.Take(4).empty());
    Send(1, net::KickMessage{peer});
    EXPECT_NE(Expect<net::PeerLeftMessage>(4).peerId, 0u);
    EXPECT_EQ(sink_.closed.count(4), 1u);
    // The host is told with the same peer id it was given at the join, so it can match the two.
    EXPECT_EQ(Expect<net::PeerLeftMessage>(1).peerId, peer);
    EXPECT_EQ(core_.MatchCount(), 1u);

    // The host's Drop ends the match: its client hears PeerLeft and is closed.
    Connect(5);
    Join(5, a, 1);
    Send(1, net::DropMessage{});
    EXPECT_TRUE(Expect<net::DropReplyMessage>(1).success);
    EXPECT_EQ(sink_.closed.count(1), 1u);
    Expect<net::PeerLeftMessage>(5);
    EXPECT_EQ(sink_.closed.count(5), 1u);
    EXPECT_EQ(core_.MatchCount(), 0u);
    EXPECT_TRUE(sink_.LogHas("ended: its host left"));

    // A host whose connection closes ends its match the same way.
    Connect(6);
    Connect(7);
    Join(7, Create(6, "b"), 6);
    core_.OnClosed(6);
    Expect<net::PeerLeftMessage>(7);
    EXPECT_EQ(sink_.closed.count(7), 1u);
    EXPECT_EQ(core_.MatchCount(), 0u);
    // Connection 6 was already reported, and 7 was closed by the core when the match ended. A late
    // report for either must find nothing and leave the count right.
    core_.OnClosed(6);  // twice, or after the core closed it: ignored
    core_.OnClosed(7);
    EXPECT_EQ(core_.ConnectionCount(), 0u);
}

TEST(RelayCoreLimits, CapsOnConnectionsAndMatches) {
    RecordingSink sink;
    relay::RelayOptions options = SeededOptions();
    options.maxConnections = 3;
    options.maxMatches = 2;
    relay::RelayCore core(sink, options);
    for (ConnectionId id = 1; id <= 3; ++id) {
        ASSERT_TRUE(core.OnAccept(id));
        core.OnBytes(id, net::EncodeMessage(net::HelloMessage{}));
    }
    EXPECT_FALSE(core.OnAccept(4));
    EXPECT_FALSE(core.OnAccept(1)) << "an id already in use";
    std::vector<bool> created;
    for (ConnectionId id = 1; id <= 3; ++id) {
        core.OnBytes(id, net::EncodeMessage(net::CreateRequestMessage{"m", 2, true, false, 0, 0}));
        const auto frames = sink.Take(id);
        // The Welcome was never taken, so it is frame 0 and the reply to Create is frame 1.
        ASSERT_EQ(frames.size(), 2u);
        const auto reply = As<net::CreateReplyMessage>(frames[1]);
        ASSERT_TRUE(reply);
        created.push_back(reply->success);
        if (!reply->success) {
            EXPECT_EQ(reply->extendedInfo, "The relay is full");
        }
    }
    // The first two matches reach the limit, so the third host is refused in its reply.
    EXPECT_EQ(created, (std::vector<bool>{true, true, false}));
    core.OnClosed(3);
    EXPECT_TRUE(core.OnAccept(4));
}

TEST(RelayCoreIds, MatchIdsAreNonZeroUniqueAndRepeatableWithASeed) {
    // Each run builds a fresh sink and core, so the seed is the only thing that differs between
    // runs. Every match needs its own connection, since a host may hold just one.
    auto ids = [](std::uint64_t seed) {
        RecordingSink sink;
        relay::RelayOptions options;
        options.seed = seed;
        relay::RelayCore core(sink, options);
        std::vector<std::uint32_t> out;
        for (ConnectionId id = 1; id <= 500; ++id) {
            core.OnAccept(id);
            core.OnBytes(id, net::EncodeMessage(net::HelloMessage{}));
            core.OnBytes(id,
                         net::EncodeMessage(net::CreateRequestMessage{"m", 2, true, false, 0, 0}));
            const auto frames = sink.Take(id);
            out.push_back(As<net::CreateReplyMessage>(frames.at(1))->networkId);
        }
        return out;
    };
    const auto first = ids(1);
    EXPECT_EQ(first, ids(1));
    EXPECT_NE(first, ids(2));
    // A set keeps one copy of each value, so an equal size proves that no id occurred twice among
    // the 500.
    std::set<std::uint32_t> unique(first.begin(), first.end());
    EXPECT_EQ(unique.size(), first.size());
    EXPECT_EQ(unique.count(0), 0u);
}

}  // namespace
