/*
 * Checks how the 49-cell board shrinks: a warning pass marks the outer cells, then a drop pass
 * lands stones that take those cells out of play and hurt whoever stands there. A fixture joins a
 * match harness, the falling stones and, for online play, a connection that loops calls back to
 * the match. Early tests call the two passes directly; later ones pass turns and let the turn
 * engine choose the moment. Stones land some time after the call, so simulated time must run
 * before results are read. The last test goes through the offline match's own set-up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MatchHarness.h"
#include "engine/core/Camera.h"
#include "engine/physics/Collider.h"
#include "game/board/SetupStones.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/DropStones.h"

namespace {

using game::Cell;
using game::DropStones;
using game::MatchRole;
using game::UnitTeam;
using matchtest::MatchHarness;

// The outer ring (corners included) and the four cells just inside its corners.
std::set<int> StruckCells() {
    // The four extra cells are row 1 or 5 with column 1 or 5. With the 24 cells of the ring (49
    // less the inner 25) that makes 28 struck cells.
    std::set<int> struck{8, 12, 36, 40};
    for (int k = 0; k < 49; ++k) {
        const int row = k / 7;
        const int column = k % 7;
        if (row == 0 || row == 6 || column == 0 || column == 6) {
            struck.insert(k);
        }
    }
    return struck;
}

// Collects transform ids and not list positions. The list gets shorter as cells leave, so a
// position stops matching its cell, while the id keeps naming it.
std::set<int> LiveIndices(const game::GameBoard& board) {
    std::set<int> live;
    for (const Cell* cell : board.Cells()) {
        live.insert(cell->TransformId());
    }
    return live;
}

// Counts all plays recorded so far, so a test that cares only about later ones must subtract a
// count taken earlier.
int ClicksOf(const MatchHarness& h, const std::string& clip) {
    const auto played = h.SoundsPlayed();
    return static_cast<int>(std::count(played.begin(), played.end(), clip));
}

// The cell a unit stands on, or -1.
int CellOf(const MatchHarness& h, const game::UnitEntity& unit) {
    for (int k = 0; k < 49; ++k) {
        if (h.StandsOn(unit, k)) {
            return k;
        }
    }
    return -1;
}

// A match with the device's falling stones, and the host's end of a
// connection that carries every call straight back, as the relay would.
class LoopbackHost : public game::IMatchNetwork {
  public:
    MatchRole Role() const override { return MatchRole::Host; }
    void SendTrigger(std::uint8_t abilityId, std::uint8_t target) override {
        // Runs the match's handler within the send itself, so a call has already taken effect when
        // the sender continues.
        match->SetTrigger(abilityId, target);
    }
    void SendCancelAction(std::uint8_t unitId) override { match->CancelActionLocally(unitId); }
    void SendPlayOutTurn(UnitTeam team) override { match->RpcPlayOutTurn(team); }
    void SendSyncHealth() override {
        match->RpcSyncHealth(false);
        match->RpcSyncHealth(true);
    }
    void SendWakeUp() override {}

    // Not owned, and used unchecked by the senders, so it must be set before the match is given
    // this connection.
    game::StateManager* match = nullptr;
};

struct StonesMatch {
    explicit StonesMatch(bool online) {
        // Attached in both modes. When the offline run of the turn test shows no warning, that is
        // the turn engine's decision and not a lack of stones.
        game::OfflineMatch::AttachFallingStones(*h.match);
        if (online) {
            network.match = h.match;
            h.match->SetNetwork(&network);
        }
    }
    DropStones& Stones() { return DropStones::Of(*h.rt); }
    // Lands every stone that is under way.
    void Settle() { h.rt->RunFor(1.0); }

    // Outlives the runtime, whose match object asks it for its role to the end.
    LoopbackHost network;
    // Members are destroyed in reverse order, so keeping the harness below the network makes the
    // harness go first.
    MatchHarness h;
};

// ---------------------------------------------------------------- the phases

TEST(DropStones, TheDropLeavesTheInnerTwentyOneCellsInPlay) {
    StonesMatch f(false);
    DropStones& stones = f.Stones();
    const std::set<int> struck = StruckCells();
    ASSERT_EQ(struck.size(), 28u);

    // True runs the warning pass and false the drop pass.
    stones.ShrinkMap(true);
    // The flag is up as soon as the call returns, before any time has run.
    EXPECT_TRUE(stones.WarningDropped());
    f.Settle();
    for (int k = 0; k < 49; ++k) {
        SCOPED_TRACE(k);
        // Compared for all 49 cells, so a marker too many fails just like a missing one.
        EXPECT_EQ(f.h.board->CellAt(k)->StoneWarning()->ActiveSelf(), struck.contains(k));
        EXPECT_FALSE(f.h.board->CellAt(k)->FallingStone()->ActiveSelf());
    }
    EXPECT_EQ(f.h.board->Cells().size(), 49u) << "a warning takes no cell away";
    EXPECT_TRUE(stones.WarningDropped());

    stones.ShrinkMap(false);
    EXPECT_EQ(f.h.board->Cells().size(), 49u) << "cells leave when their stone lands";
    f.Settle();
    // 49 less 28 struck cells leaves 21: the inner five by five without its corners. This is an
    // assertion because the checks after it only make sense on a board of that size.
    ASSERT_EQ(f.h.board->Cells().size(), 21u);
    for (int k : LiveIndices(*f.h.board)) {
        SCOPED_TRACE(k);
        EXPECT_NE(k / 7, 0);
        EXPECT_NE(k / 7, 6);
        EXPECT_NE(k % 7, 0);
        EXPECT_NE(k % 7, 6);
        EXPECT_FALSE(struck.contains(k));
    }
    for (int k : struck) {
        SCOPED_TRACE(k);
        // A cell that has left play can still be looked up by its index; it is gone only from the
        // Cells list. Its stone stays visible and its collider is off.
        const Cell& cell = *f.h.board->CellAt(k);
        EXPECT_TRUE(cell.FallingStone()->ActiveSelf());
        EXPECT_FALSE(cell.StoneWarning()->ActiveSelf());
        EXPECT_FALSE(cell.CellCollider()->Enabled());
    }
    // The landing uses up the warning, so the flag is down again while the two counters keep that
    // each pass has run once.
    EXPECT_FALSE(stones.WarningDropped());
    EXPECT_EQ(stones.TotalIterationsWarning(), 1);
    EXPECT_EQ(stones.TotalIterationsDrop(), 1);
    EXPECT_EQ(ClicksOf(f.h, f.h.board->buttonClickSound2), 28) << "one impact per stone";
}

TEST(DropStones, AUnitOnARingCellLosesNinetyNineAndUnitsInsideAreUntouched) {
    StonesMatch f(false);
    const std::set<int> struck = StruckCells();
    std::vector<game::UnitEntity*> units = f.h.yellow;
    units.insert(units.end(), f.h.purple.begin(), f.h.purple.end());
    // One unit of each side steps inside the ring.
    f.h.yellow[2]->GetTransform().SetPosition(f.h.CellPosition(16));
    // Cells 16 and 30 are row 2 and row 4 of column 2, both clear of the struck set, so each side
    // has a unit that must come through unhurt.
    f.h.purple[2]->GetTransform().SetPosition(f.h.CellPosition(30));
    f.h.rt->RunFor(0.1);

    std::vector<int> before;
    int onRing = 0;
    for (game::UnitEntity* unit : units) {
        before.push_back(MatchHarness::HealthOf(*unit));
        onRing += struck.contains(CellOf(f.h, *unit)) ? 1 : 0;
    }
    // Both groups need at least one unit, or the loop at the end would prove only half of the
    // rule.
    ASSERT_GT(onRing, 0);
    ASSERT_LT(onRing, static_cast<int>(units.size()));

    f.Stones().ShrinkMap(false);
    // The impact lies between 0.5 s and 0.8 s after the call. Health is read on both sides of it,
    // so a change to the fall time must keep it inside that gap.
    f.h.rt->RunFor(0.5);
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(MatchHarness::HealthOf(*units[i]), before[i]) << "not before the impact";
    }
    f.h.rt->RunFor(0.3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const int cell = CellOf(f.h, *units[i]);
        SCOPED_TRACE("unit " + std::to_string(i) + " on cell " + std::to_string(cell));
        ASSERT_GE(cell, 0);
        // The full loss is expected with no floor at zero: a unit that starts with less than
        // DropDamage has to end below zero.
        const int loss = struck.contains(cell) ? DropStones::DropDamage : 0;
        EXPECT_EQ(MatchHarness::HealthOf(*units[i]), before[i] - loss);
    }
}

TEST(DropStones, ARingCellThatHoldsAStoneGetsNeitherMarkerNorSecondStone) {
    StonesMatch f(false);
    // A set-up stone on the ring and one just inside a corner; both landed.
    for (int k : {3, 8}) {
        // This free function places a set-up stone. It is not the DropStones method of the same
        // name that the shrinking uses.
        game::DropStone(*f.h.board, *f.h.board->CellAt(k));
    }
    f.Settle();
    // Taken after the set-up stones have landed, so any sound they made is left out of the
    // difference below.
    const int clicksBefore = ClicksOf(f.h, f.h.board->buttonClickSound2);

    f.Stones().ShrinkMap(true);
    f.Settle();
    EXPECT_FALSE(f.h.board->CellAt(3)->StoneWarning()->ActiveSelf());
    EXPECT_FALSE(f.h.board->CellAt(8)->StoneWarning()->ActiveSelf());
    EXPECT_TRUE(f.h.board->CellAt(4)->StoneWarning()->ActiveSelf());

    f.Stones().ShrinkMap(false);
    f.Settle();
    // 28 struck cells less the two that already hold a stone.
    EXPECT_EQ(ClicksOf(f.h, f.h.board->buttonClickSound2) - clicksBefore, 26)
        << "no second impact on the stoned cells";
    const std::set<int> live = LiveIndices(*f.h.board);
    // The 21 inner cells plus cells 3 and 8. A cell leaves play when a falling stone lands on it,
    // and no stone falls on these two.
    EXPECT_EQ(live.size(), 23u);
    EXPECT_TRUE(live.contains(3) && live.contains(8)) << "they keep their set-up stone";
    EXPECT_EQ(f.h.board->CellAt(3)->Object().Layer(), game::GameBoard::BlockerLayer);
}

TEST(DropStones, TheStoneFallsFromAboveAndSitsOnItsCellAtTheImpact) {
    StonesMatch f(false);
    Cell& cell = *f.h.board->CellAt(21);
    // Read before the drop, while the stone is still idle, as the height it has to come back to.
    const float rest = cell.FallingStone()->GetTransform().Position().y;
    f.Stones().DropStone(cell, false);
    f.h.rt->RunFor(0.2);
    const float early = cell.FallingStone()->GetTransform().Position().y;
    f.h.rt->RunFor(0.2);
    const float later = cell.FallingStone()->GetTransform().Position().y;
    EXPECT_GT(early, later);
    // At 0.4 s the stone must still be more than half a unit up, so it may not creep the last
    // stretch long before the impact.
    EXPECT_GT(later, rest + 0.5f);
    f.Settle();
    EXPECT_FLOAT_EQ(cell.FallingStone()->GetTransform().Position().y, rest);
}

TEST(DropStones, ARepeatedPhaseIsRefusedAndLeavesTheBoardAsItWas) {
    StonesMatch f(false);
    DropStones& stones = f.Stones();
    stones.ShrinkMap(true);
    // Called straight after the warning without waiting for the markers; the drop is accepted
    // because the warning flag is already up.
    stones.ShrinkMap(false);
    f.Settle();
    ASSERT_EQ(f.h.board->Cells().size(), 21u);
    const std::set<int> live = LiveIndices(*f.h.board);
    // Clears earlier entries, so the count at the end covers only the two refusals.
    f.h.rt->Logger().ClearRecent();

    // The walk over the 21 left would strike cells inside, and reach past
    // the end of the list for the inner corners.
    stones.ShrinkMap(false);
    // A warning after the drop is refused just as a second drop is. Each refusal logs one line,
    // which gives the 2 expected at the end.
    stones.ShrinkMap(true);
    f.Settle();
    EXPECT_EQ(LiveIndices(*f.h.board), live);
    for (int k : live) {
        EXPECT_FALSE(f.h.board->CellAt(k)->StoneWarning()->ActiveSelf()) << k;
    }
    EXPECT_FALSE(stones.WarningDropped());
    int warnings = 0;
    for (const auto& entry : f.h.rt->Logger().Recent()) {
        if (entry.level == engine::Log::Level::Warning &&
            entry.text.find("ShrinkMap skipped") != std::string::npos) {
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 2);
}

TEST(DropStones, TheZoomStopsAboutThreeQuartersOfAUnitInAndAResetHolds) {
    struct Case {
        const char* name;
        bool reset;
        // Bounds on how far the size ends below 5.0. The zoom must stop between 4.24 and 4.28, and
        // with both at zero the reset must end at exactly 5.0.
        float minBelow, maxBelow;
    };
    const Case cases[] = {
        {"zoom in", false, 0.72f, 0.76f},
        {"reset", true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StonesMatch f(false);
        engine::Camera* camera = engine::FindMainCamera(*f.h.rt);
        f.h.rt->RunFor(1.0);
        camera->SetOrthographicSize(5.0f);
        f.Stones().ZoomInCamera(5.0f, c.reset);
        f.h.rt->RunFor(0.3);
        // At 0.3 s the zoom has begun but not finished: the size lies between 4.28 and 5.0. A
        // reset has no such middle state to check.
        if (!c.reset) {
            EXPECT_LT(camera->OrthographicSize(), 5.0f) << "under way";
            EXPECT_GT(camera->OrthographicSize(), 5.0f - c.minBelow);
        }
        // Someone else moving the camera after the zoom keeps it.
        f.h.rt->RunFor(0.5);
        const float below = 5.0f - camera->OrthographicSize();
        EXPECT_GE(below, c.minBelow);
        EXPECT_LE(below, c.maxBelow);
        camera->SetOrthographicSize(4.0f);
        f.h.rt->RunFor(0.2);
        EXPECT_EQ(camera->OrthographicSize(), 4.0f) << "the zoom has ended";
    }
}

TEST(DropStones, TheDropZoomsTheCameraInFromWhereItIs) {
    StonesMatch f(false);
    engine::Camera* camera = engine::FindMainCamera(*f.h.rt);
    f.h.rt->RunFor(1.0);
    camera->SetOrthographicSize(4.5f);
    f.Stones().ShrinkMap(false);
    f.Settle();
    // Starting from 4.5, the result is about 3.76. A zoom measured from a fixed size would miss
    // this, since the start is set by hand just before the drop.
    EXPECT_NEAR(camera->OrthographicSize(), 4.5f - 0.74f, 0.02f);
}

TEST(DropStones, ANewGridResetsTheStones) {
    StonesMatch f(false);
    DropStones& stones = f.Stones();
    // Any value other than zero will do; it makes the reset to 0 visible further down.
    stones.SetTurnOfWarning(5);
    stones.ShrinkMap(true);
    stones.ShrinkMap(false);
    // The stones are still falling here, because no time has run since the drop. The new grid
    // therefore replaces a board with a drop under way.
    ASSERT_TRUE(stones.WarningDropped());

    f.h.board->CreateGrid();
    EXPECT_EQ(stones.TotalIterationsWarning(), 0);
    EXPECT_EQ(stones.TotalIterationsDrop(), 0);
    EXPECT_EQ(stones.TurnOfWarning(), 0);
    EXPECT_FALSE(stones.WarningDropped());
    ASSERT_EQ(f.h.board->Cells().size(), 49u);

    // The new board gets its own warning, not a refusal.
    stones.ShrinkMap(true);
    f.Settle();
    EXPECT_TRUE(stones.WarningDropped());
    EXPECT_TRUE(f.h.board->CellAt(3)->StoneWarning()->ActiveSelf());
    EXPECT_TRUE(stones.WarningDropped()) << "the old board's stones never land";
    // A full second has passed since the new grid, enough for the earlier stones to have landed.
    // All 49 cells remain, so the old drop does not carry over.
    EXPECT_EQ(f.h.board->Cells().size(), 49u);
}

// ---------------------------------------------------------------- through the turn engine

// Both sides pass; online each pass goes through the connection.
void PassBoth(StonesMatch& f, bool online) {
    // Online, purple's pass has to be raised here as well; against the computer the local pass is
    // enough.
    if (online) {
        f.h.match->RpcPlayOutTurn(UnitTeam::Purple);
    }
    f.h.match->PassTurn();
}

TEST(DropStones, TheWarningComesWithFourUnitsLeftAndTheStonesFallThreePlayOutsLater) {
    struct Case {
        const char* name;
        bool online;
    };
    for (const Case c : {Case{"online", true}, Case{"against the computer", false}}) {
        SCOPED_TRACE(c.name);
        StonesMatch f(c.online);
        DropStones& stones = f.Stones();
        std::vector<game::UnitEntity*> units = f.h.yellow;
        units.insert(units.end(), f.h.purple.begin(), f.h.purple.end());
        for (game::UnitEntity* unit : units) {
            // Nobody falls to the stones, so the match goes on.
            unit->UnitHealth()->MaxHealth = 500;
            MatchHarness::SetHealth(*unit, 500);
        }
        // Two units a side have a ready ability: four in all.
        for (std::size_t i = 2; i < 6; ++i) {
            // Units 2 to 5 of each side are exhausted, which leaves units 0 and 1 able to act.
            MatchHarness::Exhaust(*f.h.yellow[i], 50);
            MatchHarness::Exhaust(*f.h.purple[i], 50);
        }
        f.h.match->Init(11);

        PassBoth(f, c.online);
        ASSERT_TRUE(f.h.RunUntilPlanningOpens());
        ASSERT_EQ(f.h.match->TurnsPlayed(), 1);
        // The units are the same in both runs, so the connection alone decides whether the warning
        // comes.
        EXPECT_EQ(stones.WarningDropped(), c.online);
        EXPECT_EQ(stones.TurnOfWarning(), c.online ? 1 : 0);
        EXPECT_EQ(f.h.board->CellAt(3)->StoneWarning()->ActiveSelf(), c.online);

        // Play-outs 2 and 3 must leave all 49 cells in place, with the warning still standing
        // online.
        for (int turn = 2; turn <= 3; ++turn) {
            PassBoth(f, c.online);
            ASSERT_TRUE(f.h.RunUntilPlanningOpens());
            EXPECT_EQ(f.h.board->Cells().size(), 49u) << "turn " << turn;
            EXPECT_EQ(stones.WarningDropped(), c.online) << "turn " << turn;
        }

        // The third play-out after the warning: the stones land in its end.
        PassBoth(f, c.online);
        ASSERT_TRUE(f.h.RunUntilPlayOutStarts());
        // Waits for the first cell to leave or for the play-out to end. The second condition lets
        // the offline run finish, since no cell leaves there; 60 seconds caps the wait.
        ASSERT_TRUE(f.h.rt->RunUntil(
            [&] { return f.h.board->Cells().size() < 49u || !f.h.match->TurnInProgress(); }, 60.0));
        if (c.online) {
            EXPECT_TRUE(f.h.match->TurnInProgress());
            EXPECT_EQ(f.h.match->TurnsPlayed(), 3) << "during the play-out of turn count 3";
            // The turn of the warning, 1 until now, is cleared once the stones have landed, while
            // the play-out is still going on.
            EXPECT_EQ(stones.TurnOfWarning(), 0);
        }
        ASSERT_TRUE(f.h.rt->RunUntil([&] { return !f.h.match->TurnInProgress(); }, 60.0));
        // The count moves from 3 to 4 only when the play-out ends, so the drop belongs to the turn
        // before.
        EXPECT_EQ(f.h.match->TurnsPlayed(), 4);
        EXPECT_EQ(f.h.board->Cells().size(), c.online ? 21u : 49u);
        EXPECT_FALSE(stones.WarningDropped());
        EXPECT_EQ(stones.TotalIterationsWarning(), c.online ? 1 : 0);
        EXPECT_EQ(stones.TotalIterationsDrop(), c.online ? 1 : 0);

        // Once per match: no second warning, however few can act.
        PassBoth(f, c.online);
        ASSERT_TRUE(f.h.RunUntilPlanningOpens());
        EXPECT_EQ(stones.TotalIterationsWarning(), c.online ? 1 : 0);
        EXPECT_FALSE(stones.WarningDropped());
    }
}

TEST(DropStones, AUnitAStoneKillsIsDeadBeforeTheNextPlanning) {
    StonesMatch f(true);
    DropStones& stones = f.Stones();
    std::vector<game::UnitEntity*> units = f.h.yellow;
    units.insert(units.end(), f.h.purple.begin(), f.h.purple.end());
    std::vector<game::UnitEntity*> onTheRing;
    for (game::UnitEntity* unit : units) {
        const int index = CellOf(f.h, *unit);
        ASSERT_GE(index, 0);
        const int row = index / 7;
        const int column = index % 7;
        // Leaves out the four inner corners, which are struck too. A unit there keeps 500 health
        // and would survive with 401, so it does not belong among those expected to die.
        const bool ring = row == 0 || row == 6 || column == 0 || column == 6;
        // Kings stay out of reach, so the match goes on past the drop.
        const bool king = unit->Unit() != nullptr && unit->Unit()->Tier() == game::UnitTier::King;
        // 50 is less than the 99 a stone takes and 500 is far more, so the unit's cell and tier
        // alone decide who dies.
        const int health = ring && !king ? 50 : 500;
        unit->UnitHealth()->MaxHealth = health;
        MatchHarness::SetHealth(*unit, health);
        if (ring && !king) {
            onTheRing.push_back(unit);
        }
    }
    // With nobody on the ring the final loop would pass without checking anything.
    ASSERT_FALSE(onTheRing.empty());
    for (std::size_t i = 2; i < 6; ++i) {
        MatchHarness::Exhaust(*f.h.yellow[i], 50);
        MatchHarness::Exhaust(*f.h.purple[i], 50);
    }
    f.h.match->Init(11);
    // The first play-out brings the warning and the next two pass quietly. The fourth, below, is
    // the one with the drop.
    for (int turn = 1; turn <= 3; ++turn) {
        PassBoth(f, true);
        ASSERT_TRUE(f.h.RunUntilPlanningOpens());
    }
    ASSERT_EQ(f.h.board->Cells().size(), 49u);
    PassBoth(f, true);
    ASSERT_TRUE(f.h.RunUntilPlanningOpens());
    ASSERT_EQ(stones.TotalIterationsDrop(), 1);
    for (game::UnitEntity* unit : onTheRing) {
        EXPECT_TRUE(unit->UnitHealth()->IsDead())
            << "a stone's kill is settled before planning opens";
    }
}

// The match set-up as the game runs it, asked for stones or not.
struct SceneWithStones {
    SceneWithStones(bool tutorial, bool fallingStones) {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        // A fixed seed makes each run draw the same random numbers.
        rt->Rng().InitState(1);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        if (assets.empty() || game::Definitions::Load(*rt, assets) == nullptr) {
            // Assertions that return cannot be used in a constructor, so the failure is recorded
            // and scene stays null for the test to catch.
            ADD_FAILURE() << "the content did not load " << error;
            return;
        }
        game::CloudSaver::Of(*rt).Initialize({nullptr, nullptr});
        auto& collection = game::Collection::Of(*rt);
        collection.Initialize();
        collection.SetMyCollection();
        // The callback keeps a pointer to this object, so the object must stay in place. Scene is
        // filled in when the scene is loaded, after the collection has been set up.
        rt->RegisterScene("Game Board", [this, tutorial, fallingStones](engine::Runtime& r) {
            scene = &game::OfflineMatch::Begin(game::OfflineMatch::BuildStage(r), 1, tutorial,
                                               nullptr, fallingStones);
        });
        rt->LoadScene("Game Board");
    }
    ~SceneWithStones() {
        // The destructor body runs before the members are destroyed, so the runtime is still alive
        // for the saver to be shut down.
        if (rt) {
            game::CloudSaver::Of(*rt).DeInit();
        }
    }

    LoopbackHost network;
    // Declared after the network, so it is destroyed first and the match never outlives its
    // connection.
    std::unique_ptr<engine::Runtime> rt;
    // Not owned; null if the content did not load.
    game::OfflineMatch* scene = nullptr;
};

TEST(DropStones, NoStonesUnlessTheMatchSetUpAsksForThemAndNeverInTheTutorial) {
    struct Case {
        const char* name;
        bool tutorial;
        bool fallingStones;
        // A tutorial overrides the request: stones asked for there are still not attached.
        bool attached;
    };
    const Case cases[] = {
        {"offline default", false, false, false},
        {"asked for", false, true, true},
        {"tutorial", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneWithStones s(c.tutorial, c.fallingStones);
        ASSERT_NE(s.scene, nullptr);
        game::StateManager& match = s.scene->Match();
        // Online with nobody left to act: the turn's end gives the warning
        // to whichever stones the match was handed.
        s.network.match = &match;
        match.SetNetwork(&s.network);
        for (game::UnitEntity* unit : s.scene->Board().Registry().AllUnits()) {
            // The registry's list can hold empty entries, which are skipped.
            if (unit != nullptr) {
                MatchHarness::Exhaust(*unit, 50);
            }
        }
        // Ends the turn directly with no play-out. With all units exhausted, the number able to
        // act is low enough for a warning in each case.
        match.EndTurn();
        // The stones object can be fetched from the runtime in each case, so a lowered flag means
        // that the match was not given it, not that it is missing.
        EXPECT_EQ(DropStones::Of(*s.rt).WarningDropped(), c.attached);
        EXPECT_EQ(s.scene->Board().CellAt(3)->StoneWarning()->ActiveSelf(), c.attached);
    }
}

}  // namespace
