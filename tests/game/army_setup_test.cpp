/*
 * Checks how an army is put on the 49-cell board: which units each side fields, on which cells,
 * with which ids, skills and setup stones. The ArmyBoard tests set a level and a random seed, let
 * ArmySetup load and then create units, and read the result back from the returned Purple list and
 * the board's registry. ArmyPaths and the stone test call the path, sorting and stone functions
 * directly on a plain board. ArmyMatch writes a damaged save to a temporary directory and plays a
 * whole match from it. Fixed seeds make the random cases repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "GameTestSupport.h"
#include "game/board/ArmySetup.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/board/IndexSets.h"
#include "game/board/SetupStones.h"
#include "game/economy/Collection.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/scene/AutoplayMatch.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"
#include "support/TempDir.h"

namespace {

using game::UnitTeam;
using game::UnitTier;

// The shipped content on a real board with the player's collection ready.
struct ArmyBoard : ::testing::Test {
    // gtest runs this before each test, and the tests that loop call it again on every pass. A
    // repeat replaces the runtime, board and setup, so unit ids start from 0 again and no prefs,
    // units or stones carry over from the previous pass. Only match is kept across passes.
    void SetUp() override {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        ASSERT_FALSE(assets.empty()) << error;
        definitions = game::Definitions::Load(*rt, assets);
        ASSERT_NE(definitions, nullptr);
        auto& collection = game::Collection::Of(*rt);
        collection.Initialize();
        // Takes the army from the stored slot names, so a test that changes those names afterwards
        // has to call this again before it starts a match.
        collection.SetMyCollection();

        auto& object = rt->CreateObject(game::GameBoard::kObjectName);
        board = &object.AddComponent<game::GameBoard>();
        board->SetMatch(&match);
        board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        // The grid comes before any unit, so the cells hold transform ids 0 to 48 and the first
        // unit gets 49. The id test depends on this order.
        board->CreateGrid();
        setup = std::make_unique<game::ArmySetup>(*board);
    }

    // An offline match against the computer at a level, with a fixed draw.
    std::vector<game::UnitEntity*> StartOffline(int level, int seed) {
        // Level and random state are both set before the army is loaded and created, so the same
        // pair gives the same army. Saved skills must also be in the prefs before this helper is
        // called. It returns the Purple units only; the Yellow ones are reached through the
        // registry.
        game::PlayerLevel::Of(*rt).SetCurrentLevel(level);
        rt->Rng().InitState(seed);
        setup->LoadOffline(false);
        return setup->CreateUnits();
    }

    // Besides collecting the cells, this expects the falling stone object of each stoned cell to
    // be active, so a caller that only wants the set also gets that check.
    std::set<int> StonedCells() const {
        std::set<int> stoned;
        for (int i = 0; i < 49; ++i) {
            if (game::HasSetupStone(*board->CellAt(i))) {
                stoned.insert(i);
                EXPECT_TRUE(board->CellAt(i)->FallingStone()->ActiveSelf()) << i;
            }
        }
        return stoned;
    }

    // Distance is measured from cell 3, where the Yellow King stands. The square is enough because
    // the values are only compared with each other.
    float SqrFromKingCell(const game::UnitEntity& unit) const {
        return (unit.GetTransform().Position() - board->CellAt(3)->GetTransform().Position())
            .SqrMagnitude();
    }

    // Declared ahead of rt because the board is given its address: members are destroyed in
    // reverse order, so match outlives the runtime and its board. For the same reason setup,
    // declared last, goes before the board it was built on.
    gametest::FakeMatch match;
    std::unique_ptr<engine::Runtime> rt;
    game::Definitions* definitions = nullptr;
    game::GameBoard* board = nullptr;
    std::unique_ptr<game::ArmySetup> setup;
};

TEST_F(ArmyBoard, LowLevelPlayerMeetsThreePawnsTwoKnightsAndAFarKing) {
    for (int seed : {1, 7, 42, 1234, 99991}) {
        SetUp();
        const auto purple = StartOffline(5, seed);
        ASSERT_EQ(purple.size(), 6u) << seed;
        // Creation order for an army drawn by level: pawns, then knights, then the King. The
        // distance check below relies on it when it takes purple.back() as the King.
        const UnitTier tiers[] = {UnitTier::Pawn,   UnitTier::Pawn,   UnitTier::Pawn,
                                  UnitTier::Knight, UnitTier::Knight, UnitTier::King};
        std::set<game::Cell*> cells;
        for (std::size_t i = 0; i < purple.size(); ++i) {
            EXPECT_EQ(purple[i]->Unit()->Tier(), tiers[i]) << seed;
            EXPECT_EQ(purple[i]->Team(), UnitTeam::Purple);
            // The six Yellow units are created first and hold ids 0 to 5, so Purple starts at 6.
            EXPECT_EQ(purple[i]->UnitId(), 6 + i);
            game::Cell* cell = purple[i]->MyCell();
            ASSERT_NE(cell, nullptr);
            EXPECT_TRUE(game::SpawnableCells().contains(cell->TransformId())) << seed;
            cells.insert(cell);
            // No Purple unit may stand farther from cell 3 than the King. Ties are allowed, and on
            // the last pass the King is compared with itself.
            EXPECT_GE(SqrFromKingCell(*purple.back()), SqrFromKingCell(*purple[i])) << seed;
        }
        // A set drops duplicates, so six entries mean that no two units share a cell.
        EXPECT_EQ(cells.size(), 6u) << "one unit per cell";
    }
}

TEST_F(ArmyBoard, ArmySizeFollowsThePlayerLevel) {
    struct Row {
        int level;
        game::ArmyCounts counts;
    };
    // Counts are pawns, knights, kings. The rows sit on both sides of the steps: level 9 still
    // gives 3, 2, 1 and level 10 adds a pawn; level 29 has one King and level 30 two; level 39
    // fields 9 units and level 40 fields 11.
    const Row rows[] = {{1, {3, 2, 1}},  {9, {3, 2, 1}},  {10, {4, 2, 1}}, {29, {4, 3, 1}},
                        {30, {4, 3, 2}}, {39, {4, 3, 2}}, {40, {5, 4, 2}}, {50, {5, 4, 2}}};
    for (const Row& row : rows) {
        SetUp();
        // The level doubles as the seed, so each row is repeatable while the draws differ between
        // rows.
        const auto purple = StartOffline(row.level, row.level);
        game::ArmyCounts seen;
        for (const game::UnitEntity* unit : purple) {
            switch (unit->Unit()->Tier()) {
                case UnitTier::Pawn:
                    ++seen.pawns;
                    break;
                case UnitTier::Knight:
                    ++seen.knights;
                    break;
                case UnitTier::King:
                    ++seen.kings;
                    break;
                default:
                    ADD_FAILURE() << "tier None";
            }
        }
        EXPECT_EQ(seen, row.counts) << "level " << row.level;
    }
}

TEST_F(ArmyBoard, SetupStonesSpareUnitsAndTheCorridor) {
    for (int seed : {3, 17, 256, 4096, 65537, 777}) {
        SetUp();
        const auto purple = StartOffline(45, seed);
        const std::set<int>& corridor = setup->LastCorridor();
        // This becomes the set of cells where a stone may land: the stoneable cells less those
        // under Purple units and those in the corridor. It is a local set, so erasing from it
        // leaves the source untouched.
        std::set<int> left = game::StoneableCells();
        for (const game::UnitEntity* unit : purple) {
            const int cell = unit->MyCell()->TransformId();
            EXPECT_TRUE(corridor.contains(cell)) << "the chain reaches every unit; seed " << seed;
            left.erase(cell);
        }
        for (int cell : corridor) {
            left.erase(cell);
        }
        const std::set<int> stoned = StonedCells();
        const int m = static_cast<int>(left.size());
        // Integer division rounds both bounds down: with 15 cells left, 3 to 7 stones are
        // accepted.
        EXPECT_GE(static_cast<int>(stoned.size()), m / 4) << seed;
        EXPECT_LE(static_cast<int>(stoned.size()), m / 2) << seed;
        for (int cell : stoned) {
            EXPECT_TRUE(left.contains(cell)) << "stone on " << cell << ", seed " << seed;
            EXPECT_EQ(board->CellAt(cell)->MyUnit(), nullptr);
        }
    }
}

TEST_F(ArmyBoard, TutorialAndOnlineUseTheStockArmyWithoutStones) {
    struct Row {
        const char* name;
        bool tutorial;
        bool online;
        bool joining;
    };
    const Row rows[] = {{"tutorial", true, false, false},
                        {"online", false, true, false},
                        {"joining", false, false, true}};
    for (const Row& row : rows) {
        SetUp();
        // Level 45 would give a drawn army of 11 units, and a saved skill would give the King an
        // ability. Both are set so that the six stock units, and the missing skills in the online
        // rows, can't come from a low level or an empty save.
        game::PlayerLevel::Of(*rt).SetCurrentLevel(45);
        game::SavePlayerSkills(rt->Prefs(), {game::MakeSkill(game::SkillType::BlastOnHit, 1)});
        board->TutorialInProgress = row.tutorial;
        if (row.online) {
            board->CurrentGameState = game::GameBoard::GameState::PlayOnline;
        }
        // The joining row leaves the game state at PlayOffline, so this flag alone has to produce
        // the online result.
        setup->joiningMatch = row.joining;
        setup->LoadOffline(true);
        const auto purple = setup->CreateUnits();
        ASSERT_EQ(purple.size(), 6u) << row.name;
        // These are the Yellow starting cells turned half round the board, 48 - k: 3 becomes 45, 2
        // becomes 46, 9 becomes 39. Here the King comes first, unlike in an army drawn by level,
        // where it comes last.
        const int cells[] = {45, 46, 44, 39, 38, 37};
        const char* names[] = {"Mage", "Bomber", "Deer Devil", "Archer", "Warlord", "Archer"};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(purple[i]->MyCell(), board->CellAt(cells[i])) << row.name;
            EXPECT_EQ(purple[i]->Unit()->Name(), names[i]) << row.name;
        }
        EXPECT_TRUE(StonedCells().empty()) << row.name;
        const bool online = row.online || row.joining;
        EXPECT_EQ(board->Registry().YellowSkills().empty(), online) << row.name;
        EXPECT_EQ(board->Registry().PurpleSkills().empty(), online) << row.name;
        for (const game::UnitEntity* unit : board->Registry().AllUnits()) {
            // Online, no unit may hold a proc ability. In the tutorial row unit 0, the Yellow
            // King, must hold at least one and the other units none.
            EXPECT_EQ(unit->ProcAbilities().empty(), online || unit->UnitId() != 0) << row.name;
        }
    }
}

TEST_F(ArmyBoard, KingAloneHoldsTheProcAbilitiesInSkillOrder) {
    using game::SkillType;
    // DamageBoost is placed between the others on purpose: it must stay in YellowSkills but adds
    // no proc ability, so four skills yield three abilities.
    const std::vector<game::Skill> skills{
        game::MakeSkill(SkillType::HasteOnMove, 2), game::MakeSkill(SkillType::DamageBoost, 3),
        game::MakeSkill(SkillType::BlastOnHit, 1), game::MakeSkill(SkillType::StunOnHit, 5)};
    game::SavePlayerSkills(rt->Prefs(), skills);
    StartOffline(12, 5);
    EXPECT_EQ(board->Registry().YellowSkills(), skills);
    EXPECT_FALSE(board->Registry().PurpleSkills().empty()) << "the computer's level skills";

    // The first index picks the ability family and the second is rank - 1: HasteOnMove at rank 2
    // is entry [1] of family 5. The order 5, 0, 4 follows the saved skills, so sorting by family
    // would fail here. Pointers are compared, so the units must refer to the loaded definitions
    // themselves.
    const std::vector<const game::Ability*> expected{definitions->ProcAbilities(5)[1],
                                                     definitions->ProcAbilities(0)[0],
                                                     definitions->ProcAbilities(4)[4]};
    const auto& units = board->Registry().AllUnits();
    ASSERT_FALSE(units.empty());
    const auto& procs = units[0]->ProcAbilities();
    ASSERT_EQ(procs.size(), expected.size());
    for (std::size_t i = 0; i < procs.size(); ++i) {
        EXPECT_EQ(procs[i]->Ability(), expected[i]) << i;
    }
    for (std::size_t i = 1; i < units.size(); ++i) {
        EXPECT_TRUE(units[i]->ProcAbilities().empty()) << i;
    }
}

TEST_F(ArmyBoard, IdsAndTransformIdsFollowCreationOrderYellowFirst) {
    const auto purple = StartOffline(40, 11);
    const auto& units = board->Registry().AllUnits();
    // Level 40 gives 11 Purple units, so the registry holds 17, with unit ids 0 to 16 and
    // transform ids 49 to 65.
    ASSERT_EQ(units.size(), 6 + purple.size());
    // Creation order is not slot order: the King is stored in slot 4 but created first, which
    // gives it id 0 and cell 3.
    const char* yellowNames[] = {"Mage", "Priest", "Bomber", "Archer", "Warlord", "Archer"};
    const int yellowCells[] = {3, 2, 4, 9, 10, 11};
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i]->UnitId(), i);
        EXPECT_EQ(units[i]->TransformId(), 49 + i);
        EXPECT_EQ(board->Registry().TransformAt(units[i]->TransformId()),
                  &units[i]->GetTransform());
        if (i < 6) {
            EXPECT_EQ(units[i]->Team(), UnitTeam::Yellow);
            EXPECT_EQ(units[i]->Unit()->Name(), yellowNames[i]) << "the default army";
            EXPECT_EQ(units[i]->MyCell(), board->CellAt(yellowCells[i]));
        } else {
            EXPECT_EQ(units[i], purple[i - 6]);
        }
    }
}

using SlotNames = std::array<std::string_view, 6>;

// Changes the prefs only. A collection that is already set up keeps its army until SetMyCollection
// runs again, and another runtime sees the names only after Save.
void StoreSlots(engine::PrefsStore& prefs, const SlotNames& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        prefs.SetString(game::Collection::kSlotKeys[i], names[i]);
    }
}

// Every unit is found under its id, which is its place in AllUnits.
void ExpectIdsAreRegistryPlaces(const game::BoardRegistry& registry) {
    for (std::size_t i = 0; i < registry.UnitCount(); ++i) {
        const game::UnitEntity* unit = registry.UnitAt(i);
        // A fatal assertion leaves just this helper, not the test that called it. It also needs
        // the function to return void.
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->UnitId(), i);
        EXPECT_EQ(registry.UnitAt(unit->UnitId()), unit);
    }
}

// A stored slot name that is unknown, or names a unit of another tier, fields
// the default army's unit for that slot instead.
TEST_F(ArmyBoard, SlotsWithUnknownOrWrongTierNamesFieldTheDefaultUnit) {
    struct Row {
        const char* name;
        SlotNames stored;
        SlotNames fielded;
        int standIns;
    };
    const Row rows[] = {
        {"unknown name",
         {"Warlord", "Ghost", "Warlord", "Deer Devil", "Barbarian", "Deer Devil"},
         {"Warlord", "Warlord", "Warlord", "Deer Devil", "Barbarian", "Deer Devil"},
         1},
        {"a pawn in the King slot",
         {"Archer", "Warlord", "Archer", "Bomber", "Archer", "Priest"},
         {"Archer", "Warlord", "Archer", "Bomber", "Mage", "Priest"},
         1},
        {"Kings and Knights in other slots",
         {"Barbarian", "Warlord", "Priest", "Mage", "Mage", "Barbarian"},
         {"Archer", "Warlord", "Archer", "Bomber", "Mage", "Priest"},
         4},
        {"nothing known",
         {"", "?", "Ghost", "mage", " Mage", "Priest "},
         game::Collection::kDefaultArmy,
         6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        StoreSlots(rt->Prefs(), row.stored);
        game::Collection::Of(*rt).SetMyCollection();
        // Drops what was logged during set-up, so the count below covers only the warnings from
        // loading and creating this army.
        rt->Logger().ClearRecent();
        const auto purple = StartOffline(5, 3);

        std::vector<std::string_view> fielded;
        for (const game::Unit* unit : setup->YellowTeam) {
            // An empty slot becomes a readable name, so a wrong army shows up as a failed
            // comparison and not as a null dereference.
            fielded.push_back(unit ? std::string_view(unit->Name()) : "<empty>");
        }
        EXPECT_EQ(fielded, std::vector<std::string_view>(row.fielded.begin(), row.fielded.end()));
        const auto& recent = rt->Logger().Recent();
        EXPECT_EQ(std::count_if(recent.begin(), recent.end(),
                                [](const engine::Log::Entry& e) {
                                    return e.level == engine::Log::Level::Warning &&
                                           e.text.starts_with("Army slot ");
                                }),
                  row.standIns);

        const auto& units = board->Registry().AllUnits();
        ASSERT_EQ(units.size(), 6 + purple.size());
        EXPECT_EQ(std::count_if(units.begin(), units.end(),
                                [](const game::UnitEntity* u) {
                                    return u->Team() == UnitTeam::Yellow &&
                                           u->Unit()->Tier() == UnitTier::King;
                                }),
                  1)
            << "one Yellow King";
        ExpectIdsAreRegistryPlaces(board->Registry());
        EXPECT_FALSE(rt->Logger().Contains(engine::Log::Level::Error, ""));
    }
}

TEST_F(ArmyBoard, AnArmyWithAnEmptySlotStillNamesEveryUnitByItsPlace) {
    setup->LoadOffline(false);
    // LoadOffline fills YellowTeam and CreateUnits reads it, so the slot has to be emptied between
    // the two calls. Ids must close up over the gap: Yellow gets 0 to 4 and the first Purple unit
    // gets 5.
    setup->YellowTeam[1] = nullptr;
    rt->Rng().InitState(4);
    const auto purple = setup->CreateUnits();
    ASSERT_EQ(board->Registry().UnitCount(), 5 + purple.size());
    ExpectIdsAreRegistryPlaces(board->Registry());
    EXPECT_EQ(purple.front()->UnitId(), 5);
}

// Whole offline matches from saves that once never finished.
TEST(ArmyMatch, DamagedArmySlotsOrSkillsStillPlayAMatchToItsEnd) {
    std::string repeated = R"({"Skills":[)";
    for (int i = 0; i < 300; ++i) {
        repeated += std::string(i ? "," : "") + R"({"skillType":3,"rank":2})";
    }
    repeated += "]}";
    struct Row {
        const char* name;
        SlotNames slots;
        std::string skills;
    };
    // Without a Yellow King the match could only end by the clock.
    const Row rows[] = {
        {"unknown names, the King's among them, and knights and pawns swapped",
         {"Priest", "Ghost", "Warlord", "Archer", "Nobody", "Warlord"},
         ""},
        {"a pawn in the King slot",
         {"Archer", "Warlord", "Archer", "Bomber", "Warlord", "Priest"},
         ""},
        {"one skill repeated 300 times", game::Collection::kDefaultArmy, repeated},
    };
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        {
            engine::RuntimeOptions options;
            options.dataDir = dir.path();
            options.logToStderr = false;
            engine::Runtime rt(options);
            StoreSlots(rt.Prefs(), row.slots);
            // Rows without skill text leave the key unset, so the match starts with no saved
            // skills at all.
            if (!row.skills.empty()) {
                rt.Prefs().SetString(game::kSavedSkillsPlayerKey, row.skills);
            }
            ASSERT_TRUE(rt.Prefs().Save());
        }
        game::AutoplayOptions options;
        options.seed = 5;
        options.assetsDir = assets;
        options.dataDir = dir.path();
        options.limitSeconds = 3600.0;
        const auto report = game::PlayAutoplayMatch(options);
        ASSERT_TRUE(report.finished) << report.error;
        EXPECT_GT(report.turns, 0);
        EXPECT_TRUE(report.condition == "Regicide" || report.condition == "TimeOut")
            << report.outcome;

        std::ifstream logFile(dir.path() / "tarnhollow.log");
        const std::string log{std::istreambuf_iterator<char>(logFile), {}};
        // The two searches below would also pass on a missing or empty log, so there has to be
        // some text first.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.find("AddUnitAction refused"), std::string::npos);
        EXPECT_EQ(log.find("registry is full"), std::string::npos);
    }
}

// Units of a plain board for the chain and the corridor.
struct ArmyPaths : ::testing::Test {
    // Adds the dummy definition on the first call and reuses it for later units of the same test.
    // Units may share a cell, which the nearest-unit test needs.
    game::UnitEntity& Put(int cell) {
        static const game::UnitData data =
            gametest::BoardFixture::UnitOf("Dummy", UnitTier::Pawn, 10);
        if (unit == nullptr) {
            unit = &f.AddUnit(data);
        }
        return f.Spawn(*unit, cell, UnitTeam::Purple);
    }
    gametest::BoardFixture f;
    const game::Unit* unit = nullptr;
};

TEST_F(ArmyPaths, GreedyWalkStepsOntoEveryCellUpToTheTarget) {
    struct Row {
        int from;
        int to;
        std::set<int> path;
    };
    // Rows are 7 cells wide, so 7 is a step straight up or down the board and 6 or 8 a diagonal
    // one. From 10 to 36 the walk takes +6 twice (16, 22) and then +7 twice (29, 36). The start is
    // left out of the path and the target is part of it.
    const Row rows[] = {
        {3, 45, {10, 17, 24, 31, 38, 45}},  // straight on: k + 7 is offered first
        {10, 36, {16, 22, 29, 36}},         // diagonal, then straight
        {44, 4, {38, 32, 25, 18, 11, 4}},   // k - 6 beats k - 7 while it gains
        {13, 12, {12}},                     // a neighbour wins at once
    };
    for (const Row& row : rows) {
        game::UnitEntity& from = Put(row.from);
        game::UnitEntity& to = Put(row.to);
        const std::vector<game::UnitEntity*> list{&from, &to};
        EXPECT_EQ(game::GetShortestPath(*f.board, from, list, 1), row.path)
            << row.from << " to " << row.to;
    }
}

TEST_F(ArmyPaths, ChainVisitsTheNearestUnitNextAndConsumesTheArmy) {
    game::UnitEntity& a = Put(3);
    game::UnitEntity& far = Put(45);
    game::UnitEntity& near = Put(10);
    game::UnitEntity& mid = Put(38);
    std::vector<game::UnitEntity*> army{&a, &far, &near, &mid};
    const auto chain = game::GetNearestUnits(army);
    // From cell 3 the nearest is 10, from there 38 is closer than 45, and 45 comes last. The
    // starting unit is not in the result, and the passed list is used up except for the last unit
    // reached.
    EXPECT_EQ(chain, (std::vector<game::UnitEntity*>{&near, &mid, &far}));
    EXPECT_EQ(army, std::vector<game::UnitEntity*>{&far});

    // The chain lacks its starting unit, so it is put back in front; otherwise the hop from 3 to
    // 10 would be missing. The hops 3 to 10, 10 to 38 and 38 to 45 join into one path. A single
    // unit has no hop, hence the empty set.
    std::vector<game::UnitEntity*> connecting{&a};
    connecting.insert(connecting.end(), chain.begin(), chain.end());
    EXPECT_EQ(game::GetConnectingPath(*f.board, connecting),
              (std::set<int>{10, 17, 24, 31, 38, 45}));
    EXPECT_TRUE(game::GetConnectingPath(*f.board, {&a}).empty());
}

TEST_F(ArmyPaths, ClosestCellsComeFirstAndSharedCellsAreSkipped) {
    std::vector<game::Cell*> cells{f.board->CellAt(9), f.board->CellAt(45), f.board->CellAt(2),
                                   f.board->CellAt(4), f.board->CellAt(10)};
    const auto sorted = game::GetClosestCellsToKing(*f.board, cells);
    // Seen from cell 3, cells 2, 4 and 10 are one step away and keep their input order, 9 is
    // diagonal and 45 is six rows off.
    const std::vector<game::Cell*> expected{f.board->CellAt(2), f.board->CellAt(4),
                                            f.board->CellAt(10), f.board->CellAt(9),
                                            f.board->CellAt(45)};
    EXPECT_EQ(sorted, expected);

    game::UnitEntity& self = Put(24);
    game::UnitEntity& twin = Put(24);
    game::UnitEntity& first = Put(31);
    game::UnitEntity& second = Put(31);
    game::UnitEntity& far = Put(45);
    // Equal distances go to the earlier entry; the unit's own cell is skipped.
    EXPECT_EQ(game::GetNearestUnit(self, {&self, &far, &twin, &first, &second}), &first);
    // The same two units in swapped order give the other winner, so list position alone breaks the
    // tie.
    EXPECT_EQ(game::GetNearestUnit(self, {&second, &first, &twin}), &second);
    EXPECT_EQ(game::GetNearestUnit(self, {&self, &twin}), nullptr);
}

TEST(SetupStones, CountLiesBetweenAQuarterAndAHalfAndStonesBlock) {
    for (int seed = 1; seed <= 12; ++seed) {
        gametest::BoardFixture f;
        std::set<int> cells;
        for (int i = 7; i < 27; ++i) {
            cells.insert(i);
        }
        f.rt->Rng().InitState(seed);
        std::vector<game::Cell*> landed;
        // The layout call removes each stoned cell from the set it is given, so this copy is
        // needed to tell stoned cells from free ones afterwards. With 20 cells the bounds are 20 /
        // 4 = 5 and 20 / 2 = 10.
        const std::set<int> before = cells;
        const int count = game::CreateRandomStoneLayout(
            *f.board, cells, [&](game::Cell& cell) { landed.push_back(&cell); });
        EXPECT_GE(count, 5);
        EXPECT_LE(count, 10);
        EXPECT_EQ(cells.size(), before.size() - static_cast<std::size_t>(count));
        // Checked before any time has run: a cell is blocked as soon as its stone is placed, not
        // when the stone lands.
        for (int i : before) {
            game::Cell& cell = *f.board->CellAt(i);
            const bool stoned = !cells.contains(i);
            EXPECT_EQ(game::HasSetupStone(cell), stoned) << i;
            if (stoned) {
                EXPECT_FALSE(cell.ActiveCell()->ActiveSelf());
                EXPECT_FALSE(cell.IsActionable());
            }
        }
        f.rt->RunFor(0.5);
        EXPECT_TRUE(landed.empty()) << "the stone lands after 0.66 s";
        // Brings the total to 0.8 s, past the landing time, and each stone must have reported its
        // cell exactly once. The callback refers to landed, which therefore has to live through
        // both runs.
        f.rt->RunFor(0.3);
        EXPECT_EQ(landed.size(), static_cast<std::size_t>(count));
    }
}

}  // namespace
