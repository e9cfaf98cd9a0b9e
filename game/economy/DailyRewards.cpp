/*
 * Decides from an outside day number when the daily counters start over, and pays gold according
 * to how many daily wins are left. A check runs from Initialize through PrimaryAnswered, on
 * failure through BackupAnswered, and ends in ApplyDay, which alone clears checkPending_. The
 * claim methods read and write the same counters through CloudSaver, so a reset takes effect at
 * the next claim. Gold itself moves through Currency.
 */
#include "game/economy/DailyRewards.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"
#include "engine/platform/WebClient.h"
#include "engine/services/Analytics.h"
#include "game/economy/Currency.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"

namespace game {
namespace {

// Longer than any date or day number; a longer member is not an answer of theirs.
constexpr std::size_t kMaxMemberBytes = 64;
// Leap years have a day 366.
constexpr int kMaxDayOfYear = 366;

// A day of the year in decimal, blanks around it allowed; 0 for anything else,
// a number outside 1..366 included, as such a day cannot be told from garbage.
int ParseDay(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // std::from_chars accepts a minus sign but no leading plus, so the plus is dropped by hand.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int day = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), day);
    // Requires the number to use up the whole text: "351" gives 351, while "351x" stops early and
    // gives 0. An empty text or a value too large for int also gives 0.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || day < 1 ||
        day > kMaxDayOfYear) {
        return 0;
    }
    return day;
}

// "Thursday, 17 December 2026" in the device's time zone.
std::string LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) {
        return "";
    }
    char text[64] = {};
    // strftime returns 0 when the text does not fit, which yields an empty string here.
    const std::size_t length = std::strftime(text, sizeof text, "%A, %d %B %Y", &local);
    return std::string(text, length);
}

}  // namespace

int WorldClock::GetDay() const {
    return ParseDay(day_of_year);
}

// Takes what lies between the first hyphen and the next one, or the end if there is no other:
// "2026-351" gives "351" and so day 351.
int WorldClock::GetDayBackup() const {
    const std::size_t hyphen = ordinalDate.find('-');
    if (hyphen == std::string::npos) {
        return 0;
    }
    const std::string_view rest = std::string_view(ordinalDate).substr(hyphen + 1);
    return ParseDay(rest.substr(0, rest.find('-')));
}

std::optional<WorldClock> ReadWorldClock(std::string_view json, std::string_view member,
                                         std::string& error) {
    std::string parseError;
    const auto document = engine::ParseJson(json, &parseError);
    if (!document) {
        error = "unreadable JSON: " + parseError;
        return std::nullopt;
    }
    if (!document->is_object()) {
        error = "expected a JSON object, got " + engine::JsonTypeName(*document);
        return std::nullopt;
    }
    const auto found = document->find(member);
    if (found == document->end()) {
        error = "no member " + std::string(member);
        return std::nullopt;
    }
    std::string text;
    if (found->is_string()) {
        text = found->get<std::string>();
    } else if (found->is_number_integer()) {
        // Only whole numbers are taken: 351 becomes "351", the same text a string member would
        // hold. A fractional number falls to the error below.
        text = found->dump();
    } else {
        error = "member " + std::string(member) + ": expected text, got " +
                engine::DescribeJson(*found);
        return std::nullopt;
    }
    // Checked before the text is stored, which also bounds what BackupAnswered may quote in its
    // log line.
    if (text.size() > kMaxMemberBytes) {
        error = "member " + std::string(member) + " is longer than " +
                std::to_string(kMaxMemberBytes) + " bytes";
        return std::nullopt;
    }
    // Only the requested member is filled. The other stays empty, so its getter answers 0.
    WorldClock clock;
    (member == "day_of_year" ? clock.day_of_year : clock.ordinalDate) = std::move(text);
    return clock;
}

DailyRewards::DailyRewards(engine::Runtime& runtime) : runtime_(runtime) {}

DailyRewards::~DailyRewards() {
    *alive_ = false;
}

DailyRewards& DailyRewards::Of(engine::Runtime& runtime) {
    if (auto* rewards = runtime.Services().Find<DailyRewards>()) {
        return *rewards;
    }
    return runtime.Services().Emplace<DailyRewards>(runtime);
}

// The interval counts from the start of a check, not from its answer, so a failed check also
// waits. After a check started at second 1000, a call at 1299 does nothing and one at 1300 starts
// a new check, provided the earlier one has been answered.
void DailyRewards::Initialize() {
    const double now = runtime_.Time().UnscaledTime();
    if (checkPending_ || (firstInit_ && now - initTimeStamp_ < DailyRewardsCheckTime)) {
        return;
    }
    initTimeStamp_ = now;
    firstInit_ = true;
    // Set before the request goes out, so the answer's ApplyDay is sure to clear it afterwards.
    checkPending_ = true;
    Fetch(ServiceSettings::Of(runtime_).worldClockUrl, &DailyRewards::PrimaryAnswered);
}

void DailyRewards::Fetch(const std::string& url,
                         void (DailyRewards::*answered)(const engine::WebResult&)) {
    // The callback holds only a weak pointer, so a waiting request does not keep the token alive.
    // Once this object and its alive_ are destroyed, lock() fails and the raw this is not touched.
    std::weak_ptr<bool> alive = alive_;
    GetFromService(runtime_, url, [this, alive, answered](const engine::WebResult& result) {
        if (alive.lock()) {
            (this->*answered)(result);
        }
    });
}

void DailyRewards::PrimaryAnswered(const engine::WebResult& result) {
    if (result.ok) {
        std::string error;
        if (const auto clock = ReadWorldClock(result.body, "day_of_year", error)) {
            // A day that does not parse is no answer: taken as day 0 it would
            // reset the counters now and again at the next real day.
            if (const int day = clock->GetDay(); day != 0) {
                ApplyDay(day);
                return;
            }
        }
    }
    // Reached for a failed request, an unreadable body and a day of 0 alike. The check stays
    // pending, so Initialize cannot start a second one meanwhile.
    Fetch(ServiceSettings::Of(runtime_).worldClockBackupUrl, &DailyRewards::BackupAnswered);
}

void DailyRewards::BackupAnswered(const engine::WebResult& result) {
    // Starts with the request's own error; if a body did arrive, the reading or parsing reason
    // replaces it.
    std::string error = result.error;
    if (result.ok) {
        if (const auto clock = ReadWorldClock(result.body, "ordinalDate", error)) {
            if (const int day = clock->GetDayBackup(); day != 0) {
                ApplyDay(day);
                return;
            }
            error = "member ordinalDate: no day of the year in " +
                    engine::ShortText(clock->ordinalDate);
        }
        error = "world clock backup answer: " + error;
    }
    runtime_.Logger().Info(error + " : Couldn't access the World Clock Backup...");
    // An empty day ends the pending check without touching the counters, so a later Initialize can
    // try again.
    ApplyDay(std::nullopt);
}

void DailyRewards::ApplyDay(std::optional<int> day) {
    checkPending_ = false;
    if (!day) {
        runtime_.Logger().Info("World clock and backup have failed");
        return;
    }
    // Any different day counts as new, not just a higher one, so the step from 365 to 1 at New
    // Year resets too.
    if (inEditor || CloudSaver::Of(runtime_).GetInt(DayKey) == *day) {
        return;
    }
    // The counters are written before the day, so a stop in between leaves the old day stored and
    // the next check resets again. Listeners are told after all three writes and therefore see the
    // finished state.
    const bool winsReset = Store(DailyWinClaimedKey, 0);
    Store(DailyEggsClaimedKey, 0);
    Store(DayKey, *day);
    if (winsReset) {
        dailyWinsChanged_.Raise();
    }
}

bool DailyRewards::Store(const char* key, int value) {
    if (CloudSaver::Of(runtime_).SetInt(key, value)) {
        return true;
    }
    runtime_.Logger().Warning(std::string("Daily rewards: ") + key + " = " + std::to_string(value) +
                              " was refused by the key store.");
    return false;
}

// Clamping keeps the count usable for the comparison with DailyWinsPerDay: a stored 7 reads as 3
// and a stored -2 as 0.
int DailyRewards::DailyWinsClaimed() {
    return std::clamp(CloudSaver::Of(runtime_).GetInt(DailyWinClaimedKey), 0, DailyWinsPerDay);
}

bool DailyRewards::DailyWinClaimed() {
    return inEditor || DailyWinsClaimed() >= DailyWinsPerDay;
}

bool DailyRewards::DailyEggsClaimed() {
    return inEditor || CloudSaver::Of(runtime_).GetInt(DailyEggsClaimedKey) == 1;
}

// The analytics event carries the count before this win, so the first win of a day is recorded as
// 0. Listeners are told only after the write succeeded.
bool DailyRewards::ClaimDailyWin() {
    const int wins = DailyWinsClaimed();
    engine::Analytics::Of(runtime_).Record(
        "DailyWinClaimed", {{"CurrentGold", Currency::Of(runtime_).Gold()}, {"DailyWins", wins}});
    if (!Store(DailyWinClaimedKey, wins + 1)) {
        return false;
    }
    dailyWinsChanged_.Raise();
    return true;
}

bool DailyRewards::ClaimEggs() {
    engine::Analytics::Of(runtime_).Record("DailyEggsClaimed", {{"CurrentTime", LocalDate()}});
    // DailyEggsClaimed tests for exactly this value.
    return Store(DailyEggsClaimedKey, 1);
}

int DailyRewards::ClaimGold(int whileLeft, int afterAll) {
    // Settled before anything is paid, as ClaimDailyWin changes the count. With 2 wins claimed, a
    // match still pays 30 and raises the count to 3; the next one pays 10. In a development run
    // this is true, so the lower amount applies.
    const bool allUsed = DailyWinClaimed();
    // The network is needed only for the higher amount; the lower one is paid offline as well.
    if (!allUsed && !InternetReachable(runtime_)) {
        return 0;
    }
    Currency& currency = Currency::Of(runtime_);
    if (!CloudSaver::Of(runtime_).HasStore()) {
        runtime_.Logger().Warning("Daily rewards: no gold paid, the key store is not loaded.");
        return 0;
    }
    const int before = currency.Gold();
    if (!currency.AddCurrency(Currency::CurrencyType::Gold, allUsed ? afterAll : whileLeft)) {
        return 0;
    }
    // Measured from the balance instead of taken from the request, because Currency stops at the
    // 32-bit top: 30 gold on a balance of 2147483640 adds only 7.
    const int added = currency.Gold() - before;
    if (!allUsed) {
        ClaimDailyWin();
    }
    return added;
}

// Draws on the same count of daily wins as ClaimAdReward, so two matches and one advert use up the
// day's three.
int DailyRewards::ClaimMatchReward() {
    return ClaimGold(MatchRewardGold, MatchRewardAfterDailyWinsGold);
}

int DailyRewards::ClaimAdReward() {
    return ClaimGold(AdRewardGold, AdRewardAfterDailyWinsGold);
}

}  // namespace game
