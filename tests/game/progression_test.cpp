#include <gtest/gtest.h>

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

namespace {

using game::PlayerLevel;
using game::Skill;
using game::SkillType;
using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

Skill S(SkillType type, int rank) {
    return Skill{static_cast<int>(type), rank};
}

// A board in offline play with an empty key store ready.
struct Progress {
    BoardFixture f;
    engine::Runtime& rt = *f.rt;
    PlayerLevel& level = PlayerLevel::Of(rt);

    Progress() {
        f.board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        game::CloudSaver::Of(rt).LoadLocalCopy();
    }
    void SetLevel(int value, int experience = 0) {
        rt.Prefs().SetInt(PlayerLevel::kLevelKey, value);
        rt.Prefs().SetInt(PlayerLevel::kExperienceKey, experience);
    }
    // Exactly enough experience to leave `from`.
    void LevelUpFrom(int from) {
        SetLevel(from);
        level.SetCurrentExperience(PlayerLevel::ExpToNextLevel(from));
    }
    std::vector<Skill>& Yellow() { return f.board->Registry().YellowSkills(); }
    std::vector<Skill>& Purple() { return f.board->Registry().PurpleSkills(); }
};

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
    const Case cases[] = {
        {UnitTier::Pawn, 1, 25},  {UnitTier::Knight, 1, 50},   {UnitTier::King, 1, 95},
        {UnitTier::Pawn, 10, 70}, {UnitTier::Knight, 10, 140}, {UnitTier::King, 10, 230},
    };
    for (const Case& c : cases) {
        Progress p;
        const auto& unit = p.f.AddUnit(BoardFixture::UnitOf("Foe", c.tier, 5));
        auto& foe = p.f.Spawn(unit, 38, UnitTeam::Purple);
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
    for (const Case c : {Case{1, 25}, Case{PlayerLevel::MaxLevel(), 0}}) {
        Progress p;
        game::WireProgression(*p.f.board);
        const auto& unit = p.f.AddUnit(BoardFixture::UnitOf("Pawn", UnitTier::Pawn, 6));
        auto& foe = p.f.Spawn(unit, 38, UnitTeam::Purple);
        p.SetLevel(c.level);
        foe.UnitHealth()->ReduceHealth(6, {}, true, nullptr, false);
        p.f.match.checkDeath.Raise();
        ASSERT_TRUE(p.rt.RunUntil([&] { return foe.UnitHealth()->IsDead(); }, 5.0));
        EXPECT_EQ(p.level.CurrentExperience(), c.experience) << "level " << c.level;
    }
}

TEST(LevelBonus, WinBonusDividesTheEntryByTheLevelBand) {
    struct Case {
        int level, bonus;
    };
    const Case cases[] = {{1, 20}, {19, 250}, {20, 335}, {25, 378}, {39, 494}, {40, 595}};
    for (const Case& c : cases) {
        Progress p;
        p.SetLevel(c.level);
        EXPECT_EQ(p.level.AddBonusExp(), c.bonus) << "level " << c.level;
        EXPECT_EQ(p.level.CurrentExperience(), c.bonus);
    }
}

TEST(LevelUp, AGainAcrossTwoLevelsRaisesBothAndTheBarPlaysThemInTurn) {
    Progress p;
    auto& object = p.rt.CreateObject("Exp Bar");
    auto& levelText = object.AddComponent<engine::Text>();
    auto& expText = p.rt.CreateObject("Exp", &object).AddComponent<engine::Text>();
    auto& barObject = p.rt.CreateObject("Bar", &object);
    auto& bar = object.AddComponent<game::ExpBar>();
    bar.levelText = &levelText;
    bar.experienceText = &expText;
    bar.bar = &barObject.GetTransform();
    p.rt.Tick();
    EXPECT_EQ(levelText.GetText(), "Lv. 1");
    EXPECT_EQ(expText.GetText(), "0 / 100");

    std::vector<int> levelUps;
    auto token = p.level.LevelUp().Subscribe([&](int l) { levelUps.push_back(l); });
    p.level.SetCurrentExperience(100 + 150 + 30);

    EXPECT_EQ(levelUps, (std::vector<int>{2, 3}));
    EXPECT_EQ(p.level.CurrentLevel(), 3);
    EXPECT_EQ(p.level.CurrentExperience(), 30);
    EXPECT_EQ(p.level.SkillPoints(), 2);
    const std::deque<std::pair<int, int>> queued{{2, 180}, {3, 30}};
    EXPECT_EQ(bar.LevelUpQueue(), queued);

    // Level 2 is shown full before level 3 starts.
    ASSERT_TRUE(p.rt.RunUntil([&] { return levelText.GetText() == "Lv. 2"; }, 5.0));
    EXPECT_EQ(expText.GetText(), "150 / 150");
    ASSERT_TRUE(p.rt.RunUntil([&] { return bar.LevelUpQueue().empty(); }, 5.0));
    EXPECT_EQ(levelText.GetText(), "Lv. 3");
    EXPECT_EQ(expText.GetText(), "30 / 200");
    p.rt.RunFor(3.0);
    EXPECT_NEAR(bar.Fill(), 0.15f, 0.002f);
    EXPECT_NEAR(barObject.GetTransform().LocalScale().x, bar.Fill(), 1e-6f);
    token.Unsubscribe();
}

TEST(LevelUp, LevelFiftyHoldsZeroExperienceAndTheNextStartPrestiges) {
    Progress p;
    p.SetLevel(49);
    p.rt.Prefs().SetString(game::kSavedSkillsPlayerKey,
                           game::SkillsToJson({S(SkillType::CritBoost, 4)}));
    p.level.SetCurrentExperience(6050 + 9999);
    EXPECT_EQ(p.level.CurrentLevel(), 50);
    EXPECT_EQ(p.level.CurrentExperience(), 0);
    EXPECT_EQ(p.level.SkillPoints(), 1);
    p.level.SetCurrentExperience(99999);
    EXPECT_EQ(p.level.CurrentLevel(), 50) << "never beyond the maximum";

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

TEST(LevelCpu, LevelUpsAtFivesAndSixesGrowTheComputersSkills) {
    struct Case {
        const char* name;
        int newLevel;
        std::vector<Skill> player, cpuBefore, cpuAfter;
    };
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
        p.Yellow() = c.player;
        p.Purple() = c.cpuBefore;
        p.LevelUpFrom(c.newLevel - 1);
        ASSERT_EQ(p.level.CurrentLevel(), c.newLevel);
        EXPECT_EQ(p.Purple(), c.cpuAfter);
        EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsCpuKey), game::SkillsToJson(c.cpuAfter));
    }
}

TEST(LevelCpu, OtherLevelUpsLeaveTheComputerUnsaved) {
    Progress p;
    p.LevelUpFrom(6);
    EXPECT_TRUE(p.Purple().empty());
    EXPECT_FALSE(p.rt.Prefs().HasKey(game::kSavedSkillsCpuKey));
}

TEST(LevelCpu, LoadCpuSkillGeneratesFromTheLevelOrReadsTheSavedList) {
    Progress p;
    p.SetLevel(12);
    p.level.LoadCpuSkill();
    const std::vector<Skill> generated{S(SkillType::HealthBoost, 2), S(SkillType::DamageBoost, 2),
                                       S(SkillType::CritBoost, 2)};
    EXPECT_EQ(p.Purple(), generated);
    EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsCpuKey), game::SkillsToJson(generated));

    // Once saved, the list is read back rather than regenerated.
    p.Purple().clear();
    p.SetLevel(30);
    p.level.LoadCpuSkill();
    EXPECT_EQ(p.Purple(), generated);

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
    const Case cases[] = {{SkillType::DamageBoost, 0, 1},
                          {SkillType::BlastOnHit, 9, 5},
                          {SkillType::HealthBoost, 25, 20},
                          {SkillType::CritBoost, 20, 20},
                          {SkillType::HasteOnMove, -3, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(game::MakeSkill(c.type, c.rank).rank, c.expected);
    }
    EXPECT_EQ(game::MaxRank(SkillType::Max), -1);
    const auto bad = static_cast<SkillType>(10);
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
    const std::string text = R"({"Skills":[{"skillType":0,"rank":3},{"skillType":4,"rank":1}]})";
    EXPECT_EQ(game::SkillsToJson(skills), text);
    EXPECT_EQ(game::SkillsFromJson(text), skills);
    EXPECT_TRUE(game::SkillsFromJson("not json").empty());
    EXPECT_EQ(
        game::SkillsFromJson(R"({"Skills":[{"skillType":42,"rank":1},{"skillType":3,"rank":9}]})"),
        (std::vector<Skill>{S(SkillType::BlastOnHit, 5)}));
}

TEST(SkillApplicable, YellowReadsItsListAndEveryOtherSideReadsPurple) {
    game::BoardRegistry registry;
    registry.YellowSkills() = {S(SkillType::CritBoost, 2), S(SkillType::DamageBoost, 4),
                               S(SkillType::DamageBoost, 9)};
    registry.PurpleSkills() = {S(SkillType::DamageBoost, 1)};
    EXPECT_EQ(game::GetApplicableSkill(registry, UnitTeam::Yellow, SkillType::DamageBoost),
              S(SkillType::DamageBoost, 4));
    EXPECT_EQ(game::GetApplicableSkill(registry, UnitTeam::None, SkillType::DamageBoost),
              S(SkillType::DamageBoost, 1));
    EXPECT_FALSE(game::GetApplicableSkill(registry, UnitTeam::Purple, SkillType::CritBoost));
}

TEST(SkillDraw, FirstPointsAtLevelTenGoToStrengthThenVitality) {
    Progress p;
    p.SetLevel(10);
    p.level.SetSkillPoints(4);
    int pointEvents = 0;
    auto token = p.level.SkillPointAdded().Subscribe([&] { ++pointEvents; });

    EXPECT_EQ(game::AddSkill(p.rt), S(SkillType::DamageBoost, 1));
    EXPECT_EQ(game::AddSkill(p.rt), S(SkillType::DamageBoost, 2));
    EXPECT_EQ(game::AddSkill(p.rt), S(SkillType::HealthBoost, 1));
    EXPECT_EQ(p.rt.Prefs().GetString(game::kSavedSkillsPlayerKey),
              R"({"Skills":[{"skillType":0,"rank":2},{"skillType":1,"rank":1}]})");
    EXPECT_FALSE(game::AddSkill(p.rt, true)) << "the unlock effect still shows";

    ASSERT_TRUE(game::AddSkill(p.rt));
    const auto skills = game::LoadPlayerSkills(p.rt.Prefs());
    int ranks = 0;
    for (const Skill& s : skills) {
        ranks += s.rank;
    }
    EXPECT_EQ(ranks, 4);
    EXPECT_EQ(p.level.SkillPoints(), 0);
    EXPECT_EQ(pointEvents, 4);
    EXPECT_FALSE(game::AddSkill(p.rt)) << "no point left";
    token.Unsubscribe();
}

TEST(SkillDraw, OnlyTypesBelowTheirMaximumAreDrawn) {
    std::vector<Skill> full;
    for (int t = 0; t < 8; ++t) {
        full.push_back(game::MakeSkill(static_cast<SkillType>(t), 99));
    }
    full.push_back(S(SkillType::HasteOnMove, 2));
    engine::Random rng(7);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(game::GetRandomSkill(1, full, rng), S(SkillType::HasteOnMove, 2));
    }
    full.pop_back();
    EXPECT_EQ(game::GetRandomSkill(1, full, rng), S(SkillType::HasteOnMove, 1));
}

TEST(SkillReset, DeletesBothListsAndThePoints) {
    Progress p;
    p.level.SetSkillPoints(3);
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
    const Case cases[] = {{1, 1.33f, 1.5f, 1.5f, 2},
                          {20, 7.67f, 11.0f, 6.0f, 26},
                          {29, 10.67f, 11.0f, 6.0f, 26},
                          {45, 14.33f, 11.0f, 6.0f, 26}};
    for (const Case& c : cases) {
        p.Yellow() = {Skill{0, c.rank}, Skill{1, c.rank}, Skill{2, c.rank}};
        EXPECT_EQ(game::HealthBoostFactor(p.rt, UnitTeam::Yellow), c.health) << c.rank;
        const auto damage = game::DamageBoostOf(p.rt, UnitTeam::Yellow);
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->direct, c.direct);
        EXPECT_EQ(damage->overTime, c.dot);
        EXPECT_EQ(game::CritBoostOf(p.rt, UnitTeam::Yellow), c.crit);
    }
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
    game::InstallSkillBoosts(p.rt);
    for (const Case c : {Case{UnitTeam::Yellow, 14}, Case{UnitTeam::Purple, 10}}) {
        // Spawned as the army builders do: the side's skills apply at once.
        auto& health = *p.f.Spawn(unit, c.team == UnitTeam::Yellow ? 10 : 38, c.team).UnitHealth();
        EXPECT_EQ(health.MaxHealth, c.health);
        EXPECT_EQ(health.CurrentHealth, c.health);
    }
}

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
    for (const Case& c : {Case{&yellow, 25, 6, 41}, Case{&purple, 10, 3, 15}}) {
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
    const Case cases[] = {{1200, 1200, true, 16},
                          {1200, 1200, false, -16},
                          {1200, 1400, true, 24},
                          {1400, 1200, false, -24}};
    for (const Case& c : cases) {
        EXPECT_EQ(game::Elo::RatingChange(c.own, c.other, c.won), c.change)
            << c.own << " vs " << c.other;
    }
    EXPECT_NEAR(game::Elo::Probability(1400, 1200), 0.2403f, 0.0001f);
}

TEST(EloTitles, RankTitlesChangeAtTheirThresholds) {
    struct Case {
        int elo;
        const char* title;
    };
    const Case cases[] = {{1499, "Novice"}, {1500, "Adept"},       {1799, "Adept"},
                          {1800, "Expert"}, {2099, "Expert"},      {2100, "Master"},
                          {2399, "Master"}, {2400, "Grand Master"}};
    for (const Case& c : cases) {
        EXPECT_EQ(game::Elo::RankTitle(c.elo), c.title) << c.elo;
    }
}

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
    elo.Initialize(panel);
    EXPECT_EQ(panel.name, "Player") << "signed out";
    EXPECT_EQ(panel.elo, 1200);

    elo.CalculateElo(1200, 1400, true);
    EXPECT_EQ(game::CloudSaver::Of(p.rt).GetInt("Elo"), 1224);
    EXPECT_EQ(panel.elo, 1224);

    bool isPrivate = true;
    elo.isPrivateMatch = [&] { return isPrivate; };
    elo.CalculateElo(1224, 1224, true);
    EXPECT_EQ(elo.MyElo(), 1224) << "private matches leave the rating";
    isPrivate = false;
    elo.CalculateElo(1224, 1224, false);
    EXPECT_EQ(elo.MyElo(), 1208) << "a draw or loss";

    elo.localUserName = [] { return std::string("AVeryLongPlayerName"); };
    elo.Initialize(panel);
    EXPECT_EQ(panel.name, "AVeryLongPlaye");
    elo.Release(panel);
}

TEST(EloName, LongNamesAreCutAfterFourteenCharactersNotBytes) {
    struct Case {
        std::string name, shown;
    };
    std::string faces;
    for (int i = 0; i < 15; ++i) {
        faces += "\U0001F600";
    }
    const Case cases[] = {
        {"Uninitialized", "Player"},
        {"FourteenLetter", "FourteenLetter"},
        {"AVeryLongPlayerName", "AVeryLongPlaye"},
        // Five characters of three bytes: 15 bytes, kept whole.
        {"\u65E5\u672C\u8A9E\u65E5\u672C", "\u65E5\u672C\u8A9E\u65E5\u672C"},
        {"J\u00FCrgen M\u00FCller-L\u00FCdenscheid", "J\u00FCrgen M\u00FCller-"},
        {faces, faces.substr(0, 14 * 4)},
        {"abcdefghijklm\u00E9\u00E9", "abcdefghijklm\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = game::Elo::DisplayName(c.name);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(engine::IsValidUtf8(shown));
    }
}

}  // namespace
