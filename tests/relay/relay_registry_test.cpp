/*
 * Runs one set of list and lookup rules against a registry held in memory and one kept in Redis,
 * then checks what only the Redis one does. The parameterised tests publish through either of two
 * relays and read through the second, so an entry made on the first has to cross over. Answers
 * come through callbacks, and with Redis an answer may need the shared io_context to run, so a
 * test drives the loop before it reads a result. The Mirror tests poll that loop until a relay's
 * own copy shows the expected ids, and they stop, restart or bypass Redis to see the copy recover.
 */
#include <gtest/gtest.h>

#include <hiredis/hiredis.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/MatchRegistry.h"
#include "relay/RedisRegistry.h"
#include "tests/relay/RedisProcess.h"

// The list rules, the same for the registry of one relay and for the one in
// Redis that several relays write to.
namespace {

namespace net = engine::net;
using relay::RegistryEntry;
using relay::RegistryResult;

struct Registries {
    virtual ~Registries() = default;
    // Two relays' views of one registry.
    virtual relay::MatchRegistry& First() = 0;
    virtual relay::MatchRegistry& Second() = 0;
    // Runs the loop until `done` holds.
    virtual void RunUntil(const bool& done) = 0;
};

// Both views are the same object, so there is no crossing between relays here. RunUntil does
// nothing, which means a callback must have run before the registry call returns; otherwise
// Publish below would still read Unreachable.
struct InMemory final : Registries {
    relay::MatchRegistry& First() override { return registry; }
    relay::MatchRegistry& Second() override { return registry; }
    void RunUntil(const bool&) override {}
    relay::InMemoryRegistry registry;
};

// Two relays in one process, sharing one Redis and one io_context. The registries are declared
// after `redis` and `io`, so they are destroyed before the loop and the process they were built
// on.
struct InRedis final : Registries {
    InRedis() {
        first = Make("first");
        second = Make("second");
        first->Start();
        second->Start();
    }
    // Builds a registry but does not start it; the caller calls Start. The id must differ between
    // relays, and a short `ttlMs` lets a test see an entry expire without a long wait. Log lines
    // are dropped.
    std::unique_ptr<relay::RedisRegistry> Make(const std::string& id, std::int64_t ttlMs = 10'000) {
        relay::RedisRegistryOptions options;
        options.ttlMs = ttlMs;
        std::string error;
        options.target = *relay::ParseRedisTarget(redis.Url(), error);
        options.instanceId = id;
        return std::make_unique<relay::RedisRegistry>(io, options,
                                                      [](relay::LogLevel, const std::string&) {});
    }
    relay::MatchRegistry& First() override { return *first; }
    relay::MatchRegistry& Second() override { return *second; }
    // `done` is taken by reference because a callback sets it while the loop runs here; a copy
    // would stay false until the deadline. If `done` already holds, the loop does not run at all.
    // The fatal assertion returns only from this function, so callers still check their own
    // results.
    void RunUntil(const bool& done) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            io.run_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(done) << "no answer from the registry";
    }
    relaytest::RedisProcess redis;
    asio::io_context io;
    std::unique_ptr<relay::RedisRegistry> first;
    std::unique_ptr<relay::RedisRegistry> second;
};

// Leaves `instance`, `address` and `createdOrder` unset, since those depend on which relay
// publishes the entry.
RegistryEntry Entry(std::uint32_t id, std::string name, bool listed, bool isPrivate,
                    std::int32_t elo, std::uint32_t domain) {
    RegistryEntry entry;
    entry.id = id;
    entry.name = std::move(name);
    entry.listed = listed;
    entry.isPrivate = isPrivate;
    entry.elo = elo;
    entry.domain = domain;
    return entry;
}

// The parameter picks the registry: false for the one in memory, true for Redis.
class RegistryRules : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            // This check comes before InRedis is built, because that constructor already needs a
            // running process for its URL.
            SKIP_WITHOUT_REDIS();
            registries = std::make_unique<InRedis>();
        } else {
            registries = std::make_unique<InMemory>();
        }
    }

    // Stamps the entry with the chosen relay's name and address and with the next order number, so
    // entries count as created in the order of these calls. With `second` true it becomes "second"
    // at port 7002, otherwise "first" at 7001.
    void Publish(bool second, RegistryEntry entry) {
        entry.instance = second ? "second" : "first";
        entry.address = "127.0.0.1:" + std::string(second ? "7002" : "7001");
        entry.createdOrder = ++order;
        bool done = false;
        // Starts as a failure, so a callback that never comes cannot pass for Ok.
        RegistryResult result = RegistryResult::Unreachable;
        (second ? registries->Second() : registries->First())
            .Publish(entry, [&](RegistryResult r, const std::string&) {
                result = r;
                done = true;
            });
        registries->RunUntil(done);
        ASSERT_EQ(result, RegistryResult::Ok);
    }

    // Asks the second relay whichever one published, and keeps the ids in the order they were
    // answered, because the order is part of what is tested.
    std::vector<std::uint32_t> List(const net::ListRequestMessage& request) {
        bool done = false;
        std::vector<std::uint32_t> ids;
        registries->Second().List(request, [&](bool ok, const std::string& why, auto matches) {
            EXPECT_TRUE(ok) << why;
            for (const auto& match : matches) {
                ids.push_back(match.networkId);
            }
            done = true;
        });
        registries->RunUntil(done);
        return ids;
    }

    std::unique_ptr<Registries> registries;
    std::uint64_t order = 0;
};

TEST_P(RegistryRules, ListsKeepTheFiltersThePrivateRuleAndTheOrder) {
    const std::string secret = "1.22 pw: 9f86d081884c7d65";
    // id, name, listed, private, elo, domain; on the first or the second relay.
    Publish(false, Entry(11, "1.22", true, false, 1000, 0));
    Publish(true, Entry(12, "1.22", true, false, 1500, 0));
    Publish(false, Entry(13, secret, true, true, 1200, 0));
    Publish(true, Entry(14, "1.22", false, false, 1400, 0));
    Publish(false, Entry(15, "1.22", true, false, 1400, 1));
    Publish(true, Entry(16, "1.21", true, false, 1300, 0));

    struct Case {
        const char* name;
        net::ListRequestMessage request;
        std::vector<std::uint32_t> ids;
    };
    // Each request asks for private matches too, so what keeps 13 out of a list is the name rule
    // and not this flag.
    auto request = [](std::string filter, std::int32_t elo = 0, std::uint32_t domain = 0,
                      std::uint32_t page = 0, std::uint32_t pageSize = 0) {
        net::ListRequestMessage r;
        r.nameFilter = std::move(filter);
        r.includePrivate = true;
        r.elo = elo;
        r.domain = domain;
        r.page = page;
        r.pageSize = pageSize;
        return r;
    };
    // With Elo 0 the order is by age: 11, 12, 16, where nearness to 0 would have given 11, 16, 12.
    // With Elo 1450 the distances are 50 for 12, 150 for 16 and 450 for 11. Pages count from 0, so
    // page 1 of size 1 is the second match, and page 5 of size 2 starts past all three. A page
    // size of 0 still returns the whole list.
    const Case cases[] = {
        {"everything public and listed, oldest first", request(""), {11, 12, 16}},
        {"a public name", request("1.22"), {11, 12}},
        {"the private name exactly", request(secret), {13}},
        {"a private name almost", request(secret.substr(0, secret.size() - 1)), {}},
        {"nearest Elo first", request("", 1450), {12, 16, 11}},
        {"another domain", request("", 0, 1), {15}},
        {"the second page of one", request("", 0, 0, 1, 1), {12}},
        {"a page past the end", request("", 0, 0, 5, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(List(c.request), c.ids);
    }

    // Listing again, unlisting and removing take effect for every relay.
    Publish(false, Entry(11, "1.22", false, false, 1000, 0));
    // Remove takes no callback, so nothing waits for it here. The Publish that follows goes
    // through the same relay and does wait for its answer.
    registries->Second().Remove(16);
    Publish(true, Entry(14, "1.22", true, false, 1400, 0));
    // 11 is now unlisted and 16 removed, while 14 is listed for the first time. 12 was published
    // second and 14 later, so 12 comes first.
    EXPECT_EQ(List(request("")), (std::vector<std::uint32_t>{12, 14}));
}

// A lookup by id also finds a private match, which a list without its exact name would hide. An
// unknown id is a successful answer with no entry, so `ok` is true in both cases and only `found`
// differs.
TEST_P(RegistryRules, ALookupFindsTheHostingRelayAndNothingForAnUnknownId) {
    Publish(false, Entry(21, "1.22", true, true, 900, 3));
    struct Case {
        std::uint32_t id;
        bool found;
    };
    for (const Case c : {Case{21, true}, Case{22, false}}) {
        bool done = false;
        std::optional<RegistryEntry> entry;
        registries->Second().Lookup(c.id, [&](bool ok, const std::string&, auto found) {
            EXPECT_TRUE(ok);
            entry = found;
            done = true;
        });
        registries->RunUntil(done);
        ASSERT_EQ(entry.has_value(), c.found);
        if (entry) {
            EXPECT_EQ(entry->instance, "first");
            EXPECT_EQ(entry->address, "127.0.0.1:7001");
            EXPECT_TRUE(entry->isPrivate);
            EXPECT_EQ(entry->domain, 3u);
            EXPECT_EQ(entry->elo, 900);
        }
    }
}

// Each relay answers lists from its own mirror of the listed entries.
class Mirror : public ::testing::Test {
  protected:
    // Waits for the second relay's mirror before a test begins, so that a first change is not
    // published while that mirror is still loading.
    void SetUp() override {
        SKIP_WITHOUT_REDIS();
        redis = std::make_unique<InRedis>();
        ASSERT_TRUE(Within([&] { return Second().Mirroring(); })) << "no mirror on the second";
    }
    relay::RedisRegistry& First() { return *redis->first; }
    relay::RedisRegistry& Second() { return *redis->second; }

    // Runs the loop until `holds`, for at most `bound`.
    bool Within(const std::function<bool()>& holds,
                std::chrono::milliseconds bound = std::chrono::milliseconds(1000)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The condition is tested before the clock, so a bound of zero still checks once, without
        // running the loop.
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            redis->io.run_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Publish(relay::RedisRegistry& registry, RegistryEntry entry) {
        entry.address = "127.0.0.1:7001";
        bool done = false;
        registry.Publish(entry, [&](RegistryResult r, const std::string& why) {
            EXPECT_EQ(r, RegistryResult::Ok) << why;
            done = true;
        });
        redis->RunUntil(done);
    }

    // Private matches are asked for here as well, so an empty filter shows whether the registry
    // itself holds them back.
    std::vector<std::uint32_t> List(relay::RedisRegistry& registry, std::string filter = "") {
        net::ListRequestMessage request;
        request.nameFilter = std::move(filter);
        request.includePrivate = true;
        bool done = false;
        std::vector<std::uint32_t> ids;
        registry.List(request, [&](bool ok, const std::string& why, auto matches) {
            EXPECT_TRUE(ok) << why;
            for (const auto& match : matches) {
                ids.push_back(match.networkId);
            }
            done = true;
        });
        redis->RunUntil(done);
        return ids;
    }

    // The mirror shows exactly `ids`, and answers without asking Redis.
    bool Shows(relay::RedisRegistry& registry, const std::vector<std::uint32_t>& ids,
               std::chrono::milliseconds bound = std::chrono::milliseconds(1000)) {
        return Within(
            [&] {
                if (!registry.Mirroring()) {
                    return false;
                }
                // Throws away what was counted before, so that the count read after the list
                // belongs to that list alone. A count of 0 then shows that no Redis command was
                // timed for the answer. If the ids differ, the second reading is skipped and the
                // next round clears it here.
                registry.TakeLatency();
                const bool same = List(registry) == ids;
                return same && registry.TakeLatency().count == 0;
            },
            bound);
    }

    // Sends `message` on the changes channel as if another relay had.
    void Announce(const std::string& message) {
        // Uses a blocking connection of its own, apart from both relays. hiredis can return a
        // context that carries an error, so the pointer and `err` are both checked.
        redisContext* c = redisConnect("127.0.0.1", redis->redis.Port());
        ASSERT_TRUE(c != nullptr && c->err == 0);
        // %b takes a pointer and a length, so the message is sent byte for byte, whatever it
        // contains.
        auto* reply = static_cast<redisReply*>(
            redisCommand(c, "PUBLISH tarnhollow:changes %b", message.data(), message.size()));
        ASSERT_TRUE(reply != nullptr);
        freeReplyObject(reply);
        redisFree(c);
    }

    std::unique_ptr<InRedis> redis;
};

TEST_F(Mirror, ACreatedMatchShowsOnTheOtherRelaySoonAndARemovedOneLeaves) {
    Publish(First(), Entry(41, "1.22", true, false, 1000, 0));
    EXPECT_TRUE(Shows(Second(), {41}));
    Publish(First(), Entry(42, "1.22", true, false, 1000, 0));
    EXPECT_TRUE(Shows(Second(), {41, 42}));
    // Unlisting and removing both take it out.
    Publish(First(), Entry(41, "1.22", false, false, 1000, 0));
    EXPECT_TRUE(Shows(Second(), {42}));
    First().Remove(42);
    EXPECT_TRUE(Shows(Second(), {}));
}

TEST_F(Mirror, APrivateMatchNeverShowsToAPlainList) {
    const std::string secret = "1.22 pw: 2c26b46b68ffc68f";
    Publish(First(), Entry(51, secret, true, true, 1000, 0));
    Publish(First(), Entry(52, "1.22", true, false, 1000, 0));
    // The public one came later, so the private one has been heard too.
    EXPECT_TRUE(Shows(Second(), {52}));
    // The full name finds the match that the empty filter left out, and the beginning of that name
    // finds nothing.
    EXPECT_EQ(List(Second(), secret), std::vector<std::uint32_t>{51});
    EXPECT_TRUE(List(Second(), "1.22 pw:").empty());
}

TEST_F(Mirror, ALateRelayStartsFromTheFullCopy) {
    Publish(First(), Entry(61, "1.22", true, false, 1000, 0));
    const std::string secret = "1.22 pw: fcde2b2edba56bf4";
    Publish(Second(), Entry(62, secret, true, true, 1000, 0));
    // Made after both matches were published, so their changes went out before it could listen; it
    // can know them only from the full copy.
    auto late = redis->Make("late");
    late->Start();
    EXPECT_TRUE(Shows(*late, {61}));
    EXPECT_EQ(List(*late, secret), std::vector<std::uint32_t>{62});
}

TEST_F(Mirror, ARelayThatReconnectsToRedisRebuildsItsMirror) {
    Publish(First(), Entry(71, "1.22", true, false, 1000, 0));
    ASSERT_TRUE(Shows(Second(), {71}));
    redis->redis.Stop();
    // Waits until the loss is noticed before Redis starts again. Otherwise the check below could
    // be met by the old mirror, which also showed 71.
    ASSERT_TRUE(Within([&] { return !Second().Mirroring(); }, std::chrono::milliseconds(3000)));
    ASSERT_TRUE(redis->redis.Start());
    // The first writes its match again into the empty Redis; the second's
    // mirror learns it from its new full copy or the change that follows.
    EXPECT_TRUE(Shows(Second(), {71}, std::chrono::milliseconds(8000)));
    Publish(First(), Entry(72, "1.22", true, false, 1000, 0));
    EXPECT_TRUE(Shows(Second(), {71, 72}));
}

TEST_F(Mirror, AMatchWhoseRelayStopsRefreshingLeavesTheMirrorWithItsTtl) {
    auto brief = redis->Make("brief", 300);
    brief->Start();
    // Publish expects Ok, so the new relay has to be connected first.
    ASSERT_TRUE(Within([&] { return brief->Reachable(); }));
    Publish(*brief, Entry(81, "1.22", true, false, 1000, 0));
    ASSERT_TRUE(Shows(Second(), {81}));
    // Refreshed while its relay lives...
    redis->io.run_for(std::chrono::milliseconds(600));
    // 600 ms is twice the TTL of 300 ms, so an entry nobody refreshed would be gone by now. The
    // zero bound allows no further waiting.
    EXPECT_TRUE(Shows(Second(), {81}, std::chrono::milliseconds(0)));
    // ...and gone within the TTL once it is not, with nobody saying so.
    brief.reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Shows(Second(), {}, std::chrono::milliseconds(1000)));
    // Shows may take up to 1000 ms to succeed, so the time is checked on its own: the 300 ms TTL
    // plus 150 ms of leeway.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
}

TEST_F(Mirror, AMissedOrMalformedChangeLoadsTheFullCopyAgain) {
    Publish(First(), Entry(91, "1.22", true, false, 1000, 0));
    ASSERT_TRUE(Shows(Second(), {91}));
    struct Case {
        const char* name;
        std::string message;
    };
    // A message is a run of netstrings, each a length, a colon and that many bytes. The first
    // reads u, 1000, 999, 1.22 and so on, and is whole but far ahead in number. The second
    // promises nine bytes and holds one. The third is well formed but ends after its first field.
    const Case cases[] = {
        // An entry no script wrote, numbered past changes never heard.
        {"a gap", "1:u4:10003:9994:1.221:21:04:10001:01:55:10000"},
        {"a broken netstring", "9:u"},
        {"no number", "1:d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Announce(c.message);
        // The mirror goes back to what Redis holds, the stray entry never shown.
        EXPECT_TRUE(Shows(Second(), {91}, std::chrono::milliseconds(2000)));
        // A later change must still arrive after the reload, so 92 is added and taken out again.
        // That also leaves only 91 for the next case.
        Publish(First(), Entry(92, "1.22", true, false, 1000, 0));
        EXPECT_TRUE(Shows(Second(), {91, 92}));
        First().Remove(92);
        EXPECT_TRUE(Shows(Second(), {91}));
    }
}

INSTANTIATE_TEST_SUITE_P(Both, RegistryRules, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Redis" : "InMemory"; });

TEST(RedisRegistry, AnotherRelaysIdIsTakenAndUnreachableAnswersAtOnce) {
    SKIP_WITHOUT_REDIS();
    InRedis redis;
    const RegistryEntry entry = Entry(31, "1.22", true, false, 0, 0);
    std::vector<RegistryResult> results;
    // Each answer is awaited before the next relay publishes, so the first relay owns id 31 by the
    // time the second one tries it.
    for (relay::MatchRegistry* registry : {&redis.First(), &redis.Second()}) {
        bool done = false;
        registry->Publish(entry, [&](RegistryResult r, const std::string&) {
            results.push_back(r);
            done = true;
        });
        redis.RunUntil(done);
    }
    EXPECT_EQ(results, (std::vector<RegistryResult>{RegistryResult::Ok, RegistryResult::Taken}));

    redis.redis.Stop();
    // Within the command time limit the loss is seen, and calls answer as failed.
    bool failed = false;
    // The loss may not be noticed by the first list after the stop, so lists are repeated until
    // one fails or three seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!failed && std::chrono::steady_clock::now() < deadline) {
        bool answered = false;
        redis.Second().List({}, [&](bool ok, const std::string& why, auto) {
            failed = !ok;
            answered = true;
            if (!ok) {
                EXPECT_NE(why.find("cannot be reached"), std::string::npos) << why;
            }
        });
        redis.RunUntil(answered);
    }
    EXPECT_TRUE(failed);
}

}  // namespace
