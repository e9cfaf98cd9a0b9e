/*
 * Tests the daily reward counters with a local HTTP server answering for two world clocks.
 * Initialize starts a day check that asks the primary clock, turns to the backup if that answer is
 * unusable, and resets the win and egg counters when the day differs from the stored one. The
 * check advances with the runtime's ticks, so a test ticks until CheckPending is false before it
 * reads the store. Claims work on the same stored counters and, depending on the call, pay gold,
 * raise the changed event or write an analytics line. The fixture holds one device; the table
 * tests over clock answers build a new runtime and folder per case and share only the server.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CloudSaverTestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/Analytics.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace {

using engine::Log;
using game::CloudSaver;
using game::DailyRewards;
using testsupport::TestHttpServer;
using testsupport::TickUntil;

constexpr const char* kPrimaryPath = "/api/timezone/America/Los_Angeles";
constexpr const char* kBackupPath = "/api/json/utc/now";
// Starts with a separator because the log line puts the cause of the failure in front of it.
constexpr const char* kBackupFailed = " : Couldn't access the World Clock Backup...";
constexpr const char* kBothFailed = "World clock and backup have failed";

// Only day_of_year varies; the other fields are fixed and have no effect on the expected results.
std::string PrimaryDay(int day) {
    return R"({"abbreviation":"PST","day_of_week":4,"day_of_year":)" + std::to_string(day) + "}";
}

// One device on a desktop key store in a fresh data folder, with both world
// clocks served from 127.0.0.1.
struct DailyRewardsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(server.Running());
        auto& settings = game::ServiceSettings::Of(rt);
        // Both addresses and the network flag are set before any check starts, so no request can
        // leave for another host.
        settings.worldClockUrl = server.Url(kPrimaryPath);
        settings.worldClockBackupUrl = server.Url(kBackupPath);
        settings.networkOverride = true;
        settings.timeoutSeconds = 1.0;
        store.Initialize({});
        // Without a key store the writes that the tests depend on would be refused.
        ASSERT_TRUE(store.HasStore());
        changedToken = rewards.DailyWinsChanged().Subscribe([this] { ++changed; });
    }

    // Initialize only starts the check; the ticks carry it to its end. A failed ASSERT leaves this
    // helper, not the calling test, which then goes on.
    void Check() {
        rewards.Initialize();
        ASSERT_TRUE(TickUntil(rt, [this] { return !rewards.CheckPending(); }));
    }
    // An empty day leaves the day key unwritten, as on a first run.
    void Stored(std::optional<int> day, int wins, int eggs) {
        if (day) {
            ASSERT_TRUE(store.SetInt(DailyRewards::DayKey, *day));
        }
        ASSERT_TRUE(store.SetInt(DailyRewards::DailyWinClaimedKey, wins));
        ASSERT_TRUE(store.SetInt(DailyRewards::DailyEggsClaimedKey, eggs));
    }
    // A key that was never stored reads as 0, and some tests count on that.
    int Key(const char* key) { return store.GetInt(key); }
    bool Logged(Log::Level level, const std::string& text) {
        return rt.Logger().Contains(level, text);
    }
    // The analytics file holds one JSON object per line. A missing file gives an empty list, and a
    // line that is not valid JSON throws and fails the test.
    std::vector<nlohmann::json> AnalyticsLines() {
        std::vector<nlohmann::json> lines;
        std::istringstream text(
            engine::ReadFile(dir.path() / engine::Analytics::kFileName).value_or(""));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    // Members are destroyed in reverse order: the subscription goes first, then the runtime, and
    // the folder and server it uses go last. Moving rt above dir would also read the folder's path
    // before it exists. The two references point to objects reached through rt.
    TestHttpServer server;
    testsupport::TempDir dir;
    engine::Runtime rt{cloudtest::OptionsFor(dir.path())};
    CloudSaver& store = CloudSaver::Of(rt);
    DailyRewards& rewards = DailyRewards::Of(rt);
    int changed = 0;
    engine::EventToken changedToken;
};

TEST_F(DailyRewardsTest, TheDayCheckResetsOnANewDayOnlyAndFallsBackToTheBackup) {
    struct Served {
        int status;
        std::string body;
    };
    struct Case {
        const char* name;
        std::optional<int> storedDay;  // nullopt: never stored (first run)
        int storedWins;
        int storedEggs;
        Served primary;
        Served backup;
        bool inEditor;
        // Expected afterwards.
        int day;
        int wins;
        int eggs;
        // Requests this case adds at the backup: 0 when the primary's answer was good or no clock
        // was needed, otherwise 1.
        int backupHits;
        bool bothFailed;
    };
    // The day is the part of ordinalDate after the hyphen. 1 May 2026 is day 121: 31 + 28 + 31 +
    // 30 = 120 days come before it.
    const Served backup121{200,
                           R"({"currentDateTime":"2026-05-01T10:00Z","ordinalDate":"2026-121"})"};
    const Served down{500, "down"};
    // Days are compared for being different, not for being later: 365 to 1 resets, while 120 to
    // 120 a year on does not, as no year is stored. A day sent as text counts like a number. The
    // body of a failed reply is ignored, so a 500 carrying day 200 still leads to the backup's
    // 121. Where no clock gives a usable day, both the stored day and the counters stay, so the
    // next good answer can still trigger the reset.
    const Case cases[] = {
        {"first run stores the day",
         std::nullopt,
         0,
         0,
         {200, PrimaryDay(120)},
         down,
         false,
         120,
         0,
         0,
         0,
         false},
        {"a new year resets", 365, 3, 1, {200, PrimaryDay(1)}, down, false, 1, 0, 0, 0, false},
        {"the same day a year later does not",
         120,
         2,
         1,
         {200, PrimaryDay(120)},
         down,
         false,
         120,
         2,
         1,
         0,
         false},
        {"the day as text",
         119,
         3,
         1,
         {200, R"({"day_of_year":"120"})"},
         down,
         false,
         120,
         0,
         0,
         0,
         false},
        {"primary 500: backup",
         120,
         3,
         1,
         {500, PrimaryDay(200)},
         backup121,
         false,
         121,
         0,
         0,
         1,
         false},
        {"primary bad JSON: backup",
         120,
         3,
         1,
         {200, "{\"day_of_year\": 1"},
         backup121,
         false,
         121,
         0,
         0,
         1,
         false},
        {"primary without day_of_year: backup",
         120,
         3,
         1,
         {200, R"({"datetime":"x"})"},
         backup121,
         false,
         121,
         0,
         0,
         1,
         false},
        {"primary not an object: backup",
         120,
         3,
         1,
         {200, "[121]"},
         backup121,
         false,
         121,
         0,
         0,
         1,
         false},
        {"both down: counters stay", 120, 3, 1, down, down, false, 120, 3, 1, 1, true},
        {"backup bad JSON: counters stay",
         120,
         2,
         0,
         down,
         {200, "nope"},
         false,
         120,
         2,
         0,
         1,
         true},
        // An answer without a day of the year is no answer: taken as day 0
        // it would reset the counters, and again at the next real day.
        {"unparsable day is no answer: counters stay",
         50,
         2,
         1,
         {200, R"({"day_of_year":"abc"})"},
         down,
         false,
         50,
         2,
         1,
         1,
         true},
        {"unparsable day: the backup tells the day",
         120,
         2,
         1,
         {200, R"({"day_of_year":"abc"})"},
         backup121,
         false,
         121,
         0,
         0,
         1,
         false},
        {"a day past 366 is no answer",
         50,
         2,
         1,
         {200, PrimaryDay(4000)},
         down,
         false,
         50,
         2,
         1,
         1,
         true},
        {"backup without a hyphen is no answer",
         50,
         2,
         1,
         down,
         {200, R"({"ordinalDate":"2026"})"},
         false,
         50,
         2,
         1,
         1,
         true},
        {"development run never resets",
         119,
         3,
         1,
         {200, PrimaryDay(120)},
         down,
         true,
         119,
         3,
         1,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and runtime per case, so no stored key, log line or earlier check carries
        // over.
        testsupport::TempDir caseDir;
        engine::Runtime device(cloudtest::OptionsFor(caseDir.path()));
        auto& settings = game::ServiceSettings::Of(device);
        settings.worldClockUrl = server.Url(kPrimaryPath);
        settings.worldClockBackupUrl = server.Url(kBackupPath);
        settings.networkOverride = true;
        CloudSaver& keys = CloudSaver::Of(device);
        keys.Initialize({});
        if (c.storedDay) {
            ASSERT_TRUE(keys.SetInt(DailyRewards::DayKey, *c.storedDay));
        }
        ASSERT_TRUE(keys.SetInt(DailyRewards::DailyWinClaimedKey, c.storedWins));
        ASSERT_TRUE(keys.SetInt(DailyRewards::DailyEggsClaimedKey, c.storedEggs));
        server.Serve(kPrimaryPath, c.primary.status, c.primary.body);
        server.Serve(kBackupPath, c.backup.status, c.backup.body);
        // The server outlives the cases and its hit counts add up, so only the difference belongs
        // to this case.
        const int backupHitsBefore = server.Hits(kBackupPath);

        DailyRewards& daily = DailyRewards::Of(device);
        // Set before Initialize, so that it already holds when the check runs.
        daily.inEditor = c.inEditor;
        int raised = 0;
        auto token = daily.DailyWinsChanged().Subscribe([&] { ++raised; });
        daily.Initialize();
        // The check is pending as soon as Initialize returns, in a development run too.
        EXPECT_TRUE(daily.CheckPending());
        ASSERT_TRUE(TickUntil(device, [&] { return !daily.CheckPending(); }));

        EXPECT_EQ(keys.GetInt(DailyRewards::DayKey), c.day);
        EXPECT_EQ(keys.GetInt(DailyRewards::DailyWinClaimedKey), c.wins);
        EXPECT_EQ(keys.GetInt(DailyRewards::DailyEggsClaimedKey), c.eggs);
        EXPECT_EQ(server.Hits(kBackupPath) - backupHitsBefore, c.backupHits);
        EXPECT_EQ(device.Logger().Contains(Log::Level::Info, kBackupFailed), c.bothFailed);
        EXPECT_EQ(device.Logger().Contains(Log::Level::Info, kBothFailed), c.bothFailed);
        // A changed day is what marks a reset. On the first run the missing day counts as 0, so 0
        // to 120 raises the event although the counters were already 0. In the failing and
        // development cases the day stays the same, and no event is expected.
        const bool reset = c.storedDay.value_or(0) != c.day;
        EXPECT_EQ(raised, reset ? 1 : 0);
        // The store writes reached the file, so the next run sees them.
        engine::Runtime nextRun(cloudtest::OptionsFor(caseDir.path()));
        CloudSaver::Of(nextRun).Initialize({});
        // The first runtime is still alive here, so the day must have been written during the
        // check and not at shutdown.
        EXPECT_EQ(CloudSaver::Of(nextRun).GetInt(DailyRewards::DayKey), c.day);
    }
}

TEST_F(DailyRewardsTest, BothFailuresAreLoggedWithTheBackupsError) {
    // The two clocks fail with different codes, so a log entry that quoted the primary's error
    // would be noticed.
    server.Serve(kPrimaryPath, 500, "");
    server.Serve(kBackupPath, 503, "");
    Stored(120, 3, 1);
    Check();
    bool found = false;
    for (const auto& entry : rt.Logger().Recent()) {
        if (entry.text.find(kBackupFailed) != std::string::npos) {
            found = true;
            EXPECT_NE(entry.text.find("503"), std::string::npos) << entry.text;
            EXPECT_NE(entry.text.find(kBackupPath), std::string::npos) << entry.text;
        }
    }
    // Without this the test would pass when no entry matched and the checks in the loop never ran.
    EXPECT_TRUE(found);
}

TEST_F(DailyRewardsTest, NoServiceOrNoNetworkBehavesLikeAServiceDown) {
    struct Case {
        const char* name;
        bool clearPrimary;
        bool clearBackup;
        bool network;
        // The cause expected in front of the backup message in the log.
        const char* reason;
    };
    const Case cases[] = {
        {"no addresses", true, true, true, "no address is set"},
        {"network unreachable", false, false, false, "the network is unreachable"},
    };
    // Both clocks would give a good day, so a request sent by mistake would raise the hit count
    // and reset the stored 2 wins.
    server.Serve(kPrimaryPath, 200, PrimaryDay(5));
    server.Serve(kBackupPath, 200, R"({"ordinalDate":"2026-5"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir caseDir;
        engine::Runtime device(cloudtest::OptionsFor(caseDir.path()));
        auto& settings = game::ServiceSettings::Of(device);
        settings.worldClockUrl = c.clearPrimary ? "" : server.Url(kPrimaryPath);
        settings.worldClockBackupUrl = c.clearBackup ? "" : server.Url(kBackupPath);
        settings.networkOverride = c.network;
        CloudSaver::Of(device).Initialize({});
        ASSERT_TRUE(CloudSaver::Of(device).SetInt(DailyRewards::DailyWinClaimedKey, 2));
        // Hits at both clocks are added together, since neither may be asked in either case.
        const int hits = server.Hits(kPrimaryPath) + server.Hits(kBackupPath);

        DailyRewards& daily = DailyRewards::Of(device);
        daily.Initialize();
        ASSERT_TRUE(TickUntil(device, [&] { return !daily.CheckPending(); }));
        EXPECT_EQ(server.Hits(kPrimaryPath) + server.Hits(kBackupPath), hits);
        EXPECT_TRUE(
            device.Logger().Contains(Log::Level::Info, std::string(c.reason) + kBackupFailed));
        EXPECT_TRUE(device.Logger().Contains(Log::Level::Info, kBothFailed));
        // With no day known there is no reset, just as when both clocks answer with errors.
        EXPECT_EQ(CloudSaver::Of(device).GetInt(DailyRewards::DailyWinClaimedKey), 2);
    }
}

TEST_F(DailyRewardsTest, ADayCheckRunsAtMostOncePerFiveMinutesOfRunTime) {
    server.Serve(kPrimaryPath, 200, PrimaryDay(10));
    Check();
    EXPECT_EQ(Key(DailyRewards::DayKey), 10);
    EXPECT_EQ(server.Hits(kPrimaryPath), 1);

    server.Serve(kPrimaryPath, 200, PrimaryDay(11));
    // 100 s is well inside the five minutes, so the second Initialize must start nothing, even
    // though the clock now reports another day.
    rt.RunFor(100.0);
    rewards.Initialize();
    EXPECT_FALSE(rewards.CheckPending());
    // Gives a request started by mistake time to reach the server before the hits are counted.
    rt.RunFor(1.0);
    EXPECT_EQ(server.Hits(kPrimaryPath), 1);
    EXPECT_EQ(Key(DailyRewards::DayKey), 10);

    // 301 s after the first check started.
    rt.RunFor(200.0);
    Check();
    // The limit only delays the check: once it has passed, day 11 is fetched and stored as usual.
    EXPECT_EQ(server.Hits(kPrimaryPath), 2);
    EXPECT_EQ(Key(DailyRewards::DayKey), 11);
}

TEST_F(DailyRewardsTest, ASlowServiceDoesNotHoldTheTicks) {
    game::ServiceSettings::Of(rt).timeoutSeconds = 0.3;
    // The primary gives no answer, so the backup is asked only after the 0.3 s timeout.
    server.Hang(kPrimaryPath);
    server.Serve(kBackupPath, 200, R"({"ordinalDate":"2026-77"})");
    rewards.Initialize();
    const auto start = std::chrono::steady_clock::now();
    rt.RunTicks(30);
    // Measured in real time. The limit is a third of the timeout, so a tick that waited for the
    // reply would exceed it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.1);
    EXPECT_TRUE(rewards.CheckPending());
    ASSERT_TRUE(TickUntil(
        rt, [this] { return !rewards.CheckPending(); }, 5.0));
    // The day in the backup's answer needs no leading zero: "2026-77" is read as 77.
    EXPECT_EQ(Key(DailyRewards::DayKey), 77);
}

TEST_F(DailyRewardsTest, TheClaimTablePaysAndCountsDailyWins) {
    enum class Claim { Match, Ad };
    struct Step {
        Claim claim;
        bool reachable;
        int gold;
        int winsAfter;
    };
    // The rows run in order on one device, so each starts from the count the last one left. While
    // fewer than three wins are used, a match pays 30 and an ad 60, and each adds one win. After
    // that they pay 10 and 20 and the count stays at 3. The gold adds up to 180 by the end.
    const Step steps[] = {
        {Claim::Match, false, 0, 0},  // unreachable before the third: nothing
        {Claim::Ad, false, 0, 0},     {Claim::Match, true, 30, 1}, {Claim::Ad, true, 60, 2},
        {Claim::Match, true, 30, 3},  {Claim::Match, true, 10, 3}, {Claim::Ad, true, 20, 3},
        {Claim::Match, false, 10, 3},  // all used: the small amount, network or not
        {Claim::Ad, false, 20, 3},
    };
    auto& settings = game::ServiceSettings::Of(rt);
    // A running total, so gold paid twice or without being reported shows in the balance at that
    // step.
    int balance = 0;
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        settings.networkOverride = s.reachable;
        const int changedBefore = changed;
        const int paid =
            s.claim == Claim::Match ? rewards.ClaimMatchReward() : rewards.ClaimAdReward();
        balance += s.gold;
        EXPECT_EQ(paid, s.gold);
        EXPECT_EQ(game::Currency::Of(rt).Gold(), balance);
        EXPECT_EQ(rewards.DailyWinsClaimed(), s.winsAfter);
        EXPECT_EQ(rewards.DailyWinClaimed(), s.winsAfter == 3);
        // Only the full amounts use up a daily win, so only they raise the event; the small
        // amounts and a payment of 0 do not.
        const bool claimed = s.gold == 30 || s.gold == 60;
        EXPECT_EQ(changed - changedBefore, claimed ? 1 : 0);
    }
}

TEST_F(DailyRewardsTest, TheDailyWinEventCarriesTheDailyWinCount) {
    // The egg flag differs from the win count, so sending one for the other shows.
    Stored(42, 2, 1);
    ASSERT_TRUE(game::Currency::Of(rt).AddCurrency(game::Currency::CurrencyType::Gold, 500));
    // The event is filled in with the count before the claim, so it says 2 while the stored key
    // moves on to 3.
    ASSERT_TRUE(rewards.ClaimDailyWin());
    const auto lines = AnalyticsLines();
    // Exactly one line also shows that adding the gold above wrote no event of its own.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "DailyWinClaimed");
    EXPECT_EQ(lines[0]["DailyWins"], 2);
    EXPECT_EQ(lines[0]["CurrentGold"], 500);
    EXPECT_EQ(Key(DailyRewards::DailyWinClaimedKey), 3);
}

TEST_F(DailyRewardsTest, TheFreeEggsAreClaimedOncePerDayWithTheLocalDate) {
    EXPECT_FALSE(rewards.DailyEggsClaimed());
    ASSERT_TRUE(rewards.ClaimEggs());
    EXPECT_TRUE(rewards.DailyEggsClaimed());
    const auto lines = AnalyticsLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "DailyEggsClaimed");
    const std::string when = lines[0]["CurrentTime"].get<std::string>();
    // The text depends on the day the test runs, so only its shape is checked: weekday, two-digit
    // day, month name and four-digit year, with no time of day.
    EXPECT_TRUE(std::regex_match(
        when, std::regex("(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day, [0-3][0-9] [A-Z][a-z]+ "
                         "[0-9]{4}")))
        << when;
}

TEST_F(DailyRewardsTest, ADevelopmentRunCountsBothAllowancesAsUsed) {
    rewards.inEditor = true;
    EXPECT_TRUE(rewards.DailyWinClaimed());
    EXPECT_TRUE(rewards.DailyEggsClaimed());
    // With the allowance counted as used, a match still pays the small amount. The stored count is
    // not touched and stays at 0.
    EXPECT_EQ(rewards.ClaimMatchReward(), DailyRewards::MatchRewardAfterDailyWinsGold);
    EXPECT_EQ(Key(DailyRewards::DailyWinClaimedKey), 0);
}

TEST_F(DailyRewardsTest, StoredCountsOutsideTheDayAreReadAsTheNearestEnd) {
    // 7 is read as 3, which means all used, so the match pays the small amount of 10.
    ASSERT_TRUE(store.SetInt(DailyRewards::DailyWinClaimedKey, 7));
    EXPECT_EQ(rewards.DailyWinsClaimed(), 3);
    EXPECT_EQ(rewards.ClaimMatchReward(), 10);
    ASSERT_TRUE(store.SetInt(DailyRewards::DailyWinClaimedKey, -4));
    EXPECT_EQ(rewards.DailyWinsClaimed(), 0);
    EXPECT_EQ(rewards.ClaimMatchReward(), 30);
    // The new count grows from the corrected value: -4 is read as 0 and becomes 1, not -3.
    EXPECT_EQ(Key(DailyRewards::DailyWinClaimedKey), 1);
}

TEST(DailyRewardsWithoutStore, ARefusedWriteIsLoggedAndNotReportedAsDone) {
    // No key store is set up on this runtime, so each write is refused.
    engine::Runtime rt(cloudtest::OptionsFor({}));
    game::ServiceSettings::Of(rt).networkOverride = true;
    DailyRewards& rewards = DailyRewards::Of(rt);
    int changed = 0;
    auto token = rewards.DailyWinsChanged().Subscribe([&] { ++changed; });
    EXPECT_FALSE(rewards.ClaimDailyWin());
    EXPECT_FALSE(rewards.ClaimEggs());
    // The network is reachable and no win is used, so 30 would be due. Nothing is paid because the
    // win could not be stored; otherwise the same win could be claimed again and again.
    EXPECT_EQ(rewards.ClaimMatchReward(), 0);
    // A refused write changes no count, so listeners are not told of a change.
    EXPECT_EQ(changed, 0);
    // The warning names the key and the value that was tried, here the first win: 0 + 1.
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning,
                                     "Daily rewards: DailyWinClaimedKey = 1 was refused"));
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning,
                                     "Daily rewards: DailyEggsClaimedKey = 1 was refused"));
}

}  // namespace
