// The CPU reads the board through its threat map; an actionable area casting
// rays through the colliders is what the map must agree with, area by area
// and in the same order, on boards with blocked lines, splash, stones gone
// and units dead.
#include <algorithm>
#include <bit>
#include <functional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/board/SetupStones.h"
#include "game/cpu/AI.h"
#include "game/cpu/ThreatMap.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Modifiers.h"
#include "game/units/ShowActionableArea.h"
#include "tests/game/MatchHarness.h"

namespace {

using game::ActionType;
using game::Cell;
using game::Pattern;
using game::Reach;
using game::ThreatMap;
using game::UnitEntity;
using game::UnitTeam;
using matchtest::MatchHarness;

// A started match with one computer per side on the same board. The yellow one is told its side
// through PlayFor; the purple one gets no such call, and the tests still expect it to answer for
// Purple. Init runs before the units and the board are handed to either computer.
struct Board {
    Board() : h(game::kTutorialYellow, game::kTutorialPurple) {
        h.match->Init(7);
        ai = &h.rt->CreateObject("CPU").AddComponent<game::AI>();
        ai->Initialize(h.purple, *h.board);
        yellowAi = &h.rt->CreateObject("Yellow CPU").AddComponent<game::AI>();
        yellowAi->Initialize(h.yellow, *h.board);
        yellowAi->PlayFor(UnitTeam::Yellow, nullptr);
    }

    // Numbers 0 to 5 are Yellow and 6 to 11 Purple, so unit 7 is purple[1]. No range check guards
    // the index; a board case has to stay within 0 to 11.
    UnitEntity& Unit(std::size_t i) { return i < 6 ? *h.yellow[i] : *h.purple[i - 6]; }
    // Moves the transform and nothing else, so whatever asks for the unit's cell has to work it
    // out from the position.
    void Put(std::size_t unit, int place) {
        Unit(unit).GetTransform().SetPosition(h.CellPosition(place));
    }
    // The namespace must stay in this call: unqualified, the name would find the member below,
    // which takes a cell out instead of putting a stone on it.
    void SetUpStone(int place) { game::DropStone(*h.board, *h.board->CellAt(place)); }
    // As a stone dropped in a match leaves it: no collider, off the live list.
    void DropStone(int place) {
        Cell* cell = h.board->CellAt(place);
        // The cell leaves the live list, yet CellAt has to go on finding it, because the tests
        // cast from each place, dropped ones included.
        cell->CellCollider()->SetEnabled(false);
        std::erase(h.board->Cells(), cell);
    }
    // As a death leaves the unit until it is taken away.
    void Kill(std::size_t unit) {
        // Both halves matter. DangerFromAreas skips an enemy by its health below 1, while the rays
        // miss the unit because its collider is off.
        MatchHarness::SetHealth(Unit(unit), 0);
        Unit(unit).Object().GetComponent<engine::SphereCollider>()->SetEnabled(false);
    }

    MatchHarness h;
    game::AI* ai = nullptr;
    game::AI* yellowAi = nullptr;
};

// One arrangement of the board, applied after the match has started. The name ends up in the
// test's name, so it has to be unique within its list and made of letters, digits and underscores.
struct BoardCase {
    const char* name;
    std::function<void(Board&)> arrange;
};
void PrintTo(const BoardCase& c, std::ostream* os) {
    *os << c.name;
}

// Index row × 7 + column; Yellow starts on the rows 0 and 1, Purple on 5 and 6.
const BoardCase kBoards[] = {
    {"AsSetUp", [](Board&) {}},
    {"StonesAcrossTheMiddle",
     [](Board& b) {
         // With seven columns, 15 is row 2, column 1 and 33 is row 4, column 5. The stones lie in
         // rows 2 to 4, between the two starting sides.
         for (int place : {15, 17, 22, 24, 26, 31, 33}) {
             b.SetUpStone(place);
         }
     }},
    {"StonesGoneAndStonesStanding",
     [](Board& b) {
         for (int place : {16, 24, 30}) {
             b.DropStone(place);
         }
         for (int place : {18, 23, 29}) {
             b.SetUpStone(place);
         }
         // 22 is row 3, column 1 and 25 is row 3, column 4. Along that row there now stand a unit,
         // the stone on 23, the gap at 24 and the second unit, so a single line meets each kind of
         // obstacle.
         b.Put(2, 22);
         b.Put(3, 25);
     }},
    {"UnitsCrowdingTheMiddle",
     [](Board& b) {
         // Twelve different places, since two units on one cell would make the board unreadable
         // for the map. Rows 2 to 4 of columns 2 to 4 are completely filled, with unit 10, a
         // Purple one, in the middle on 24.
         const int places[] = {16, 17, 18, 23, 25, 30, 31, 32, 22, 26, 24, 10};
         for (std::size_t u = 0; u < 12; ++u) {
             b.Put(u, places[u]);
         }
         b.SetUpStone(19);
     }},
    {"SomeDeadSomeAtTheEdges",
     [](Board& b) {
         // Places 1, 7, 41, 27 and 21 lie in row 0, column 0, column 6, column 6 and column 0, so
         // patterns drawn around these units reach over the border. One unit of either side is
         // then killed.
         b.Put(0, 1);
         b.Put(6, 7);
         b.Put(7, 41);
         b.Put(8, 27);
         b.Put(9, 21);
         b.Kill(1);
         b.Kill(10);
         b.SetUpStone(28);
         b.DropStone(34);
     }},
};

// Boards the map does not read; the CPU asks the areas themselves.
const BoardCase kOffTheLattice[] = {
    {"AUnitBetweenCells",
     [](Board& b) {
         // Halfway between columns 3 and 4 of row 3, a position that is not the place of any one
         // cell.
         b.Unit(6).GetTransform().SetPosition((b.h.CellPosition(24) + b.h.CellPosition(25)) * 0.5f);
     }},
    {"TwoUnitsOnOneCell",
     [](Board& b) {
         b.Put(6, 24);
         b.Put(7, 24);
     }},
    {"ATurnedCell",
     [](Board& b) {
         b.h.board->CellAt(24)->GetTransform().SetRotation(engine::Quat::Euler(0.0f, 30.0f, 0.0f));
     }},
};

struct Rules {
    const Pattern* pattern;
    ActionType type;
    bool occlude;
    bool targetOnly;
    // Patterns compare by address: two patterns with equal cells remain two entries, and the order
    // in which the set is walked carries no meaning.
    bool operator<(const Rules& o) const {
        return std::tie(pattern, type, occlude, targetOnly) <
               std::tie(o.pattern, o.type, o.occlude, o.targetOnly);
    }
};

// Every pattern of the content on the board, its own and its splash, under
// every type and rule.
std::set<Rules> AllRules(Board& b) {
    std::set<const Pattern*> patterns;
    for (UnitEntity* u : b.h.board->Registry().AllUnits()) {
        for (game::AbilityEntity* a : u->Abilities()) {
            patterns.insert(&a->Ability()->TargetableArea());
            if (const auto* aoe = a->Object().GetComponent<game::AreaOfEffectModifier>()) {
                patterns.insert(&aoe->AreaOfEffect());
            }
        }
    }
    std::set<Rules> rules;
    // Six types times two times two gives 24 rules for a pattern, including combinations that no
    // ability needs to have. A pattern shared by several abilities is tried once, thanks to the
    // set.
    for (const Pattern* p : patterns) {
        for (ActionType type :
             {ActionType::Move, ActionType::Attack, ActionType::Assist, ActionType::LightMove,
              ActionType::CrowdControl, ActionType::None}) {
            for (bool occlude : {false, true}) {
                for (bool targetOnly : {false, true}) {
                    rules.insert({p, type, occlude, targetOnly});
                }
            }
        }
    }
    return rules;
}

// Copied into a vector so that the comparison with the area covers the order of the cells as well
// as their presence.
std::vector<Cell*> CellsOf(const Reach& r) {
    return {r.Cells().begin(), r.Cells().end()};
}
std::vector<UnitEntity*> UnitsOf(const Reach& r) {
    return {r.Units().begin(), r.Units().end()};
}

// What the CPU counted as threats before it had a map, straight from areas.
std::vector<UnitEntity*> DangerFromAreas(Board& b, UnitTeam side) {
    // Repeats are kept on purpose of the comparison: a unit reached by two abilities, or by two
    // splashes, is listed twice, and the CPU's list must repeat it in the same positions.
    std::vector<UnitEntity*> danger;
    auto threatened = [&danger, side](const std::vector<UnitEntity*>& reached) {
        for (UnitEntity* v : reached) {
            // A unit counts as threatened if it could still get away: it needs a Move or LightMove
            // ability whose cooldown has run down to 0.
            const bool canMove = std::any_of(
                v->Abilities().begin(), v->Abilities().end(), [](game::AbilityEntity* a) {
                    const ActionType t = a->Ability()->ActionType();
                    return (t == ActionType::Move || t == ActionType::LightMove) &&
                           a->CurrentCooldown() <= 0;
                });
            if (v->Team() == side && canMove) {
                danger.push_back(v);
            }
        }
    };
    for (UnitEntity* enemy : b.h.board->Registry().AllUnits()) {
        if (enemy->Team() == side || MatchHarness::HealthOf(*enemy) < 1) {
            continue;
        }
        for (game::AbilityEntity* a : enemy->Abilities()) {
            const game::Ability& def = *a->Ability();
            const game::ShowActionableArea area(
                *b.h.board, enemy->GetTransform(), def.TargetableArea(), def.ActionType(),
                def.OccludeArea(), def.TargetOnly(), UnitTeam::None, nullptr, false);
            const ActionType type = def.ActionType();
            // An attack goes on even if its own area holds no unit, since its splash may still
            // reach one. Crowd control goes on if its own area affects a unit, and the other types
            // are left out.
            if (type != ActionType::Attack &&
                !(type == ActionType::CrowdControl && !area.AffectedUnits().empty())) {
                continue;
            }
            if (const auto* aoe = a->Object().GetComponent<game::AreaOfEffectModifier>()) {
                // Splash is cast from each cell the area affects, without occlusion or the
                // target-only rule. These units are added before the directly reached ones, and
                // swapping the two steps would change the order the tests compare.
                for (Cell* c : area.AffectedCells()) {
                    const game::ShowActionableArea splash(*b.h.board, c->GetTransform(),
                                                          aoe->AreaOfEffect(), type, false, false,
                                                          UnitTeam::None, nullptr, false);
                    threatened(splash.AffectedUnits());
                }
            }
            threatened(area.AffectedUnits());
        }
    }
    return danger;
}

class CpuThreatMap : public ::testing::TestWithParam<BoardCase> {};

TEST_P(CpuThreatMap, EveryAreaFromEveryCellAndUnitIsTheAreaTheRaysFind) {
    Board b;
    GetParam().arrange(b);
    ThreatMap map;
    ASSERT_TRUE(map.Read(*b.h.board));
    std::vector<engine::Transform*> origins;
    for (int place = 0; place < ThreatMap::kPlaces; ++place) {
        origins.push_back(&b.h.board->CellAt(place)->GetTransform());
    }
    for (UnitEntity* u : b.h.board->Registry().AllUnits()) {
        origins.push_back(&u->GetTransform());
    }
    int reachingSomething = 0;
    // One Reach serves all the calls, so cells or units left over from the previous call would
    // show up as a mismatch.
    Reach reach;
    for (const Rules& r : AllRules(b)) {
        for (engine::Transform* from : origins) {
            const int place = map.PlaceAt(from->Position());
            ASSERT_GE(place, 0);
            // The flag that drops the pattern's centre is set for Move alone; LightMove keeps the
            // centre if the pattern has it.
            map.ReachFrom(place, map.OffsetsOf(*r.pattern, r.type == ActionType::Move), r.type,
                          r.occlude, r.targetOnly, reach);
            const game::ShowActionableArea area(*b.h.board, *from, *r.pattern, r.type, r.occlude,
                                                r.targetOnly, UnitTeam::None, nullptr, false);
            ASSERT_EQ(CellsOf(reach), area.AffectedCells())
                << "from place " << place << ", type " << static_cast<int>(r.type) << ", occlude "
                << r.occlude << ", target only " << r.targetOnly;
            ASSERT_EQ(UnitsOf(reach), area.AffectedUnits()) << "from place " << place;
            // Two empty answers also agree, so a board where nothing is reached would pass without
            // proving much. The count rules that out.
            reachingSomething += reach.Units().empty() ? 0 : 1;
        }
    }
    EXPECT_GT(reachingSomething, 0) << "the board must give the areas units to find";
}

// A piercing attack is judged by the units on its line, and every aim by the
// cell under its unit.
TEST_P(CpuThreatMap, LinesAndCellsUnderUnitsAreWhatThePhysicsFinds) {
    Board b;
    GetParam().arrange(b);
    ThreatMap map;
    ASSERT_TRUE(map.Read(*b.h.board));
    const engine::PhysicsWorld& physics = b.h.rt->Physics();
    int crowdedLines = 0;
    for (UnitEntity* target : b.h.board->Registry().AllUnits()) {
        const engine::Vec3 to = target->GetTransform().Position();
        EXPECT_EQ(map.CellAt(map.PlaceAt(to)), target->MyCell());
        // The target's own place is among the starts. For a unit put exactly on its cell the ray
        // then has no length, and both sides must still name the same units.
        for (int from = 0; from < ThreatMap::kPlaces; ++from) {
            const engine::Vec3 start = b.h.CellPosition(from);
            std::set<UnitEntity*> rays;
            // The hits are gathered in a set because the map's bits come in order of unit index,
            // not of distance. The unit is looked up through the parents, so a collider on a child
            // object also counts.
            for (const engine::RaycastHit& hit : physics.RaycastAll(
                     start, to - start, (to - start).Magnitude(), game::GameBoard::UnitLayerMask)) {
                rays.insert(hit.collider->Object().GetComponentInParent<UnitEntity>());
            }
            std::set<UnitEntity*> line;
            // Clearing the lowest set bit on each round visits the units one by one: 0b10100 gives
            // index 2, becomes 0b10000, gives index 4 and ends at 0.
            for (std::uint64_t bits = map.UnitsOnLine(from, map.PlaceAt(to)); bits != 0;
                 bits &= bits - 1) {
                line.insert(map.UnitAt(std::countr_zero(bits)));
            }
            ASSERT_EQ(line, rays) << "from place " << from << " to " << map.PlaceAt(to);
            // A line with two or more units has at least one besides the target, the case that
            // matters for piercing.
            crowdedLines += line.size() > 1 ? 1 : 0;
        }
    }
    EXPECT_GT(crowdedLines, 0) << "some line must pass a unit before its end";
}

TEST_P(CpuThreatMap, TheThreatenedUnitsAreThoseTheAreasFind) {
    Board b;
    GetParam().arrange(b);
    bool inWarningCell = false;
    const std::vector<UnitEntity*> expected = DangerFromAreas(b, UnitTeam::Purple);
    EXPECT_FALSE(expected.empty()) << "some Purple unit must stand in reach";
    EXPECT_EQ(b.ai->UnitsInDanger(inWarningCell), expected);
    EXPECT_EQ(b.yellowAi->UnitsInDanger(inWarningCell), DangerFromAreas(b, UnitTeam::Yellow))
        << "and for a computer playing Yellow";
    EXPECT_FALSE(inWarningCell);
    // The same answers through the slow path would hide a map never read.
    EXPECT_TRUE(b.ai->ReadsTheBoardAsAMap());
    EXPECT_TRUE(b.yellowAi->ReadsTheBoardAsAMap());
}

std::string NameOf(const ::testing::TestParamInfo<BoardCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Boards, CpuThreatMap, ::testing::ValuesIn(kBoards), NameOf);

// A suite of its own, because here Read has to fail while the lists of threatened units must still
// match the areas.
class CpuThreatMapRefused : public ::testing::TestWithParam<BoardCase> {};

TEST_P(CpuThreatMapRefused, TheMapIsNotReadAndTheThreatenedUnitsAreThoseTheAreasFind) {
    Board b;
    GetParam().arrange(b);
    ThreatMap map;
    EXPECT_FALSE(map.Read(*b.h.board));
    EXPECT_FALSE(map.Ready());
    bool inWarningCell = false;
    const std::vector<UnitEntity*> expected = DangerFromAreas(b, UnitTeam::Purple);
    EXPECT_FALSE(expected.empty()) << "some Purple unit must stand in reach";
    EXPECT_EQ(b.ai->UnitsInDanger(inWarningCell), expected);
    EXPECT_EQ(b.yellowAi->UnitsInDanger(inWarningCell), DangerFromAreas(b, UnitTeam::Yellow))
        << "and for a computer playing Yellow";
    EXPECT_FALSE(b.ai->ReadsTheBoardAsAMap());
}

INSTANTIATE_TEST_SUITE_P(Boards, CpuThreatMapRefused, ::testing::ValuesIn(kOffTheLattice), NameOf);

TEST(CpuThreatMap, APatternChangedInPlaceGivesItsNewOffsets) {
    ThreatMap map;
    Pattern pattern;
    // Offsets are the centre minus the cell, so one row before the centre comes out as +1 row, and
    // two columns after it as -2 columns further down.
    pattern.Set(Pattern::kCenterRow - 1, Pattern::kCenterColumn);
    const auto first = map.OffsetsOf(pattern, false);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rows, 1);
    EXPECT_EQ(first[0].columns, 0);
    // The same Pattern object is changed after its offsets were asked for, so an answer remembered
    // by address alone would be stale. Three cells are now set: a move gets two of them, the
    // others all three.
    pattern.Set(Pattern::kCenterRow, Pattern::kCenterColumn + 2);
    pattern.Set(Pattern::kCenterRow, Pattern::kCenterColumn);
    const auto second = map.OffsetsOf(pattern, true);
    ASSERT_EQ(second.size(), 2u) << "a move leaves out the centre";
    EXPECT_EQ(second[1].rows, 0);
    EXPECT_EQ(second[1].columns, -2);
    EXPECT_EQ(map.OffsetsOf(pattern, false).size(), 3u);
}

}  // namespace
