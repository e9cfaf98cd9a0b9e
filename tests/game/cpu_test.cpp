#include <algorithm>
#include <array>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "game/cpu/AI.h"
#include "game/units/Ability.h"
#include "game/units/ShowActionableArea.h"
#include "tests/game/MatchHarness.h"

namespace {

using game::AI;
using game::Cell;
using game::UnitEntity;
using game::UnitTeam;
using matchtest::MatchHarness;

// Tutorial Purple army, in creation order.
enum Purple { kPMage, kPBomber, kPDeerDevil, kPArcher39, kPWarlord, kPArcher37 };

// A match whose Purple side is played by the AI.
struct CpuMatch {
    explicit CpuMatch(const matchtest::Army& purpleArmy = game::kTutorialPurple)
        : h(game::kTutorialYellow, purpleArmy) {
        // The AI learns its units and board first, then the match, and the match learns its
        // opponent last, so both sides hold a link to each other before Start.
        ai = &h.rt->CreateObject("CPU").AddComponent<AI>();
        ai->Initialize(h.purple, *h.board);
        ai->SetMatch(h.match);
        h.match->SetOpponent(ai);
    }

    // Starts the match and reseeds the general generator the AI draws from.
    void Start(int seed) {
        h.match->Init(seed);
        // Reseeding after Init makes the AI's draws begin at the seed, however many numbers Init
        // itself may have taken.
        h.rt->Rng().InitState(seed);
    }

    // Null while Purple has planned nothing. The match keeps the action, so read what you need
    // from the pointer before cancelling it.
    const game::ActionAnimation* LastPurple() const {
        const auto& list = h.match->ActionAnimationsPurple();
        return list.empty() ? nullptr : list.back().get();
    }

    // A planned action records its target as a transform, so the cell is found by comparing
    // addresses. Null means the target is not a cell of this board.
    Cell* CellOf(const engine::Transform* t) const {
        for (Cell* c : h.board->Cells()) {
            if (&c->GetTransform() == t) {
                return c;
            }
        }
        return nullptr;
    }

    MatchHarness h;
    // Not owned here: the component sits on an object created in h's runtime.
    AI* ai = nullptr;
};

bool Warned(const Cell& c) {
    return c.StoneWarning()->ActiveSelf();
}

// Both kinds of move count, so cooling every ability that matches this leaves a unit unable to
// walk.
bool IsMove(const game::AbilityEntity& a) {
    const game::ActionType t = a.Ability()->ActionType();
    return t == game::ActionType::Move || t == game::ActionType::LightMove;
}

// Null when the unit lacks the ability, which lets a caller find out which unit in an army carries
// it.
game::AbilityEntity* AbilityById(const UnitEntity& unit, const std::string& id) {
    for (game::AbilityEntity* a : unit.Abilities()) {
        if (a->Ability()->Id() == id) {
            return a;
        }
    }
    return nullptr;
}

// Where everyone stands and how healthy they are.
std::vector<std::tuple<float, float, int>> Snapshot(const MatchHarness& h) {
    // Entries follow the registry's order and positions are compared exactly, so two snapshots
    // match only if the same turns led to them. Empty registry slots are skipped.
    std::vector<std::tuple<float, float, int>> out;
    for (UnitEntity* u : h.board->Registry().AllUnits()) {
        if (u == nullptr) {
            continue;
        }
        const engine::Vec3 p = u->GetTransform().Position();
        out.emplace_back(p.x, p.z, MatchHarness::HealthOf(*u));
    }
    return out;
}

// Yellow passes; the AI plans its turn and it plays out.
bool PassTurn(CpuMatch& m) {
    // Taken before the pass, because TurnInProgress alone could read false before the turn has
    // begun. The wait ends once the count has risen and the turn has finished, or at once when a
    // King is dead. False means neither came about within the limit.
    const int before = m.h.match->TurnsPlayed();
    m.h.match->PassTurn();
    return m.h.rt->RunUntil(
        [&] {
            return m.h.match->KingDead() ||
                   (m.h.match->TurnsPlayed() > before && !m.h.match->TurnInProgress());
        },
        60.0);
}

// ---------------------------------------------------------------- threats

class CpuWarning : public ::testing::TestWithParam<int> {};

TEST_P(CpuWarning, AUnitOnAWarnedCellMovesFirstToACellWithoutAWarning) {
    CpuMatch m;
    m.Start(GetParam());
    UnitEntity& warlord = *m.h.purple[kPWarlord];
    // Every other free cell warned, and the warlord's.
    for (Cell* c : m.h.board->Cells()) {
        // Occupied cells are left out so that no other unit ends up standing on a warning.
        if (c->TransformId() % 2 == 0 && c->MyUnit() == nullptr) {
            c->StoneWarning()->SetActive(true);
        }
    }
    warlord.MyCell()->StoneWarning()->SetActive(true);

    bool inWarningCell = false;
    // A unit on a warned cell is listed alone, and the flag tells the caller that a warning is the
    // reason.
    EXPECT_EQ(m.ai->UnitsInDanger(inWarningCell), std::vector<UnitEntity*>{&warlord});
    EXPECT_TRUE(inWarningCell);

    m.ai->PlayTurn();
    const game::ActionAnimation* planned = m.LastPurple();
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ(planned->UnitEntity(), &warlord);
    ASSERT_NE(planned->AbilityEntity(), nullptr);
    EXPECT_TRUE(IsMove(*planned->AbilityEntity()));
    const Cell* target = m.CellOf(planned->TargetTransform());
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(Warned(*target));
}

// The target cell is drawn, so with a single seed a warned cell might be missed by luck.
INSTANTIATE_TEST_SUITE_P(Seeds, CpuWarning, ::testing::Values(1, 2, 3, 17, 99));

TEST(CpuThreat, WithoutWarningsOnlyPurpleUnitsThatCanStillMoveAreListed) {
    CpuMatch m;
    m.Start(4);
    MatchHarness::Exhaust(*m.h.purple[kPArcher39], 2);
    // Starts out true to show that the call clears the flag itself.
    bool inWarningCell = true;
    const std::vector<UnitEntity*> danger = m.ai->UnitsInDanger(inWarningCell);
    EXPECT_FALSE(inWarningCell);
    for (UnitEntity* u : danger) {
        EXPECT_EQ(u->Team(), UnitTeam::Purple);
        EXPECT_NE(u, m.h.purple[kPArcher39]) << "its move is on cooldown";
    }
}

// Areas read during a planning phase are kept for its later plays; a board
// that changed in between must be read afresh, giving what an opponent seeing
// it for the first time sees. Here Purple units are carried up to the Yellow
// line: the Yellow areas start where they did, but reach other units now.
TEST(CpuThreat, AreasKeptFromAnEarlierPlayFollowABoardThatChanged) {
    CpuMatch m;
    m.Start(4);
    bool inWarningCell = false;
    const std::vector<UnitEntity*> before = m.ai->UnitsInDanger(inWarningCell);
    std::vector<UnitEntity*> yellow;
    std::vector<UnitEntity*> purple;
    for (UnitEntity* u : m.h.board->Registry().AllUnits()) {
        (u->Team() == UnitTeam::Purple ? purple : yellow).push_back(u);
    }
    for (std::size_t i = 0; i < yellow.size() && i < purple.size(); ++i) {
        const engine::Vec3 at = yellow[i]->GetTransform().Position();
        purple[i]->GetTransform().SetPosition(at + engine::Vec3{game::GameBoard::CellPitch, 0, 0});
    }
    AI& fresh = m.h.rt->CreateObject("Fresh CPU").AddComponent<AI>();
    fresh.Initialize(purple, *m.h.board);
    const std::vector<UnitEntity*> seenFresh = fresh.UnitsInDanger(inWarningCell);
    EXPECT_NE(seenFresh, before) << "the change must matter for this test to show anything";
    EXPECT_EQ(m.ai->UnitsInDanger(inWarningCell), seenFresh);
    EXPECT_EQ(m.ai->UnitsInDanger(inWarningCell), seenFresh) << "and again, now kept";
}

// ---------------------------------------------------------------- assists

TEST(CpuAssist, AHealIsAimedOnlyAtAWoundedPurpleUnitInReach) {
    // Purple gets the army with the priest.
    CpuMatch m(game::kTutorialYellow);
    m.Start(8);
    UnitEntity* priest = nullptr;
    game::AbilityEntity* mend = nullptr;
    // The priest is found by its ability, not by index. Everyone else is exhausted, so no other
    // unit can supply the assist.
    for (UnitEntity* u : m.h.purple) {
        if (game::AbilityEntity* a = AbilityById(*u, "priest_mend")) {
            priest = u;
            mend = a;
        } else {
            MatchHarness::Exhaust(*u, 3);
        }
    }
    ASSERT_NE(mend, nullptr);
    // With its other abilities cooling, the mend is the one thing the priest can still do.
    for (game::AbilityEntity* a : priest->Abilities()) {
        if (a != mend) {
            a->SetCooldown(3, false);
        }
    }
    // Built from the mend's own settings, so it covers the same cells the AI has to consider.
    const game::ShowActionableArea reach(
        *m.h.board, priest->GetTransform(), mend->Ability()->TargetableArea(),
        mend->Ability()->ActionType(), mend->Ability()->OccludeArea(),
        mend->Ability()->TargetOnly(), UnitTeam::None, nullptr, false);
    // The last unit found on each side is kept. The foe may stay null, and then the wounded foe
    // step is skipped.
    UnitEntity* ally = nullptr;
    UnitEntity* foe = nullptr;
    for (UnitEntity* u : reach.AffectedUnits()) {
        (u->Team() == UnitTeam::Purple ? ally : foe) = u;
    }
    ASSERT_NE(ally, nullptr) << "some Purple unit stands in the priest's reach";

    EXPECT_FALSE(m.ai->CheckFor(AI::CheckType::Assist, nullptr)) << "nobody is wounded";
    if (foe != nullptr) {
        MatchHarness::SetHealth(*foe, 1);
        EXPECT_FALSE(m.ai->CheckFor(AI::CheckType::Assist, nullptr)) << "a wounded foe";
    }
    // The refused checks must leave no action behind, or the plan read below might not come from
    // the last check.
    EXPECT_EQ(m.h.match->PurpleActionCount(), 0);

    // One point below the maximum already counts as wounded.
    MatchHarness::SetHealth(*ally, ally->UnitHealth()->MaxHealth - 1);
    ASSERT_TRUE(m.ai->CheckFor(AI::CheckType::Assist, nullptr));
    const game::ActionAnimation* planned = m.LastPurple();
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ(planned->AbilityEntity(), mend);
    // The heal aims at the cell under the ally, not at the ally's own transform.
    EXPECT_EQ(planned->TargetTransform(), &ally->MyCell()->GetTransform());
}

// ---------------------------------------------------------------- moves

class CpuMoves : public ::testing::TestWithParam<int> {};

TEST_P(CpuMoves, NoTwoMovesAimAtOneCellAndEachUnitMovesOncePerTurn) {
    CpuMatch m;
    m.Start(GetParam());
    std::size_t moved = 0;
    // Each success plans one move and marks its unit and target cell, so the loop ends when no
    // unmarked unit is left. The size check inside also stops it if the marks fail.
    while (m.ai->CheckFor(AI::CheckType::Move, nullptr)) {
        ++moved;
        ASSERT_LE(moved, m.h.purple.size()) << "a unit moved twice";
    }
    EXPECT_EQ(moved, m.h.purple.size()) << "every unit has somewhere to go";
    const std::vector<Cell*>& cells = m.ai->CellsBeingMovedTo();
    // The set drops duplicates, so its size equals the number of moves only if all targets differ.
    EXPECT_EQ(std::set<Cell*>(cells.begin(), cells.end()).size(), moved);

    m.ai->ClearTemporary();
    EXPECT_TRUE(m.ai->CellsBeingMovedTo().empty());
    EXPECT_TRUE(m.ai->CheckFor(AI::CheckType::Move, nullptr)) << "a new turn frees the units";
}

// The upper end is excluded, so the seeds are 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, CpuMoves, ::testing::Range(1, 13));

// ---------------------------------------------------------------- turns

TEST(CpuTurn, WithNothingToDoAnEmptyActionIsRecorded) {
    CpuMatch m;
    m.Start(3);
    for (UnitEntity* u : m.h.purple) {
        MatchHarness::Exhaust(*u, 2);
    }
    m.ai->PlayTurn();
    // An idle turn still gives one entry, whose unit is null.
    ASSERT_EQ(m.h.match->PurpleActionCount(), 1);
    EXPECT_EQ(m.LastPurple()->UnitEntity(), nullptr);
}

// The pass button's call asks the computer for one more action; asked again
// and again it plans no more than its turn allows, with or without anything
// left to do.
TEST(CpuTurn, ThePassButtonsPlayStopsAtTheTurnsPlan) {
    for (const bool exhausted : {true, false}) {
        CpuMatch m;
        m.Start(4);
        if (exhausted) {
            for (UnitEntity* u : m.h.purple) {
                MatchHarness::Exhaust(*u, 2);
            }
        }
        for (int i = 0; i < 5000; ++i) {
            m.h.match->PlayCpuTurn();
        }
        EXPECT_EQ(m.h.match->PurpleActionCount(), m.h.match->PurpleMaxActions()) << exhausted;
        EXPECT_GT(m.h.match->PurpleActionCount(), 0) << exhausted;
    }
}

TEST(CpuTurn, AnAttackOnCooldownIsNeverTriedAndOneReadingZeroIs) {
    CpuMatch m;
    m.Start(5);
    for (UnitEntity* u : m.h.purple) {
        MatchHarness::Exhaust(*u, 2);
    }
    EXPECT_FALSE(m.ai->CheckFor(AI::CheckType::Attack, nullptr));
    for (UnitEntity* u : m.h.purple) {
        for (game::AbilityEntity* a : u->Abilities()) {
            a->SetCooldown(0, true);
        }
    }
    // Which unit and ability come first is drawn, so some seed must find one.
    bool attacked = false;
    // Each try reseeds for a new order, and ClearTemporary frees the units marked by the try
    // before.
    for (int seed = 1; seed <= 20 && !attacked; ++seed) {
        m.h.rt->Rng().InitState(seed);
        attacked = m.ai->CheckFor(AI::CheckType::Attack, nullptr);
        m.ai->ClearTemporary();
    }
    EXPECT_TRUE(attacked);
}

TEST(CpuTurn, ASwitchedOffOpponentPlansNothing) {
    CpuMatch m;
    m.Start(6);
    m.ai->SetEnabled(false);
    m.ai->PlayTurn();
    // Not even the empty action is recorded, unlike an idle turn of an enabled AI.
    EXPECT_EQ(m.h.match->PurpleActionCount(), 0);
}

TEST(CpuTurn, AnUnknownCheckTypeIsRefused) {
    CpuMatch m;
    m.Start(2);
    const auto bad = static_cast<AI::CheckType>(7);
    // Both entry points throw instead of treating an unknown value as one of the known checks.
    EXPECT_THROW(m.ai->GetShuffledUnits(bad, nullptr), std::invalid_argument);
    EXPECT_THROW(AI::CheckCondition(bad, *m.h.purple[0]->Abilities()[0]), std::invalid_argument);
}

// ---------------------------------------------------------------- priorities

struct Shares {
    // Fractions of all plays, which add up to 1 when every play planned exactly one action.
    double attack = 0, assist = 0, move = 0, nothing = 0;
};

// Asks for one play at a time in the same position and takes each back, so
// that every play starts from the same board with fresh draws.
Shares SharesOfChoices(CpuMatch& m, int plays) {
    Shares shares;
    const double step = 1.0 / plays;
    for (int i = 0; i < plays; ++i) {
        m.ai->PlayTurn();
        const game::ActionAnimation* planned = m.LastPurple();
        if (planned == nullptr || m.h.match->PurpleActionCount() != 1) {
            ADD_FAILURE() << "play " << i << " did not plan exactly one action";
            return shares;
        }
        const UnitEntity* unit = planned->UnitEntity();
        if (unit == nullptr) {
            shares.nothing += step;
        } else {
            switch (planned->AbilityEntity()->Ability()->ActionType()) {
                case game::ActionType::Attack:
                case game::ActionType::CrowdControl:
                    shares.attack += step;
                    break;
                case game::ActionType::Assist:
                    shares.assist += step;
                    break;
                default:
                    shares.move += step;
                    break;
            }
        }
        // Cancelling goes by unit id. An empty action has no unit, so the first Purple unit's id
        // is used to take it back. The next round's count of exactly one also proves that this
        // worked.
        m.h.match->CancelActionLocally((unit != nullptr ? unit : m.h.purple[0])->UnitId());
        m.ai->ClearTemporary();
    }
    return shares;
}

void SetAbilitiesCooling(UnitEntity& unit, bool (*which)(const game::AbilityEntity&)) {
    for (game::AbilityEntity* a : unit.Abilities()) {
        if (which(*a)) {
            a->SetCooldown(3, false);
        }
    }
}

// The same two types that SharesOfChoices counts as attacks, so cooling them brings that share to
// zero.
bool IsFight(const game::AbilityEntity& a) {
    const game::ActionType t = a.Ability()->ActionType();
    return t == game::ActionType::Attack || t == game::ActionType::CrowdControl;
}

struct PriorityCase {
    const char* name;
    // Attacks ready and no move anywhere; else no attack, and only one unit,
    // a threatened one, may move.
    bool attacksReady;
    Shares expected;
};
// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// case.
void PrintTo(const PriorityCase& c, std::ostream* os) {
    *os << c.name;
}

class CpuPriority : public ::testing::TestWithParam<PriorityCase> {};

// The order is: attack (85 %), move a threatened unit (50 %), assist (35 %),
// any move, nothing. Each step draws only when it is reached.
TEST_P(CpuPriority, ChoicesFollowTheOrderAndChancesOfTheSteps) {
    const PriorityCase& c = GetParam();
    CpuMatch m(game::kTutorialYellow);  // Purple gets the army with the priest
    m.Start(4242);
    // A wounded unit beside the priest, so a heal is always at hand.
    UnitEntity& wounded = *m.h.purple[kPWarlord];
    // The index names belong to the other army. Here kPWarlord just picks the fifth unit created.
    MatchHarness::SetHealth(wounded, wounded.UnitHealth()->MaxHealth - 1);

    bool inWarningCell = false;
    const std::vector<UnitEntity*> danger = m.ai->UnitsInDanger(inWarningCell);
    ASSERT_FALSE(danger.empty()) << "the Yellow archers reach the Purple lines";
    UnitEntity* mover = c.attacksReady ? nullptr : danger.front();
    for (UnitEntity* u : m.h.purple) {
        if (u != mover) {
            SetAbilitiesCooling(*u, IsMove);
        }
        if (!c.attacksReady) {
            SetAbilitiesCooling(*u, IsFight);
        }
    }
    // Units that cannot move are not listed as in danger. With attacks ready every move is
    // cooling, so the list must be empty; otherwise the mover is still on it.
    EXPECT_EQ(m.ai->UnitsInDanger(inWarningCell).empty(), c.attacksReady);

    const Shares got = SharesOfChoices(m, 600);
    // Over 600 plays a share near one half varies by about 0.02 (one standard deviation), so 0.05
    // leaves more than twice that.
    constexpr double kTolerance = 0.05;
    EXPECT_NEAR(got.attack, c.expected.attack, kTolerance);
    EXPECT_NEAR(got.assist, c.expected.assist, kTolerance);
    EXPECT_NEAR(got.move, c.expected.move, kTolerance);
    EXPECT_NEAR(got.nothing, c.expected.nothing, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, CpuPriority,
    ::testing::Values(
        // Attack first; failing its draw, an assist; else nothing is left.
        PriorityCase{"AttackBeforeAssist", true, {0.85, 0.15 * 0.35, 0.0, 0.15 * 0.65}},
        // No attack: the threatened unit moves, else an assist, else it moves anyway.
        PriorityCase{
            "ThreatenedMoveBeforeAssist", false, {0.0, 0.5 * 0.35, 0.5 + 0.5 * 0.65, 0.0}}),
    [](const ::testing::TestParamInfo<PriorityCase>& param) { return param.param.name; });

// ---------------------------------------------------------------- sides

// The same army on both sides, each Purple unit on the cell of its Yellow
// counterpart turned about the board's centre (cell k and cell 48 - k), and
// a computer for each side.
struct MirroredBoard {
    MirroredBoard() : h(game::kTutorialYellow, game::kTutorialYellow) {
        h.match->Init(11);
        purpleAi = &h.rt->CreateObject("Purple CPU").AddComponent<AI>();
        purpleAi->Initialize(h.purple, *h.board);
        purpleAi->SetMatch(h.match);
        yellowAi = &h.rt->CreateObject("Yellow CPU").AddComponent<AI>();
        yellowAi->PlayFor(UnitTeam::Yellow, &yellowStream);
        yellowAi->Initialize(h.yellow, *h.board);
        yellowStream.InitState(11);
    }

    void Put(std::size_t unit, int cell) {
        h.yellow[unit]->GetTransform().SetPosition(h.CellPosition(cell));
        h.purple[unit]->GetTransform().SetPosition(h.CellPosition(48 - cell));
    }

    // Leaves only the one ability of the one unit ready, on both sides.
    void OnlyReady(std::size_t unit, const std::string& ability) {
        for (const auto* army : {&h.yellow, &h.purple}) {
            for (std::size_t i = 0; i < army->size(); ++i) {
                for (game::AbilityEntity* a : (*army)[i]->Abilities()) {
                    if (i != unit || a->Ability()->Id() != ability) {
                        a->SetCooldown(3, false);
                    }
                }
            }
        }
    }

    // The cell the side's last planned action aims at, or -1.
    int Aim(UnitTeam team) const {
        const auto& list = team == UnitTeam::Yellow ? h.match->ActionAnimationsYellow()
                                                    : h.match->ActionAnimationsPurple();
        if (list.empty()) {
            return -1;
        }
        for (int k = 0; k < 49; ++k) {
            const Cell* cell = h.board->CellAt(k);
            if (cell != nullptr && &cell->GetTransform() == list.back()->TargetTransform()) {
                return k;
            }
        }
        return -1;
    }

    MatchHarness h;
    engine::Random yellowStream;
    AI* purpleAi = nullptr;
    AI* yellowAi = nullptr;
};

struct MirrorCase {
    const char* name;
    std::size_t attacker;  // in creation order: Mage, Bomber, Priest, Archer, Warlord, Archer
    const char* ability;
    std::array<int, 6> yellowCells;
};
void PrintTo(const MirrorCase& c, std::ostream* os) {
    *os << c.name;
}

class CpuSides : public ::testing::TestWithParam<MirrorCase> {};

// Areas and lines are tried in a fixed order, and the first that reaches a
// foe is taken: on a mirrored board each side must take the mirrored cell,
// or the side whose order starts at the front wins more of equal matches.
TEST_P(CpuSides, OnAMirroredBoardBothSidesAimAtMirroredCells) {
    const MirrorCase& c = GetParam();
    MirroredBoard b;
    for (std::size_t i = 0; i < c.yellowCells.size(); ++i) {
        b.Put(i, c.yellowCells[i]);
    }
    b.OnlyReady(c.attacker, c.ability);

    ASSERT_TRUE(b.yellowAi->CheckFor(AI::CheckType::Attack, nullptr));
    ASSERT_TRUE(b.purpleAi->CheckFor(AI::CheckType::Attack, nullptr));
    const int yellowAim = b.Aim(UnitTeam::Yellow);
    const int purpleAim = b.Aim(UnitTeam::Purple);
    ASSERT_GE(yellowAim, 0);
    ASSERT_GE(purpleAim, 0);
    EXPECT_EQ(purpleAim, 48 - yellowAim)
        << "Yellow aimed at cell " << yellowAim << ", Purple at cell " << purpleAim;
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, CpuSides,
    ::testing::Values(
        MirrorCase{"FireballAmongAFrontLine", 0, "mage_fireball", {9, 1, 3, 15, 5, 17}},
        MirrorCase{"PowderKegAcrossTheMiddle", 1, "bomber_powder_keg", {2, 16, 4, 15, 10, 17}},
        MirrorCase{"StinkPotFromTheBack", 1, "bomber_stink_pot", {3, 9, 4, 16, 2, 18}},
        MirrorCase{"ArrowDownAFile", 3, "archer_piercing_arrow", {3, 2, 4, 16, 10, 18}},
        MirrorCase{"ArrowsIntoACrowd", 5, "archer_piercing_arrow", {3, 2, 4, 10, 16, 17}}),
    [](const ::testing::TestParamInfo<MirrorCase>& param) { return param.param.name; });

// ---------------------------------------------------------------- whole matches

TEST(CpuMatch, AgainstAYellowThatOnlyPassesTheMatchRunsToAnEnd) {
    CpuMatch m;
    m.Start(2024);
    int turns = 0;
    // The cap of 150 turns ends the loop even if no King falls; the check after it then fails.
    while (!m.h.match->KingDead() && turns < 150) {
        ASSERT_TRUE(PassTurn(m)) << "turn " << turns + 1;
        ++turns;
    }
    EXPECT_TRUE(m.h.match->KingDead())
        << "Purple took the Yellow King within " << turns << " turns";
    EXPECT_GT(m.h.match->TurnsPlayed(), 0);
}

TEST(CpuDeterminism, TheSameGeneralSeedGivesTheSameTurns) {
    CpuMatch first;
    CpuMatch second;
    first.Start(555);
    second.Start(555);
    for (int turn = 0; turn < 4; ++turn) {
        // The two matches advance in turn within one process, so state leaking from one to the
        // other would show as well.
        ASSERT_TRUE(PassTurn(first));
        ASSERT_TRUE(PassTurn(second));
        EXPECT_EQ(Snapshot(first.h), Snapshot(second.h)) << "turn " << turn + 1;
    }
}

TEST(CpuDeterminism, DifferentSeedsDoNotAllPlayAlike) {
    std::set<std::vector<std::tuple<float, float, int>>> outcomes;
    for (int seed = 1; seed <= 4; ++seed) {
        CpuMatch m;
        m.Start(seed);
        ASSERT_TRUE(PassTurn(m));
        ASSERT_TRUE(PassTurn(m));
        outcomes.insert(Snapshot(m.h));
    }
    // Two different outcomes are enough, since some seeds may happen to lead to the same position.
    EXPECT_GT(outcomes.size(), 1u);
}

}  // namespace
