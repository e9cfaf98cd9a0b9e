/*
 * Plays matches through simulated taps, key presses and direct panel calls, then checks selection,
 * planned actions, the ability panel, the action bar and the scenery. A rig builds the match and
 * turns a cell index into a world position, then a screen point, which it hands to the input
 * handler. Planning a move takes two taps in order: one on a unit, which shows its reach, and one
 * on a cell in that reach. Tests that plan again let game time pass first, because a second aim
 * within half a second is refused. The scenery tests extend the same rig with doodads and the
 * sound history.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MatchHarness.h"
#include "engine/audio/Audio.h"
#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/presentation/AnimateDoodad.h"
#include "game/scene/Doodads.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/TimeKeeper.h"
#include "game/units/Unit.h"

namespace {

using game::AbilityUI;
using game::InputHandler;
using game::Key;
using game::UnitEntity;
using game::UnitTeam;
using matchtest::MatchHarness;

// Builds the readable part of a parameterised test's name from the case's own name field, so it
// fits any case struct that has one. GoogleTest accepts only letters, digits and underscores there
// and needs the names in a suite to be unique, so keep spaces out of them.
struct NamedCase {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};
constexpr NamedCase CaseName{};

// A match with the panel and the handler wired as the board controller does,
// and the main camera looking straight down so cells can be tapped.
struct InputRig {
    // The order matters: the panel exists before the handler is initialised with it, and both are
    // wired and subscribed before the match starts, so nothing raised by Init is missed by the
    // counters.
    InputRig() {
        camera = engine::FindMainCamera(*h.rt);
        ui = &AbilityUI::Build(*h.rt, h.board);
        input = &h.rt->CreateObject("Input Handler").AddComponent<InputHandler>();
        input->Initialize(*ui, *h.board);
        ui->AttachToMatch(*h.match);
        // These callbacks capture this, so a rig must stay at the address where it was built;
        // copying or moving one would leave them counting in the old object.
        input->SelectUnitEvent().Subscribe([this](UnitEntity&) { ++selects; });
        input->DeselectEvent().Subscribe([this] { ++deselects; });
        input->TriggerEvent().Subscribe([this](game::Cell&) { ++triggers; });
        h.match->Init(7);
        // Past the interval between two aims.
        h.rt->RunFor(1.0);
    }

    // The match eases the camera between shots; taps are aimed from above.
    engine::Vec3 ScreenPoint(engine::Vec3 world) {
        // The pose is set again on each call. A returned point is good only while the camera keeps
        // this pose, so take it right before the tap, or make sure no game time passes in between.
        camera->GetTransform().SetPosition({0.0f, 10.0f, 0.0f});
        camera->GetTransform().SetEulerAngles({90.0f, 0.0f, 0.0f});
        return camera->WorldToScreenPoint(world);
    }
    void Tap(int cell) {
        // Stops the -1 that EmptyCell returns when it finds nothing. A fatal assertion leaves only
        // this helper, not the calling test, which is why tests that depend on the cell check it
        // themselves as well.
        ASSERT_GE(cell, 0);
        input->OnTap(ScreenPoint(h.CellPosition(cell)));
    }
    void Tap(const UnitEntity& unit) { Tap(CellOf(unit)); }
    // The unit must be standing on a cell, since its cell is dereferenced without a check.
    static int CellOf(const UnitEntity& unit) { return unit.MyCell()->TransformId(); }

    // The team is needed because both sides field units of the same name, such as a Mage each. A
    // misspelt name throws, which GoogleTest reports as a failed test, so callers can use the
    // reference without checking it.
    UnitEntity& Unit(UnitTeam team, const std::string& name) {
        for (UnitEntity* unit : team == UnitTeam::Yellow ? h.yellow : h.purple) {
            if (unit->Unit()->Name() == name) {
                return *unit;
            }
        }
        throw std::runtime_error("no " + name);
    }

    // An empty cell inside (or outside) the shown reach, or -1.
    int EmptyCell(bool actionable) const {
        for (game::Cell* cell : h.board->Cells()) {
            // The answer depends on the reach shown at the moment of the call, so select the unit
            // and ability first. Inactive cells are passed over, and the first match in board
            // order wins, so two calls with the same reach shown give the same cell.
            if (cell->Object().ActiveInHierarchy() && cell->IsActionable() == actionable &&
                cell->MyUnit() == nullptr) {
                return cell->TransformId();
            }
        }
        return -1;
    }

    int YellowCount() const { return h.match->YellowActionCount(); }

    // Plans one move by tapping and plays the first turn out, so that two
    // actions may be planned.
    void ToSecondTurn() {
        Tap(Unit(UnitTeam::Yellow, "Warlord"));
        Tap(EmptyCell(true));
        // The assertions here return only from this helper, so a test that calls it would still
        // carry on after a failure.
        ASSERT_EQ(YellowCount(), 1);
        ASSERT_TRUE(h.RunUntilPlanningOpens());
        ASSERT_EQ(h.match->YellowMaxActions(), 2);
        // Moves past the interval between two aims, so the caller's first aim in the new turn
        // cannot be refused for coming too soon.
        h.rt->RunFor(1.0);
    }

    // Holds the runtime in which the panel and the handler are made. The pointers below only refer
    // to objects reached through it; the rig deletes none of them.
    MatchHarness h;
    engine::Camera* camera = nullptr;
    AbilityUI* ui = nullptr;
    InputHandler* input = nullptr;
    int selects = 0;
    int deselects = 0;
    int triggers = 0;
};

// ---------------------------------------------------------------- aiming

TEST(InputAim, TappingOwnUnitThenReachCellPlansTheMove) {
    InputRig r;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    ASSERT_EQ(r.input->SelectedUnit(), &warlord);
    // Index 0 is the move, so selecting an own unit shows where it can walk without any further
    // choice.
    EXPECT_EQ(r.ui->SelectedAbilityIndex(), 0);
    const int target = r.EmptyCell(true);
    ASSERT_GE(target, 0) << "selecting shows the move's reach";

    r.Tap(target);
    EXPECT_EQ(r.YellowCount(), 1);
    EXPECT_EQ(r.triggers, 1);
    EXPECT_TRUE(warlord.UnitTriggered);
    EXPECT_TRUE(warlord.MovePending);
    EXPECT_EQ(r.input->SelectedCell(), r.h.board->CellAt(target));
}

TEST(InputAim, TwoAimsWithinHalfASecondPlanOnlyTheFirst) {
    InputRig r;
    r.ToSecondTurn();
    r.Tap(r.Unit(UnitTeam::Yellow, "Warlord"));
    r.Tap(r.EmptyCell(true));
    ASSERT_EQ(r.YellowCount(), 1);

    UnitEntity& archer = r.Unit(UnitTeam::Yellow, "Archer");
    r.Tap(archer);
    ASSERT_EQ(r.input->SelectedUnit(), &archer);
    // Kept in a variable so that the refused attempt and the later accepted one aim at the same
    // cell, leaving the elapsed time as the difference between them.
    const int second = r.EmptyCell(true);
    ASSERT_GE(second, 0);
    // Lets a few ticks pass so the two aims do not fall on the same tick, yet the second still
    // comes too soon.
    r.h.rt->RunTicks(5);
    r.Tap(second);
    EXPECT_EQ(r.YellowCount(), 1);
    EXPECT_FALSE(archer.UnitTriggered);
    EXPECT_EQ(r.input->SelectedUnit(), nullptr) << "the refused aim selects the empty cell";

    // 0.6 seconds is just over the half second required. The archer has to be tapped again because
    // the refused aim cleared the selection, and with it the reach that makes the cell a target.
    r.h.rt->RunFor(0.6);
    r.Tap(archer);
    r.Tap(second);
    EXPECT_EQ(r.YellowCount(), 2);
    EXPECT_TRUE(archer.UnitTriggered);
}

TEST(InputAim, UnitThatAlreadyActedSelectsInstead) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    r.Tap(mage);
    const int cell = r.EmptyCell(true);
    ASSERT_GE(cell, 0);
    // As a planned action leaves it until the turn ends or the action is undone.
    mage.UnitTriggered = true;
    // The cell is in the shown reach, but the flag stops the aim, so the tap is treated as a
    // selection. The cell is empty, so the selection is cleared. Setting the flag by hand planned
    // nothing, so the count would be 1 only if this tap had aimed.
    r.Tap(cell);
    EXPECT_EQ(r.YellowCount(), 0);
    EXPECT_EQ(r.triggers, 0);
    EXPECT_EQ(r.input->SelectedUnit(), nullptr);

    r.Tap(mage);
    ASSERT_EQ(r.input->SelectedUnit(), &mage);
    // Tapping another own unit hands the selection over directly, without a tap to clear it first.
    r.Tap(r.Unit(UnitTeam::Yellow, "Warlord"));
    EXPECT_EQ(r.input->SelectedUnit(), &r.Unit(UnitTeam::Yellow, "Warlord"));
}

TEST(InputAim, EmptyCellOutsideTheReachClearsTheSelectionAndPuffsDust) {
    InputRig r;
    r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
    ASSERT_NE(r.input->SelectedUnit(), nullptr);
    // Has to come after the selection, because the reach this cell must lie outside is the one now
    // shown for the Mage.
    const int far = r.EmptyCell(false);
    ASSERT_GE(far, 0);
    const engine::Vec3 at = r.h.CellPosition(far);
    // Looks through the particle systems in the runtime for one that is playing over the cell.
    // Only x and z are compared, with a small tolerance, so the height at which the dust appears
    // is left open.
    const auto dustAt = [&] {
        for (auto* effect : r.h.rt->FindComponents<engine::ParticleSystem>()) {
            const engine::Vec3 p = effect->GetTransform().Position();
            if (effect->IsPlaying() && std::abs(p.x - at.x) < 1e-4f &&
                std::abs(p.z - at.z) < 1e-4f) {
                return true;
            }
        }
        return false;
    };
    // Without this check, an effect already playing at the spot would let the test pass with no
    // dust from the tap.
    ASSERT_FALSE(dustAt());

    r.Tap(far);
    EXPECT_EQ(r.input->SelectedUnit(), nullptr);
    EXPECT_EQ(r.deselects, 1);
    EXPECT_EQ(r.YellowCount(), 0);
    EXPECT_TRUE(dustAt());
}

TEST(InputAim, TappingOffTheBoardClearsTheSelectionOutsideTheTutorialOnly) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    // Computed once and used twice. The tap on the Mage sets the same camera pose and no game time
    // runs in between, so the point still lies beside the board.
    const engine::Vec3 offBoard = r.ScreenPoint({40.0f, 0.0f, 40.0f});
    r.Tap(mage);
    r.h.board->TutorialInProgress = true;
    r.input->OnTap(offBoard);
    EXPECT_EQ(r.input->SelectedUnit(), &mage);
    r.h.board->TutorialInProgress = false;
    r.input->OnTap(offBoard);
    EXPECT_EQ(r.input->SelectedUnit(), nullptr);
}

TEST(InputAim, DisabledHandlerIgnoresTaps) {
    InputRig r;
    // With the handler given to the match, the match's own InputEnabled can be checked against the
    // switch made on the handler in the next line.
    r.h.match->SetInput(r.input);
    r.input->SetInputEnabled(false);
    EXPECT_FALSE(r.h.match->InputEnabled());
    r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
    EXPECT_EQ(r.input->SelectedUnit(), nullptr);
    EXPECT_EQ(r.selects, 0);
}

// ---------------------------------------------------------------- selection

TEST(InputSelect, SecondTapOnOwnUnitClearsOnlyWhileItsMoveIsShown) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    r.Tap(mage);
    // Leaves the move for ability 1, so the next tap on the Mage returns to the move and keeps the
    // selection. Only the tap after that, made while the move is shown, clears it.
    r.input->HotKeyAbility(1);
    r.Tap(mage);
    EXPECT_EQ(r.input->SelectedUnit(), &mage);
    EXPECT_EQ(r.ui->SelectedAbilityIndex(), 0);
    r.Tap(mage);
    EXPECT_EQ(r.input->SelectedUnit(), nullptr);
    EXPECT_EQ(r.ui->SelectedAbility(), nullptr);
    // The first two taps each raise a select event, the second even though the Mage was already
    // selected. The third raises the one deselect, and the hot key adds to neither count.
    EXPECT_EQ(r.selects, 2);
    EXPECT_EQ(r.deselects, 1);
}

struct PreselectCase {
    std::string name;
    UnitTeam team;
    std::string unit;
    // Indexes into the unit's abilities that are put on cooldown before the tap; an index the unit
    // does not have throws in the test body.
    std::vector<std::size_t> cooling;
    int expected;
    // Chosen on the own Mage (by its hot key) before the tap, or 0 for none.
    int chosenBefore = 0;
};

void PrintTo(const PreselectCase& c, std::ostream* os) {
    *os << c.name;
}

class InputPreselect : public ::testing::TestWithParam<PreselectCase> {};

TEST_P(InputPreselect, TappedUnitShowsWhatItCanHitYouWith) {
    const PreselectCase& c = GetParam();
    InputRig r;
    UnitEntity& unit = r.Unit(c.team, c.unit);
    for (std::size_t i : c.cooling) {
        unit.Abilities().at(i)->SetCooldown(2, false);
    }
    // The Mage's choice is made first to show that an ability left selected on one unit does not
    // count as a repeated choice on the next.
    if (c.chosenBefore > 0) {
        r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
        // The array starts at 0 while chosenBefore starts at 1, so a value of 2 reads entry 1,
        // Alpha2, and selects ability 2. Values above 3 would read past the end.
        constexpr Key kHotKeys[] = {Key::Alpha1, Key::Alpha2, Key::Alpha3};
        r.input->OnKey(kHotKeys[c.chosenBefore - 1]);
        ASSERT_EQ(r.ui->SelectedAbilityIndex(), c.chosenBefore);
        ASSERT_FALSE(unit.MyCell()->IsActionable()) << "the tap must select, not aim";
    }
    r.Tap(unit);
    ASSERT_EQ(r.input->SelectedUnit(), &unit);
    // An own unit opens on its move. An enemy opens on its attack if ready, then on crowd control,
    // and otherwise on its move: the Mage gives 1, with 1 cooling gives 2, and with 1 and 2
    // cooling gives 0, passing over the assist at 3. The Deer Devil has no attack, so its first
    // crowd control at 1 is shown.
    EXPECT_EQ(r.ui->SelectedAbilityIndex(), c.expected);
    // Compares the ability itself and not just its index, since index 1 on the own Mage and index
    // 1 on the enemy would look alike in the check above.
    EXPECT_EQ(r.ui->SelectedAbility(), unit.Abilities().at(static_cast<std::size_t>(c.expected)));
}

// Mage: move, attack, crowd control, assist. Deer Devil: move, crowd
// control, crowd control.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputPreselect,
    ::testing::Values(
        PreselectCase{"EnemyAttack", UnitTeam::Purple, "Mage", {}, 1},
        PreselectCase{"EnemyAttackCooling", UnitTeam::Purple, "Mage", {1}, 2},
        PreselectCase{"EnemyAllCooling", UnitTeam::Purple, "Mage", {1, 2}, 0},
        PreselectCase{"EnemyWithoutAttack", UnitTeam::Purple, "Deer Devil", {}, 1},
        PreselectCase{"OwnUnit", UnitTeam::Yellow, "Mage", {}, 0},
        // The same index chosen on another unit is another ability.
        PreselectCase{"EnemyAfterOwnAttack", UnitTeam::Purple, "Mage", {}, 1, 1},
        PreselectCase{"EnemyAfterOwnCrowdControl", UnitTeam::Purple, "Deer Devil", {}, 1, 2},
        PreselectCase{"EnemyAfterOtherOwnAbility", UnitTeam::Purple, "Mage", {}, 1, 3}),
    CaseName);

TEST(InputSelect, EnemySelectedNeverAims) {
    InputRig r;
    UnitEntity& enemy = r.Unit(UnitTeam::Purple, "Warlord");
    r.Tap(enemy);
    // Switches to the enemy's move so that empty cells become actionable. The tap below then lands
    // on a cell that would plan a move for an own unit, and it must still plan nothing for either
    // side.
    r.ui->SelectAbility(0);
    const int cell = r.EmptyCell(true);
    ASSERT_GE(cell, 0);
    r.Tap(cell);
    EXPECT_EQ(r.h.match->PurpleActionCount() + r.YellowCount(), 0);
    EXPECT_EQ(r.triggers, 0);
}

// ---------------------------------------------------------------- hot keys

struct HotKeyCase {
    std::string name;
    std::string unit;
    bool phone;
    bool tutorial;
    Key key;
    bool staysSelected;
    // Read only when the unit stays selected; the 0 in the EscapeClears case is a filler.
    int expected;
};

void PrintTo(const HotKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class InputHotKey : public ::testing::TestWithParam<HotKeyCase> {};

TEST_P(InputHotKey, KeysPickAbilitiesOnDesktopOnly) {
    const HotKeyCase& c = GetParam();
    InputRig r;
    r.input->SetPhone(c.phone);
    UnitEntity& unit = r.Unit(UnitTeam::Yellow, c.unit);
    r.Tap(unit);
    // Set after the tap, so the unit is selected in the ordinary way and the tutorial flag affects
    // only the key press.
    r.h.board->TutorialInProgress = c.tutorial;
    r.input->OnKey(c.key);
    EXPECT_EQ(r.input->SelectedUnit() != nullptr, c.staysSelected);
    if (c.staysSelected) {
        EXPECT_EQ(r.ui->SelectedAbilityIndex(), c.expected);
    }
}

// The Warlord has a single ability besides its move, so Alpha2 asks for an index it lacks and the
// move at 0 stays chosen. Escape clears the selection in normal play but is ignored during the
// tutorial.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputHotKey,
    ::testing::Values(HotKeyCase{"One", "Mage", false, false, Key::Alpha1, true, 1},
                      HotKeyCase{"Two", "Mage", false, false, Key::Alpha2, true, 2},
                      HotKeyCase{"Three", "Mage", false, false, Key::Alpha3, true, 3},
                      HotKeyCase{"PastTheLastAbility", "Warlord", false, false, Key::Alpha2, true,
                                 0},
                      HotKeyCase{"PhoneHasNoKeys", "Mage", true, false, Key::Alpha2, true, 0},
                      HotKeyCase{"EscapeClears", "Mage", false, false, Key::Escape, false, 0},
                      HotKeyCase{"EscapeInTutorial", "Mage", false, true, Key::Escape, true, 0}),
    CaseName);

// ---------------------------------------------------------------- action bar

TEST(InputActionBar, CounterTurnsOrangeAndUndoShowsOnlyWhileOpenAndNotEmpty) {
    InputRig r;
    r.ToSecondTurn();
    game::ActionBar& bar = *r.h.screens.actionBar;
    // Reads the button afresh at each call, so the one lambda serves before, between and after the
    // two planned actions.
    const auto undoShown = [&] { return bar.undoButton->Object().ActiveSelf(); };
    EXPECT_FALSE(undoShown());

    r.Tap(r.Unit(UnitTeam::Yellow, "Warlord"));
    r.Tap(r.EmptyCell(true));
    // One action planned out of two: the counter reads 1 over /2 in cyan, and there is still
    // something to undo while planning is open.
    EXPECT_EQ(bar.minText->GetText(), "1");
    EXPECT_EQ(bar.maxText->GetText(), "/2");
    EXPECT_EQ(bar.minText->GetColor(), game::ActionBar::Cyan());
    EXPECT_TRUE(undoShown());

    r.h.rt->RunFor(1.0);
    r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
    r.Tap(r.EmptyCell(true));
    ASSERT_EQ(r.YellowCount(), 2);
    EXPECT_EQ(bar.minText->GetText(), "2");
    EXPECT_EQ(bar.minText->GetColor(), game::ActionBar::Orange());
    // The second action fills the limit, which turns the counter orange and hides undo even though
    // two actions are planned.
    EXPECT_FALSE(undoShown());
}

TEST(InputActionBar, UndoCancelsTheLastActionSoTheUnitMayAimAgain) {
    InputRig r;
    r.ToSecondTurn();
    game::ActionBar& bar = *r.h.screens.actionBar;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    r.Tap(mage);
    r.Tap(r.EmptyCell(true));
    ASSERT_EQ(r.YellowCount(), 1);
    ASSERT_TRUE(bar.undoButton->Click());
    EXPECT_EQ(r.YellowCount(), 0);
    // Clearing this flag is what lets the Mage aim again; a unit that still carries it has its
    // aims turned into selections.
    EXPECT_FALSE(mage.UnitTriggered);
    EXPECT_FALSE(bar.undoButton->Object().ActiveSelf());
    EXPECT_EQ(bar.minText->GetText(), "0");

    // Rules out the interval between aims as a reason for the next aim to fail, so the test
    // depends on the undo alone.
    r.h.rt->RunFor(1.0);
    r.Tap(mage);
    r.Tap(r.EmptyCell(true));
    EXPECT_EQ(r.YellowCount(), 1);
}

// ---------------------------------------------------------------- panel

TEST(PanelCooldown, CounterShowsTurnsLeftAndReachIsDrawnInItsCooldownLook) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    // Counters begin at the first ability after the move, so ability 2 is shown by counter 1. Its
    // neighbours stay hidden because abilities 1 and 3 are ready.
    mage.Abilities().at(2)->SetCooldown(2, false);
    r.Tap(mage);
    const auto& counters = r.ui->cooldowns;
    EXPECT_FALSE(counters[0]->Object().ActiveSelf());
    ASSERT_TRUE(counters[1]->Object().ActiveSelf());
    EXPECT_EQ(counters[1]->GetText(), "2");
    EXPECT_FALSE(counters[2]->Object().ActiveSelf());

    r.ui->SelectAbility(1);
    // The ready ability is checked first as a contrast: it offers cells to aim at, while the
    // cooling one chosen next must leave no cell actionable.
    EXPECT_GE(r.EmptyCell(true), 0);
    r.ui->SelectAbility(2);
    for (game::Cell* cell : r.h.board->Cells()) {
        EXPECT_FALSE(cell->IsActionable()) << "cell " << int(cell->TransformId());
    }
}

struct CounterColourCase {
    std::string name;
    // Applied in the order listed, and the order is what the test is about.
    std::vector<game::StatusType> applied;
    engine::Color expected;
};

void PrintTo(const CounterColourCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelCounterColour : public ::testing::TestWithParam<CounterColourCase> {};

TEST_P(PanelCounterColour, LastAppliedEffectDecides) {
    const CounterColourCase& c = GetParam();
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    // A counter is shown only for a cooling ability, so without this there would be no colour to
    // check.
    mage.Abilities().at(1)->SetCooldown(3, false);
    for (game::StatusType type : c.applied) {
        mage.AppliedStatusEffects().push_back(
            std::make_unique<game::AppliedStatusEffect>(type, nullptr, nullptr));
    }
    r.Tap(mage);
    ASSERT_TRUE(r.ui->cooldowns[0]->Object().ActiveSelf());
    EXPECT_EQ(r.ui->cooldowns[0]->GetColor(), c.expected);
}

using game::StatusType;
// The two mixed cases show that the last effect decides, not the mere presence of one: Stun then
// Shield gives white although the stun is still in the list, and Shield then Root gives red.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelCounterColour,
    ::testing::Values(CounterColourCase{"NoEffect", {}, AbilityUI::TransparentWhite()},
                      CounterColourCase{"Stunned", {StatusType::Stun}, AbilityUI::Red()},
                      CounterColourCase{"Silenced", {StatusType::Silence}, AbilityUI::Red()},
                      CounterColourCase{"ShieldAfterStun",
                                        {StatusType::Stun, StatusType::Shield},
                                        AbilityUI::TransparentWhite()},
                      CounterColourCase{"RootAfterShield",
                                        {StatusType::Shield, StatusType::Root},
                                        AbilityUI::Red()}),
    CaseName);

TEST(PanelSelect, ChoosingTheChosenAttackAgainFallsBackToTheMove) {
    InputRig r;
    r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
    r.ui->SelectAbility(1);
    ASSERT_EQ(r.ui->SelectedAbilityIndex(), 1);
    EXPECT_TRUE(r.ui->description->ActiveSelf());
    EXPECT_EQ(r.ui->descriptionAnimator->CurrentStateName(), "In");
    EXPECT_EQ(r.ui->buttons[0]->GetColor(), r.ui->highlightedButtonColor);

    // The same call as before, but the ability is already chosen, so it acts as a toggle: the move
    // is selected, the description plays out and the button loses its highlight. Button 0 belongs
    // to ability 1, as the move has no button.
    r.ui->SelectAbility(1);
    EXPECT_EQ(r.ui->SelectedAbilityIndex(), 0);
    EXPECT_EQ(r.ui->SelectedAbility(), r.input->SelectedUnit()->Abilities()[0]);
    EXPECT_EQ(r.ui->descriptionAnimator->CurrentStateName(), "Out");
    EXPECT_EQ(r.ui->buttons[0]->GetColor(), r.ui->normalButtonColor);
}

TEST(PanelSelect, ShowsOneButtonPerAbilityAfterTheMoveWithItsActionColour) {
    InputRig r;
    r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
    const std::vector<game::ActionType> types{
        game::ActionType::Attack, game::ActionType::CrowdControl, game::ActionType::Assist};
    for (std::size_t k = 0; k < types.size(); ++k) {
        EXPECT_TRUE(r.ui->buttons[k]->Object().ActiveSelf());
        EXPECT_EQ(r.ui->borders[k]->GetColor(), game::GameBoard::ActionColor(types[k]));
    }
    // Follows the Mage on purpose: three buttons are lit at this point, so the panel has to hide
    // the two that the Warlord does not fill.
    r.Tap(r.Unit(UnitTeam::Yellow, "Warlord"));
    EXPECT_TRUE(r.ui->buttons[0]->Object().ActiveSelf());
    EXPECT_FALSE(r.ui->buttons[1]->Object().ActiveSelf());
    EXPECT_FALSE(r.ui->buttons[2]->Object().ActiveSelf());
}

TEST(PanelHealth, TextAndHeartFollowCurrentOverMaximum) {
    InputRig r;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    const int max = warlord.UnitHealth()->MaxHealth;
    // Health is set to 2 below, so a maximum of 2 or less would leave the heart at full width and
    // prove nothing about its scaling.
    ASSERT_GT(max, 2);
    // Set before the tap, so the panel picks up the value when the unit is selected.
    MatchHarness::SetHealth(warlord, 2);
    r.Tap(warlord);
    EXPECT_EQ(r.ui->healthText->GetText(), "2 / " + std::to_string(max));
    const engine::Vec3 scale = r.ui->heart->GetTransform().LocalScale();
    EXPECT_FLOAT_EQ(scale.x, 2.0f / static_cast<float>(max));
    EXPECT_FLOAT_EQ(scale.y, 1.0f);
}

TEST(PanelStatus, MoreEffectsThanIconsShowsTheFirstInOrderWithTurnsLeft) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    const std::size_t count = AbilityUI::kStatusIcons + 2;
    for (std::size_t k = 0; k < count; ++k) {
        // Each timer gets a different length, k + 1 turns, so the texts reveal the order: icon 0
        // shows 1 and icon 2 shows 3. The second effect has no timer, and its text must be empty
        // rather than a number.
        auto timer = k == 1 ? nullptr
                            : std::make_unique<game::TimeKeeper>(static_cast<int>(k + 1), nullptr,
                                                                 nullptr, *r.h.match);
        mage.AppliedStatusEffects().push_back(std::make_unique<game::AppliedStatusEffect>(
            StatusType::Weaken, nullptr, std::move(timer)));
    }
    r.Tap(mage);
    for (std::size_t k = 0; k < AbilityUI::kStatusIcons; ++k) {
        EXPECT_TRUE(r.ui->statusIcons[k]->Object().ActiveSelf());
        // Each shown effect is tied to the text beside its own icon, so effect and label can be
        // matched by pointer.
        EXPECT_EQ(mage.AppliedStatusEffects()[k]->TimeText(), r.ui->statusTexts[k]);
        EXPECT_EQ(r.ui->statusTexts[k]->GetText(), k == 1 ? "" : std::to_string(k + 1));
    }
    // The first effect beyond the last icon is bound to no text at all, so code that uses TimeText
    // has to allow for null.
    EXPECT_EQ(mage.AppliedStatusEffects()[AbilityUI::kStatusIcons]->TimeText(), nullptr);
}

TEST(PanelStatus, HoverDescribesTheEffectUnderThePointer) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    for (StatusType type : {StatusType::Root, StatusType::Haste}) {
        mage.AppliedStatusEffects().push_back(
            std::make_unique<game::AppliedStatusEffect>(type, nullptr, nullptr));
    }
    r.Tap(mage);
    r.ui->HoverOverStatusEffect(1);
    EXPECT_EQ(r.ui->statusDescriptionText->GetText(), "Reduced cooldowns");
    r.ui->HoverOverStatusEffect(0);
    EXPECT_EQ(r.ui->statusDescriptionText->GetText(), "Unable to move");
    // Only effects 0 and 1 exist. An index past them is ignored and the earlier description stays,
    // rather than being blanked.
    r.ui->HoverOverStatusEffect(2);
    EXPECT_EQ(r.ui->statusDescriptionText->GetText(), "Unable to move");
}

TEST(PanelAnimation, PlayInJumpsToItsSideAndPlayOutKeepsTheSide) {
    engine::Runtime rt;
    auto& animator = rt.CreateObject("Buttons").AddComponent<engine::Animator>();
    // Both idle states have to be registered first, because PlayIn jumps to one of them by name.
    // No match is needed, as the animation works on the animator alone.
    animator.AddState("IdleRight");
    animator.AddState("IdleLeft");
    game::AbilitiesAnimation animation(&animator);
    animation.PlayIn(true);
    EXPECT_EQ(animator.CurrentStateName(), "IdleLeft");
    EXPECT_TRUE(animator.GetBool("left"));
    EXPECT_TRUE(animator.GetBool("in"));
    // Playing out resets only the in flag. The side is kept until the next PlayIn chooses one.
    animation.PlayOut();
    EXPECT_FALSE(animator.GetBool("in"));
    EXPECT_TRUE(animator.GetBool("left"));
    animation.PlayIn(false);
    EXPECT_EQ(animator.CurrentStateName(), "IdleRight");
    EXPECT_FALSE(animator.GetBool("left"));
}

// ---------------------------------------------------------------- scenery

// The match's board with its doodads; taps are aimed at a doodad's lamp or
// crown, from the camera above.
struct DoodadRig : InputRig {
    // The base rig has already started the match and run a second by now. Clearing the history
    // drops the sounds of that setup, so clicks are counted from zero.
    DoodadRig() {
        game::BuildDoodads(*h.rt, *h.board);
        audio = &engine::AudioPlayer::Of(h.rt->Services());
        audio->ClearHistory();
    }
    engine::SceneObject& Piece(const char* name) const {
        engine::SceneObject* piece = h.rt->FindPath(std::string("Doodads/") + name);
        if (piece == nullptr) {
            throw std::runtime_error(std::string("no doodad ") + name);
        }
        return *piece;
    }
    // Goes to the handler directly because Tap accepts only cells.
    void TapPiece(const char* name) {
        input->OnTap(ScreenPoint(Piece(name).GetTransform().Position() + engine::Vec3{0, 1, 0}));
    }
    // Nothing is checked along the way, so this works only for pieces that have an Effect child
    // with a particle system.
    engine::ParticleSystem& Effect(const char* name) const {
        return *Piece(name).FindChild("Effect")->GetComponent<engine::ParticleSystem>();
    }
    // Counts the board's click sound since the history was last cleared; other clips are ignored.
    std::size_t Clicks() const {
        std::size_t clicks = 0;
        for (const auto& played : audio->History()) {
            clicks += played.clip == h.board->buttonClickSound2 ? 1 : 0;
        }
        return clicks;
    }
    engine::AudioPlayer* audio = nullptr;
};

TEST(Doodads, ATapAnswersOnlyDuringAMatch) {
    struct StateCase {
        const char* name;
        game::GameBoard::GameState state;
        bool reacts;
    };
    const StateCase cases[] = {
        {"MainMenu", game::GameBoard::GameState::MainMenu, false},
        {"Collection", game::GameBoard::GameState::Collection, false},
        {"MatchEnd", game::GameBoard::GameState::MatchEnd, false},
        {"PlayOffline", game::GameBoard::GameState::PlayOffline, true},
        {"PlayOnline", game::GameBoard::GameState::PlayOnline, true},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each state, so clicks, effects and sway from one case cannot leak into the
        // next.
        DoodadRig r;
        // Moves the sway's clock off zero, so that reading zero after the tap can only mean it was
        // restarted.
        r.h.rt->RunFor(0.5);
        r.h.board->CurrentGameState = c.state;
        r.TapPiece("Lantern");
        EXPECT_EQ(r.Clicks(), c.reacts ? 1u : 0u);
        EXPECT_EQ(r.Effect("Lantern").IsPlaying(), c.reacts);
        EXPECT_EQ(r.Piece("Lantern").GetComponent<game::DoodadSway>()->WobbleTime() == 0.0,
                  c.reacts)
            << "a reaction restarts the sway";
    }
}

TEST(Doodads, ATapInAMatchRestartsTheSwayPlaysTheEffectAndTheClick) {
    DoodadRig r;
    r.h.rt->RunFor(1.0);
    auto* sway = r.Piece("Tree").GetComponent<game::DoodadSway>();
    ASSERT_GT(sway->WobbleTime(), 0.5);
    r.TapPiece("Tree");
    // An exact comparison is fine here because no game time runs between the tap and the check.
    EXPECT_EQ(sway->WobbleTime(), 0.0);
    engine::ParticleSystem& effect = r.Effect("Tree");
    EXPECT_TRUE(effect.IsPlaying());
    EXPECT_TRUE(effect.IsEmitting());
    ASSERT_EQ(r.Clicks(), 1u);
    EXPECT_FLOAT_EQ(r.audio->History().back().volume, 1.0f) << "its scale, held to full";
    EXPECT_FALSE(r.Effect("Lantern").IsPlaying()) << "only the piece tapped";
    // The burst fades and the effect stops by itself.
    r.h.rt->RunFor(game::AnimateDoodad::kEffectStopSeconds + 0.1);
    EXPECT_FALSE(effect.IsPlaying());
}

TEST(Doodads, ASoundOfItsOwnPlaysAtItsPositionInsteadOfTheClick) {
    DoodadRig r;
    auto* doodad = r.Piece("Lantern").GetComponent<game::AnimateDoodad>();
    doodad->soundEffect = "Chime";
    r.TapPiece("Lantern");
    ASSERT_FALSE(r.audio->History().empty());
    const auto& played = r.audio->History().back();
    EXPECT_EQ(played.clip, "Chime");
    EXPECT_TRUE(played.positional);
    const engine::Vec3 at = r.Piece("Lantern").GetTransform().Position();
    EXPECT_FLOAT_EQ(played.position.x, at.x);
    EXPECT_FLOAT_EQ(played.position.z, at.z);
    EXPECT_EQ(r.Clicks(), 0u);
}

TEST(Doodads, StandClearOfEveryCellAndLeaveTheirTapsToTheBoard) {
    DoodadRig r;
    // No doodad collider reaches into any cell's box.
    for (const char* name : {"Lantern", "Tree"}) {
        SCOPED_TRACE(name);
        const auto* box = r.Piece(name).GetComponent<engine::BoxCollider>();
        ASSERT_NE(box, nullptr);
        const engine::Vec3 c = box->WorldCenter();
        const engine::Vec3 half = box->Size() * 0.5f;
        for (game::Cell* cell : r.h.board->Cells()) {
            const engine::Vec3 p = cell->GetTransform().Position();
            // A cell is taken as one unit wide, hence the 0.5. Being clear on one axis is enough,
            // and touching edges count as clear: with a box half-width of 0.5, centres 1.0 apart
            // already pass. Height is ignored.
            const bool apart =
                std::abs(p.x - c.x) >= half.x + 0.5f || std::abs(p.z - c.z) >= half.z + 0.5f;
            EXPECT_TRUE(apart) << "over cell " << int(cell->TransformId());
        }
    }
    // A tap on a cell still selects its unit and wakes no doodad.
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    r.Tap(mage);
    EXPECT_EQ(r.input->SelectedUnit(), &mage);
    EXPECT_EQ(r.Clicks(), 0u);
    // A tap on a doodad is no tap on the board: the selection goes, as for
    // any tap beside the board.
    r.TapPiece("Tree");
    EXPECT_EQ(r.Clicks(), 1u);
    EXPECT_EQ(r.input->SelectedUnit(), nullptr);
}

TEST(Doodads, AnswerDuringAPlayOutWhileTheBoardTakesNoTaps) {
    DoodadRig r;
    r.Tap(r.Unit(UnitTeam::Yellow, "Warlord"));
    r.Tap(r.EmptyCell(true));
    ASSERT_TRUE(r.h.RunUntilPlayOutStarts());
    ASSERT_FALSE(r.input->InputEnabled());
    // Drops sounds made while the move was planned and started, so the single click counted below
    // belongs to the lantern.
    r.audio->ClearHistory();
    // The Warlord's tap has already raised a select event, so the later check compares with this
    // count instead of with zero.
    const int selects = r.selects;
    r.TapPiece("Lantern");
    EXPECT_EQ(r.Clicks(), 1u);
    r.Tap(r.Unit(UnitTeam::Yellow, "Mage"));
    EXPECT_EQ(r.selects, selects) << "the board stays closed";
}

// ---------------------------------------------------------------- hover

TEST(PanelStatus, ThePointerOverAnIconDescribesItsEffectAndLeavingClearsIt) {
    InputRig r;
    UnitEntity& mage = r.Unit(UnitTeam::Yellow, "Mage");
    for (StatusType type : {StatusType::Root, StatusType::Haste}) {
        mage.AppliedStatusEffects().push_back(
            std::make_unique<game::AppliedStatusEffect>(type, nullptr, nullptr));
    }
    r.Tap(mage);
    engine::Text& text = *r.ui->statusDescriptionText;
    EXPECT_EQ(text.GetText(), "");
    // Goes through the icon's own hover state, so the link from icon to panel is tested as well,
    // unlike a direct call to HoverOverStatusEffect.
    r.ui->statusIcons[1]->SetHovered(true);
    EXPECT_EQ(text.GetText(), "Reduced cooldowns");
    // From one icon straight to the next: the exit comes before the enter.
    r.ui->statusIcons[1]->SetHovered(false);
    r.ui->statusIcons[0]->SetHovered(true);
    EXPECT_EQ(text.GetText(), "Unable to move");
    r.ui->statusIcons[0]->SetHovered(false);
    EXPECT_EQ(text.GetText(), "");
    // An icon with no effect behind it describes nothing.
    r.ui->statusIcons[3]->SetHovered(true);
    EXPECT_EQ(text.GetText(), "");
}

}  // namespace
