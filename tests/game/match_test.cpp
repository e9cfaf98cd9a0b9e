/*
 * Plays whole matches on a MatchHarness and checks planning, play-out, clock, outcome and
 * repeatability. A case starts the match with a seed, queues Purple's actions, plans Yellow's,
 * lets simulated time run until the play-out starts or planning reopens, and then reads the match,
 * the board and the screens. Purple's queue is filled before Yellow's list is full or passed,
 * because that is the moment the CPU plans. Each case builds its own harness, so no state passes
 * between cases. Random results are checked against a copy of the match's random stream, and the
 * later suites feed tables of cases through one test body each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MatchHarness.h"
#include "engine/core/Renderers.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "game/turn/BoardFraming.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/StatusText.h"
#include "game/units/Unit.h"

namespace {

using game::GameBoard;
using game::StateManager;
using game::UnitEntity;
using game::UnitTeam;
using matchtest::MatchHarness;

// Tutorial armies, in creation order.
enum Yellow { kYMage, kYBomber, kYPriest, kYArcher9, kYWarlord, kYArcher11 };
// Both enums index h.yellow and h.purple. The archers carry a cell number to tell them apart:
// kYArcher9 is expected on cell 9 and kPArcher37 on cell 37 as long as they have not moved.
enum Purple { kPMage, kPBomber, kPDeerDevil, kPArcher39, kPWarlord, kPArcher37 };
// Index into a unit's Abilities(), not an ability id; the id comes from
// Abilities()[kMove]->AbilityId().
constexpr std::size_t kMove = 0;
constexpr std::size_t kSkill = 1;  // the first ability after the move

// Names the cases of a parameterised suite after their name field instead of a running number.
// GoogleTest wants these names unique within a suite and made of letters and digits, so a new case
// needs a name without spaces or dashes.
struct NamedCase {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};
// One object serves each suite whose case type has a name field, since the call operator is a
// template over the parameter type.
constexpr NamedCase CaseName{};

// Searches the texts under the unit's health object. Unlike ShownCount, it does not ask whether a
// label is active, so it tells that the text is on some label, not that the label is visible.
bool ShowsText(const UnitEntity& unit, const std::string& text) {
    for (game::StatusText* label :
         unit.UnitHealth()->Object().GetComponentsInChildren<game::StatusText>(true)) {
        // A StatusText may have no label, so the pointer is tested before its text is read.
        if (label->Label() != nullptr && label->Label()->GetText() == text) {
            return true;
        }
    }
    return false;
}

// How many of the unit's floating texts show text at this moment.
int ShownCount(const UnitEntity& unit, const std::string& text) {
    int shown = 0;
    for (game::StatusText* label :
         unit.UnitHealth()->Object().GetComponentsInChildren<game::StatusText>(true)) {
        // Only labels that are active together with all their parents count. Without this test, an
        // old text left on a hidden label would be counted as a second one on screen.
        if (label->Object().ActiveInHierarchy() && label->Label() != nullptr &&
            label->Label()->GetText() == text) {
            ++shown;
        }
    }
    return shown;
}

// ---------------------------------------------------------------- planning

TEST(MatchPlanning, ActionMaximaGrowOneTwoThreeAndAreCappedByUnitsThatCanAct) {
    MatchHarness h;
    h.match->Init(7);
    EXPECT_EQ(h.match->YellowMaxActions(), 1);
    EXPECT_EQ(h.match->PurpleMaxActions(), 1);
    EXPECT_EQ(h.screens.actionBar->maxText->GetText(), "/1");

    // Turn 1 has one slot a side, so the single Plan below fills Yellow's list and sets the turn
    // going. Purple's move has to be queued by then, or the CPU would plan without it.
    h.QueuePurple(*h.purple[kPWarlord], kMove, 31);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(h.match->YellowMaxActions(), 2);
    EXPECT_EQ(h.match->PurpleMaxActions(), 2);
    EXPECT_EQ(h.screens.actionBar->maxText->GetText(), "/2");

    h.QueuePurple(*h.purple[kPArcher39], kMove, 32);
    h.QueuePurple(*h.purple[kPArcher37], kMove, 30);
    h.Plan(*h.yellow[kYArcher9], kMove, 16);
    // One of two planned: the counter stays open and undo is offered.
    EXPECT_EQ(h.screens.actionBar->minText->GetText(), "1");
    EXPECT_EQ(h.screens.actionBar->minText->GetColor(), game::ActionBar::Cyan());
    EXPECT_TRUE(h.screens.actionBar->undoButton->Object().ActiveSelf());
    // The second action fills both slots. The counter changes from cyan to orange and the undo
    // button goes away at the same moment.
    h.Plan(*h.yellow[kYArcher11], kMove, 18);
    EXPECT_EQ(h.screens.actionBar->minText->GetColor(), game::ActionBar::Orange());
    EXPECT_FALSE(h.screens.actionBar->undoButton->Object().ActiveSelf());
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(h.match->YellowMaxActions(), 3);
    EXPECT_EQ(h.match->PurpleMaxActions(), 3);

    // Two Yellow units and one Purple unit are left with a ready ability.
    for (int i : {kYMage, kYBomber, kYPriest, kYArcher9}) {
        // Four of six Yellow units and five of six Purple ones are put out of action, which leaves
        // the Warlord and kYArcher11 for Yellow and the Warlord for Purple.
        MatchHarness::Exhaust(*h.yellow[i], 3);
    }
    for (int i : {kPMage, kPBomber, kPDeerDevil, kPArcher39, kPArcher37}) {
        MatchHarness::Exhaust(*h.purple[i], 3);
    }
    // Three actions are still accepted, one of them for the exhausted kYArcher9, because this
    // turn's maximum was set when its planning opened. The cap shows one turn later: 3 by turn
    // count becomes 2 for Yellow's two ready units and 1 for Purple's one.
    h.Plan(*h.yellow[kYArcher9], kMove, 9);
    h.Plan(*h.yellow[kYWarlord], kMove, 10);
    h.Plan(*h.yellow[kYArcher11], kMove, 11);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(h.match->YellowMaxActions(), 2);
    EXPECT_EQ(h.match->PurpleMaxActions(), 1);
    EXPECT_EQ(h.screens.actionBar->maxText->GetText(), "/2");
}

TEST(MatchPlanning, AFullListSetsHasPlayedDropsFurtherActionsAndLetsTheCpuPlan) {
    MatchHarness h;
    h.match->Init(7);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    EXPECT_EQ(h.match->YellowActionCount(), 1);
    EXPECT_TRUE(h.match->HasPlayed());
    EXPECT_EQ(h.screens.actionBar->minText->GetText(), "1");
    EXPECT_FALSE(h.screens.actionBar->undoButton->Object().ActiveSelf());

    // Turn 1 takes one action, so this second one is dropped rather than kept for turn 2. That is
    // why kYArcher9 is expected on cell 9 once the turn is over.
    h.Plan(*h.yellow[kYArcher9], kMove, 16);
    EXPECT_EQ(h.match->YellowActionCount(), 1) << "the list was full";

    // Nothing was queued for Purple in this test, so the action that turns this 0 into 1 is the
    // CPU's own choice.
    EXPECT_EQ(h.match->PurpleActionCount(), 0);
    ASSERT_TRUE(h.RunUntilPlayOutStarts(0.5))
        << "the CPU fills Purple's list within its first play";
    EXPECT_EQ(h.match->PurpleActionCount(), 1);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYWarlord], 17));
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYArcher9], 9));
    // HasPlayed belongs to one turn and has to be false again when the next planning opens, or
    // Yellow would count as finished before planning anything.
    EXPECT_FALSE(h.match->HasPlayed());
}

TEST(MatchPlanning, CancelTakesBackTheLastActionWithItsMarker) {
    MatchHarness h;
    // A passive opponent plans nothing, so Yellow's full list waits instead of playing out and can
    // still be taken back.
    h.opponent.passive = true;
    h.match->Init(7);
    UnitEntity& warlord = *h.yellow[kYWarlord];
    warlord.UnitTriggered = true;  // as the input handler leaves it
    h.Plan(warlord, kSkill, 24);
    engine::ParticleSystem* marker = h.match->PendingMarker(warlord.UnitId());
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->StartColor(), GameBoard::CellAttackColor());
    EXPECT_EQ(marker->GetTransform().Position(), h.CellPosition(24));
    ASSERT_TRUE(h.match->HasPlayed());

    // Cancelling has to undo everything that planning set: the list entry, the marker, HasPlayed
    // and the unit's UnitTriggered flag, so that the unit can be planned again.
    h.match->CancelAction();
    EXPECT_EQ(h.match->YellowActionCount(), 0);
    EXPECT_EQ(h.match->PendingMarker(warlord.UnitId()), nullptr);
    EXPECT_FALSE(h.match->HasPlayed());
    EXPECT_FALSE(warlord.UnitTriggered);
    EXPECT_FALSE(h.screens.actionBar->undoButton->Object().ActiveSelf());
    h.rt->RunFor(0.25);
    // PendingMarker no longer finds the marker, so the particle system is watched through the
    // pointer taken before the cancel. It has to outlive the cancel for at least this quarter of a
    // second.
    EXPECT_FALSE(marker->IsEmitting()) << "the marker is stopped at once";

    h.match->CancelAction();  // nothing left to cancel
    EXPECT_EQ(h.match->YellowActionCount(), 0);

    // The freed slot can be used again. A move's marker takes the move colour, where the Warlord's
    // skill above had the attack colour.
    h.Plan(*h.yellow[kYArcher9], kMove, 16);
    EXPECT_EQ(h.match->YellowActionCount(), 1);
    EXPECT_EQ(h.match->PendingMarker(h.yellow[kYArcher9]->UnitId())->StartColor(),
              GameBoard::CellMoveColor());
}

TEST(MatchPlanning, RefusesIdsOutsideTheRegistriesAndUnknownActionTypes) {
    MatchHarness h;
    h.opponent.passive = true;
    h.match->Init(7);
    // Three calls with one id out of range each: 250 as the ability, 200 as the cell, and 99 as
    // the second argument of AddUnitAction. Each is turned down with one logged error, and neither
    // list grows.
    h.match->SetTrigger(250, 17);
    h.match->SetTrigger(h.yellow[kYWarlord]->Abilities()[kMove]->AbilityId(), 200);
    h.match->AddUnitAction(0, 99, 17, game::kNoProjectile, true, 0);
    EXPECT_EQ(h.match->YellowActionCount(), 0);
    EXPECT_EQ(h.match->PurpleActionCount(), 0);
    int errors = 0;
    for (const auto& entry : h.rt->Logger().Recent()) {
        // This counts every recent error in the log, so an error logged during Init would break
        // the expected 3 as well.
        errors += entry.level == engine::Log::Level::Error ? 1 : 0;
    }
    EXPECT_EQ(errors, 3);

    // A bad action type is answered with an exception, unlike the bad ids above, which are only
    // logged. The message has to name the parameter.
    try {
        h.match->SetPendingAction(h.CellPosition(17), static_cast<game::ActionType>(9),
                                  *h.yellow[kYWarlord]);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "an action type past None is refused";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("actionType"), std::string::npos);
    }
}

// ---------------------------------------------------------------- play-out

// Plays turns 1 and 2 with plain moves, so that turn 3 allows three actions.
void PlayToTurnThree(MatchHarness& h) {
    // Expects a freshly started match with the tutorial armies and an opponent that plans.
    // Afterwards Yellow's Warlord and archers stand on 17, 16 and 18, and Purple's on 31, 32 and
    // 30. A failed ASSERT returns from this helper alone, and the calling test carries on.
    h.QueuePurple(*h.purple[kPWarlord], kMove, 31);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    h.QueuePurple(*h.purple[kPArcher39], kMove, 32);
    h.QueuePurple(*h.purple[kPArcher37], kMove, 30);
    h.Plan(*h.yellow[kYArcher9], kMove, 16);
    h.Plan(*h.yellow[kYArcher11], kMove, 18);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    ASSERT_EQ(h.match->YellowMaxActions(), 3);
}

TEST(MatchPlayOut, FullListsPlayOutPairByPairInPlanningOrder) {
    MatchHarness h;
    h.match->Init(11);
    PlayToTurnThree(h);

    // Both arrays are in planning order, so yellow[i] and purple[i] form pair i of the play-out.
    // The targets are the cells these units left in the first two turns.
    UnitEntity* yellow[] = {h.yellow[kYArcher9], h.yellow[kYWarlord], h.yellow[kYArcher11]};
    UnitEntity* purple[] = {h.purple[kPArcher39], h.purple[kPWarlord], h.purple[kPArcher37]};
    const int yellowTo[] = {9, 10, 11};
    const int purpleTo[] = {39, 38, 37};
    for (int i = 0; i < 3; ++i) {
        // All of Purple's moves are queued before the first Yellow one is planned, because the
        // third Plan below fills the list and lets the CPU draw on the queue.
        h.QueuePurple(*purple[i], kMove, purpleTo[i]);
    }
    for (int i = 0; i < 3; ++i) {
        h.Plan(*yellow[i], kMove, yellowTo[i]);
    }
    ASSERT_TRUE(h.RunUntilPlayOutStarts());

    struct Span {
        // Frame numbers rather than seconds, so that starting together can be tested for equality.
        // An empty optional means that the event never came.
        std::optional<std::uint64_t> start, complete;
    };
    // Declared before the subscriptions on purpose: locals are destroyed in reverse order, so the
    // handlers are gone before the map they write to.
    std::map<const UnitEntity*, Span> spans;
    std::vector<engine::ScopedSubscription> subscriptions;
    for (UnitEntity* unit : {yellow[0], yellow[1], yellow[2], purple[0], purple[1], purple[2]}) {
        // unit is captured by value because the loop variable changes with each pass; the map and
        // the harness are captured by reference.
        subscriptions.emplace_back(unit->UnitStartAction().Subscribe(
            [&, unit] { spans[unit].start = h.rt->Time().FrameCount(); }));
        subscriptions.emplace_back(unit->UnitCompleteAction().Subscribe(
            [&, unit] { spans[unit].complete = h.rt->Time().FrameCount(); }));
    }
    engine::Camera* camera = engine::FindMainCamera(*h.rt);
    float closest = camera->OrthographicSize();
    float slowest = 1.0f;
    // The condition doubles as a probe. It is asked again and again while time advances, so the
    // lowest time scale and the closest camera size of the whole play-out are kept.
    ASSERT_TRUE(h.rt->RunUntil(
        [&] {
            slowest = std::min(slowest, h.rt->Time().TimeScale());
            closest = std::min(closest, camera->OrthographicSize());
            return !h.match->TurnInProgress();
        },
        60.0));

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(spans[yellow[i]].start && spans[purple[i]].start) << "pair " << i;
        EXPECT_EQ(*spans[yellow[i]].start, *spans[purple[i]].start) << "pair " << i;
        // The first pair has no predecessor. Each later one must start strictly after both sides
        // of the pair before it have completed, which shows that a fast side does not run ahead of
        // a slow one.
        if (i > 0) {
            EXPECT_GT(*spans[yellow[i]].start, *spans[yellow[i - 1]].complete) << "pair " << i;
            EXPECT_GT(*spans[yellow[i]].start, *spans[purple[i - 1]].complete) << "pair " << i;
        }
        EXPECT_TRUE(h.StandsOn(*yellow[i], yellowTo[i]));
        EXPECT_TRUE(h.StandsOn(*purple[i], purpleTo[i]));
    }
    // The play-out runs at TurnTimeScale and, taken over all samples, no slower than that.
    EXPECT_FLOAT_EQ(slowest, StateManager::TurnTimeScale);
    EXPECT_LT(closest, 3.8f) << "the camera closes in on each pair";
    EXPECT_GT(closest, 3.67f) << "without ever reaching its target";
    // The overview frames the whole board, so it is never closer than the
    // authored 4.33.
    EXPECT_FLOAT_EQ(camera->OrthographicSize(), game::OverviewView(false, camera->Aspect()).size)
        << "and is back on the overview";
    EXPECT_GE(camera->OrthographicSize(), 4.33f);
    EXPECT_EQ(h.rt->Time().TimeScale(), 1.0f) << "planning runs at full speed";
    EXPECT_EQ(h.match->YellowActionCount(), 0);
    EXPECT_EQ(h.match->PurpleActionCount(), 0);
    // Two turns from PlayToTurnThree and the one played here.
    EXPECT_EQ(h.match->TurnsPlayed(), 3);
}

// Draws a brawl the documented way from a saved match stream: Yellow's blow,
// then Purple's, then the coin when both fall together.
struct BrawlOracle {
    // Starts as the health set for the case and ends as the health the match must show.
    int yellowHealth, purpleHealth;
    engine::Random::State stream;

    // Replays the fight on a private generator. The first draw of an exchange lowers Yellow's
    // health by 1 up to Purple's brawl value, the second does the reverse. Range leaves out its
    // upper bound, so a brawl value of 1 gives Range(1, 2), which is 1. From 7 health each, both
    // are at 0 after seven exchanges and fourteen draws, and the coin is the fifteenth.
    void Fight(int yellowBrawl, int purpleBrawl) {
        engine::Random generator;
        generator.SetState(stream);
        while (true) {
            yellowHealth -= generator.Range(1, purpleBrawl + 1);
            purpleHealth -= generator.Range(1, yellowBrawl + 1);
            // The coin is drawn only when both are down; drawing it in other exchanges would shift
            // every later value of the stream. A 1 puts Purple back to 1 health and a 0 does so
            // for Yellow, so exactly one is left standing.
            if (yellowHealth <= 0 && purpleHealth <= 0) {
                (generator.Range(0, 2) == 1 ? purpleHealth : yellowHealth) = 1;
            }
            if (yellowHealth <= 0 || purpleHealth <= 0) {
                break;
            }
        }
        // The state is handed back so that the caller can compare the number of draws as well as
        // the resulting health.
        stream = generator.GetState();
    }
};

struct BrawlCase {
    const char* name;
    int yellow, purple;  // creation-order indices
    int yellowCell, purpleCell;
    int yellowHealth, purpleHealth;  // set before the turn
    // When true, the two end cells are not looked at and keep their -1; the expected health comes
    // from the oracle instead of the table.
    bool brawls;
    // Without a brawl: where each unit stands after the turn.
    int yellowEnds = -1, purpleEnds = -1;
    bool blocked = false;  // both moves are refused with one "Blocked!" each
    // The side that gets a status effect before planning. With None, holdWith is not read.
    UnitTeam held = UnitTeam::None;
    game::StatusType holdWith = game::StatusType::Stun;
};
// GoogleTest calls this to print the parameter in its messages. It is found through the type of
// its argument, so it has to stay in the same namespace as the struct.
void PrintTo(const BrawlCase& c, std::ostream* os) {
    *os << c.name;
}

// Only ties the parameter type to the suite name; the harness is made inside the test body.
class Brawl : public ::testing::TestWithParam<BrawlCase> {};

TEST_P(Brawl, SameTargetFightsToTheDeathWithDrawsFromTheMatchStream) {
    const BrawlCase& c = GetParam();
    MatchHarness h;
    h.match->Init(2024);
    UnitEntity& y = *h.yellow[static_cast<std::size_t>(c.yellow)];
    UnitEntity& p = *h.purple[static_cast<std::size_t>(c.purple)];
    // Health is set after Init, once the match runs, and before anything is planned.
    MatchHarness::SetHealth(y, c.yellowHealth);
    MatchHarness::SetHealth(p, c.purpleHealth);
    if (c.held != UnitTeam::None) {
        (c.held == UnitTeam::Yellow ? y : p)
            .AppliedStatusEffects()
            .push_back(std::make_unique<game::AppliedStatusEffect>(c.holdWith, nullptr, nullptr));
    }
    // The stream is copied before the turn is planned, so a draw made anywhere else between here
    // and the end of the brawl would also show up as a difference.
    BrawlOracle oracle{c.yellowHealth, c.purpleHealth, h.board->Registry().MatchState()};

    h.QueuePurple(p, kMove, c.purpleCell);
    h.Plan(y, kMove, c.yellowCell);
    ASSERT_TRUE(h.RunUntilPlayOutStarts());
    std::optional<double> brawlAt, dyingAt;
    UnitEntity* loser = nullptr;
    // The most "Blocked!" texts over each unit at one time: a text stays up
    // for longer than a step, so a second one for the same move would show.
    int yellowBlocked = 0, purpleBlocked = 0;
    ASSERT_TRUE(h.rt->RunUntil(
        [&] {
            yellowBlocked = std::max(yellowBlocked, ShownCount(y, "Blocked!"));
            purpleBlocked = std::max(purpleBlocked, ShownCount(p, "Blocked!"));
            // The first change of either health is taken as the brawl. The whole fight is settled
            // in one go, so the loser can be read off here: the one at 0 or below.
            if (!brawlAt && (MatchHarness::HealthOf(y) != c.yellowHealth ||
                             MatchHarness::HealthOf(p) != c.purpleHealth)) {
                brawlAt = h.rt->Time().Time();
                loser = MatchHarness::HealthOf(y) <= 0 ? &y : &p;
                EXPECT_FALSE(loser->UnitHealth()->IsDying()) << "the loser falls a moment later";
            }
            // Health reaches 0 first and the fall begins later. Both times are noted so that the
            // gap can be compared with BrawlDeathDelay.
            if (loser != nullptr && !dyingAt && loser->UnitHealth()->IsDying()) {
                dyingAt = h.rt->Time().Time();
            }
            // A King that falls ends the match with the turn.
            return (h.match->TurnsPlayed() == 1 && !h.match->TurnInProgress()) ||
                   h.board->CurrentGameState == GameBoard::GameState::MatchEnd;
        },
        60.0));
    // A refused move shows its text exactly once over each unit. The cases with a stunned or
    // rooted mover expect none, so only a taken cell gives this text.
    EXPECT_EQ(yellowBlocked, c.blocked ? 1 : 0);
    EXPECT_EQ(purpleBlocked, c.blocked ? 1 : 0);

    // Without a brawl nothing may be drawn at all: the stream has to be bit for bit what it was
    // before planning.
    if (!c.brawls) {
        EXPECT_FALSE(brawlAt);
        EXPECT_EQ(MatchHarness::HealthOf(y), c.yellowHealth);
        EXPECT_EQ(MatchHarness::HealthOf(p), c.purpleHealth);
        EXPECT_EQ(h.board->Registry().MatchState(), oracle.stream);
        EXPECT_TRUE(h.StandsOn(y, c.yellowEnds));
        EXPECT_TRUE(h.StandsOn(p, c.purpleEnds));
        return;
    }
    // The oracle fights only now, on the stream saved before the turn, using the two units' own
    // brawl values.
    oracle.Fight(y.Unit()->BrawlValue(), p.Unit()->BrawlValue());
    EXPECT_EQ(MatchHarness::HealthOf(y), oracle.yellowHealth);
    EXPECT_EQ(MatchHarness::HealthOf(p), oracle.purpleHealth);
    EXPECT_EQ(h.board->Registry().MatchState(), oracle.stream) << "no draw more, none fewer";
    ASSERT_TRUE(brawlAt && dyingAt);
    // The times are sampled while the match is stepped, so the delay is compared with a small
    // tolerance.
    EXPECT_NEAR(*dyingAt - *brawlAt, StateManager::BrawlDeathDelay, 0.02);
    UnitEntity& survivor = loser == &y ? p : y;
    EXPECT_TRUE(loser->UnitHealth()->IsDead());
    EXPECT_FALSE(survivor.UnitHealth()->IsDead());
    EXPECT_GT(MatchHarness::HealthOf(survivor), 0);
}

// The Warlords start on 10 and 38, so each end cell in the table is either the mover's target or
// its starting cell. In AStunnedYellowMoverDoesNotBrawl, for example, Yellow stays on 10 while
// Purple walks on to 24 without a fight.
INSTANTIATE_TEST_SUITE_P(
    Match, Brawl,
    ::testing::Values(
        // Brawl value 1 on both sides: one point a hit, so both fall in the
        // seventh exchange and the coin leaves one standing at exactly 1
        // (the oracle's healths say which).
        BrawlCase{"PawnsFallTogether", kYWarlord, kPWarlord, 24, 24, 7, 7, true},
        BrawlCase{"KingAgainstKnight", kYMage, kPDeerDevil, 24, 24, 10, 8, true},
        BrawlCase{"KnightAgainstWoundedKing", kYBomber, kPMage, 24, 24, 7, 4, true},
        BrawlCase{"TouchingCellsDoNotBrawl", kYWarlord, kPWarlord, 24, 31, 7, 7, false, 24, 31},
        // A brawl needs both moves carried out: neither onto a cell that is
        // taken (here by the Yellow Priest), nor from a stunned unit's own cell.
        BrawlCase{"BlockedMovesDoNotBrawl", kYWarlord, kPWarlord, 4, 4, 7, 7, false, 10, 38, true},
        BrawlCase{"AStunnedYellowMoverDoesNotBrawl", kYWarlord, kPWarlord, 24, 24, 7, 7, false, 10,
                  24, false, UnitTeam::Yellow},
        BrawlCase{"AStunnedPurpleMoverDoesNotBrawl", kYWarlord, kPWarlord, 24, 24, 7, 7, false, 24,
                  38, false, UnitTeam::Purple},
        BrawlCase{"ARootedPurpleMoverDoesNotBrawl", kYWarlord, kPWarlord, 24, 24, 7, 7, false, 24,
                  38, false, UnitTeam::Purple, game::StatusType::Root},
        // Silence stops attacks, not moves: the silenced mover still meets the other.
        BrawlCase{"ASilencedYellowMoverStillBrawls", kYWarlord, kPWarlord, 24, 24, 7, 7, true, -1,
                  -1, false, UnitTeam::Yellow, game::StatusType::Silence}),
    CaseName);

// One planned action of the Yellow Warlord, with the status it carries and whether the action is
// carried out. A status of None puts no effect on the unit.
struct CanActCase {
    const char* name;
    game::StatusType status;
    std::size_t ability;
    int target;
    bool acts;
};
void PrintTo(const CanActCase& c, std::ostream* os) {
    *os << c.name;
}

class CanAct : public ::testing::TestWithParam<CanActCase> {};

TEST_P(CanAct, StatusAndBlockersDecideWhetherAPlannedActionPlays) {
    const CanActCase& c = GetParam();
    MatchHarness h;
    h.match->Init(5);
    UnitEntity& warlord = *h.yellow[kYWarlord];
    if (c.status != game::StatusType::None) {
        warlord.AppliedStatusEffects().push_back(
            std::make_unique<game::AppliedStatusEffect>(c.status, nullptr, nullptr));
    }
    // One action fills the list of turn 1, so the play-out follows without a pass.
    h.Plan(warlord, c.ability, c.target);
    ASSERT_TRUE(h.RunUntilPlayOutStarts());
    bool acted = false;
    // Acting is judged by the unit's own start event, which has to stay silent for a skipped
    // action. The subscription ends with the test, before the flag it writes to goes away.
    engine::ScopedSubscription watch(warlord.UnitStartAction().Subscribe([&] { acted = true; }));
    bool blocked = false;
    ASSERT_TRUE(h.rt->RunUntil(
        [&] {
            // Once seen, the text stays noted, since it may be gone again by the time the turn
            // ends.
            blocked = blocked || ShowsText(warlord, "Blocked!");
            return !h.match->TurnInProgress();
        },
        60.0));
    EXPECT_EQ(acted, c.acts);
    const bool move = c.ability == kMove;
    // The text is for a free unit whose target cell is taken. A unit held by a status is skipped
    // without it: MoveOntoAUnitIsBlocked expects the text, StunStopsAMove does not.
    EXPECT_EQ(blocked, move && c.status == game::StatusType::None && !c.acts);
    // Only a move that is carried out changes the cell. For an attack the target is where the
    // skill is aimed, and the Warlord must not end up there.
    EXPECT_EQ(h.StandsOn(warlord, c.target), move && c.acts);
    EXPECT_EQ(h.match->TurnsPlayed(), 1) << "a skipped action still ends the turn";
}

// Stun stops both kinds of action, Silence only the attack and Root only the move, so Silence and
// Root are each tried on both kinds.
INSTANTIATE_TEST_SUITE_P(
    Match, CanAct,
    ::testing::Values(
        CanActCase{"FreeMove", game::StatusType::None, kMove, 17, true},
        CanActCase{"MoveOntoAUnitIsBlocked", game::StatusType::None, kMove, 3, false},
        CanActCase{"StunStopsAMove", game::StatusType::Stun, kMove, 17, false},
        CanActCase{"StunStopsAnAttack", game::StatusType::Stun, kSkill, 24, false},
        CanActCase{"SilenceLetsAMoveThrough", game::StatusType::Silence, kMove, 17, true},
        CanActCase{"SilenceStopsAnAttack", game::StatusType::Silence, kSkill, 24, false},
        CanActCase{"RootStopsAMove", game::StatusType::Root, kMove, 17, false},
        CanActCase{"RootLetsAnAttackThrough", game::StatusType::Root, kSkill, 24, true}),
    CaseName);

TEST(MatchPlayOut, TheEndOfTurnCutsHealthBackToTheMaximum) {
    MatchHarness h;
    h.match->Init(5);
    UnitEntity& priest = *h.yellow[kYPriest];
    const int max = priest.UnitHealth()->MaxHealth;
    // Health may stand above the maximum during a turn. The Priest does nothing here, so the cut
    // has to come from the end of the turn.
    MatchHarness::SetHealth(priest, max + 5);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(MatchHarness::HealthOf(priest), max);
}

TEST(MatchPlayOut, WithNoUnitAbleToActTheTurnPassesByItself) {
    MatchHarness h;
    h.match->Init(5);
    for (UnitEntity* unit : h.yellow) {
        // Done during turn 1, whose single slot is already granted, so the Warlord's move below
        // still counts. The 0 comes when turn 2 opens.
        MatchHarness::Exhaust(*unit, 3);
    }
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(h.match->YellowMaxActions(), 0);

    // Nothing is planned for Yellow; Purple's plans play out all the same.
    h.QueuePurple(*h.purple[kPWarlord], kMove, 31);
    // Both moves are queued before any time runs, because Yellow passes by itself as soon as the
    // match advances and the CPU plans right after that.
    h.QueuePurple(*h.purple[kPArcher39], kMove, 32);
    // A few frames are enough for the automatic pass, which sets HasPlayed with no button pressed
    // and no call to PassTurn.
    h.rt->RunFor(0.05);
    EXPECT_TRUE(h.match->HasPlayed());
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(h.match->TurnsPlayed(), 2);
    EXPECT_TRUE(h.StandsOn(*h.purple[kPWarlord], 31));
    EXPECT_TRUE(h.StandsOn(*h.purple[kPArcher39], 32));
}

// Purple is exhausted in both cases; the table only varies whether Yellow has to pass by hand.
struct NobodyActsCase {
    const char* name;
    bool yellowExhausted;  // else Yellow could act and passes with the button
};
void PrintTo(const NobodyActsCase& c, std::ostream* os) {
    *os << c.name;
}

class NobodyActs : public ::testing::TestWithParam<NobodyActsCase> {};

// With Purple unable to plan anything, nothing the CPU does can fill the
// lists: the play-out must start all the same, tick the effects and lead on.
TEST_P(NobodyActs, TurnsStillPlayOutEffectsTickAndTheMatchGoesOn) {
    const NobodyActsCase& c = GetParam();
    MatchHarness h;
    h.match->Init(5);
    // Every Purple unit (and maybe every Yellow one) is out for the next two turns.
    for (UnitEntity* unit : h.purple) {
        MatchHarness::Exhaust(*unit, 3);
    }
    if (c.yellowExhausted) {
        for (UnitEntity* unit : h.yellow) {
            MatchHarness::Exhaust(*unit, 3);
        }
    }
    // A burn lands in the first turn and ticks on.
    UnitEntity& burnt = *h.purple[kPWarlord];
    // Turn 1's slot is still open although the Mage may be exhausted already. The skill is aimed
    // at the cell the Purple Warlord stands on now.
    h.Plan(*h.yellow[kYMage], kSkill, burnt.MyCell()->TransformId());
    // Waits for the exact turn count, so it must be asked about turns in order; a count that has
    // already gone past would run into the time limit.
    const auto turnsPlayed = [&](int turns) {
        return h.rt->RunUntil([&] { return h.match->TurnsPlayed() == turns; }, 20.0);
    };
    ASSERT_TRUE(turnsPlayed(1));
    ASSERT_EQ(h.match->PurpleMaxActions(), 0);
    ASSERT_EQ(h.match->YellowMaxActions(), c.yellowExhausted ? 0 : 2);
    // Taken after the blow and used as the mark for later. Being below the maximum shows that the
    // fireball landed; falling below this mark shows that the burn ticks in turns in which nobody
    // acts.
    const int burning = MatchHarness::HealthOf(burnt);
    ASSERT_LT(burning, burnt.UnitHealth()->MaxHealth);

    // Turns 2 and 3: a side with nothing to plan passes by itself.
    for (int turn = 2; turn <= 3; ++turn) {
        if (!c.yellowExhausted) {
            // The turn count rises before the play-out is over, so the click has to wait until
            // input is open. A click made earlier would be ignored, as
            // APassDuringThePlayOutIsIgnored checks.
            ASSERT_TRUE(h.rt->RunUntil([&] { return h.match->InputEnabled(); }, 10.0));
            ASSERT_TRUE(h.screens.localPanel->PassTurnButton()->Click());
        }
        ASSERT_TRUE(turnsPlayed(turn)) << "turn " << turn << " never played out";
    }
    EXPECT_LT(MatchHarness::HealthOf(burnt), burning) << "the burn ticked on";
    EXPECT_NE(h.board->CurrentGameState, GameBoard::GameState::MatchEnd);

    // The cooldowns have run out: both sides plan and play again.
    ASSERT_TRUE(h.rt->RunUntil([&] { return h.match->InputEnabled(); }, 10.0));
    // The 3 given to Exhaust has been counted down over turns 1 to 3, so in turn 4 both sides are
    // back at the full maximum.
    EXPECT_EQ(h.match->YellowMaxActions(), 3);
    EXPECT_EQ(h.match->PurpleMaxActions(), 3);
    h.QueuePurple(*h.purple[kPDeerDevil], kMove, 30);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    // One of three slots is used, so the turn starts only with a pass.
    h.match->PassTurn();
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYWarlord], 17));
    EXPECT_TRUE(h.StandsOn(*h.purple[kPDeerDevil], 30));
}

INSTANTIATE_TEST_SUITE_P(Match, NobodyActs,
                         ::testing::Values(NobodyActsCase{"NeitherSideCanAct", true},
                                           NobodyActsCase{"OnlyYellowCanActAndPasses", false}),
                         CaseName);

TEST(MatchPass, APassPadsTheListWithEmptyActionsAndLetsTheCpuPlan) {
    MatchHarness h;
    h.match->Init(5);
    PlayToTurnThree(h);
    // Queued before the click, because the pass is what lets the CPU plan.
    h.QueuePurple(*h.purple[kPWarlord], kMove, 38);
    h.Plan(*h.yellow[kYWarlord], kMove, 10);
    engine::Button* pass = h.screens.localPanel->PassTurnButton();
    ASSERT_TRUE(pass->Click());
    ASSERT_EQ(h.match->YellowActionCount(), 3);
    // One real action and three slots give two fillers. They stand behind the planned action and
    // have no unit, so code that walks this list has to expect a null UnitEntity.
    EXPECT_EQ(h.match->ActionAnimationsYellow()[0]->UnitEntity(), h.yellow[kYWarlord]);
    EXPECT_EQ(h.match->ActionAnimationsYellow()[1]->UnitEntity(), nullptr);
    EXPECT_EQ(h.match->ActionAnimationsYellow()[2]->UnitEntity(), nullptr);
    EXPECT_TRUE(h.match->HasPlayed());

    pass->Click();  // a second pass does nothing
    EXPECT_EQ(h.match->YellowActionCount(), 3);

    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYWarlord], 10));
    EXPECT_TRUE(h.StandsOn(*h.purple[kPWarlord], 38));
    EXPECT_EQ(h.match->TurnsPlayed(), 3);
}

// The pass button is out of sight during a play-out, but a pass that gets
// through must not pad the next turn while the CPU is barred from planning.
TEST(MatchPass, APassDuringThePlayOutIsIgnored) {
    MatchHarness h;
    h.match->Init(5);
    PlayToTurnThree(h);
    h.QueuePurple(*h.purple[kPWarlord], kMove, 38);
    h.Plan(*h.yellow[kYWarlord], kMove, 10);
    h.match->PassTurn();
    ASSERT_TRUE(h.rt->RunUntil([&] { return h.match->TurnInProgress(); }, 5.0));
    // Late in the play-out, after the turn's end has cleared HasPlayed.
    ASSERT_TRUE(h.rt->RunUntil([&] { return h.match->TurnsPlayed() == 3; }, 30.0));
    // The count of turns rises while the play-out is still winding down. This is the stretch in
    // which HasPlayed is already cleared and a late click could otherwise count for the next turn.
    ASSERT_TRUE(h.match->TurnInProgress());
    h.screens.localPanel->PassTurnButton()->Click();
    EXPECT_FALSE(h.match->HasPlayed());

    ASSERT_TRUE(h.rt->RunUntil([&] { return !h.match->TurnInProgress(); }, 10.0));
    // Asked again once planning is open, since padding held back until then would show only here,
    // as a set flag or a list that is not empty.
    EXPECT_FALSE(h.match->HasPlayed());
    EXPECT_EQ(h.match->YellowActionCount(), 0);
    // The next turn plans and plays as usual.
    h.QueuePurple(*h.purple[kPWarlord], kMove, 31);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    h.match->PassTurn();
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYWarlord], 17));
    EXPECT_EQ(h.match->TurnsPlayed(), 4);
}

// ---------------------------------------------------------------- clock

struct ClockCase {
    // There is no name field, so the suite below goes without CaseName and its cases are numbered;
    // PrintTo shows the seconds instead.
    float seconds;
    const char* text;
    bool red;
};
void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.seconds << " s";
}

class ClockText : public ::testing::TestWithParam<ClockCase> {};

// Part seconds are cut off, not rounded: 149.9 becomes 149, which is 2 times 60 plus 29 and reads
// 2:29. Seconds are padded to two digits, so 125 reads 2:05. The text is white at 150 seconds and
// red in each case below that.
TEST_P(ClockText, ShowsWholeSecondsAsMinutesAndTwoDigitSeconds) {
    const ClockCase& c = GetParam();
    MatchHarness h;
    const engine::Color colour = c.red ? engine::Color::Red() : engine::Color::White();
    // The setters refresh the panels themselves, so neither Init nor any running time is needed.
    // Player 1 is shown on the local panel and player 2 on the opponent's.
    h.match->SetPlayer1Time(c.seconds);
    EXPECT_EQ(h.screens.localPanel->TimeText()->GetText(), c.text);
    EXPECT_EQ(h.screens.localPanel->TimeText()->GetColor(), colour);
    h.match->SetPlayer2Time(c.seconds);
    EXPECT_EQ(h.screens.opponentPanel->TimeText()->GetText(), c.text);
    EXPECT_EQ(h.screens.opponentPanel->TimeText()->GetColor(), colour);
}

INSTANTIATE_TEST_SUITE_P(
    Match, ClockText,
    ::testing::Values(ClockCase{600.0f, "10:00", false}, ClockCase{150.0f, "2:30", false},
                      ClockCase{149.0f, "2:29", true}, ClockCase{149.9f, "2:29", true},
                      ClockCase{125.0f, "2:05", true}, ClockCase{9.0f, "0:09", true},
                      ClockCase{0.0f, "0:00", true}));

TEST(MatchClock, RunsOnlyWhileTheLocalSideIsStillPlanning) {
    MatchHarness h;
    h.opponent.passive = true;
    h.match->Init(5);
    // The clock goes down in whole seconds, which is why it can be compared with exactly 597. The
    // limit of 3.2 seconds leaves a little room after the third tick.
    ASSERT_TRUE(h.rt->RunUntil([&] { return h.match->Player1Time() <= 597.0f; }, 3.2));
    EXPECT_EQ(h.match->Player1Time(), 597.0f);
    EXPECT_EQ(h.screens.localPanel->TimeText()->GetText(), "9:57");
    EXPECT_EQ(h.match->Player2Time(), StateManager::MatchLength) << "the CPU's clock never runs";

    // Yellow's list is full while the passive opponent plans nothing, so the match waits. Five
    // seconds of that cost Yellow no time, and the opponent's panel plays its Ping state.
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    h.rt->RunFor(5.0);
    EXPECT_EQ(h.match->Player1Time(), 597.0f);
    EXPECT_EQ(h.screens.opponentPanel->pingAnimator->CurrentStateName(), "Ping");
}

TEST(MatchClock, StandsStillThroughAPlayOutAndRunsAgainAfterIt) {
    MatchHarness h;
    h.match->Init(5);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    ASSERT_TRUE(h.RunUntilPlayOutStarts());
    const float atStart = h.match->Player1Time();
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_EQ(h.match->Player1Time(), atStart);
    // Slightly more than one tick is allowed, so the clock has to start again promptly once
    // planning is open.
    ASSERT_TRUE(h.rt->RunUntil([&] { return h.match->Player1Time() < atStart; }, 1.1));
}

TEST(MatchClock, ALocalClockRunningOutLosesByTimeOut) {
    MatchHarness h;
    h.opponent.passive = true;
    h.match->Init(5);
    h.match->SetPlayer1Time(2.0f);
    ASSERT_TRUE(h.rt->RunUntil(
        [&] { return h.board->CurrentGameState == GameBoard::GameState::MatchEnd; }, 4.0));
    EXPECT_EQ(h.VictoryText(), "Defeat!");
    EXPECT_EQ(h.WinConditionText(), "by TimeOut");
    EXPECT_EQ(h.screens.localPanel->TimeText()->GetText(), "0:00");
    // Three more seconds would take a running clock below zero.
    h.rt->RunFor(3.0);
    EXPECT_EQ(h.match->Player1Time(), 0.0f) << "the clock stops with the match";
}

// ---------------------------------------------------------------- outcome

struct StatusCase {
    // The Kings and clocks are set directly, so states that are hard to reach in play can be
    // tested too. player1 is the local clock and player2 the opponent's, both in seconds.
    const char* name;
    bool yellowKingDead, purpleKingDead;
    float player1, player2;
    const char* victory;  // empty: the match goes on
    const char* condition;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class Status : public ::testing::TestWithParam<StatusCase> {};

// The order is: both Kings dead, both clocks out, the local clock, the opponent's clock, and then
// a single King. A clock counts as out below one full second: 0.5 and 0.9 are out, while 1.0 is
// not.
TEST_P(Status, RulesApplyInOrder) {
    const StatusCase& c = GetParam();
    MatchHarness h;
    h.opponent.passive = true;
    h.match->Init(5);
    if (c.yellowKingDead) {
        MatchHarness::SetHealth(*h.yellow[kYMage], 0);
    }
    if (c.purpleKingDead) {
        MatchHarness::SetHealth(*h.purple[kPMage], 0);
    }
    h.match->SetPlayer1Time(c.player1);
    h.match->SetPlayer2Time(c.player2);
    const bool ends = std::string(c.victory).size() > 0;
    // CheckGameStatus does not merely report. When a rule applies it ends the match and opens the
    // victory screen within the call, as no time runs in this test.
    EXPECT_EQ(h.match->CheckGameStatus(), ends);
    EXPECT_EQ(h.Shown(h.screens.victoryScreen), ends);
    if (ends) {
        EXPECT_EQ(h.VictoryText(), c.victory);
        EXPECT_EQ(h.WinConditionText(), c.condition);
        EXPECT_EQ(h.board->CurrentGameState, GameBoard::GameState::MatchEnd);
    }
}

// Several cases set two rules against each other. In OpponentClockBeforeAKing Yellow's King is
// dead, but the opponent's 0.9 seconds are looked at first, so Yellow wins by TimeOut.
INSTANTIATE_TEST_SUITE_P(
    Match, Status,
    ::testing::Values(
        StatusCase{"BothKingsBeatTheClocks", true, true, 0.0f, 0.0f, "Draw!", "by Regicide"},
        StatusCase{"BothClocks", false, false, 0.5f, 0.0f, "Draw!", "by TimeOut"},
        StatusCase{"LocalClockBeforeAKing", false, true, 0.0f, 300.0f, "Defeat!", "by TimeOut"},
        StatusCase{"OpponentClockBeforeAKing", true, false, 300.0f, 0.9f, "Victory!", "by TimeOut"},
        StatusCase{"YellowKing", true, false, 300.0f, 300.0f, "Defeat!", "by Regicide"},
        StatusCase{"PurpleKing", false, true, 1.0f, 300.0f, "Victory!", "by Regicide"},
        StatusCase{"NothingYet", false, false, 1.0f, 1.0f, "", ""}),
    CaseName);

struct RewardCase {
    const char* name;
    UnitTeam victor;
    // The conditions of the case. firstLaunch means that the FirstLaunch key is already stored, so
    // true stands for a player who has the first match behind them.
    bool internet, firstLaunch, privateMatch, phone, dailyWinsClaimed;
    // The expected results. victorySound also stands for the new egg, which the test ties to the
    // same flag.
    bool reward, adReward, victorySound;
    const char* victory;
    const char* gold;
};
void PrintTo(const RewardCase& c, std::ostream* os) {
    *os << c.name;
}

class RewardScreen : public ::testing::TestWithParam<RewardCase> {};

// A reward needs a Yellow win, a connection, a stored FirstLaunch key and a public match; the ad
// button needs a phone on top of that. The continue button takes the place of a missing reward.
// The sound and the egg ask for less: they come with a public win even offline or in the first
// match.
TEST_P(RewardScreen, OffersARewardOnlyForAPublicWinWithTheFirstMatchBehind) {
    const RewardCase& c = GetParam();
    MatchHarness h;
    h.opponent.passive = true;
    auto& hooks = h.match->Hooks();
    hooks.internetReachable = [&] { return c.internet; };
    hooks.privateMatchChosen = [&] { return c.privateMatch; };
    hooks.isPhone = [&] { return c.phone; };
    hooks.dailyWinClaimed = [&] { return c.dailyWinsClaimed; };
    if (c.firstLaunch) {
        // Stored before the match starts. Afterwards the key has to exist in every case, so the
        // match writes it itself when it was missing.
        h.rt->Prefs().SetInt("FirstLaunch", 1);
    }
    h.match->Init(5);
    h.match->EndMatch(c.victor, StateManager::WinCondition::Surrender);

    EXPECT_EQ(h.VictoryText(), c.victory);
    EXPECT_EQ(h.WinConditionText(), "by Surrender");
    EXPECT_EQ(h.screens.goldRewardText->GetText(), c.gold);
    EXPECT_EQ(h.Shown(h.screens.continueButton), !c.reward);
    EXPECT_EQ(h.Shown(h.screens.rewardButton), c.reward);
    EXPECT_EQ(h.Shown(h.screens.adRewardButton), c.adReward);
    const auto sounds = h.SoundsPlayed();
    const std::string& expected = c.victorySound ? h.match->victorySound : h.match->defeatSound;
    // Exactly one, so a sound that is played twice fails as well as a missing one.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), expected), 1);
    // The rewards service may not exist when nothing was earned. A missing service counts as no
    // egg rather than as an error.
    auto* rewards = h.rt->Services().Find<game::MatchRewards>();
    EXPECT_EQ(rewards != nullptr && rewards->RewardNewEgg, c.victorySound);
    EXPECT_TRUE(h.rt->Prefs().HasKey("FirstLaunch"));
    EXPECT_FALSE(h.match->InputEnabled());
}

// After the victor come five conditions and then three results. PublicWinOnAPhone reads:
// connected, key stored, not private, on a phone, daily win open; reward, ad reward and victory
// sound. The gold text follows only the daily win, 10 once it is claimed and 30 otherwise, even
// for a loss.
INSTANTIATE_TEST_SUITE_P(
    Match, RewardScreen,
    ::testing::Values(RewardCase{"PublicWin", UnitTeam::Yellow, true, true, false, false, false,
                                 true, false, true, "Victory!", "30"},
                      RewardCase{"PublicWinOnAPhone", UnitTeam::Yellow, true, true, false, true,
                                 false, true, true, true, "Victory!", "30"},
                      RewardCase{"WinAfterTheDailyWins", UnitTeam::Yellow, true, true, false, false,
                                 true, true, false, true, "Victory!", "10"},
                      RewardCase{"WinOffline", UnitTeam::Yellow, false, true, false, true, false,
                                 false, false, true, "Victory!", "30"},
                      RewardCase{"FirstMatchWin", UnitTeam::Yellow, true, false, false, false,
                                 false, false, false, true, "Victory!", "30"},
                      RewardCase{"PrivateWin", UnitTeam::Yellow, true, true, true, true, false,
                                 false, false, false, "Victory!", "30"},
                      RewardCase{"Loss", UnitTeam::Purple, true, true, false, true, false, false,
                                 false, false, "Defeat!", "30"},
                      RewardCase{"Draw", UnitTeam::None, true, true, false, false, false, false,
                                 false, false, "Draw!", "30"}),
    CaseName);

TEST(MatchOutcome, ASecondEndMatchChangesNothing) {
    MatchHarness h;
    h.opponent.passive = true;
    std::vector<std::string> events;
    h.match->Hooks().recordEvent = [&](const std::string& event, const auto&) {
        events.push_back(event);
    };
    h.match->Init(5);
    // The second call differs in both victor and condition, so any part of it that got through
    // would change a text, add a sound or record a second event.
    h.match->EndMatch(UnitTeam::Yellow, StateManager::WinCondition::Regicide);
    const auto sounds = h.SoundsPlayed();
    h.match->EndMatch(UnitTeam::Purple, StateManager::WinCondition::Disconnect);
    EXPECT_EQ(h.VictoryText(), "Victory!");
    EXPECT_EQ(h.WinConditionText(), "by Regicide");
    EXPECT_EQ(h.SoundsPlayed(), sounds);
    EXPECT_EQ(events, std::vector<std::string>{"SinglePlayerMatch"});
}

TEST(MatchOutcome, SurrenderOfflineIsALossThatStopsTheMatch) {
    MatchHarness h;
    h.opponent.passive = true;
    // The key and the connection are in place and the match is public, so only the loss can
    // explain the missing reward button.
    h.rt->Prefs().SetInt("FirstLaunch", 1);
    h.match->Hooks().internetReachable = [] { return true; };
    h.match->Init(5);
    // Leaves a planned action waiting. Ending the match has to stop this open turn too: later no
    // play-out may begin and no routine may be left running.
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    h.match->EndMatch(UnitTeam::Purple, StateManager::WinCondition::Surrender);
    EXPECT_EQ(h.VictoryText(), "Defeat!");
    EXPECT_EQ(h.WinConditionText(), "by Surrender");
    EXPECT_TRUE(h.Shown(h.screens.continueButton));
    EXPECT_FALSE(h.Shown(h.screens.rewardButton));
    EXPECT_FALSE(h.Shown(h.screens.startTurnBanner));
    const float clock = h.match->Player1Time();
    h.rt->RunFor(3.0);
    EXPECT_EQ(h.match->Player1Time(), clock);
    EXPECT_FALSE(h.match->TurnInProgress());
    EXPECT_EQ(h.match->RunningRoutineCount(), 0u);
}

TEST(MatchOutcome, ARatedMatchUpdatesTheRatingAndReportsIt) {
    MatchHarness h;
    h.opponent.passive = true;
    // The ranks shown on the two panels are the input of the rating: calculateElo has to get 1200
    // as the own rank, 1400 as the opponent's, and a win.
    h.screens.localPanel->SetRankText(1200);
    h.screens.opponentPanel->SetRankText(1400);
    // Starts empty, so the comparison also fails if calculateElo is not called.
    std::vector<int> elo;
    bool bonus = false;
    auto& hooks = h.match->Hooks();
    hooks.calculateElo = [&](int mine, int theirs, bool won) { elo = {mine, theirs, won ? 1 : 0}; };
    hooks.isPhone = [] { return true; };
    // Answers with a failure, which takes the match through the branch that logs the message
    // checked below.
    hooks.reportRating = [](std::function<void(bool)> done) { done(false); };
    hooks.grantBonusExperience = [&] { bonus = true; };
    hooks.maxLevel = [] { return 50; };
    h.match->Init(5);
    h.match->EndMatch(UnitTeam::Yellow, StateManager::WinCondition::Disconnect);
    EXPECT_EQ(elo, (std::vector<int>{1200, 1400, 1}));
    EXPECT_TRUE(h.rt->Logger().Contains(engine::Log::Level::Info, "Failed to report score"));
    EXPECT_FALSE(bonus) << "bonus experience belongs to matches against the computer";
}

// ---------------------------------------------------------------- determinism

struct Snapshot {
    // Health and positions are gathered in the registry's order, so the same index means the same
    // unit in two matches with the same armies.
    std::vector<int> health;
    std::vector<engine::Vec3> positions;
    engine::Random::State stream;
    // Member by member and without tolerance: positions must agree exactly, because small
    // differences could grow from turn to turn.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const MatchHarness& h) {
    Snapshot s;
    for (const UnitEntity* unit : h.board->Registry().AllUnits()) {
        s.health.push_back(MatchHarness::HealthOf(*unit));
        s.positions.push_back(unit->GetTransform().Position());
    }
    s.stream = h.board->Registry().MatchState();
    return s;
}

// One planned action; unit is a value of the Yellow or Purple enum, as yellow says. In the script
// below each side gets 1, 2, 3 and 3 actions, which matches the growing maximum. The Warlords
// appear in the first turn only, as one of them falls there.
struct Aim {
    bool yellow;
    std::size_t unit;
    std::size_t ability;
    int cell;
};

// Brawls, shots, casts and moves over four turns.
const std::vector<std::vector<Aim>> kScript = {
    {{true, kYWarlord, kMove, 24}, {false, kPWarlord, kMove, 24}},
    {{true, kYArcher9, kSkill, 39},
     {true, kYMage, kSkill, 44},
     {false, kPArcher39, kSkill, 9},
     {false, kPDeerDevil, kMove, 30}},
    {{true, kYBomber, kMove, 16},
     {true, kYPriest, kSkill, 3},
     {true, kYArcher11, kMove, 18},
     {false, kPMage, kSkill, 11},
     {false, kPBomber, kMove, 32},
     {false, kPArcher37, kSkill, 18}},
    {{true, kYBomber, kMove, 23},
     {true, kYArcher11, kSkill, 32},
     {true, kYArcher9, kMove, 17},
     {false, kPBomber, kMove, 23},
     {false, kPDeerDevil, kMove, 31},
     {false, kPArcher39, kMove, 33}},
};

// Walks the list twice so that Purple's aims are queued first, whatever order the script lists
// them in. Yellow's last aim may fill the list, and the CPU plans at that point.
void PlayScriptedTurn(MatchHarness& h, const std::vector<Aim>& turn) {
    for (const Aim& aim : turn) {
        if (!aim.yellow) {
            h.QueuePurple(*h.purple[aim.unit], aim.ability, aim.cell);
        }
    }
    for (const Aim& aim : turn) {
        if (aim.yellow) {
            h.Plan(*h.yellow[aim.unit], aim.ability, aim.cell);
        }
    }
    // A turn with free slots would wait for more input. A full list needs no pass.
    if (h.match->YellowActionCount() < h.match->YellowMaxActions()) {
        h.match->PassTurn();
    }
}

TEST(MatchDeterminism, SameSeedAndPlansGiveTheSameMatchEveryTurn) {
    MatchHarness first;
    MatchHarness second;
    first.match->Init(31337);
    second.match->Init(31337);
    // Both matches are compared after each turn, not only at the end, so a failure names the first
    // turn in which they part.
    for (std::size_t turn = 0; turn < kScript.size(); ++turn) {
        PlayScriptedTurn(first, kScript[turn]);
        PlayScriptedTurn(second, kScript[turn]);
        ASSERT_TRUE(first.RunUntilPlanningOpens()) << "turn " << turn + 1;
        ASSERT_TRUE(second.RunUntilPlanningOpens()) << "turn " << turn + 1;
        EXPECT_TRUE(Take(first) == Take(second)) << "turn " << turn + 1;
        // The same number of frames means that the timing agrees too, not just the result.
        EXPECT_EQ(first.rt->Time().FrameCount(), second.rt->Time().FrameCount());
    }
    // The brawl of the first turn drew from the stream.
    EXPECT_NE(first.board->Registry().MatchState(), engine::Random(31337).GetState());
}

// ---------------------------------------------------------------- a whole match

// A real shot through the whole chain: planned through Trigger, released by
// the shooter's sequence, flown as its own action, and landing on arrival.
TEST(MatchPlayOut, AShotLandsWhenItsArrowReachesTheTarget) {
    MatchHarness h;
    h.match->Init(77);
    game::UnitEntity& archer = *h.yellow[kYArcher9];
    game::UnitEntity& victim = *h.purple[kPArcher37];
    // Purple's only planned action is a move, so a loss of health on the victim can only come from
    // the arrow.
    h.QueuePurple(*h.purple[kPWarlord], kMove, 31);
    h.Plan(archer, 1, 37);

    // A negative time stands for not yet. Both times are checked against 0 before they are
    // subtracted.
    double releasedAt = -1.0;
    archer.UnitShootAction().Subscribe([&] { releasedAt = h.rt->Time().Time(); });
    const int before = MatchHarness::HealthOf(victim);
    double hitAt = -1.0;
    const bool done = h.rt->RunUntil(
        [&] {
            // Keeps the first drop in health only, so later damage cannot move the time of the
            // hit.
            if (hitAt < 0.0 && MatchHarness::HealthOf(victim) < before) {
                hitAt = h.rt->Time().Time();
            }
            // TurnInProgress is also false before the play-out begins, so the turn count is needed
            // to keep the run from stopping at once.
            return h.match->TurnsPlayed() > 0 && !h.match->TurnInProgress();
        },
        60.0);
    ASSERT_TRUE(done);
    ASSERT_GE(releasedAt, 0.0) << "the shooter released its arrow";
    ASSERT_GE(hitAt, 0.0) << "the arrow hit";
    // The flight turns to its target (0.33 s) and flies (0.31 s) before the
    // hit window of 0.2 s closes: nothing lands at the release.
    EXPECT_GE(hitAt - releasedAt, 0.33 + 0.31 - 1e-6);
    EXPECT_LE(MatchHarness::HealthOf(victim), before - 2);
    EXPECT_TRUE(h.StandsOn(archer, 9)) << "the shooter stays on its cell";
    EXPECT_TRUE(h.StandsOn(*h.purple[kPWarlord], 31));
}

TEST(MatchScript, FromInitToRegicide) {
    MatchHarness h;
    // The fields are copied with the event, as they are compared long after the hook has returned.
    std::vector<std::pair<std::string, std::vector<game::AnalyticsField>>> events;
    bool bonus = false;
    auto& hooks = h.match->Hooks();
    hooks.recordEvent = [&](const std::string& event, const auto& fields) {
        events.emplace_back(event, fields);
    };
    hooks.playerLevel = [] { return 3; };
    hooks.playerExperience = [] { return 120; };
    hooks.maxLevel = [] { return 50; };
    hooks.grantBonusExperience = [&] { bonus = true; };
    h.match->Init(424242);
    EXPECT_TRUE(h.match->InputEnabled());
    EXPECT_TRUE(h.screens.actionBar->Object().ActiveSelf());

    // Two and a half seconds cost two whole ticks. No other time runs during planning in this
    // test, so the clock must read 598 at the end.
    h.rt->RunFor(2.5);  // the player thinks
    h.QueuePurple(*h.purple[kPWarlord], kMove, 31);
    h.Plan(*h.yellow[kYWarlord], kMove, 17);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYWarlord], 17));
    EXPECT_TRUE(h.StandsOn(*h.purple[kPWarlord], 31));

    // The Kings meet on the middle cell; the wounded Purple King cannot win.
    MatchHarness::SetHealth(*h.purple[kPMage], 1);
    // The Kings are planned first on both sides and so form the first pair. Each blow takes at
    // least 1, so the Purple King falls in the first exchange and the archers' pair is never
    // played.
    h.QueuePurple(*h.purple[kPMage], kMove, 24);
    h.QueuePurple(*h.purple[kPArcher37], kMove, 30);
    h.Plan(*h.yellow[kYMage], kMove, 24);
    h.Plan(*h.yellow[kYArcher9], kMove, 16);
    ASSERT_TRUE(h.rt->RunUntil(
        [&] { return h.board->CurrentGameState == GameBoard::GameState::MatchEnd; }, 60.0));

    EXPECT_TRUE(h.purple[kPMage]->UnitHealth()->IsDead());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYArcher9], 9)) << "a King's death skips the other pairs";
    EXPECT_TRUE(h.StandsOn(*h.purple[kPArcher37], 37));
    EXPECT_EQ(h.VictoryText(), "Victory!");
    EXPECT_EQ(h.WinConditionText(), "by Regicide");
    EXPECT_TRUE(h.Shown(h.screens.victoryScreen));
    EXPECT_TRUE(h.Shown(h.screens.continueButton)) << "the first match offers no reward";
    EXPECT_TRUE(h.rt->Prefs().HasKey("FirstLaunch"));
    EXPECT_FALSE(h.match->InputEnabled());
    EXPECT_TRUE(bonus);

    std::string yellowNames;
    for (const UnitEntity* unit : h.yellow) {
        // Unit names in creation order with a comma between them, the form in which the event has
        // to report the team.
        yellowNames += (yellowNames.empty() ? "" : ", ") + unit->Unit()->Name();
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "SinglePlayerMatch");
    // Compared as a whole, so the order of the fields and their value types count as well. Time is
    // the local clock as it stood when the match ended.
    const std::vector<game::AnalyticsField> expected{{"Time", h.match->Player1Time()},
                                                     {"TeamYellowUnits", yellowNames},
                                                     {"Level", 3},
                                                     {"Exp", 120}};
    EXPECT_EQ(events[0].second, expected);
    const auto sounds = h.SoundsPlayed();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), h.match->victorySound), sounds.end());
    EXPECT_TRUE(h.rt->Services().Get<game::MatchRewards>().RewardNewEgg);
    EXPECT_EQ(h.match->Player1Time(), 598.0f) << "two seconds of planning, none of play-out";
}

// ---------------------------------------------------------------- two Purple Kings

// From level 30 on the computer fields two Kings; here the Barbarian takes
// the Bomber's place.
constexpr matchtest::Army kTwoKingsPurple{"Archer",     "Warlord", "Archer",
                                          "Deer Devil", "Mage",    "Barbarian"};
// The index follows creation order, not the army list above: the Barbarian is last in that list
// but has index 1 in h.purple. The test checks the unit's tier, so a mix-up here shows at once.
constexpr int kPBarbarian = kPBomber;

// The two ways differ in when the King falls: Brawl during a pair, with others still to play, and
// Burn at the end of the turn, when all pairs have played.
enum class Fall { Brawl, Burn };

// Plans the victim's fall in the turn about to be planned: a lost brawl on
// cell, or a fireball on cell whose burn finishes it when the turn ends (the
// blow cannot kill it; it is down to 1 health when the ticks come).
void PlanFall(MatchHarness& h, Fall fall, UnitEntity& victim, UnitEntity& killer, int cell) {
    // The victim has 1 health and each blow takes at least 1, so it falls in the first exchange,
    // while 20 health carries the killer through.
    if (fall == Fall::Brawl) {
        MatchHarness::SetHealth(victim, 1);
        MatchHarness::SetHealth(killer, 20);
        // Victim and killer may be on either side. If the victim is Yellow, it is planned before
        // Purple's killer is queued, so Yellow's list needs another free slot at that point;
        // otherwise the CPU would plan too early.
        for (UnitEntity* unit : {&victim, &killer}) {
            if (unit->Team() == UnitTeam::Purple) {
                h.QueuePurple(*unit, kMove, cell);
            } else {
                h.Plan(*unit, kMove, cell);
            }
        }
        return;
    }
    MatchHarness::SetHealth(victim, 20);
    // Subscribed before the burn exists, so it runs before the burn's tick.
    auto token = std::make_shared<engine::EventToken>();
    *token = h.match->StartTurnEvent().Subscribe([token, &victim] {
        MatchHarness::SetHealth(victim, 1);
        // The handler works once, so it cannot cut the victim's health again in a later turn. It
        // holds its own share of the token, because PlanFall has returned long before the event
        // comes.
        token->Unsubscribe();
    });
    // A burn is planned through Plan, so here the killer has to be a Yellow unit whose skill is
    // the fireball. Both uses below pass the Mage.
    h.Plan(killer, kSkill, cell);
}

// Each case is one match of three turns; the table picks the two falls and the side that loses its
// last King.
struct TwoKingsCase {
    const char* name;
    Fall first;       // how the first Purple King falls in turn 1
    Fall last;        // how the deciding King falls in turn 3
    bool yellowLast;  // the deciding King is Yellow's, else the second Purple one
    const char* victory;
};
void PrintTo(const TwoKingsCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoKings : public ::testing::TestWithParam<TwoKingsCase> {};

TEST_P(TwoKings, OnlyTheKingWhoseFallDecidesTheMatchStopsThePlayOut) {
    const TwoKingsCase& c = GetParam();
    MatchHarness h(game::kTutorialYellow, kTwoKingsPurple);
    h.match->Init(808);
    UnitEntity& firstKing = *h.purple[kPMage];
    UnitEntity& secondKing = *h.purple[kPBarbarian];
    // Guards the setup: if the Barbarian were not a King, the first fall would already decide the
    // match.
    ASSERT_EQ(secondKing.Unit()->Tier(), game::UnitTier::King);

    // Turn 1: plain moves.
    h.QueuePurple(*h.purple[kPArcher39], kMove, 32);
    h.Plan(*h.yellow[kYArcher9], kMove, 16);
    ASSERT_TRUE(h.RunUntilPlanningOpens());

    // Turn 2: the first Purple King falls in the first pair, or of the burn
    // when the turn ends. Either way the second pair plays and the match goes on.
    // The fireball lands beside the King, so that its blast spares the second one.
    if (c.first == Fall::Brawl) {
        // PlanFall takes the first of the two slots of turn 2 and the archers below take the
        // second, so the turn starts by itself.
        PlanFall(h, c.first, firstKing, *h.yellow[kYWarlord], 24);
    } else {
        PlanFall(h, c.first, firstKing, *h.yellow[kYMage], 38);
    }
    h.QueuePurple(*h.purple[kPArcher37], kMove, 30);
    h.Plan(*h.yellow[kYArcher11], kMove, 18);
    ASSERT_TRUE(h.RunUntilPlanningOpens());
    ASSERT_TRUE(firstKing.UnitHealth()->IsDead());
    EXPECT_TRUE(h.StandsOn(*h.yellow[kYArcher11], 18));
    EXPECT_TRUE(h.StandsOn(*h.purple[kPArcher37], 30));
    ASSERT_NE(h.board->CurrentGameState, GameBoard::GameState::MatchEnd);
    // The flag raised by a King's fall must be down again before turn 3, or it could cut that
    // play-out short although nothing has been decided there.
    EXPECT_FALSE(h.match->KingDead()) << "a fall that decides nothing is let go";

    // Turn 3 plays from its first pair: the deciding King falls there, and the
    // second pair is skipped; or of the burn when the turn ends.
    UnitEntity& victim = c.yellowLast ? *h.yellow[kYMage] : secondKing;
    // For a Yellow victim the second Purple King strikes. Otherwise the Bomber fights the brawl,
    // and the Mage casts the fireball.
    UnitEntity& killer =
        c.yellowLast ? secondKing : *h.yellow[c.last == Fall::Brawl ? kYBomber : kYMage];
    // The brawl is held on cell 25, to which both have to move. The fireball goes straight to the
    // cell the victim stands on.
    const int cell = c.last == Fall::Brawl ? 25 : victim.MyCell()->TransformId();
    PlanFall(h, c.last, victim, killer, cell);
    h.QueuePurple(*h.purple[kPDeerDevil], kMove, 31);
    h.Plan(*h.yellow[kYPriest], kMove, 5);
    // Only two of the three slots are used, so the turn has to be passed to begin.
    h.match->PassTurn();
    ASSERT_TRUE(h.rt->RunUntil(
        [&] { return h.board->CurrentGameState == GameBoard::GameState::MatchEnd; }, 60.0));
    EXPECT_TRUE(victim.UnitHealth()->IsDead());
    if (c.last == Fall::Brawl) {
        EXPECT_TRUE(h.StandsOn(killer, cell)) << "the first pair played";
    }
    // A brawl decides the match in the first pair, so the Priest and the Deer Devil stay where
    // they were. A burn decides it after the last pair, so both have reached cells 5 and 31 by
    // then.
    const bool pairsSkipped = c.last == Fall::Brawl;
    EXPECT_EQ(h.StandsOn(*h.yellow[kYPriest], 5), !pairsSkipped);
    EXPECT_EQ(h.StandsOn(*h.purple[kPDeerDevil], 31), !pairsSkipped);
    EXPECT_EQ(h.VictoryText(), c.victory);
    EXPECT_EQ(h.WinConditionText(), "by Regicide");
}

// The first three cases end with Purple's second King, one of them by the burn. In the last,
// Yellow loses its King while Purple still has one, which is a defeat although a Purple King fell
// first.
INSTANTIATE_TEST_SUITE_P(
    Match, TwoKings,
    ::testing::Values(
        TwoKingsCase{"BrawlThenTheSecondKing", Fall::Brawl, Fall::Brawl, false, "Victory!"},
        TwoKingsCase{"BurnThenTheSecondKing", Fall::Burn, Fall::Brawl, false, "Victory!"},
        TwoKingsCase{"BrawlThenTheSecondKingBurns", Fall::Brawl, Fall::Burn, false, "Victory!"},
        TwoKingsCase{"BrawlThenTheYellowKing", Fall::Brawl, Fall::Brawl, true, "Defeat!"}),
    CaseName);

}  // namespace
