/*
 * Tests how a pattern of squares around a unit or a cell turns into the cells and units an action
 * can reach, and how that area is shown on the board. A test places units and stones on a
 * TestBoard, builds an area from a start transform, and calls GetWorldCoordinates with three
 * flags: show, accumulate and on cooldown. Without show, the call fills the lists of affected
 * cells and units; with it, the results are read from the cells' highlights, colours, animators
 * and listeners. Constructing an area already runs one pass, so its lists are filled before the
 * first call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Animator.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateCell.h"
#include "game/turn/InputHandler.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Color;
using game::ActionType;
using game::Cell;
using game::GameBoard;
using game::Pattern;
using game::RowElement;
using game::ShowActionableArea;
using game::UnitEntity;
using game::UnitTeam;

// A square of the pattern, not a cell of the board. The centre, (7, 4), lies on the cell the area
// starts from; lower rows lie ahead of it, and lower columns map to higher board columns.
struct Square {
    int row;
    int col;
};

Pattern PatternOf(const std::vector<Square>& squares) {
    Pattern pattern;
    for (const Square& s : squares) {
        pattern.Set(s.row, s.col);
    }
    return pattern;
}

// The four corners of the 7 × 7 grid are not playable, so an offset that lands on one counts as
// off the board.
bool IsCorner(int r, int c) {
    return (r == 0 || r == 6) && (c == 0 || c == 6);
}

// Board arithmetic: from cell (r, c), pattern square (i, j) is cell
// (r + 7 - i, c + 4 - j); -1 when that is off the board or a corner.
int CellFor(int r, int c, Square s) {
    // From cell (1, 1), square (6, 4) gives row 1 + 7 - 6 = 2 and column 1 + 4 - 4 = 1, which is
    // index 15. Square (8, 5) gives (0, 0), a corner, and so -1.
    const int row = r + 7 - s.row;
    const int col = c + 4 - s.col;
    if (row < 0 || row > 6 || col < 0 || col > 6 || IsCorner(row, col)) {
        return -1;
    }
    return 7 * row + col;
}

// No range check: (2, 7) would give 21, which is cell (3, 0), so the caller has to pass a row and
// column from 0 to 6.
int Index(int r, int c) {
    return 7 * r + c;
}

// Keeps the order of the list, so comparisons made with it check the order of the cells as well as
// which ones they are.
std::vector<int> Indices(const std::vector<Cell*>& cells) {
    std::vector<int> out;
    for (const Cell* cell : cells) {
        out.push_back(cell->TransformId());
    }
    return out;
}

void ExpectColor(Color expected, Color actual) {
    EXPECT_FLOAT_EQ(expected.r, actual.r);
    EXPECT_FLOAT_EQ(expected.g, actual.g);
    EXPECT_FLOAT_EQ(expected.b, actual.b);
    EXPECT_FLOAT_EQ(expected.a, actual.a);
}

engine::RuntimeOptions QuietOptions() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// A fresh 7 × 7 board with helpers to place units and stones.
class TestBoard {
  public:
    // The cell template is registered before CreateGrid makes the cells.
    TestBoard() : runtime(QuietOptions()) {
        runtime.RegisterTemplate("Cell", Cell::BuildTemplate);
        board = &runtime.CreateObject(GameBoard::kObjectName).AddComponent<GameBoard>();
        board->CreateGrid();
    }

    // Goes by index and not through the Cells() list, so it still finds a cell that DropStone has
    // taken out of that list.
    Cell& At(int r, int c) const { return *board->CellAt(Index(r, c)); }

    // The unit is not registered with any cell; its position alone ties it to the square it stands
    // on. MovePending marks it as about to leave.
    UnitEntity& AddUnit(int r, int c, UnitTeam team, bool movePending = false) {
        auto& object = runtime.CreateObject("Unit");
        object.SetLayer(GameBoard::UnitLayer);
        object.AddComponent<engine::SphereCollider>(engine::Vec3{}, 0.5f);
        auto& unit = object.AddComponent<UnitEntity>();
        unit.SetTeam(team);
        unit.MovePending = movePending;
        Place(unit, r, c);
        return unit;
    }

    // Moves the transform and nothing else, so an area built earlier has to look at the board
    // again to notice.
    void Place(UnitEntity& unit, int r, int c) const {
        unit.GetTransform().SetPosition(At(r, c).GetTransform().Position());
    }

    // A stone from the set-up: the cell stays in the board's list and keeps its collider, and its
    // layer is what marks it as blocked.
    void SetUpStone(int r, int c) const {
        At(r, c).FallingStone()->SetActive(true);
        At(r, c).Object().SetLayer(GameBoard::BlockerLayer);
    }

    // A stone that fell during play: the cell's collider goes off and the cell leaves the board's
    // list, while its layer stays as it was. The two kinds of stone are thus told apart by
    // different traces, and an area must respect both.
    void DropStone(int r, int c) const {
        Cell& cell = At(r, c);
        cell.FallingStone()->SetActive(true);
        cell.CellCollider()->SetEnabled(false);
        // Removes the pointer from the list; the cell itself lives on and can still be reached
        // through At.
        std::erase(board->Cells(), &cell);
    }

    // With no unit given, the team comes from the parameter. This is the form for areas that start
    // on a cell or carry a preview pattern.
    std::unique_ptr<ShowActionableArea> Area(engine::Transform& start, const Pattern& pattern,
                                             ActionType type, bool occlude = false,
                                             bool targetOnly = false,
                                             UnitTeam team = UnitTeam::Yellow,
                                             const Pattern* preview = nullptr,
                                             bool ignoreTarget = false) const {
        return std::make_unique<ShowActionableArea>(*board, start, pattern, type, occlude,
                                                    targetOnly, team, preview, ignoreTarget);
    }
    // Takes both the start and the team from the unit, as the team is when the area is built.
    std::unique_ptr<ShowActionableArea> Area(UnitEntity& unit, const Pattern& pattern,
                                             ActionType type, bool occlude = false,
                                             bool targetOnly = false) const {
        return Area(unit.GetTransform(), pattern, type, occlude, targetOnly, unit.Team());
    }

    // Cells whose highlight is switched on, in index order.
    std::vector<int> Highlighted() const {
        // Looks at all 49 indices through CellAt, so a cell under a fallen stone that was lit by
        // mistake would show up even though it has left the board's list.
        std::vector<int> out;
        for (int k = 0; k < 49; ++k) {
            if (board->CellAt(k)->ActiveCell()->ActiveSelf()) {
                out.push_back(k);
            }
        }
        return out;
    }

    // Not the same as being highlighted: a cell can be lit to show the reach and still not be open
    // to choice, as with an empty cell for an action that needs a target.
    std::vector<int> Actionable() const {
        std::vector<int> out;
        for (int k = 0; k < 49; ++k) {
            if (board->CellAt(k)->IsActionable()) {
                out.push_back(k);
            }
        }
        return out;
    }

    // Declared before the board pointer and destroyed with everything in it; the pointer does not
    // own the board.
    engine::Runtime runtime;
    GameBoard* board = nullptr;
};

// An offset is (4 - column, 7 - row), so square (0, 0) gives (4, 7) and (7, 5) gives (-1, 0). The
// centre gives (0, 0), which Move leaves out because a unit cannot move to where it stands.
TEST(ActionableAreaOffsets, RowMajorWithCentreOnlyLeftOutForMove) {
    TestBoard b;
    const Pattern pattern = PatternOf({{0, 0}, {7, 4}, {7, 5}, {14, 8}});
    auto& start = b.At(3, 3).GetTransform();

    const std::vector<RowElement> assist{{4, 7}, {0, 0}, {-1, 0}, {-4, -7}};
    EXPECT_EQ(b.Area(start, pattern, ActionType::Assist)->GetDirectionsToCells(pattern), assist);
    const std::vector<RowElement> move{{4, 7}, {-1, 0}, {-4, -7}};
    EXPECT_EQ(b.Area(start, pattern, ActionType::Move)->GetDirectionsToCells(pattern), move);
}

// Both teams start from (1, 3) in the first two cases and must get the same cells, which fails if
// the pattern is turned round for Purple.
TEST(ActionableAreaMapping, PatternLandsOnTheSameWorldCellsForBothTeams) {
    // In row-major order, which the lists keep.
    const std::vector<Square> squares{{0, 8}, {4, 1}, {5, 4}, {6, 4},
                                      {7, 3}, {7, 6}, {9, 5}, {14, 0}};
    const Pattern pattern = PatternOf(squares);
    struct Case {
        UnitTeam team;
        int r;
        int c;
    };
    for (const Case& tc : {Case{UnitTeam::Yellow, 1, 3}, Case{UnitTeam::Purple, 1, 3},
                           Case{UnitTeam::Purple, 5, 2}, Case{UnitTeam::Yellow, 3, 3}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(tc.team)) + " at " + std::to_string(tc.r) +
                     "," + std::to_string(tc.c));
        TestBoard b;
        UnitEntity& unit = b.AddUnit(tc.r, tc.c, tc.team);
        auto area = b.Area(unit, pattern, ActionType::Attack);
        area->GetWorldCoordinates(false, false, false);

        std::vector<int> expected;
        for (const Square& s : squares) {
            // From (1, 3), square (4, 1) lands on (4, 6), index 34, while (0, 8) would be row 8
            // and (9, 5) row -1, so both are left out.
            if (const int k = CellFor(tc.r, tc.c, s); k >= 0) {
                expected.push_back(k);
            }
        }
        EXPECT_EQ(Indices(area->AffectedCells()), expected);
        EXPECT_TRUE(area->AffectedUnits().empty());
        // Forward is +x, towards Purple's back row, whoever owns the pattern.
        const Cell* ahead = area->CellAtOffset({0, 1});
        ASSERT_NE(ahead, nullptr);
        EXPECT_GT(ahead->GetTransform().Position().x, unit.GetTransform().Position().x);
    }
}

TEST(ActionableAreaMapping, MoveSkipsMarkedCentreWhileAssistListsTheUnit) {
    TestBoard b;
    UnitEntity& unit = b.AddUnit(3, 3, UnitTeam::Yellow);
    // The square straight ahead, followed by the centre.
    const Pattern pattern = PatternOf({{6, 4}, {7, 4}});

    auto move = b.Area(unit, pattern, ActionType::Move);
    move->GetWorldCoordinates(false, false, false);
    EXPECT_EQ(Indices(move->AffectedCells()), (std::vector<int>{Index(4, 3)}));
    move->GetWorldCoordinates(true, false, false);
    EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(4, 3)}));

    auto assist = b.Area(unit, pattern, ActionType::Assist);
    assist->GetWorldCoordinates(false, false, false);
    // The lists follow the pattern, which has the cell ahead before the centre. The helper used at
    // the end of the test goes by index, so there the same two cells appear the other way round.
    EXPECT_EQ(Indices(assist->AffectedCells()), (std::vector<int>{Index(4, 3), Index(3, 3)}));
    EXPECT_EQ(assist->AffectedUnits(), (std::vector<UnitEntity*>{&unit}));
    assist->GetWorldCoordinates(true, false, false);
    EXPECT_EQ(b.Actionable(), (std::vector<int>{Index(3, 3), Index(4, 3)}));
}

TEST(ActionableAreaMapping, DropsOffsetsOffTheBoardOnCornersAndUnderStones) {
    TestBoard b;
    UnitEntity& unit = b.AddUnit(1, 1, UnitTeam::Yellow);
    // Both kinds of stone are put down, as each marks its cell in a different way.
    b.DropStone(2, 2);
    b.SetUpStone(1, 2);
    // (0,0) corner, (1,-1) off the board, (2,2) fallen stone, (1,2) set-up stone.
    const std::vector<Square> dropped{{8, 5}, {7, 6}, {6, 3}, {7, 3}};
    std::vector<Square> squares = dropped;
    squares.push_back({6, 4});  // (2,1), a plain cell
    auto area = b.Area(unit, PatternOf(squares), ActionType::Attack);

    area->GetWorldCoordinates(false, false, false);
    EXPECT_EQ(Indices(area->AffectedCells()), (std::vector<int>{Index(2, 1)}));
    for (const Square& s : dropped) {
        // Turns the square into its offset, for example (8, 5) into (-1, -1). A blocked or absent
        // cell must come back as null here too, and not merely be missing from the list.
        EXPECT_EQ(area->CellAtOffset({4 - s.col, 7 - s.row}), nullptr) << s.row << "," << s.col;
    }

    area->GetWorldCoordinates(true, false, false);
    EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(2, 1)}));
}

// The target (4, 3) lies two rows ahead of the attacker and the obstacle stands on (3, 3). A stone
// stops the attack with or without occlusion, a unit stops it only with occlusion, and whether the
// target cell is held changes nothing. The unit on the target does not block itself, as the clear
// line shows.
TEST(ActionableAreaBlocking, AttackTwoCellsAheadWithSomethingInBetween) {
    enum class Between { Nothing, Unit, Stone };
    struct Case {
        const char* name;
        bool occlude;
        Between between;
        bool enemyOnTarget;
        bool reached;
    };
    const Case cases[] = {
        {"clear line", true, Between::Nothing, true, true},
        {"unit, occluding", true, Between::Unit, true, false},
        {"unit, not occluding", false, Between::Unit, true, true},
        {"stone, occluding", true, Between::Stone, true, false},
        {"stone, not occluding", false, Between::Stone, true, false},
        {"unit before an empty cell, occluding", true, Between::Unit, false, false},
        {"unit before an empty cell, not occluding", false, Between::Unit, false, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestBoard b;
        UnitEntity& attacker = b.AddUnit(2, 3, UnitTeam::Yellow);
        if (tc.enemyOnTarget) {
            b.AddUnit(4, 3, UnitTeam::Purple);
        }
        if (tc.between == Between::Unit) {
            b.AddUnit(3, 3, UnitTeam::Purple);
        } else if (tc.between == Between::Stone) {
            b.SetUpStone(3, 3);
        }
        // Square (5, 4) from (2, 3) is row 2 + 7 - 5 = 4, so the pattern names the far cell and
        // not the one between.
        auto area = b.Area(attacker, PatternOf({{5, 4}}), ActionType::Attack, tc.occlude);
        area->GetWorldCoordinates(false, false, false);
        const std::vector<int> expected =
            tc.reached ? std::vector<int>{Index(4, 3)} : std::vector<int>{};
        EXPECT_EQ(Indices(area->AffectedCells()), expected);
    }
}

TEST(ActionableAreaBlocking, TargetOnlyKeepsCellsWithUnits) {
    TestBoard b;
    UnitEntity& attacker = b.AddUnit(2, 3, UnitTeam::Yellow);
    UnitEntity& enemy = b.AddUnit(3, 3, UnitTeam::Purple);
    // (3,3) held, (3,4) and (2,4) empty.
    auto area =
        b.Area(attacker, PatternOf({{6, 4}, {6, 3}, {7, 3}}), ActionType::Attack, false, true);

    // In the lists, the two empty cells are dropped altogether.
    area->GetWorldCoordinates(false, false, false);
    EXPECT_EQ(Indices(area->AffectedCells()), (std::vector<int>{Index(3, 3)}));
    EXPECT_EQ(area->AffectedUnits(), (std::vector<UnitEntity*>{&enemy}));

    area->GetWorldCoordinates(true, false, false);
    // When shown, the empty cells are lit as well, so the player sees the full reach, but they are
    // faded and cannot be chosen.
    EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(2, 4), Index(3, 3), Index(3, 4)}));
    EXPECT_EQ(b.Actionable(), (std::vector<int>{Index(3, 3)}));
    EXPECT_TRUE(b.At(3, 4).Faded);
}

// A cell counts as free to move onto when it is empty or when a friend on it has a move pending.
// An enemy about to leave still blocks it.
TEST(ActionableAreaBlocking, MoveOntoAnOccupiedCellOnlyWhenAFriendIsLeaving) {
    enum class Occupant { Nobody, Friend, Enemy };
    struct Case {
        const char* name;
        Occupant occupant;
        bool movePending;
        bool allowed;
    };
    const Case cases[] = {
        {"empty", Occupant::Nobody, false, true},
        {"friend moving away", Occupant::Friend, true, true},
        {"friend staying", Occupant::Friend, false, false},
        {"enemy moving away", Occupant::Enemy, true, false},
        {"enemy staying", Occupant::Enemy, false, false},
    };
    // The target is the adjacent cell, with nothing in between, so occlusion must not change any
    // of the results.
    for (const bool occlude : {false, true}) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + (occlude ? ", occluding" : ", not occluding"));
            TestBoard b;
            UnitEntity& mover = b.AddUnit(2, 3, UnitTeam::Yellow);
            if (tc.occupant != Occupant::Nobody) {
                b.AddUnit(3, 3,
                          tc.occupant == Occupant::Friend ? UnitTeam::Yellow : UnitTeam::Purple,
                          tc.movePending);
            }
            auto area = b.Area(mover, PatternOf({{6, 4}}), ActionType::Move, occlude);
            area->GetWorldCoordinates(false, false, false);
            const std::vector<int> expected =
                tc.allowed ? std::vector<int>{Index(3, 3)} : std::vector<int>{};
            EXPECT_EQ(Indices(area->AffectedCells()), expected);
        }
    }
}

// The mover at (2, 3) aims for (4, 3) past an enemy on (3, 3). The enemy blocks the way under
// occlusion but is not the cell moved onto, so the rule about friends leaving does not come into
// it.
TEST(ActionableAreaBlocking, MoveJumpsOverAUnitOnlyWithoutOcclusion) {
    for (const bool occlude : {false, true}) {
        SCOPED_TRACE(occlude ? "occluding" : "not occluding");
        TestBoard b;
        UnitEntity& mover = b.AddUnit(2, 3, UnitTeam::Yellow);
        b.AddUnit(3, 3, UnitTeam::Purple);
        auto area = b.Area(mover, PatternOf({{5, 4}}), ActionType::LightMove, occlude);
        area->GetWorldCoordinates(false, false, false);
        const std::vector<int> expected =
            occlude ? std::vector<int>{} : std::vector<int>{Index(4, 3)};
        EXPECT_EQ(Indices(area->AffectedCells()), expected);
    }
}

// Two rules are checked. Having played blocks the units of our own side and leaves the opponent's
// alone; an action already given to a unit blocks that unit whichever side it is on.
TEST(ActionableAreaBlocking, TurnStateOfTheOwnerBlocksEverything) {
    struct Case {
        const char* name;
        bool hasPlayed;
        UnitTeam unitTeam;
        bool triggered;
        bool reached;
    };
    const Case cases[] = {
        {"own side still planning", false, UnitTeam::Yellow, false, true},
        {"own side has played", true, UnitTeam::Yellow, false, false},
        {"opponent's unit after we played", true, UnitTeam::Purple, false, true},
        {"unit already has an action", false, UnitTeam::Yellow, true, false},
        {"opponent's unit already has an action", false, UnitTeam::Purple, true, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestBoard b;
        b.board->Side().MyTeam = UnitTeam::Yellow;
        b.board->Side().HasPlayed = tc.hasPlayed;
        UnitEntity& unit = b.AddUnit(2, 3, tc.unitTeam);
        unit.UnitTriggered = tc.triggered;
        auto area = b.Area(unit, PatternOf({{6, 4}}), ActionType::Attack);

        // The constructor's pass runs before the unit is known, so it is never blocked.
        EXPECT_EQ(Indices(area->AffectedCells()), (std::vector<int>{Index(3, 3)}));
        // The constructor finds the unit from the start transform, after its own pass. From the
        // next call on, the owner's state is taken into account, so the same area can turn from
        // reached to blocked.
        EXPECT_EQ(area->MyUnitEntity(), &unit);

        area->GetWorldCoordinates(false, false, false);
        const std::vector<int> expected =
            tc.reached ? std::vector<int>{Index(3, 3)} : std::vector<int>{};
        EXPECT_EQ(Indices(area->AffectedCells()), expected);
    }
}

TEST(ActionableAreaShow, OnCooldownShowsTheWholePatternFaded) {
    TestBoard b;
    UnitEntity& unit = b.AddUnit(2, 3, UnitTeam::Yellow);
    b.AddUnit(3, 3, UnitTeam::Purple);
    // From (2, 3) the squares land on (3, 3), (3, 4), (4, 3) and (2, 5). One of them holds an
    // enemy, which would make a plain target if the action were ready.
    auto area = b.Area(unit, PatternOf({{6, 4}, {6, 3}, {5, 4}, {7, 2}}), ActionType::Attack);

    area->GetWorldCoordinates(true, false, true);
    EXPECT_EQ(b.Highlighted(),
              (std::vector<int>{Index(2, 5), Index(3, 3), Index(3, 4), Index(4, 3)}));
    EXPECT_TRUE(b.Actionable().empty());
    // Own team still planning: every channel at a quarter.
    const Color attack = GameBoard::CellAttackColor();
    ExpectColor({attack.r * 0.25f, attack.g * 0.25f, attack.b * 0.25f, attack.a * 0.25f},
                b.At(3, 3).TargetColor);
    // The highlight fades in to that colour.
    b.runtime.RunFor(game::AnimateCell::Duration + 0.05);
    ExpectColor(b.At(3, 3).TargetColor, b.At(3, 3).HighLightRenderer()->GetColor());

    // On cooldown the pattern is for display alone: without show, the same call leaves both lists
    // empty, so nothing can be done with it.
    area->GetWorldCoordinates(false, false, true);
    EXPECT_TRUE(area->AffectedCells().empty());
    EXPECT_TRUE(area->AffectedUnits().empty());
}

// Attacks and crowd control are meant for enemies and assists for friends; the wrong kind of
// occupant is shown faded and cannot be chosen. A friend about to move away does not fade an
// attack, as the cell may be empty when it lands.
TEST(ActionableAreaShow, FriendOrFoeFadeOnlyAffectsTheHighlight) {
    struct Case {
        const char* name;
        ActionType type;
        UnitTeam occupant;
        bool movePending;
        bool faded;
    };
    const Case cases[] = {
        {"attack an enemy", ActionType::Attack, UnitTeam::Purple, false, false},
        {"attack a friend", ActionType::Attack, UnitTeam::Yellow, false, true},
        {"attack a friend moving away", ActionType::Attack, UnitTeam::Yellow, true, false},
        {"crowd control a friend", ActionType::CrowdControl, UnitTeam::Yellow, false, true},
        {"assist a friend", ActionType::Assist, UnitTeam::Yellow, false, false},
        {"assist an enemy", ActionType::Assist, UnitTeam::Purple, false, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestBoard b;
        UnitEntity& unit = b.AddUnit(2, 3, UnitTeam::Yellow);
        UnitEntity& occupant = b.AddUnit(3, 3, tc.occupant, tc.movePending);
        auto area = b.Area(unit, PatternOf({{6, 4}}), tc.type);

        area->GetWorldCoordinates(true, false, false);
        EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(3, 3)}));
        EXPECT_EQ(b.At(3, 3).Faded, tc.faded);
        EXPECT_EQ(b.At(3, 3).IsActionable(), !tc.faded);

        // The lists take no notice of friend or foe: the occupant is affected in all six cases,
        // including the faded ones.
        area->GetWorldCoordinates(false, false, false);
        EXPECT_EQ(area->AffectedUnits(), (std::vector<UnitEntity*>{&occupant}));
    }
}

TEST(ActionableAreaShow, MarksTheUnitsTheActionIsMeantFor) {
    enum class Occupant { Nobody, Friend, Enemy };
    struct Case {
        const char* name;
        ActionType type;
        Occupant occupant;
        bool movePending;
        bool marked;
    };
    const Case cases[] = {
        {"attack an enemy", ActionType::Attack, Occupant::Enemy, false, true},
        {"attack an empty cell", ActionType::Attack, Occupant::Nobody, false, false},
        {"assist a friend", ActionType::Assist, Occupant::Friend, false, true},
        {"move onto a friend moving away", ActionType::Move, Occupant::Friend, true, false},
    };
    // A state the show does not set by itself, so finding it afterwards means the animator was
    // left alone and finding 0 means the cell was marked.
    constexpr int kUnmarked = 5;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestBoard b;
        UnitEntity& unit = b.AddUnit(2, 3, UnitTeam::Yellow);
        if (tc.occupant != Occupant::Nobody) {
            b.AddUnit(3, 3, tc.occupant == Occupant::Friend ? UnitTeam::Yellow : UnitTeam::Purple,
                      tc.movePending);
        }
        engine::Animator& highlight = *b.At(3, 3).HighLightAnimator();
        highlight.SetInteger(engine::Animator::kStateParameter, kUnmarked);
        auto area = b.Area(unit, PatternOf({{6, 4}}), tc.type);

        area->GetWorldCoordinates(true, false, false);
        // The cell can be chosen in all four cases, so the mark says something more: that a unit
        // there is what the action is aimed at. A friend moving away is not the aim of a move onto
        // its cell.
        ASSERT_TRUE(b.At(3, 3).IsActionable());
        EXPECT_EQ(highlight.GetInteger(engine::Animator::kStateParameter),
                  tc.marked ? 0 : kUnmarked);
    }
}

TEST(ActionableAreaShow, EachShowStartsFromACleanBoard) {
    TestBoard b;
    UnitEntity& unit = b.AddUnit(2, 3, UnitTeam::Yellow);
    auto area = b.Area(unit, PatternOf({{6, 4}}), ActionType::Move);
    area->GetWorldCoordinates(true, false, false);
    EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(3, 3)}));
    // Stands in for a trace left by an earlier preview, which the next show must clear to -2.
    b.At(3, 3).AreaAnimator()->SetInteger(engine::Animator::kStateParameter, 1);

    // The area keeps the unit's transform, so after the move the same pattern reaches (5, 3), and
    // the old highlight on (3, 3) has to go.
    b.Place(unit, 4, 3);
    area->GetWorldCoordinates(true, false, false);
    EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(5, 3)}));
    EXPECT_EQ(b.At(3, 3).AreaAnimator()->GetInteger(engine::Animator::kStateParameter), -2);
}

TEST(ActionableAreaShow, PreviewTintsTheAreaAroundEachChoosableCell) {
    struct Case {
        const char* name;
        UnitTeam team;
        // When false, the cell of the unit that acts, (2, 3), is left out of the preview; when
        // true, it is tinted like the others.
        bool ignoreTarget;
        bool onCooldown;
        std::vector<int> preview;
        // The lit cells and the previewed ones wait for the deselection.
        std::vector<int> listening;
        // The state the previewed cells' area animators should be in: 0 for our own preview and 1
        // for the opponent's.
        int areaState;
    };
    // Around the target (3,3) the preview covers (3,3) and the owner's cell (2,3).
    const Case cases[] = {
        {"own cell left out", UnitTeam::Yellow, false, false, {Index(3, 3)}, {Index(3, 3)}, 0},
        {"own cell kept",
         UnitTeam::Yellow,
         true,
         false,
         {Index(3, 3), Index(2, 3)},
         {Index(2, 3), Index(3, 3)},
         0},
        {"opponent's preview", UnitTeam::Purple, false, false, {Index(3, 3)}, {Index(3, 3)}, 1},
        {"faded target has none", UnitTeam::Yellow, false, true, {}, {Index(3, 3)}, 0},
    };
    const Pattern reach = PatternOf({{6, 4}});
    // Laid around the target (3, 3), the centre stays there and (8, 4) gives row 3 + 7 - 8 = 2,
    // the owner's cell.
    const Pattern preview = PatternOf({{7, 4}, {8, 4}});
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestBoard b;
        // The handler exists before the show because the cells subscribe to its deselection event
        // while the area is being shown.
        auto& input = b.runtime.CreateObject("Input").AddComponent<game::InputHandler>();
        UnitEntity& unit = b.AddUnit(2, 3, tc.team);
        // The occupant belongs to the other team, so the attack on it is not faded and the target
        // gets a preview.
        b.AddUnit(3, 3, tc.team == UnitTeam::Yellow ? UnitTeam::Purple : UnitTeam::Yellow);
        auto area = b.Area(unit.GetTransform(), reach, ActionType::Attack, false, false, tc.team,
                           &preview, tc.ignoreTarget);

        area->GetWorldCoordinates(true, false, tc.onCooldown);
        std::vector<int> listening;
        for (const Cell* cell : b.board->Cells()) {
            if (cell->Feedback()->Listening()) {
                listening.push_back(cell->TransformId());
            }
        }
        // On cooldown the faded target has no preview, yet it listens because it is lit.
        EXPECT_EQ(listening, tc.listening);
        // Ours while planning: every channel at 0.9; the opponent's: alpha at 0.4.
        const Color attack = GameBoard::CellAttackColor();
        // Our own tint scales all four channels, while the opponent's keeps the colour and scales
        // the alpha alone.
        const Color expected = tc.team == UnitTeam::Yellow ? Color{attack.r * 0.9f, attack.g * 0.9f,
                                                                   attack.b * 0.9f, attack.a * 0.9f}
                                                           : attack.WithAlpha(attack.a * 0.4f);
        for (const int k : tc.preview) {
            const Cell& cell = *b.board->CellAt(k);
            ExpectColor(expected, cell.AreaIndicator()->GetColor());
            EXPECT_EQ(cell.AreaAnimator()->GetInteger(engine::Animator::kStateParameter),
                      tc.areaState);
        }

        // A deselection lets every listener's marker go, and no other cell's.
        input.DeselectEvent().Raise();
        for (const Cell* cell : b.board->Cells()) {
            const bool listened = std::find(tc.listening.begin(), tc.listening.end(),
                                            cell->TransformId()) != tc.listening.end();
            // A marker that is let go ends at -1, while -2 is the state of a cell that took no
            // part. The difference shows that the event reached the listeners and nobody else.
            EXPECT_EQ(cell->AreaAnimator()->GetInteger(engine::Animator::kStateParameter),
                      listened ? -1 : -2)
                << "cell " << static_cast<int>(cell->TransformId());
            // Listening ends with the event, so a second deselection would find no one waiting.
            EXPECT_FALSE(cell->Feedback()->Listening());
        }
    }
}

// Ours while planning scales every channel, by 0.9 when clear and 0.25 when faded: the alpha goes
// from 0.8 to 0.72 or 0.2. Otherwise the colour stays and the alpha drops to 0.32 or 0.1, which is
// 0.4 or 0.125 of it. Our own areas fall under the second rule once we have played, and so does an
// area without an owner.
TEST(ActionableAreaShow, LevelOfFadeByOwnerAndSide) {
    struct Case {
        const char* name;
        UnitTeam myTeam;
        bool hasPlayed;
        UnitTeam team;
        bool faded;
        Color expected;
    };
    const Color in{1.0f, 0.5f, 0.25f, 0.8f};
    const Case cases[] = {
        {"ours, clear",
         UnitTeam::Yellow,
         false,
         UnitTeam::Yellow,
         false,
         {0.9f, 0.45f, 0.225f, 0.72f}},
        {"ours, faded",
         UnitTeam::Yellow,
         false,
         UnitTeam::Yellow,
         true,
         {0.25f, 0.125f, 0.0625f, 0.2f}},
        {"ours as Purple, faded",
         UnitTeam::Purple,
         false,
         UnitTeam::Purple,
         true,
         {0.25f, 0.125f, 0.0625f, 0.2f}},
        {"opponent's, clear",
         UnitTeam::Yellow,
         false,
         UnitTeam::Purple,
         false,
         {1.0f, 0.5f, 0.25f, 0.32f}},
        {"opponent's, faded",
         UnitTeam::Yellow,
         false,
         UnitTeam::Purple,
         true,
         {1.0f, 0.5f, 0.25f, 0.1f}},
        {"ours after playing",
         UnitTeam::Yellow,
         true,
         UnitTeam::Yellow,
         false,
         {1.0f, 0.5f, 0.25f, 0.32f}},
        {"no owner", UnitTeam::Yellow, false, UnitTeam::None, false, {1.0f, 0.5f, 0.25f, 0.32f}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestBoard b;
        b.board->Side().MyTeam = tc.myTeam;
        b.board->Side().HasPlayed = tc.hasPlayed;
        // The area starts on an empty cell, so the team given here is the only thing that says
        // whose it is.
        auto area = b.Area(b.At(3, 3).GetTransform(), PatternOf({{6, 4}}), ActionType::Attack,
                           false, false, tc.team);
        ExpectColor(tc.expected, area->LevelOfFade(in, tc.faded));
    }
}

TEST(ActionableAreaAccumulate, RepeatedCallsCollectTheUnionWithoutDuplicates) {
    TestBoard b;
    UnitEntity& first = b.AddUnit(3, 3, UnitTeam::Purple);
    // An area of effect: it starts on a cell, so no owner.
    auto area = b.Area(b.At(3, 3).GetTransform(), PatternOf({{6, 4}, {7, 4}}), ActionType::Attack,
                       false, false, UnitTeam::None);
    EXPECT_EQ(area->MyUnitEntity(), nullptr);
    EXPECT_EQ(Indices(area->AffectedCells()), (std::vector<int>{Index(4, 3), Index(3, 3)}));
    EXPECT_EQ(area->AffectedUnits(), (std::vector<UnitEntity*>{&first}));

    // The first unit leaves the area and a second one enters it, so the next pass sees a different
    // occupant on the same two cells.
    b.Place(first, 1, 1);
    UnitEntity& second = b.AddUnit(4, 3, UnitTeam::Yellow);
    area->GetWorldCoordinates(false, true, false);
    EXPECT_EQ(Indices(area->AffectedCells()), (std::vector<int>{Index(4, 3), Index(3, 3)}));
    // While accumulating, the first unit stays listed although it has left, and the second is
    // added behind it. The cells, found again, are not listed twice.
    EXPECT_EQ(area->AffectedUnits(), (std::vector<UnitEntity*>{&first, &second}));

    // Without the flag the lists are emptied first, so only the unit now standing in the area
    // remains.
    area->GetWorldCoordinates(false, false, false);
    EXPECT_EQ(area->AffectedUnits(), (std::vector<UnitEntity*>{&second}));
}

class ActionableAreaTutorial : public ::testing::Test {
  protected:
    // The tutorial is switched on and its cell chosen before the area is built. The area is
    // assigned in the body, as it needs both the unit and these settings in place.
    ActionableAreaTutorial() : unit(b.AddUnit(2, 3, UnitTeam::Yellow)) {
        b.board->TutorialInProgress = true;
        b.board->TutorialAllowedCell = Index(3, 4);
        // (3,3), (3,4) and (3,2): all free to move onto.
        area = b.Area(unit, PatternOf({{6, 4}, {6, 3}, {6, 5}}), ActionType::Move);
    }

    // The order of the members matters: the unit is a reference into this board, and the area,
    // declared last, is destroyed while the board still exists.
    TestBoard b;
    UnitEntity& unit;
    std::unique_ptr<ShowActionableArea> area;
};

TEST_F(ActionableAreaTutorial, OnlyTheAllowedCellCanBeChosen) {
    area->GetWorldCoordinates(true, false, false);
    EXPECT_EQ(b.Highlighted(), (std::vector<int>{Index(3, 2), Index(3, 3), Index(3, 4)}));
    // All three cells are lit, but the tutorial leaves just its own cell open to choice.
    EXPECT_EQ(b.Actionable(), (std::vector<int>{Index(3, 4)}));
    // Without showing, the tutorial changes nothing.
    area->GetWorldCoordinates(false, false, false);
    EXPECT_EQ(area->AffectedCells().size(), 3u);
}

TEST_F(ActionableAreaTutorial, ShowsOnceMoreOnTheNextTick) {
    area->GetWorldCoordinates(true, false, false);
    EXPECT_TRUE(area->DelayedRunning());

    // The allowed cell is changed between the show and the tick, so the second show leaves a trace
    // of its own: the choice moves from (3, 4) to (3, 2).
    b.board->TutorialAllowedCell = Index(3, 2);
    b.runtime.Tick();
    EXPECT_FALSE(area->DelayedRunning());
    EXPECT_EQ(b.Actionable(), (std::vector<int>{Index(3, 2)}));

    // The re-show does not schedule another.
    b.board->TutorialAllowedCell = Index(3, 3);
    // Two ticks leave room for a further show; had one been scheduled, (3, 3) would now be the
    // cell open to choice.
    b.runtime.Tick();
    b.runtime.Tick();
    EXPECT_EQ(b.Actionable(), (std::vector<int>{Index(3, 2)}));
}

TEST_F(ActionableAreaTutorial, PendingShowIsDroppedWithTheArea) {
    area->GetWorldCoordinates(true, false, false);
    area.reset();
    // The highlight is put out by hand after the area is gone. A delayed show that outlived its
    // area would light the cell again on the tick, or touch memory that has been freed.
    b.At(3, 4).ActiveCell()->SetActive(false);

    b.runtime.Tick();
    EXPECT_FALSE(b.At(3, 4).ActiveCell()->ActiveSelf());
}

}  // namespace
