/*
 * Checks the 7 by 7 board the fixture builds: where its cells stand, which cells the index sets
 * leave out, what a destroyed board leaves behind, and how cells and units find each other. The
 * cell index ties the checks together, with k / 7 as the row and k % 7 as the column. A test that
 * needs a board builds its own BoardFixture, so a change to a cell or unit in one test does not
 * reach the next.
 */
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "engine/physics/Collider.h"
#include "game/board/IndexSets.h"

namespace {

using gametest::BoardFixture;

TEST(BoardGridTest, FreshBoardRegistersCellsInIndexOrderCentredOnCell24) {
    BoardFixture f;
    auto& registry = f.board->Registry();
    ASSERT_EQ(f.board->Cells().size(), 49u);
    ASSERT_EQ(registry.TransformCount(), 49u);
    // The same k is checked as name, transform id, registry slot and child position, so
    // registering the cells in another order fails here.
    for (int k = 0; k < 49; ++k) {
        const game::Cell* cell = f.board->Cells()[static_cast<std::size_t>(k)];
        EXPECT_EQ(cell->Object().Name(), std::to_string(k));
        EXPECT_EQ(cell->TransformId(), k);
        // Addresses are compared, so the registry must hold the cell's own transform and not a
        // copy.
        EXPECT_EQ(registry.TransformAt(static_cast<std::size_t>(k)), &cell->GetTransform());
        EXPECT_EQ(&f.board->ParentGrid()->Child(static_cast<std::size_t>(k)), &cell->Object());
        // Row r along +x and column c along +z, 1.4 apart, centre at the origin.
        const engine::Vec3 expected{1.4f * static_cast<float>(k / 7) - 4.2f, 0.1f,
                                    1.4f * static_cast<float>(k % 7) - 4.2f};
        EXPECT_TRUE(engine::Vec3::ApproxEqual(cell->GetTransform().Position(), expected, 1e-4f))
            << "cell " << k << " at " << cell->GetTransform().Position();
        // Corner cells are inactive yet still registered, which keeps transform ids equal to cell
        // indices.
        EXPECT_EQ(cell->Object().ActiveSelf(), !game::IsCorner(k)) << "cell " << k;
    }
    EXPECT_TRUE(engine::Vec3::ApproxEqual(f.board->CellAt(24)->GetTransform().Position(),
                                          {0.0f, 0.1f, 0.0f}, 1e-5f));
    EXPECT_EQ(f.board->totalOffsetX, 0.0f);
    EXPECT_EQ(f.board->totalOffsetZ, 0.0f);
    EXPECT_EQ(registry.TransformAt(49), nullptr) << "ids past the end are refused";
}

TEST(BoardGridTest, IndexSetsHaveTheirMembers) {
    // 49 cells less 4 corners gives 45. Rows 3 to 6 hold 28, less corners 42 and 48 gives 26. 45
    // less the nine cells listed below gives 36.
    EXPECT_EQ(game::AllCells().size(), 45u);
    EXPECT_EQ(game::SpawnableCells().size(), 26u);
    EXPECT_EQ(game::StoneableCells().size(), 36u);
    for (int corner : {0, 6, 42, 48}) {
        EXPECT_FALSE(game::AllCells().contains(corner));
        EXPECT_FALSE(game::SpawnableCells().contains(corner));
        EXPECT_FALSE(game::StoneableCells().contains(corner));
    }
    for (int k : game::SpawnableCells()) {
        EXPECT_GE(k / 7, 3) << k;
    }
    // Yellow's start and the cells in front of it never get an initial stone.
    for (int k : {2, 3, 4, 9, 10, 11, 16, 17, 18}) {
        EXPECT_FALSE(game::StoneableCells().contains(k)) << k;
        EXPECT_TRUE(game::AllCells().contains(k)) << k;
    }
}

TEST(BoardGridTest, BoardLifetimeResetsAndDropsTheRegistries) {
    BoardFixture f;
    // The reference is taken before the board goes and read afterwards, so the registry has to
    // outlive the board.
    auto& registry = f.board->Registry();
    EXPECT_TRUE(registry.Exists());
    f.board->Object().Destroy();
    f.rt->FlushDestroyed();
    EXPECT_FALSE(registry.Exists());
    EXPECT_EQ(registry.TransformCount(), 0u);
    EXPECT_TRUE(registry.Cells().empty());
}

TEST(BoardCellTest, ProbesFindTheUnitOnACellAndTheCellUnderAUnit) {
    BoardFixture f;
    const auto& pawn = f.AddUnit(BoardFixture::UnitOf("Pawn", game::UnitTier::Pawn, 5));
    auto& unit = f.Spawn(pawn, 17, game::UnitTeam::Yellow);
    EXPECT_EQ(f.board->CellAt(17)->MyUnit(), &unit);
    EXPECT_EQ(f.board->CellAt(18)->MyUnit(), nullptr);
    EXPECT_EQ(f.board->CellAt(24)->MyUnit(), nullptr);
    EXPECT_EQ(unit.MyCell(), f.board->CellAt(17));

    // Between two cells the nearer box is still within reach; in the air none is.
    unit.GetTransform().Translate({0.0f, 0.0f, 0.7f}, true);
    // 0.7 is half the 1.4 spacing, so cells 17 and 18 are equally near and either one is accepted.
    EXPECT_NE(unit.MyCell(), nullptr) << "0.2 from the box edge is within the probe";
    // x comes to -0.7 and z to 0, halfway between rows 2 and 3 in column 3, but 5 up.
    unit.GetTransform().SetPosition({-4.2f + 1.4f * 2 + 0.7f, 5.0f, 0.0f});
    EXPECT_EQ(unit.MyCell(), nullptr);
}

TEST(BoardCellTest, ActionableOnlyWhenShownUnfadedAndFreeOfStones) {
    BoardFixture f;
    game::Cell* cell = f.board->CellAt(10);
    EXPECT_FALSE(cell->IsActionable()) << "highlight off at start";
    cell->ActiveCell()->SetActive(true);
    EXPECT_FALSE(cell->IsActionable()) << "faded at start";
    cell->Faded = false;
    EXPECT_TRUE(cell->IsActionable());
    // The highlight and fade set above still hold, so only the layer can turn the answer back to
    // false.
    cell->Object().SetLayer(game::GameBoard::BlockerLayer);
    EXPECT_FALSE(cell->IsActionable()) << "a set-up stone";

    game::Cell* corner = f.board->CellAt(0);
    corner->ActiveCell()->SetActive(true);
    corner->Faded = false;
    // Cell 10 became actionable after these same two steps; the corner does not, because its own
    // object is inactive.
    EXPECT_FALSE(corner->IsActionable()) << "a corner's highlight is never active in the scene";
}

TEST(BoardCellTest, ActionColoursOfTheFiveTypes) {
    struct Case {
        game::ActionType type;
        engine::Color color;
    };
    for (const Case c : {Case{game::ActionType::Move, {0.0f, 0.25f, 1.0f, 0.8f}},
                         Case{game::ActionType::Attack, {1.0f, 0.1f, 0.0f, 0.8f}},
                         Case{game::ActionType::Assist, {0.1f, 0.85f, 0.1f, 0.8f}},
                         Case{game::ActionType::LightMove, {0.0f, 0.5f, 1.0f, 0.8f}},
                         Case{game::ActionType::CrowdControl, {1.0f, 0.0f, 1.0f, 0.8f}},
                         Case{game::ActionType::None, {0.0f, 0.0f, 0.0f, 0.0f}}}) {
        EXPECT_EQ(game::GameBoard::ActionColor(c.type), c.color);
    }
}

}  // namespace
