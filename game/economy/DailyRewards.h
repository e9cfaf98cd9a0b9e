#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Event.h"

namespace engine {
class Runtime;
struct WebResult;
}  // namespace engine

namespace game {

// The answer of either world-clock service; other members are ignored.
struct WorldClock {
    std::string day_of_year;
    std::string ordinalDate;

    // day_of_year as a decimal day number; 0 when it does not parse.
    int GetDay() const;
    // The piece of ordinalDate after the year ("2026-351"); 0 when it does not
    // parse or there is none.
    int GetDayBackup() const;
};

// Reads the member a service's answer is used for ("day_of_year" or
// "ordinalDate") into a WorldClock; nullopt with the reason in `error` when
// the text is not a JSON object holding that member as text (a number is
// taken as its decimal text).
std::optional<WorldClock> ReadWorldClock(std::string_view json, std::string_view member,
                                         std::string& error);

// The two daily allowances: up to three daily wins (bonus gold on a match
// reward or a rewarded advert) and one batch of free eggs. The counters live
// in the key store and are reset when a world-clock service reports a new
// day. One per Runtime.
class DailyRewards {
  public:
    static constexpr double DailyRewardsCheckTime = 300.0;
    static constexpr int DailyWinsPerDay = 3;
    static constexpr const char* DailyWinClaimedKey = "DailyWinClaimedKey";
    static constexpr const char* DailyEggsClaimedKey = "DailyEggsClaimedKey";
    static constexpr const char* DayKey = "Day";

    static constexpr int MatchRewardGold = 30;
    static constexpr int MatchRewardAfterDailyWinsGold = 10;
    static constexpr int AdRewardGold = 60;
    static constexpr int AdRewardAfterDailyWinsGold = 20;

    explicit DailyRewards(engine::Runtime& runtime);
    DailyRewards(const DailyRewards&) = delete;
    DailyRewards& operator=(const DailyRewards&) = delete;
    ~DailyRewards();

    // The Runtime's daily rewards, created on first use.
    static DailyRewards& Of(engine::Runtime& runtime);

    // A development run: both allowances count as used and nothing resets.
    bool inEditor = false;

    // The day check, at most once per DailyRewardsCheckTime seconds of run
    // time. The services are asked off the main thread (primary, then the
    // backup only when the primary failed); the answer is applied at a later
    // tick boundary. An answer without a day of the year counts as failed.
    void Initialize();
    // A day check has been started and its answer not yet applied.
    bool CheckPending() const { return checkPending_; }

    // Daily wins claimed today, 0 to DailyWinsPerDay (a stored value outside
    // that range is read as the nearest end).
    int DailyWinsClaimed();
    // All daily wins used.
    bool DailyWinClaimed();
    bool DailyEggsClaimed();

    // Record one daily win / the day's free eggs, with their analytics
    // events. False (logged) when the key store refused the write.
    bool ClaimDailyWin();
    bool ClaimEggs();

    // The gold of a match reward: 30 and a daily win while the network is
    // reachable and daily wins are left, 10 once all are used, nothing
    // otherwise. Answers the gold added.
    int ClaimMatchReward();
    // The same for a rewarded advert watched to the end: 60, 20 or nothing.
    int ClaimAdReward();

    // After a claim and after a day check that reset the counters.
    engine::Event<>& DailyWinsChanged() { return dailyWinsChanged_; }

  private:
    void PrimaryAnswered(const engine::WebResult& result);
    void BackupAnswered(const engine::WebResult& result);
    void ApplyDay(std::optional<int> day);
    void FetchBackup();
    // Asks one service; the answer comes at a later tick boundary.
    void Fetch(const std::string& url, void (DailyRewards::*answered)(const engine::WebResult&));
    bool Store(const char* key, int value);
    int ClaimGold(int whileLeft, int afterAll);

    engine::Runtime& runtime_;
    double initTimeStamp_ = 0.0;
    bool firstInit_ = false;
    bool checkPending_ = false;
    engine::Event<> dailyWinsChanged_;
    // Answers still out when we are gone check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
