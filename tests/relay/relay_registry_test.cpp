#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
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

struct InMemory final : Registries {
    relay::MatchRegistry& First() override { return registry; }
    relay::MatchRegistry& Second() override { return registry; }
    void RunUntil(const bool&) override {}
    relay::InMemoryRegistry registry;
};

struct InRedis final : Registries {
    InRedis() {
        first = Make("first");
        second = Make("second");
        first->Start();
        second->Start();
    }
    std::unique_ptr<relay::RedisRegistry> Make(const std::string& id) {
        relay::RedisRegistryOptions options;
        std::string error;
        options.target = *relay::ParseRedisTarget(redis.Url(), error);
        options.instanceId = id;
        return std::make_unique<relay::RedisRegistry>(io, options,
                                                      [](relay::LogLevel, const std::string&) {});
    }
    relay::MatchRegistry& First() override { return *first; }
    relay::MatchRegistry& Second() override { return *second; }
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

class RegistryRules : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            SKIP_WITHOUT_REDIS();
            registries = std::make_unique<InRedis>();
        } else {
            registries = std::make_unique<InMemory>();
        }
    }

    void Publish(bool second, RegistryEntry entry) {
        entry.instance = second ? "second" : "first";
        entry.address = "127.0.0.1:" + std::string(second ? "7002" : "7001");
        entry.createdOrder = ++order;
        bool done = false;
        RegistryResult result = RegistryResult::Unreachable;
        (second ? registries->Second() : registries->First())
            .Publish(entry, [&](RegistryResult r, const std::string&) {
                result = r;
                done = true;
            });
        registries->RunUntil(done);
        ASSERT_EQ(result, RegistryResult::Ok);
    }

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
    registries->Second().Remove(16);
    Publish(true, Entry(14, "1.22", true, false, 1400, 0));
    EXPECT_EQ(List(request("")), (std::vector<std::uint32_t>{12, 14}));
}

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

INSTANTIATE_TEST_SUITE_P(Both, RegistryRules, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Redis" : "InMemory"; });

TEST(RedisRegistry, AnotherRelaysIdIsTakenAndUnreachableAnswersAtOnce) {
    SKIP_WITHOUT_REDIS();
    InRedis redis;
    const RegistryEntry entry = Entry(31, "1.22", true, false, 0, 0);
    std::vector<RegistryResult> results;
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
