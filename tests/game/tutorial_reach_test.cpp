/*
 * Loads the shipped content into a runtime, sets up both tutorial armies on a board, and checks
 * the ids, cells and ability reach that the scripted battle relies on. The fixture builds a new
 * runtime, board and pair of armies for each test, so a test can move units without affecting
 * another. Aims are checked by asking an ability for its reach and then placing moved units by
 * hand. No attack is carried out, so both armies stay complete through the script.
 */
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "engine/core/Renderers.h"
#include "game/board/Armies.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/UnitEntity.h"

namespace {

// The shipped content on a real board, armies as the battle tutorial places them.
struct TutorialBoard : ::testing::Test {
    void SetUp() override {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs with the definitions, board or armies unset.
        ASSERT_FALSE(assets.empty()) << error;
        definitions = game::Definitions::Load(*rt, assets);
        ASSERT_NE(definitions, nullptr);

        auto& object = rt->CreateObject(game::GameBoard::kObjectName);
        board = &object.AddComponent<game::GameBoard>();
        board->SetMatch(&match);
        board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        board->CreateGrid();
        // Needs the grid from CreateGrid, since units start on its cells. Yellow passes 0 and its
        // six ids come out as 0 to 5; purple passes 6 to carry on from there.
        yellow = game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialYellow),
                                 game::UnitTeam::Yellow, 0, nullptr);
        purple = game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialPurple),
                                 game::UnitTeam::Purple, 6, nullptr);
        std::vector<game::UnitEntity*> all = yellow;
        all.insert(all.end(), purple.begin(), purple.end());
        game::RegisterUnits(*board, all);
    }

    // Changes the position only and runs no move action, so a unit can be put where the script
    // needs it without playing out the turn.
    void MoveTo(game::UnitEntity& unit, int cell) {
        unit.GetTransform().SetPosition(board->CellAt(cell)->GetTransform().Position());
    }

    // The board is given this object's address. Members are destroyed in reverse order, so
    // declaring it before rt keeps it alive until the runtime is gone.
    gametest::FakeMatch match;
    std::unique_ptr<engine::Runtime> rt;
    game::Definitions* definitions = nullptr;
    game::GameBoard* board = nullptr;
    std::vector<game::UnitEntity*> yellow;
    std::vector<game::UnitEntity*> purple;
};

TEST_F(TutorialBoard, ContentLoadsWithoutAWord) {
    for (const auto& entry : rt->Logger().Recent()) {
        EXPECT_EQ(entry.level, engine::Log::Level::Info) << entry.text;
    }
    // Fatal, because the loop below indexes both armies up to 5.
    ASSERT_EQ(yellow.size(), 6u);
    ASSERT_EQ(purple.size(), 6u);
    // Creation order: King slot first; ids and transform ids follow it.
    const char* yellowNames[] = {"Mage", "Bomber", "Priest", "Archer", "Warlord", "Archer"};
    // Purple mirrors yellow through the centre of the board, cell c becoming 48 - c: the first
    // yellow unit stands on 3, so the first purple one is expected on 45.
    const int yellowCells[] = {3, 2, 4, 9, 10, 11};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(yellow[i]->Unit()->Name(), yellowNames[i]);
        EXPECT_EQ(yellow[i]->MyCell(), board->CellAt(yellowCells[i]));
        EXPECT_EQ(yellow[i]->UnitId(), i);
        EXPECT_EQ(yellow[i]->TransformId(), 49 + i);
        EXPECT_EQ(purple[i]->MyCell(), board->CellAt(48 - yellowCells[i]));
        EXPECT_EQ(purple[i]->TransformId(), 55 + i);
    }
    EXPECT_EQ(purple[2]->Unit()->Name(), "Deer Devil");
}

// Every scripted aim of the tutorial, turn by turn, is offered by the
// ability's reach: highlighted and choosable for the player, listed among the
// reached cells for the scripted opponent. Moves happen as the script makes them.
TEST_F(TutorialBoard, EveryScriptedAimIsWithinReach) {
    struct Aim {
        int turn;
        game::UnitTeam team;
        std::size_t unit;  // position in its army's creation order
        std::size_t ability;
        int cell;
    };
    using game::UnitTeam;
    // Row order matters, because a move changes where later aims start and which cells are free.
    // The yellow Warlord goes from 10 to 17 and aims at 31 from there in turn 2; leaving 10 also
    // makes room for the Mage in turn 3.
    const Aim script[] = {
        {1, UnitTeam::Yellow, 4, 0, 17},                                   // Warlord moves
        {1, UnitTeam::Purple, 4, 0, 31}, {2, UnitTeam::Yellow, 4, 1, 31},  // Warlord attacks
        {2, UnitTeam::Yellow, 1, 0, 8},                                    // Bomber moves
        {2, UnitTeam::Purple, 4, 1, 17}, {2, UnitTeam::Purple, 1, 0, 38},
        {3, UnitTeam::Yellow, 1, 1, 22},  // Bomber attacks
        {3, UnitTeam::Yellow, 0, 0, 10},  // Mage moves
        {3, UnitTeam::Yellow, 2, 2, 10},  // Priest shields where the Mage will be
        {3, UnitTeam::Purple, 5, 0, 29}, {3, UnitTeam::Purple, 1, 1, 25},
        {3, UnitTeam::Purple, 0, 0, 37},
    };
    for (const Aim& aim : script) {
        game::UnitEntity& unit = *(aim.team == UnitTeam::Yellow ? yellow : purple)[aim.unit];
        // Stops the test before the next line can index past the unit's abilities.
        ASSERT_LT(aim.ability, unit.Abilities().size());
        game::AbilityEntity& ability = *unit.Abilities()[aim.ability];
        game::Cell* target = board->CellAt(aim.cell);
        const std::string where = "turn " + std::to_string(aim.turn) + ": " + unit.Unit()->Name() +
                                  " ability " + std::to_string(aim.ability) + " at cell " +
                                  std::to_string(aim.cell);
        if (aim.team == UnitTeam::Yellow) {
            // The player's result is read from the cell's own flag, which passing true sets; the
            // opponent's branch passes false and reads the list of reached cells instead.
            ability.TargetArea()->GetWorldCoordinates(true, false, false);
            EXPECT_TRUE(target->IsActionable()) << where;
        } else {
            ability.TargetArea()->GetWorldCoordinates(false, false, false);
            const auto& cells = ability.TargetArea()->AffectedCells();
            EXPECT_NE(std::find(cells.begin(), cells.end(), target), cells.end()) << where;
        }
        // Only moves change the board for later rows. Attacks and shields are aimed but leave
        // every unit where it stands.
        const auto type = ability.Ability()->ActionType();
        if (type == game::ActionType::Move || type == game::ActionType::LightMove) {
            MoveTo(unit, aim.cell);
        }
    }
}

TEST_F(TutorialBoard, TemplatesCarryTheContentsEffectsAndProjectiles) {
    game::AbilityEntity& teleport = *yellow[0]->Abilities()[0];  // the Mage's move
    ASSERT_NE(teleport.startEffects, nullptr);
    // The target must be wired before the start action is invoked: the effect is looked for under
    // cell 10, the cell given here.
    teleport.WireForAction(10);
    yellow[0]->InvokeUnitStartAction();
    auto effects = board->CellAt(10)->Object().GetComponentsInChildren<engine::ParticleSystem>();
    ASSERT_EQ(effects.size(), 1u) << "the start effect plays on the target cell";
    EXPECT_TRUE(effects[0]->IsPlaying());

    for (const auto& unit : definitions->Units()) {
        for (const game::Ability* ability : unit->Abilities()) {
            if (ability == nullptr) {
                continue;
            }
            const auto& catalyst = ability->Data().entity.catalyst;
            const bool projectile = catalyst && catalyst->kind == game::CatalystKind::Projectile;
            // Comparing two booleans tests both directions: a projectile ability without a
            // template fails, and so does a template for an ability that has no projectile.
            EXPECT_EQ(rt->HasTemplate(game::Definitions::ProjectileTemplateName(*ability)),
                      projectile)
                << ability->Id();
        }
    }
}

}  // namespace
