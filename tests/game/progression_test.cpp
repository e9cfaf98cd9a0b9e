/*
 * Checks how experience, levels, skill points, skills, prestige and the Elo rating are earned,
 * stored and read back. Most tests use an offline board with an empty key store: experience goes
 * into PlayerLevel, level-ups hand out points and grow the computer's skills, AddSkill spends
 * points, and the resulting lists change health and damage. Tests about saved data start several
 * runtimes in turn on one temporary folder, so each sees just what the one before left on disk.
 * The death tests go further and abort a child process at each file replacement, then examine the
 * folder from the parent. Expected numbers are written out by hand, so a change to a table or
 * formula shows up here.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "engine/platform/Json.h"
#include "engine/ui/Text.h"
#include "game/online/Elo.h"
#include "game/persistence/CloudSaver.h"
#include "game/progression/Boosts.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/units/Health.h"
#include "game/units/StatusKinds.h"
#include "support/TempDir.h"

namespace {

using game::PlayerLevel;
using game::Skill;
using game::SkillType;
using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The ends of the int range serve as damaged saved values and show that sums stop at the limit
// instead of wrapping.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Builds the skill directly, without the rank clamp of MakeSkill, so tests can also hold ranks
// that the game would not create itself.
Skill S(SkillType type, int rank) {
    return Skill{static_cast<int>(type), rank};
}

// A board in offline play with an empty key store ready.
struct Progress {
    // Declaration order matters: the two references below are initialised from this fixture, so it
    // has to come first.
    BoardFixture f;
    engine::Runtime& rt = *f.rt;
    PlayerLevel& level = PlayerLevel::Of(rt);

    Progress() {
        // Kills give experience only in offline play, so the board has to be in that state before
        // any test spawns a victim.
        f.board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        game::CloudSaver::Of(rt).LoadLocalCopy();
    }
    // Writes the stored values directly, with no level-up, event or skill point. Tests use it to
    // reach a level without the side effects of climbing there.
    void SetLevel(int value, int experience = 0) {
        rt.Prefs().SetInt(PlayerLevel::kLevelKey, value);
        rt.Prefs().SetInt(PlayerLevel::kExperienceKey, experience);
    }
    // Exactly enough experience to leave `from`.
    void LevelUpFrom(int from) {
        // Starts from zero experience, so the full requirement gives one level-up with nothing
        // left over.
        SetLevel(from);
        level.SetCurrentExperience(PlayerLevel::ExpToNextLevel(from));
    }
    // The player's list, held in memory on the board. It is separate from the saved JSON, so a
    // test that fills it has not saved anything.
    std::vector<Skill>& Yellow() { return f.board->Registry().YellowSkills(); }
    // The computer's list, which level-ups grow and LoadCpuSkill fills.
    std::vector<Skill>& Purple() { return f.board->Registry().PurpleSkills(); }
};

// A quiet runtime on a data folder, as a start of the game on that device.
std::unique_ptr<engine::Runtime> RuntimeOn(const fs::path& dir, engine::ReplaceHook hook = {}) {
    // Two runtimes made for the same folder one after the other behave like two starts of the
    // game. The optional hook is told before each file replacement, which gives the death tests
    // their place to stop.
    engine::RuntimeOptions options;
    options.dataDir = dir;
    options.logToStderr = false;
    options.beforeFileReplace = std::move(hook);
    return std::make_unique<engine::Runtime>(options);
}

// Writes preferences to the folder the way an earlier run left them.
void StorePrefs(const fs::path& dir, const std::vector<std::pair<const char*, int>>& ints,
                const std::vector<std::pair<const char*, std::string>>& strings = {}) {
    // This runtime ends with the function, so the caller can open the folder with one of its own.
    auto rt = RuntimeOn(dir);
    for (const auto& [key, value] : ints) {
        rt->Prefs().SetInt(key, value);
    }
    for (const auto& [key, value] : strings) {
        rt->Prefs().SetString(key, value);
    }
    // Saves explicitly and checks the result, since a failed write would make the later test read
    // defaults. A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(rt->Prefs().Save());
}

// The requirement does not rise steadily: it drops from 4950 to 4000 after level 30, and again
// after 47 and 62. Those neighbours are listed so that nobody smooths the table by mistake. Level
// 0 answers like level 1, and 71 like 70.
TEST(LevelTable, HoldsTheIrregularEntriesAndClampsOutsideIt) {
    struct Case {
        int level, need;
    };
    const Case cases[] = {{1, 100},    {10, 750},   {30, 4950},  {31, 4000},
                          {47, 6950},  {48, 6000},  {50, 9150},  {62, 12950},
                          {63, 12000}, {70, 15400}, {71, 15400}, {0, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerLevel::ExpToNextLevel(c.level), c.need) << "level " << c.level;
    }
}

TEST(LevelKill, ExperienceByTierAndLevelIsStoredAndAnswered) {
    struct Case {
        UnitTier tier;
        int level, gain;
    };
    // The gains fit a base plus a share per level: 20 + 5 for a Pawn, 40 + 10 for a Knight, 80 +
    // 15 for a King. A King at level 10 gives 80 + 150 = 230.
    const Case cases[] = {
        {UnitTier::Pawn, 1, 25},  {UnitTier::Knight, 1, 50},   {UnitTier::King, 1, 95},
        {UnitTier::Pawn, 10, 70}, {UnitTier::Knight, 10, 140}, {UnitTier::King, 10, 230},
    };
    for (const Case& c : cases) {
        Progress p;
        const auto& unit = p.f.AddUnit(BoardFixture::UnitOf("Foe", c.tier, 5));
        auto& foe = p.f.Spawn(unit, 38, UnitTeam::Purple);
        // Starting at 3 rather than 0 shows that the gain is added to what was there and does not
        // replace it.
        p.SetLevel(c.level, 3);
        EXPECT_EQ(p.level.AddExp(foe), c.gain);
        EXPECT_EQ(p.level.CurrentExperience(), 3 + c.gain);
    }
}

TEST(LevelKill, OnlyPurpleUnitsKilledOfflineCount) {
    struct Case {
        UnitTeam team;
        game::GameBoard::GameState state;
    };
    // Each case breaks one condition and keeps the other. The victim is a King, worth 95 at level
    // 1, so a wrongly counted kill could not pass unnoticed.
    const Case cases[] = {{UnitTeam::Yellow, game::GameBoard::GameState::PlayOffline},
                          {UnitTeam::Purple, game::GameBoard::GameState::PlayOnline}};
    for (const Case& c : cases) {
        Progress p;
        const auto& unit = p.f.AddUnit(BoardFixture::UnitOf("King", UnitTier::King, 5));
        auto& victim = p.f.Spawn(unit, 38, c.team);
        p.f.board->CurrentGameState = c.state;
        EXPECT_EQ(p.level.AddExp(victim), 0);
        EXPECT_EQ(p.level.CurrentExperience(), 0);
    }
}

TEST(LevelKill, ADeathOfflineGrantsExperienceOnlyBelowTheMaximumLevel) {
    struct Case {
        int level, experience;
    };
    // The same kill at both ends: 25 for a Pawn at level 1, nothing at the maximum level.
    for (const Case c : {Case{1, 25}, Case{PlayerLevel::MaxLevel(), 0}}) {
        Progress p;
        // Connects deaths on the board to experience. Unlike the tests above, this one never calls
        // AddExp itself, so the gain has to arrive through that connection.
        game::WireProgression(*p.f.board);
        const auto& unit = p.f.AddUnit(BoardFixture::UnitOf("Pawn", UnitTier::Pawn, 6));
        auto& foe = p.f.Spawn(unit, 38, UnitTeam::Purple);
        p.SetLevel(c.level);
        // Six damage against six health takes the unit to zero, and the event below makes the
        // board look for deaths.
        foe.UnitHealth()->ReduceHealth(6, {}, true, nullptr, false);
        p.f.match.checkDeath.Raise();
        // The death completes over later ticks, so the experience is read once the unit reports
        // itself dead.
        ASSERT_TRUE(p.rt.RunUntil([&] { return foe.UnitHealth()->IsDead(); }, 5.0));
        EXPECT_EQ(p.level.CurrentExperience(), c.experience) << "level " << c.level;
    }
}

TEST(LevelBonus, WinBonusDividesTheEntryByTheLevelBand) {
    struct Case {
        int level, bonus;
    };
    // Level 1 gives a fifth of its 100, which is 20. The pairs 19 and 20, and 39 and 40, sit on
    // both sides of a jump, from 250 to 335 and from 494 to 595, where the divisor changes.
    const Case cases[] = {{1, 20}, {19, 250}, {20, 335}, {25, 378}, {39, 494}, {40, 595}};
    for (const Case& c : cases) {
        Progress p;
        p.SetLevel(c.level);
        EXPECT_EQ(p.level.AddBonusExp(), c.bonus) << "level " << c.level;
        // Experience starts at zero and each bonus is below the level's requirement, so the stored
        // value equals the bonus with no level-up in between.
        EXPECT_EQ(p.level.CurrentExperience(), c.bonus);
    }
}

// The level itself changes at once, while the bar replays the change over time. The test checks
// first the values and events, then the queue between the two, then what the bar shows.
TEST(LevelUp, AGainAcrossTwoLevelsRaisesBothAndTheBarPlaysThemInTurn) {
    Progress p;
    auto& object = p.rt.CreateObject("Exp Bar");
    auto& levelText = object.AddComponent<engine::Text>();
    auto& expText = p.rt.CreateObject("Exp", &object).AddComponent<engine::Text>();
    auto& barObject = p.rt.CreateObject("Bar", &object);
    // Wired by hand in place of a built screen. The texts and the bar's transform have to be set
    // before the first tick, when the bar draws its starting state.
    auto& bar = object.AddComponent<game::ExpBar>();
    bar.levelText = &levelText;
    bar.experienceText = &expText;
    bar.bar = &barObject.GetTransform();
    p.rt.Tick();
    EXPECT_EQ(levelText.GetText(), "Lv. 1");
    EXPECT_EQ(expText.GetText(), "0 / 100");

    std::vector<int> levelUps;
    std::vector<int> experienceSeen;
    std::vector<int> pointsSeen;
    auto token = p.level.LevelUp().Subscribe([&](int l) { levelUps.push_back(l); });
    // Each step's events see the values of that step.
    auto expToken = p.level.ExpAdded().Subscribe(
        [&] { experienceSeen.push_back(p.level.CurrentExperience()); });
    auto pointToken =
        p.level.SkillPointAdded().Subscribe([&] { pointsSeen.push_back(p.level.SkillPoints()); });
    // Level 1 needs 100 and level 2 needs 150, so 280 experience leads to level 3 with 30 over.
    p.level.SetCurrentExperience(100 + 150 + 30);
    expToken.Unsubscribe();
    pointToken.Unsubscribe();

    // The experience event comes once for the new total and once after each level is paid for:
    // 280, then 280 − 100 = 180, then 180 − 150 = 30. An implementation that settled all levels
    // first and raised the events later would report 30 three times.
    EXPECT_EQ(levelUps, (std::vector<int>{2, 3}));
    EXPECT_EQ(experienceSeen, (std::vector<int>{280, 180, 30}));
    EXPECT_EQ(pointsSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(p.level.CurrentLevel(), 3);
    EXPECT_EQ(p.level.CurrentExperience(), 30);
    EXPECT_EQ(p.level.SkillPoints(), 2);
    // Each entry pairs the level reached with the experience held at that moment. The bar still
    // has both to play although the player is already at level 3.
    const std::deque<std::pair<int, int>> queued{{2, 180}, {3, 30}};
    EXPECT_EQ(bar.LevelUpQueue(), queued);

    // Level 2 is shown full before level 3 starts.
    ASSERT_TRUE(p.rt.RunUntil([&] { return levelText.GetText() == "Lv. 2"; }, 5.0));
    // The entry holds 180 experience, but the text stops at the 150 the level needs.
    EXPECT_EQ(expText.GetText(), "150 / 150");
    // The queue empties when the last entry is taken up, and the texts then show the real state:
    // 30 of the 200 that level 3 needs.
    ASSERT_TRUE(p.rt.RunUntil([&] { return bar.LevelUpQueue().empty(); }, 5.0));
    EXPECT_EQ(levelText.GetText(), "Lv. 3");
    EXPECT_EQ(expText.GetText(), "30 / 200");
    // The fill moves gradually, so it gets time to settle near 30 / 200 = 0.15 before it is
    // compared.
    p.rt.RunFor(3.0);
    EXPECT_NEAR(bar.Fill(), 0.15f, 0.002f);
    EXPECT_NEAR(barObject.GetTransform().LocalScale().x, bar.Fill(), 1e-6f);
    token.Unsubscribe();
}

// The progress a new start reads back from the folder.
struct SavedProgress {
    // The defaulted comparison covers all five values. A folder that matches neither state in a
    // single field counts as a half-written change.
    int level, experience, points;
    std::string cpuSkills, playerSkills;
    bool operator==(const SavedProgress&) const = default;
};

void StoreProgress(const fs::path& dir, const SavedProgress& p) {
    StorePrefs(
        dir,
        {{PlayerLevel::kLevelKey, p.level},
         {PlayerLevel::kExperienceKey, p.experience},
         {PlayerLevel::kSkillPointsKey, p.points}},
        {{game::kSavedSkillsCpuKey, p.cpuSkills}, {game::kSavedSkillsPlayerKey, p.playerSkills}});
}

// Opens a new runtime so that the answer comes from disk and not from memory. It reads the
// preferences directly and leaves PlayerLevel alone, whose first use may correct stored values and
// so hide what a crash left.
SavedProgress ReadProgress(const fs::path& dir) {
    auto rt = RuntimeOn(dir);
    const auto& prefs = rt->Prefs();
    return {prefs.GetInt(PlayerLevel::kLevelKey), prefs.GetInt(PlayerLevel::kExperienceKey),
            prefs.GetInt(PlayerLevel::kSkillPointsKey), prefs.GetString(game::kSavedSkillsCpuKey),
            prefs.GetString(game::kSavedSkillsPlayerKey)};
}

// GoogleTest finds this function by the type's namespace and uses it for failed comparisons and
// for PrintToString, so a mismatch prints readable values instead of raw bytes.
void PrintTo(const SavedProgress& p, std::ostream* os) {
    *os << "level " << p.level << ", experience " << p.experience << ", points " << p.points
        << ", cpu " << p.cpuSkills << ", player " << p.playerSkills;
}

// Runs a change on a start from the folder and stops the process at the
// abortAt-th file replacement (0: never); answers how many replacements the
// whole run made.
int RunChange(const fs::path& dir, int abortAt, void (*change)(engine::Runtime&)) {
    int replacements = 0;
    auto rt = RuntimeOn(dir, [&](const fs::path&) {
        // Counting before comparing makes the first replacement number 1, so 0 never matches. The
        // hook runs before the file is replaced: stopping at k leaves k − 1 replacements done and
        // the k-th undone.
        if (++replacements == abortAt) {
            std::abort();
        }
    });
    change(*rt);
    // Ends the runtime inside the counted stretch, so files it writes while shutting down are
    // included. It also keeps the hook from outliving the local counter it refers to.
    rt.reset();
    return replacements;
}

// One change is one step on disk: a crash at any file replacement leaves the
// whole change or none of it, as a new start reads the folder.
TEST(LevelUpDeathTest, ACrashAtAnyFileReplacementKeepsTheWholeChangeOrNone) {
    // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
    // Whatever they need has to come from the runtime.
    struct Row {
        const char* name;
        SavedProgress before, after;
        void (*change)(engine::Runtime&);
    };
    // The JSON text of an empty list, as the game writes it, so that the comparison with a read
    // folder is exact.
    const std::string noSkills = game::SkillsToJson({});
    // In the first row 200 + 700 = 900 experience pays 550 for levels 4 and 5 and leaves 350, with
    // two points added to the two already there. The second row moves one point into a rank. Each
    // row touches several keys at once, which is what a badly placed save could split.
    const Row rows[] = {
        {"a match set-up, then 700 experience at level 4: levels 5 (the computer's Vitality "
         "grows) and 6 (its Strength)",
         {4, 200, 2, game::SkillsToJson({S(SkillType::CritBoost, 1)}), noSkills},
         {6, 350, 4,
          game::SkillsToJson({S(SkillType::CritBoost, 1), S(SkillType::HealthBoost, 1),
                              S(SkillType::DamageBoost, 1)}),
          noSkills},
         [](engine::Runtime& rt) {
             // The saved list has to be in memory before the level-ups, so that the computer's new
             // skills join its CritBoost instead of replacing it.
             PlayerLevel& level = PlayerLevel::Of(rt);
             level.LoadCpuSkill();
             level.SetCurrentExperience(level.CurrentExperience() + 700);
         }},
        {"a skill point spent at level 10 goes to Strength",
         {10, 5, 1, noSkills, noSkills},
         {10, 5, 0, noSkills, game::SkillsToJson({S(SkillType::DamageBoost, 1)})},
         [](engine::Runtime& rt) { ASSERT_TRUE(game::AddSkill(rt)); }},
    };
    TempDir temp;
    const fs::path& dir = temp.path();
    // Empties the folder first, so leftovers of the previous crash cannot influence the next one.
    const auto start = [&](const SavedProgress& progress) {
        fs::remove_all(dir);
        StoreProgress(dir, progress);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.before);
        ASSERT_EQ(ReadProgress(dir), row.before);
        // A run without a crash comes first. It proves that the change leads to the expected state
        // and tells how many places there are to crash at.
        const int replacements = RunChange(dir, 0, row.change);
        ASSERT_EQ(ReadProgress(dir), row.after);
        // With no replacement at all the loop below would be empty and the test would pass without
        // having tried a crash.
        ASSERT_GE(replacements, 1);

        for (int k = 1; k <= replacements; ++k) {
            SCOPED_TRACE("crash at file replacement " + std::to_string(k));
            start(row.before);
            // The statement runs in a child process, so the abort ends the child while the files
            // it had written stay. The parent then inspects the folder like a new start.
            EXPECT_EXIT(RunChange(dir, k, row.change), ::testing::KilledBySignal(SIGABRT), "");
            const SavedProgress found = ReadProgress(dir);
            // Either state is acceptable, since a crash may come before or after the decisive
            // replacement. Anything between the two is a failure.
            EXPECT_TRUE(found == row.before || found == row.after)
                << ::testing::PrintToString(found);
        }
    }
}

// A prestige changes this device's level and the account's count: two files.
// Whatever a crash leaves, the next start ends with one prestige counted,
// never none and never two.
TEST(PrestigeDeathTest, ACrashAtAnyFileReplacementStillCountsOnePrestige) {
    TempDir temp;
    const fs::path& dir = temp.path();
    // An account that has prestiged twice and a device at level 50 with points and skills to lose.
    // The saver has to be initialised before the count is stored in it.
    const auto start = [&] {
        fs::remove_all(dir);
        StoreProgress(dir, {50, 0, 12, "", game::SkillsToJson({S(SkillType::CritBoost, 4)})});
        auto rt = RuntimeOn(dir);
        game::CloudSaver::Of(*rt).Initialize({});
        game::CloudSaver::Of(*rt).SetInt(PlayerLevel::kPrestigeKey, 2);
    };
    // The start-up's prestige check, on the desktop account.
    const auto prestige = [](engine::Runtime& rt) {
        game::CloudSaver::Of(rt).Initialize({});
        PlayerLevel::Of(rt).CheckForPrestige();
    };
    // Runs the start-up check once more, which has to complete whatever was interrupted, and then
    // expects 2 + 1 = 3 prestiges. The pending key must be gone, or a later start could take the
    // prestige for unfinished.
    const auto expectOnePrestige = [&] {
        auto rt = RuntimeOn(dir);
        prestige(*rt);
        PlayerLevel& level = PlayerLevel::Of(*rt);
        EXPECT_EQ(level.CurrentLevel(), 1);
        EXPECT_EQ(level.SkillPoints(), 0);
        EXPECT_EQ(level.PrestigeCount(), 3);
        EXPECT_FALSE(rt->Prefs().HasKey(game::kSavedSkillsPlayerKey));
        EXPECT_FALSE(rt->Prefs().HasKey(PlayerLevel::kPrestigePendingKey));
        // And a start after that counts nothing more.
        EXPECT_FALSE(level.CheckForPrestige());
        EXPECT_EQ(level.PrestigeCount(), 3);
    };
    start();
    const int replacements = RunChange(dir, 0, prestige);
    ASSERT_GE(replacements, 2) << "the reset and the count are two files";
    // After a complete run this second start finds level 1 and nothing pending, so the count stays
    // at 3.
    expectOnePrestige();
    for (int k = 1; k <= replacements; ++k) {
        SCOPED_TRACE("crash at file replacement " + std::to_string(k));
        start();
        EXPECT_EXIT(RunChange(dir, k, prestige), ::testing::KilledBySignal(SIGABRT), "");
        expectOnePrestige();
    }
}

// First the check runs with no account store, then with one that holds a count of 4 beside a
// pending value that does not belong to it.
TEST(Prestige, WaitsForTheAccountAndRefusesAPendingCountItDidNotWrite) {
    TempDir temp;
    auto rt = RuntimeOn(temp.path());
    rt->Prefs().SetInt(PlayerLevel::kLevelKey, 50);
    PlayerLevel& level = PlayerLevel::Of(*rt);
    // No key store yet: the count would be dropped, so nothing is reset.
    EXPECT_FALSE(level.CheckForPrestige());
    EXPECT_EQ(level.CurrentLevel(), 50);

    // With the store in place the same check may go ahead, as the level is still 50.
    game::CloudSaver::Of(*rt).Initialize({});
    game::CloudSaver::Of(*rt).SetInt(PlayerLevel::kPrestigeKey, 4);
    // A pending count is believed only if it fits the stored one. 1000000 does not follow 4, so it
    // is reported as an error and the prestige gives 4 + 1 = 5.
    rt->Prefs().SetInt(PlayerLevel::kPrestigePendingKey, 1000000);
    EXPECT_TRUE(level.CheckForPrestige());
    EXPECT_EQ(level.PrestigeCount(), 5) << "one prestige, not a made-up count";
    EXPECT_EQ(level.CurrentLevel(), 1);
    EXPECT_TRUE(rt->Logger().Contains(engine::Log::Level::Error, "does not follow"));
}

TEST(LevelUp, LevelFiftyHoldsZeroExperienceAndTheNextStartPrestiges) {
    Progress p;
    p.SetLevel(49);
    // Gives the prestige a saved list to delete. Without it the missing key at the end would prove
    // nothing.
    p.rt.Prefs().SetString(game::kSavedSkillsPlayerKey,
                           game::SkillsToJson({S(SkillType::CritBoost, 4)}));
    // Level 49 needs 6050. The 9999 beyond that are dropped when level 50 is reached, not kept.
    p.level.SetCurrentExperience(6050 + 9999);
    EXPECT_EQ(p.level.CurrentLevel(), 50);
    EXPECT_EQ(p.level.CurrentExperience(), 0);
    EXPECT_EQ(p.level.SkillPoints(), 1);
    // Even a large amount set at the maximum leads to no further level, so the requirement listed
    // for level 50 is not spent.
    p.level.SetCurrentExperience(99999);
    EXPECT_EQ(p.level.CurrentLevel(), 50) << "never beyond the maximum";

    // Prestige takes level, experience, points and both skill lists back to the start, and adds
    // one to the count.
    EXPECT_TRUE(p.level.CheckForPrestige());
    EXPECT_EQ(p.level.CurrentLevel(), 1);
    EXPECT_EQ(p.level.CurrentExperience(), 0);
    EXPECT_EQ(p.level.SkillPoints(), 0);
    EXPECT_FALSE(p.rt.Prefs().HasKey(game::kSavedSkillsPlayerKey));
    EXPECT_FALSE(p.rt.Prefs().HasKey(game::kSavedSkillsCpuKey));
    EXPECT_EQ(p.level.PrestigeCount(), 1);
    EXPECT_FALSE(p.level.CheckForPrestige()) << "level 1 does not prestige again";
    EXPECT_EQ(p.level.PrestigeCount(), 1);
}

// Stored values come from outside: each is clamped into its range when the
// level is first used, with an error naming the key, and growing it later
// never wraps.
TEST(LevelStored, ValuesOutsideTheirRangesAreClampedOnLoadAndGrowWithoutWrapping) {
    // The values index the keys array below, so the two have to keep the same order.
    enum class Field { Level, Experience, SkillPoints, Prestige };
    struct Case {
        Field field;
        // Stored is what the folder holds, loaded what the game makes of it, and grown the result
        // of one gain on top. The largest stored experience loads as 99, one below the 100 of
        // level 1; the bonus makes 119, which pays for a level and leaves 19. A stored level of 51
        // loads as 50, where a King gives 80 + 15 × 50 = 830. Points load as 0 at level 1, even
        // from a stored 51.
        int stored, loaded, grown;
    };
    // Grown: a King's worth at the level; experience after the level-1 win
    // bonus of 20; points after one level-up; the count after a prestige.
    const Case cases[] = {
        {Field::Level, -7, 1, 95},           {Field::Level, 0, 1, 95},
        {Field::Level, 25, 25, 455},         {Field::Level, 51, 50, 830},
        {Field::Level, kIntMax, 50, 830},    {Field::Level, kIntMin, 1, 95},
        {Field::Experience, -7, 0, 20},      {Field::Experience, 0, 0, 20},
        {Field::Experience, 51, 51, 71},     {Field::Experience, kIntMax, 99, 19},
        {Field::Experience, kIntMin, 0, 20}, {Field::SkillPoints, -7, 0, 1},
        {Field::SkillPoints, 0, 0, 1},       {Field::SkillPoints, 51, 0, 1},
        {Field::SkillPoints, kIntMax, 0, 1}, {Field::SkillPoints, kIntMin, 0, 1},
        {Field::Prestige, -7, 0, 1},         {Field::Prestige, 0, 0, 1},
        {Field::Prestige, 51, 51, 52},       {Field::Prestige, kIntMax, kIntMax, kIntMax},
        {Field::Prestige, kIntMin, 0, 1},
    };
    const char* keys[] = {PlayerLevel::kLevelKey, PlayerLevel::kExperienceKey,
                          PlayerLevel::kSkillPointsKey, PlayerLevel::kPrestigeKey};
    for (const Case& c : cases) {
        const char* key = keys[static_cast<int>(c.field)];
        SCOPED_TRACE(std::string(key) + " " + std::to_string(c.stored));
        TempDir dir;
        // A prestige needs the maximum level, and its count lives in the saver and not in the
        // preferences, so only the level is written here.
        if (c.field == Field::Prestige) {
            StorePrefs(dir.path(), {{PlayerLevel::kLevelKey, PlayerLevel::MaxLevel()}});
        } else if (c.field == Field::Level) {
            StorePrefs(dir.path(), {{key, c.stored}});
        } else {
            StorePrefs(dir.path(), {{PlayerLevel::kLevelKey, 1}, {key, c.stored}});
        }
        // Started after the values are in the folder, because the correction happens when the
        // level is first used.
        auto rt = RuntimeOn(dir.path());
        auto& saver = game::CloudSaver::Of(*rt);
        saver.LoadLocalCopy();
        // Stored before PlayerLevel is first used, so the count is already there when it gets
        // checked. The other fields set 0, which needs no correction and logs nothing.
        saver.SetInt(PlayerLevel::kPrestigeKey, c.field == Field::Prestige ? c.stored : 0);
        PlayerLevel& level = PlayerLevel::Of(*rt);

        int loaded = 0;
        int grown = 0;
        switch (c.field) {
            case Field::Level:
                loaded = level.CurrentLevel();
                grown = PlayerLevel::ExpForKill(UnitTier::King, level.CurrentLevel());
                break;
            case Field::Experience:
                loaded = level.CurrentExperience();
                level.AddBonusExp();
                grown = level.CurrentExperience();
                break;
            case Field::SkillPoints:
                loaded = level.SkillPoints();
                // Exactly the requirement of level 1, so there is one level-up and one point.
                level.SetCurrentExperience(PlayerLevel::ExpToNextLevel(1));
                grown = level.SkillPoints();
                break;
            case Field::Prestige:
                loaded = level.PrestigeCount();
                // At the largest int the prestige still takes place, but the count stays where it
                // is instead of wrapping to a negative number.
                EXPECT_TRUE(level.CheckForPrestige());
                grown = level.PrestigeCount();
                break;
        }
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(grown, c.grown);
        // Compares two booleans: an error naming the key must appear when the value was corrected,
        // and must be absent when it was kept.
        EXPECT_EQ(rt->Logger().Contains(engine::Log::Level::Error, key), c.stored != c.loaded);
    }
}

TEST(LevelStored, GainsOnTopOfTheLargestValuesStopAtTheLimit) {
    Progress p;
    // Multiplying such a level by the gain per level does not fit in an int, so the result has to
    // stop at the nearer limit, for negative levels too.
    EXPECT_EQ(PlayerLevel::ExpForKill(UnitTier::King, kIntMax), kIntMax);
    EXPECT_EQ(PlayerLevel::ExpForKill(UnitTier::Pawn, kIntMin), kIntMin);
    p.SetLevel(3);
    // One more point on top of the largest int has nowhere to go. The level-up must still happen,
    // with the points left as they are.
    p.level.SetSkillPoints(kIntMax);
    p.level.SetCurrentExperience(PlayerLevel::ExpToNextLevel(3));
    EXPECT_EQ(p.level.CurrentLevel(), 4);
    EXPECT_EQ(p.level.SkillPoints(), kIntMax);
    p.SetLevel(PlayerLevel::MaxLevel());
    // At the maximum level experience is not spent on level-ups, so it can stand at the limit, and
    // the bonus must not push it over.
    p.level.SetCurrentExperience(kIntMax);
    p.level.AddBonusExp();
    EXPECT_EQ(p.level.CurrentExperience(), kIntMax);
}

TEST(LevelCpu, LevelUpsAtFivesAndSixesGrowTheComputersSkills) {
    struct Case {
        const char* name;
        int newLevel;
        std::vector<Skill> player, cpuBefore, cpuAfter;
    };
    // Levels divisible by five set Vitality and those divisible by six set Strength. At 30 both
    // apply: 30 / 5 = 6 gives way to the player's Strength of 8, while 30 / 6 = 5 stands against
    // the player's Vitality of 2. In the last case the rank changes in place and the order of the
    // list stays.
    const std::vector<Case> cases = {
        {"five", 5, {}, {}, {S(SkillType::HealthBoost, 1)}},
        {"six", 6, {}, {}, {S(SkillType::DamageBoost, 1)}},
        {"thirty follows the player's Strength, not the low Vitality",
         30,
         {S(SkillType::DamageBoost, 8), S(SkillType::HealthBoost, 2)},
         {},
         {S(SkillType::HealthBoost, 8), S(SkillType::DamageBoost, 5)}},
        {"ten replaces in place",
         10,
         {},
         {S(SkillType::CritBoost, 1), S(SkillType::HealthBoost, 1)},
         {S(SkillType::CritBoost, 1), S(SkillType::HealthBoost, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Progress p;
        // Both lists are set before the level-up, as the growth reads the player's list and
        // changes the computer's.
        p.Yellow() = c.player;
        p.Purple() = c.cpuBefore;
        p.LevelUpFrom(c.newLevel - 1);
        ASSERT_EQ(p.level.CurrentLevel(), c.newLevel);
        EXPECT_EQ(p.Purple(), c.cpuAfter);
        // The grown list must also be saved at once, in the same form that SkillsToJson gives.
        EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsCpuKey), game::SkillsToJson(c.cpuAfter));
    }
}

TEST(LevelCpu, OtherLevelUpsLeaveTheComputerUnsaved) {
    Progress p;
    // Reaches level 7, divisible by neither five nor six. The missing key shows that no empty list
    // is written either.
    p.LevelUpFrom(6);
    EXPECT_TRUE(p.Purple().empty());
    EXPECT_FALSE(p.rt.Prefs().HasKey(game::kSavedSkillsCpuKey));
}

TEST(LevelCpu, LoadCpuSkillGeneratesFromTheLevelOrReadsTheSavedList) {
    Progress p;
    // At level 12 the generated ranks are 12 / 5 = 2 for Vitality and 12 / 6 = 2 for Strength,
    // with a CritBoost of 2 beside them.
    p.SetLevel(12);
    p.level.LoadCpuSkill();
    const std::vector<Skill> generated{S(SkillType::HealthBoost, 2), S(SkillType::DamageBoost, 2),
                                       S(SkillType::CritBoost, 2)};
    EXPECT_EQ(p.Purple(), generated);
    EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsCpuKey), game::SkillsToJson(generated));

    // Once saved, the list is read back rather than regenerated.
    p.Purple().clear();
    // Level 30 would generate higher ranks, so getting the old list back proves it came from the
    // saved text.
    p.SetLevel(30);
    p.level.LoadCpuSkill();
    EXPECT_EQ(p.Purple(), generated);

    // Below level 5 there is nothing to generate, and the computer plays without skills.
    Progress low;
    low.SetLevel(4);
    low.level.LoadCpuSkill();
    EXPECT_TRUE(low.Purple().empty());
}

TEST(SkillRank, ConstructionClampsAndUnknownTypesAreRefused) {
    struct Case {
        SkillType type;
        int rank, expected;
    };
    // Ranks below 1 become 1, and high ones stop at the maximum of their type: 20 for the three
    // boosts and 5 for BlastOnHit.
    const Case cases[] = {{SkillType::DamageBoost, 0, 1},
                          {SkillType::BlastOnHit, 9, 5},
                          {SkillType::HealthBoost, 25, 20},
                          {SkillType::CritBoost, 20, 20},
                          {SkillType::HasteOnMove, -3, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(game::MakeSkill(c.type, c.rank).rank, c.expected);
    }
    EXPECT_EQ(game::MaxRank(SkillType::Max), -1);
    // A cast can produce a value that names no skill. The functions have to refuse it instead of
    // using it as a table index.
    const auto bad = static_cast<SkillType>(10);
    // Written with try and catch because EXPECT_THROW alone would not show that the message names
    // the wrong argument.
    try {
        game::SkillDescriptions::GetStringTitle(bad);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("skillType"), std::string::npos);
    }
    EXPECT_THROW(game::MaxRank(static_cast<SkillType>(-1)), std::invalid_argument);
    EXPECT_EQ(game::SkillDescriptions::GetStringTitle(SkillType::HasteOnMove), "Second Wind");
    EXPECT_EQ(game::SkillDescriptions::GetStringDescription(SkillType::Max),
              "Level up to unlock new skills.");
}

TEST(SkillJson, WritesTheCompactFormAndReadsItBack) {
    const std::vector<Skill> skills{S(SkillType::DamageBoost, 3), S(SkillType::ExplodeOnHit, 1)};
    // The exact text is fixed because saved lists have this form: types are stored as numbers, so
    // renumbering SkillType would change the meaning of existing saves.
    const std::string text = R"({"Skills":[{"skillType":0,"rank":3},{"skillType":4,"rank":1}]})";
    EXPECT_EQ(game::SkillsToJson(skills), text);
    EXPECT_EQ(game::SkillsFromJson(text), skills);
    EXPECT_TRUE(game::SkillsFromJson("not json").empty());
    // An unknown type is dropped and the rest of the list kept. The rank of 9 comes down to 5, the
    // maximum of that type.
    EXPECT_EQ(
        game::SkillsFromJson(R"({"Skills":[{"skillType":42,"rank":1},{"skillType":3,"rank":9}]})"),
        (std::vector<Skill>{S(SkillType::BlastOnHit, 5)}));
}

// A damaged saved list is set aside before anything is written over it, for
// the player's list (spent on by AddSkill) and the computer's (grown by a
// level-up), and a new start finds the copy on disk.
TEST(SkillSaved, DamagedListsAreKeptAsideBeforeTheyAreWrittenOver) {
    struct Case {
        const char* text;
        // What is left of it once it is read.
        std::vector<Skill> usable;
    };
    // Text that is not an object with a list leaves nothing. Inside a list, unknown types such as
    // 42, 9 and −1 and entries that are not objects are dropped. Of a repeated skill the first
    // entry counts, so type 6 keeps rank 2 and not 4. Ranks are pulled into range: 9 becomes 5 for
    // BlastOnHit, and the two oversized numbers become 20 and 1.
    const Case cases[] = {
        {"not json", {}},
        {R"({"Skills":5})", {}},
        {R"([{"skillType":0,"rank":1}])", {}},
        {R"({"Skills":[{"skillType":42,"rank":1},{"skillType":3,"rank":2}]})",
         {S(SkillType::BlastOnHit, 2)}},
        {R"({"Skills":[{"skillType":1,"rank":2},{"skillType":3,"rank":9}]})",
         {S(SkillType::HealthBoost, 2), S(SkillType::BlastOnHit, 5)}},
        {R"({"Skills":[{"skillType":6,"rank":2},"x",{"skillType":6,"rank":4}]})",
         {S(SkillType::EmpowerOnAssist, 2)}},
        {R"({"Skills":[{"skillType":-1,"rank":1},{"skillType":9,"rank":1},{"skillType":2,"rank":3}]})",
         {S(SkillType::CritBoost, 3)}},
        // Ranks past the integers are clamped like any other.
        {R"({"Skills":[{"skillType":0,"rank":18446744073709551615},{"skillType":4,"rank":-99999999999}]})",
         {S(SkillType::DamageBoost, 20), S(SkillType::ExplodeOnHit, 1)}},
    };
    for (const char* key : {game::kSavedSkillsPlayerKey, game::kSavedSkillsCpuKey}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + ": " + c.text);
            TempDir dir;
            // One point lets AddSkill succeed on the player's list, and level 4 is one step before
            // the level-up that grows the computer's. Either way the damaged text is about to be
            // written over.
            StorePrefs(dir.path(),
                       {{PlayerLevel::kLevelKey, 4},
                        {PlayerLevel::kExperienceKey, 0},
                        {PlayerLevel::kSkillPointsKey, 1}},
                       {{key, c.text}});
            {
                // Lives in its own block, so it is gone before the folder is opened again below
                // and the checks there see the files.
                auto rt = RuntimeOn(dir.path());
                PlayerLevel& level = PlayerLevel::Of(*rt);
                // One side is made a std::string so that the texts are compared. Two char pointers
                // would be compared by address.
                if (key == std::string(game::kSavedSkillsPlayerKey)) {
                    EXPECT_EQ(game::LoadPlayerSkills(*rt), c.usable);
                    ASSERT_TRUE(game::AddSkill(*rt));
                } else {
                    level.LoadCpuSkill();
                    // With nothing readable the list is generated from the level instead, so there
                    // is no salvaged content to compare.
                    if (!c.usable.empty()) {
                        EXPECT_EQ(rt->Services().Get<game::BoardRegistry>().PurpleSkills(),
                                  c.usable);
                    }
                    // Reaching level 5 grows Vitality and saves the computer's list, the write
                    // that must not destroy the damaged original.
                    level.SetCurrentExperience(PlayerLevel::ExpToNextLevel(4));
                    ASSERT_EQ(level.CurrentLevel(), 5);
                }
                EXPECT_TRUE(rt->Logger().Contains(engine::Log::Level::Error, key));
            }
            auto rt = RuntimeOn(dir.path());
            const std::string bad = std::string(key) + ".bad";
            // The copy holds the original text unchanged, including the parts that could not be
            // read.
            EXPECT_EQ(rt->Prefs().GetString(bad), c.text);
            const std::string now = rt->Prefs().GetString(key);
            const auto skills = game::SkillsFromJson(now);
            // Reading and writing the list again gives the same text, so no damaged entry,
            // repetition or rank out of range is left in it.
            EXPECT_EQ(game::SkillsToJson(skills), now) << "a clean list took its place";
            for (const Skill& kept : c.usable) {
                // Compares the types alone, since the spent point or the level-up may have raised
                // the rank of a skill that was kept.
                EXPECT_NE(
                    std::find_if(skills.begin(), skills.end(),
                                 [&](const Skill& s) { return s.skillType == kept.skillType; }),
                    skills.end())
                    << "what was readable is still held";
            }
            // Read clean, the list raises no error and sets nothing else aside.
            rt->Logger().ClearRecent();
            EXPECT_TRUE(game::LoadSavedSkills(*rt, key));
            EXPECT_FALSE(rt->Logger().Contains(engine::Log::Level::Error, key));
            // The numbered name would belong to a second copy. Its absence shows that a clean list
            // is not set aside again.
            EXPECT_FALSE(rt->Prefs().HasKey(bad + ".1"));
        }
    }
}

// Nothing readable is as good as nothing saved: the computer gets the skills
// of the player's level, as on a first match.
TEST(SkillSaved, AnUnreadableComputerListIsRebuiltFromTheLevel) {
    TempDir dir;
    // The brace is never closed, so the text cannot be parsed at all. Level 12 then gives the same
    // three skills at rank 2 as a first generation would.
    StorePrefs(dir.path(), {{PlayerLevel::kLevelKey, 12}}, {{game::kSavedSkillsCpuKey, "{oops"}});
    auto rt = RuntimeOn(dir.path());
    PlayerLevel::Of(*rt).LoadCpuSkill();
    const std::vector<Skill> rebuilt{S(SkillType::HealthBoost, 2), S(SkillType::DamageBoost, 2),
                                     S(SkillType::CritBoost, 2)};
    EXPECT_EQ(rt->Services().Get<game::BoardRegistry>().PurpleSkills(), rebuilt);
    EXPECT_EQ(rt->Prefs().GetString(game::kSavedSkillsCpuKey), game::SkillsToJson(rebuilt));
    EXPECT_EQ(rt->Prefs().GetString(std::string(game::kSavedSkillsCpuKey) + ".bad"), "{oops");
}

TEST(SkillSaved, ARepeatedSkillIsHeldOnceAtAClampedRank) {
    // Builds one entry with a rank of 99, followed by 300 entries of one other type with ranks
    // from 1 to 300.
    std::string text = R"({"Skills":[{"skillType":0,"rank":99})";
    for (int i = 1; i <= 300; ++i) {
        text += R"(,{"skillType":3,"rank":)" + std::to_string(i) + "}";
    }
    text += "]}";
    Progress p;
    p.rt.Prefs().SetString(game::kSavedSkillsPlayerKey, text);
    // The first entry of each type counts: 99 is clamped to 20, and BlastOnHit keeps the 1 it is
    // first listed with, not the 5 that later ranks would clamp to.
    const std::vector<Skill> once{S(SkillType::DamageBoost, 20), S(SkillType::BlastOnHit, 1)};
    EXPECT_EQ(game::LoadPlayerSkills(p.rt), once);
    // Loading alone already replaces the saved text with the clean list and moves the original
    // aside, before anything is spent.
    EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsPlayerKey), game::SkillsToJson(once));
    EXPECT_EQ(p.rt.Prefs().GetString(std::string(game::kSavedSkillsPlayerKey) + ".bad"), text);
}

TEST(SkillApplicable, YellowReadsItsListAndEveryOtherSideReadsPurple) {
    game::BoardRegistry registry;
    // DamageBoost appears twice, and the first entry has to win, so the lookup gives 4 and not 9.
    registry.YellowSkills() = {S(SkillType::CritBoost, 2), S(SkillType::DamageBoost, 4),
                               S(SkillType::DamageBoost, 9)};
    registry.PurpleSkills() = {S(SkillType::DamageBoost, 1)};
    EXPECT_EQ(game::GetApplicableSkill(registry, UnitTeam::Yellow, SkillType::DamageBoost),
              S(SkillType::DamageBoost, 4));
    EXPECT_EQ(game::GetApplicableSkill(registry, UnitTeam::None, SkillType::DamageBoost),
              S(SkillType::DamageBoost, 1));
    // Purple has no CritBoost and yellow does. The empty answer shows that a missing skill is not
    // borrowed from the other side.
    EXPECT_FALSE(game::GetApplicableSkill(registry, UnitTeam::Purple, SkillType::CritBoost));
}

TEST(SkillDraw, FirstPointsAtLevelTenGoToStrengthThenVitality) {
    Progress p;
    p.SetLevel(10);
    p.level.SetSkillPoints(4);
    int pointEvents = 0;
    auto token = p.level.SkillPointAdded().Subscribe([&] { ++pointEvents; });

    // The early points are not random: two go to Strength, the next to Vitality. Each call returns
    // the skill at the rank it has just reached.
    EXPECT_EQ(game::AddSkill(p.rt), S(SkillType::DamageBoost, 1));
    EXPECT_EQ(game::AddSkill(p.rt), S(SkillType::DamageBoost, 2));
    EXPECT_EQ(game::AddSkill(p.rt), S(SkillType::HealthBoost, 1));
    EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsPlayerKey),
              R"({"Skills":[{"skillType":0,"rank":2},{"skillType":1,"rank":1}]})");
    // The second argument tells that the previous unlock is still on screen. The call must refuse
    // and keep the point, which the next call then spends.
    EXPECT_FALSE(game::AddSkill(p.rt, true)) << "the unlock effect still shows";

    // The fourth point is drawn at random, so the test does not name the skill. It checks that the
    // ranks add up to the four points spent.
    ASSERT_TRUE(game::AddSkill(p.rt));
    const auto skills = game::LoadPlayerSkills(p.rt);
    int ranks = 0;
    for (const Skill& s : skills) {
        ranks += s.rank;
    }
    EXPECT_EQ(ranks, 4);
    EXPECT_EQ(p.level.SkillPoints(), 0);
    // One event for each point spent and none for the refused call.
    EXPECT_EQ(pointEvents, 4);
    EXPECT_FALSE(game::AddSkill(p.rt)) << "no point left";
    token.Unsubscribe();
}

TEST(SkillDraw, OnlyTypesBelowTheirMaximumAreDrawn) {
    // Eight types stand at their maximum, as MakeSkill cuts 99 down to it, which leaves
    // HasteOnMove as the single type that can still grow.
    std::vector<Skill> full;
    for (int t = 0; t < 8; ++t) {
        full.push_back(game::MakeSkill(static_cast<SkillType>(t), 99));
    }
    full.push_back(S(SkillType::HasteOnMove, 2));
    // A fixed seed makes the fifty draws repeatable.
    engine::Random rng(7);
    for (int i = 0; i < 50; ++i) {
        // For a skill already held the draw returns it at its present rank and leaves the raise to
        // the caller. A type missing from the list comes back at rank 1, as checked next.
        EXPECT_EQ(game::GetRandomSkill(1, full, rng), S(SkillType::HasteOnMove, 2));
    }
    full.pop_back();
    EXPECT_EQ(game::GetRandomSkill(1, full, rng), S(SkillType::HasteOnMove, 1));
    full.push_back(game::MakeSkill(SkillType::HasteOnMove, 5));
    EXPECT_FALSE(game::GetRandomSkill(1, full, rng)) << "nothing left to draw";
}

TEST(SkillDraw, WithEverySkillAtItsMaximumThePointIsKept) {
    Progress p;
    std::vector<Skill> full;
    for (int t = 0; t < 9; ++t) {
        full.push_back(game::MakeSkill(static_cast<SkillType>(t), 99));
    }
    // Saves all nine types at their maximum, so AddSkill finds nothing to raise although there are
    // points to spend.
    game::SavePlayerSkills(p.rt.Prefs(), full);
    p.SetLevel(30);
    p.level.SetSkillPoints(2);
    int pointEvents = 0;
    auto token = p.level.SkillPointAdded().Subscribe([&] { ++pointEvents; });
    // The point must not be taken before a skill has been found. Two points, no event and an
    // unchanged list show that the call stopped first.
    EXPECT_FALSE(game::AddSkill(p.rt));
    EXPECT_EQ(p.level.SkillPoints(), 2);
    EXPECT_EQ(pointEvents, 0);
    EXPECT_EQ(game::LoadPlayerSkills(p.rt), full);
    EXPECT_TRUE(p.rt.Logger().Contains(engine::Log::Level::Warning, "highest rank"));
    token.Unsubscribe();
}

TEST(SkillReset, DeletesBothListsAndThePoints) {
    Progress p;
    p.level.SetSkillPoints(3);
    // Looks for the keys afterwards, so an implementation that stored empty lists instead of
    // deleting them would fail.
    p.rt.Prefs().SetString(game::kSavedSkillsPlayerKey, "{}");
    p.rt.Prefs().SetString(game::kSavedSkillsCpuKey, "{}");
    game::ResetSkills(p.rt.Prefs());
    EXPECT_FALSE(p.rt.Prefs().HasKey(game::kSavedSkillsPlayerKey));
    EXPECT_FALSE(p.rt.Prefs().HasKey(game::kSavedSkillsCpuKey));
    EXPECT_FALSE(p.rt.Prefs().HasKey(PlayerLevel::kSkillPointsKey));
}

TEST(SkillBoost, LookupsClampRanksPastTheirTables) {
    Progress p;
    struct Case {
        int rank;
        float health, direct, dot;
        int crit;
    };
    // The tables end at different places. Strength and precision stop growing by rank 20, while
    // the health factor still rises from 7.67 there to 10.67 at 29 and 14.33 at 45.
    const Case cases[] = {{1, 1.33f, 1.5f, 1.5f, 2},
                          {20, 7.67f, 11.0f, 6.0f, 26},
                          {29, 10.67f, 11.0f, 6.0f, 26},
                          {45, 14.33f, 11.0f, 6.0f, 26}};
    for (const Case& c : cases) {
        // Built without MakeSkill, which would cut the ranks to 20. The lookups have to hold by
        // themselves against ranks beyond their tables.
        p.Yellow() = {Skill{0, c.rank}, Skill{1, c.rank}, Skill{2, c.rank}};
        EXPECT_EQ(game::HealthBoostFactor(p.rt, UnitTeam::Yellow), c.health) << c.rank;
        const auto damage = game::DamageBoostOf(p.rt, UnitTeam::Yellow);
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->direct, c.direct);
        EXPECT_EQ(damage->overTime, c.dot);
        EXPECT_EQ(game::CritBoostOf(p.rt, UnitTeam::Yellow), c.crit);
    }
    // A side without skills gets neutral answers: factor 1, no damage boost and no added critical
    // chance.
    EXPECT_EQ(game::HealthBoostFactor(p.rt, UnitTeam::Purple), 1.0f);
    EXPECT_FALSE(game::DamageBoostOf(p.rt, UnitTeam::Purple));
    EXPECT_EQ(game::CritBoostOf(p.rt, UnitTeam::Purple), 0);
}

TEST(SkillBoost, VitalityRaisesTheSidesHealthRoundedUp) {
    Progress p;
    p.Yellow() = {S(SkillType::HealthBoost, 1)};
    const auto& unit = p.f.AddUnit(BoardFixture::UnitOf("Pawn", UnitTier::Pawn, 10));
    struct Case {
        UnitTeam team;
        int health;
    };
    // Has to be installed before the units appear, since the boost is applied as they spawn.
    game::InstallSkillBoosts(p.rt);
    // Rank 1 multiplies by 1.33, so 10 health becomes 13.3 and is rounded up to 14. Purple has no
    // skill and keeps 10.
    for (const Case c : {Case{UnitTeam::Yellow, 14}, Case{UnitTeam::Purple, 10}}) {
        // Spawned as the army builders do: the side's skills apply at once.
        auto& health = *p.f.Spawn(unit, c.team == UnitTeam::Yellow ? 10 : 38, c.team).UnitHealth();
        EXPECT_EQ(health.MaxHealth, c.health);
        EXPECT_EQ(health.CurrentHealth, c.health);
    }
}

// A damage ability with as little else as possible: an empty target pattern, a catalyst and a
// modifier at their defaults, and a critical chance of 15. The test below needs numbers that
// nothing but the side's skills can change.
game::AbilityData StrikeOf(int base, int dot) {
    game::AbilityData ability;
    ability.id = "strike";
    ability.name = "strike";
    ability.actionType = game::ActionType::Attack;
    ability.baseCoolDown = 3;
    ability.targetableArea = gametest::EmptyPattern();
    ability.entity.animationType = game::AnimationType::Attack;
    ability.entity.statusEffect.kind = game::StatusKind::Damage;
    ability.entity.statusEffect.duration = 1;
    ability.entity.statusEffect.baseDamage = base;
    ability.entity.statusEffect.dotDamage = dot;
    ability.entity.statusEffect.critChance = 15;
    ability.entity.catalyst = game::CatalystData{};
    ability.entity.modifier = game::ModifierData{};
    return ability;
}

TEST(SkillBoost, StrengthAndPrecisionReachTheSidesDamageEffects) {
    gametest::ContentArena arena;
    arena.Add(StrikeOf(10, 3));
    arena.AddUnit("Fighter", {"strike"});
    arena.Build();
    // Connects the skills to the units' effects and therefore comes before the skills are set and
    // the fighters spawned.
    game::WireProgression(*arena.f.board);
    arena.f.board->Registry().YellowSkills() = {S(SkillType::DamageBoost, 3),
                                                S(SkillType::CritBoost, 20)};
    auto& yellow = arena.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& purple = arena.Spawn("Fighter", 38, UnitTeam::Purple);
    arena.Settle();

    struct Case {
        game::UnitEntity* unit;
        int direct, dot, crit;
    };
    // Both fighters share one ability, so the purple one shows the plain values of 10, 3 and 15.
    // Yellow's Strength at rank 3 makes them 25 and 6, and Precision at rank 20 adds 26 to the 15,
    // giving 41.
    for (const Case& c : {Case{&yellow, 25, 6, 41}, Case{&purple, 10, 3, 15}}) {
        // The cast to a reference throws if the effect is of another kind, so a wrong effect
        // cannot be read as damage by accident.
        auto& damage =
            dynamic_cast<game::DamageStatusEffect&>(*c.unit->Abilities().at(0)->statusEffect);
        EXPECT_EQ(damage.CurrentDirectDamage(), c.direct);
        EXPECT_EQ(damage.CurrentDotDamage(), c.dot);
        EXPECT_EQ(damage.critChance, c.crit);
    }
}

TEST(EloArithmetic, ChangesFollowTheExpectedScore) {
    struct Case {
        int own, other;
        bool won;
        int change;
    };
    // The change is 32 times the difference between result and expected score. Equals expect 0.5,
    // so a win gives 32 × 0.5 = 16. A 1200 player expects about 0.24 against 1400, so a win there
    // brings 32 × 0.76, which is 24 in whole points.
    const Case cases[] = {{1200, 1200, true, 16},
                          {1200, 1200, false, -16},
                          {1200, 1400, true, 24},
                          {1400, 1200, false, -24}};
    for (const Case& c : cases) {
        EXPECT_EQ(game::Elo::RatingChange(c.own, c.other, c.won), c.change)
            << c.own << " vs " << c.other;
    }
    // Mind the order of the arguments: the answer is the chance of the second rating. 1200 against
    // 1400 gives 1 / (1 + 10^(200/400)), about 0.2403.
    EXPECT_NEAR(game::Elo::Probability(1400, 1200), 0.2403f, 0.0001f);
}

TEST(EloTitles, RankTitlesChangeAtTheirThresholds) {
    struct Case {
        int elo;
        const char* title;
    };
    // Each threshold is tested with its last value below and its first value on it. The boundary
    // itself already earns the higher title.
    const Case cases[] = {{1499, "Novice"}, {1500, "Adept"},       {1799, "Adept"},
                          {1800, "Expert"}, {2099, "Expert"},      {2100, "Master"},
                          {2399, "Master"}, {2400, "Grand Master"}};
    for (const Case& c : cases) {
        EXPECT_EQ(game::Elo::RankTitle(c.elo), c.title) << c.elo;
    }
}

// Records the last name and rating it was given. The rating starts at NoRating, so a call that
// never came would show.
struct FakePanel : game::RatingPanel {
    void SetNameText(const std::string& n) override { name = n; }
    void SetRankText(int e) override { elo = e; }
    std::string name;
    int elo = game::Elo::NoRating;
};

TEST(EloStore, ResultsAreStoredOnTopOfTheDefaultAndShownOnThePanel) {
    Progress p;
    game::Elo& elo = game::Elo::Of(p.rt);
    FakePanel panel;
    // Signed out and with nothing stored, the panel gets the fallback name and the starting
    // rating.
    elo.Initialize(panel);
    EXPECT_EQ(panel.name, "Player") << "signed out";
    EXPECT_EQ(panel.elo, 1200);

    // Beating a 1400 player adds 24, counted from the default of 1200 because no rating was stored
    // before.
    elo.CalculateElo(1200, 1400, true);
    EXPECT_EQ(game::CloudSaver::Of(p.rt).GetInt("Elo"), 1224);
    EXPECT_EQ(panel.elo, 1224);

    bool isPrivate = true;
    // Set once and then steered through the captured flag, so the function has to be asked again
    // for each result instead of being remembered.
    elo.isPrivateMatch = [&] { return isPrivate; };
    elo.CalculateElo(1224, 1224, true);
    EXPECT_EQ(elo.MyElo(), 1224) << "private matches leave the rating";
    isPrivate = false;
    // Losing to an equal costs 16, which takes 1224 down to 1208.
    elo.CalculateElo(1224, 1224, false);
    EXPECT_EQ(elo.MyElo(), 1208) << "a draw or loss";

    elo.localUserName = [] { return std::string("AVeryLongPlayerName"); };
    // The new name source is read when the panel is initialised again. The name is cut to its
    // first 14 characters.
    elo.Initialize(panel);
    EXPECT_EQ(panel.name, "AVeryLongPlaye");
    // The panel is a local object that is destroyed before the runtime holding the Elo service, so
    // it has to be detached first.
    elo.Release(panel);
}

TEST(EloStore, ARatingStaysAtOneOrMoreAndADamagedSaveCannotOverflowIt) {
    struct Case {
        int stored;
        int opponent;
        bool wins;
        int expected;
    };
    // An even loss costs 16, more than the first two players have, so both end at 1. The floor
    // cannot be 0 because a stored 0 means that there is no rating. In the last case the sum has
    // to stop at the largest int.
    const Case cases[] = {
        // A loss that would land on 0, which reads back as no rating (1200).
        {8, 8, false, 1},
        {1, 1, false, 1},
        // A save damaged to the largest number still counts a win.
        {std::numeric_limits<int>::max(), 1200, true, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Progress p;
        game::Elo& elo = game::Elo::Of(p.rt);
        ASSERT_TRUE(game::CloudSaver::Of(p.rt).SetInt("Elo", c.stored));
        elo.CalculateElo(c.stored, c.opponent, c.wins);
        EXPECT_EQ(game::CloudSaver::Of(p.rt).GetInt("Elo"), c.expected);
        EXPECT_EQ(elo.MyElo(), c.expected);
    }
}

TEST(EloName, LongNamesAreCutAfterFourteenCharactersNotBytes) {
    struct Case {
        std::string name, shown;
    };
    // Fifteen faces of four bytes each are one character too many, so the cut has to fall after 14
    // × 4 = 56 bytes. A limit counted in bytes would split the fourth face.
    std::string faces;
    std::string replaced;
    for (int i = 0; i < 15; ++i) {
        faces += "\U0001F600";
        replaced += i < 14 ? "\uFFFD" : "";
    }
    // The accented names reach 14 characters with more than 14 bytes. Damaged bytes are replaced
    // one by one: an overlong pair gives two replacement characters and an encoded surrogate
    // three, and each counts towards the limit.
    const Case cases[] = {
        {"Uninitialized", "Player"},
        {"FourteenLetter", "FourteenLetter"},
        {"AVeryLongPlayerName", "AVeryLongPlaye"},
        // Five characters of three bytes: 15 bytes, kept whole.
        {"\u65E5\u672C\u8A9E\u65E5\u672C", "\u65E5\u672C\u8A9E\u65E5\u672C"},
        {"J\u00FCrgen M\u00FCller-L\u00FCdenscheid", "J\u00FCrgen M\u00FCller-"},
        {faces, faces.substr(0, 14 * 4)},
        {"abcdefghijklm\u00E9\u00E9", "abcdefghijklm\u00E9"},
        // Bytes that form no character each count as one and show as U+FFFD.
        {std::string(40, '\x80'), replaced},
        {"Ann\xE9 \xF0\x9F", "Ann\uFFFD \uFFFD\uFFFD"},
        {"\xC0\xAFx\xED\xA0\x80", "\uFFFD\uFFFDx\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = game::Elo::DisplayName(c.name);
        EXPECT_EQ(shown, c.shown);
        // Whatever came in, the shown name has to be valid UTF-8, so neither the cut nor the
        // replacement may leave part of a character.
        EXPECT_TRUE(engine::IsValidUtf8(shown));
    }
}

}  // namespace

// Pairs each rating with each other one and itself, for wins and losses. The distance between the
// two extremes does not fit in an int, so a plain subtraction would overflow and could turn the
// favourite into the underdog.
TEST(EloExtremes, AnyPairOfRatingsGivesAChangeWithinTheFactor) {
    const int ratings[] = {INT32_MIN, -1, 0, 1200, 2400, INT32_MAX};
    for (const int mine : ratings) {
        for (const int theirs : ratings) {
            for (const bool won : {true, false}) {
                SCOPED_TRACE(std::to_string(mine) + " vs " + std::to_string(theirs));
                const int change = game::Elo::RatingChange(mine, theirs, won);
                // The expected score lies between 0 and 1, so no result can move a rating by more
                // than the factor in either direction.
                EXPECT_GE(change, -game::Elo::KFactor);
                EXPECT_LE(change, game::Elo::KFactor);
            }
        }
    }
}
