// Unit and cell feedback in a real match, driven through the input path:
// the selected unit turns to the camera and rocks, a planned unit pulses, an
// acting unit flashes red, and lit cells fade with the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "MatchHarness.h"
#include "engine/core/Renderers.h"
#include "engine/math/MathUtil.h"
#include "engine/ui/Animator.h"
#include "game/presentation/AnimateCell.h"
#include "game/presentation/AnimateUnit.h"
#include "game/presentation/UnitFlash.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"

namespace {

using game::AnimateCell;
using game::AnimateUnit;
using game::Cell;
using game::UnitEntity;
using game::UnitFlash;
using game::UnitTeam;
using matchtest::MatchHarness;

// Degrees of slack for the yaw checks. Rolls that must be level again are held to 1e-3 instead.
constexpr float kAngleTolerance = 0.5f;

// Drops the sign of the difference, so a caller need not know which of the two angles is ahead.
float AngleGap(float a, float b) {
    return std::abs(engine::DeltaAngle(a, b));
}

// A match with the panel and the input wired as the scene wires them.
struct FeedbackRig {
    // The order counts: the input handler takes the finished panel, and the panel is attached
    // before Init, so it is in place for whatever Init sets off.
    FeedbackRig() {
        ui = &game::AbilityUI::Build(*h.rt, h.board);
        input = &h.rt->CreateObject("Input Handler").AddComponent<game::InputHandler>();
        input->Initialize(*ui, *h.board);
        ui->AttachToMatch(*h.match);
        h.match->Init(7);
        // Past the interval between two aims.
        h.rt->RunFor(1.0);
    }

    // Starts 5 units above the point and looks straight down, so a tap needs no camera and no
    // screen position.
    static engine::Ray DownAt(engine::Vec3 point) {
        return {point + engine::Vec3{0.0f, 5.0f, 0.0f}, engine::Vec3{0.0f, -1.0f, 0.0f}};
    }
    // Uses the handler's own entry point, so selecting and aiming obey the game's rules. The same
    // call does both: the first tap on a unit selects it, a later tap on a free cell aims it.
    void Tap(int cell) { input->RaycastCell(DownAt(h.CellPosition(cell))); }
    // A unit is tapped through the cell it stands on, so it must have one.
    void Tap(const UnitEntity& unit) { Tap(unit.MyCell()->TransformId()); }

    // Any team but Yellow means the purple list. A missing name throws, which ends the test at the
    // lookup and not at some later use of a null pointer.
    UnitEntity& Unit(UnitTeam team, const std::string& name) {
        for (UnitEntity* unit : team == UnitTeam::Yellow ? h.yellow : h.purple) {
            if (unit->Unit()->Name() == name) {
                return *unit;
            }
        }
        throw std::runtime_error("no " + name);
    }
    // The first free cell in board order that can be acted on. The tests call it after tapping a
    // unit, and check for -1 before they tap the result.
    int ChoosableEmptyCell() const {
        for (Cell* cell : h.board->Cells()) {
            if (cell->IsActionable() && cell->MyUnit() == nullptr) {
                return cell->TransformId();
            }
        }
        return -1;
    }

    // The rocker and the flash sit on the model's object, not on the unit's own. The result of
    // GetComponent is dereferenced, so the unit must still have its component.
    static AnimateUnit& Rocking(UnitEntity& unit) {
        return *unit.ModelTransform()->Object().GetComponent<AnimateUnit>();
    }
    static UnitFlash& Flash(UnitEntity& unit) {
        return *unit.ModelTransform()->Object().GetComponent<UnitFlash>();
    }
    // Roll is read from the model and yaw from the unit: the rocking swings the model inside the
    // unit, while the turn to the camera shows on the unit itself.
    static float Roll(UnitEntity& unit) { return unit.ModelTransform()->LocalEulerAngles().z; }
    static float Yaw(UnitEntity& unit) { return unit.GetTransform().EulerAngles().y; }
    // The first renderer speaks for the whole model here; the cancel test walks the full list.
    static engine::Material& Material(UnitEntity& unit) {
        return Flash(unit).MeshRenderers().front()->GetMaterial();
    }

    // The runtime in here holds the objects behind both pointers below, so they are good only as
    // long as the harness lives.
    MatchHarness h;
    game::AbilityUI* ui = nullptr;
    game::InputHandler* input = nullptr;
};

// ---------------------------------------------------------------- rocking

TEST(AnimateUnitTest, TheSelectedUnitFacesTheCameraAndRocksWithinItsLimits) {
    FeedbackRig r;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    AnimateUnit& rocking = FeedbackRig::Rocking(warlord);
    EXPECT_FALSE(rocking.Enabled()) << "still until selected";
    EXPECT_FLOAT_EQ(rocking.NegativeZRotation(), -AnimateUnit::RotationAmount);
    EXPECT_FLOAT_EQ(rocking.PositiveZRotation(), AnimateUnit::RotationAmount);
    // Read before the tap, because this is the yaw that the deselect has to bring back.
    const float restYaw = FeedbackRig::Yaw(warlord);

    r.Tap(warlord);
    ASSERT_EQ(r.input->SelectedUnit(), &warlord);
    EXPECT_TRUE(rocking.Enabled());
    EXPECT_TRUE(rocking.IsAnimating());
    // One period gives the turn time to finish. The extra 0.02 s is a little over one 60 Hz tick
    // (0.0167 s), so rounding cannot stop the run just before the end.
    r.h.rt->RunFor(AnimateUnit::kPeriod + 0.02);
    EXPECT_LT(AngleGap(FeedbackRig::Yaw(warlord), AnimateUnit::kFaceCameraYellow), kAngleTolerance);

    // Both start level, so the checks below pass only if the roll really goes to both sides.
    float least = 0.0f;
    float most = 0.0f;
    for (int i = 0; i < 90; ++i) {
        r.h.rt->Tick();
        // Makes the roll signed before it is compared: a model that leans to 355 degrees counts as
        // -5, not as the largest roll so far.
        const float roll = engine::DeltaAngle(0.0f, FeedbackRig::Roll(warlord));
        least = std::min(least, roll);
        most = std::max(most, roll);
    }
    EXPECT_NEAR(least, -AnimateUnit::RotationAmount, 0.5f);
    EXPECT_NEAR(most, AnimateUnit::RotationAmount, 0.5f);

    // Deselected: back to its own facing, level, and still again.
    r.input->InvokeDeselectEvent();
    r.h.rt->RunFor(AnimateUnit::kPeriod + 0.02);
    EXPECT_LT(AngleGap(FeedbackRig::Yaw(warlord), restYaw), kAngleTolerance);
    EXPECT_LT(AngleGap(FeedbackRig::Roll(warlord), 0.0f), 1e-3f);
    EXPECT_FALSE(rocking.Enabled());
    EXPECT_FALSE(rocking.IsAnimating());
}

// Handler counts are compared with those taken while the unit was selected, so handlers that other
// objects hold on the same events make no difference.
TEST(AnimateUnitTest, ADestroyedRockerStopsListeningToTheInput) {
    FeedbackRig r;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    ASSERT_EQ(r.input->SelectedUnit(), &warlord);
    const std::size_t selects = r.input->SelectUnitEvent().HandlerCount();
    const std::size_t deselects = r.input->DeselectEvent().HandlerCount();
    const std::size_t triggers = r.input->TriggerEvent().HandlerCount();

    FeedbackRig::Rocking(warlord).Destroy();
    // The counts are read after a tick, so a removal that waits for the end of the frame is
    // included.
    r.h.rt->Tick();
    // The selected rocker listened for all three; none may call into it now.
    EXPECT_EQ(r.input->SelectUnitEvent().HandlerCount(), selects - 1);
    EXPECT_EQ(r.input->DeselectEvent().HandlerCount(), deselects - 1);
    EXPECT_EQ(r.input->TriggerEvent().HandlerCount(), triggers - 1);
    // Nothing is checked after these calls. They would run any handler left behind on the
    // destroyed rocker, and getting through them is the test.
    r.input->SelectUnitEvent().Raise(warlord);
    r.input->InvokeDeselectEvent();
    r.h.rt->RunFor(0.5);
}

TEST(AnimateUnitTest, EitherSideSeesItsSelectedUnitTurnToTheCamera) {
    struct Case {
        const char* name;
        UnitTeam myTeam;
        float facing;
    };
    const Case cases[] = {
        {"Yellow", UnitTeam::Yellow, AnimateUnit::kFaceCameraYellow},
        {"Purple", UnitTeam::Purple, AnimateUnit::kFaceCameraPurple},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new match for each side, so no selection or facing carries over from the case before.
        FeedbackRig r;
        // Must come before the tap, since both the unit tapped and the facing expected depend on
        // the side.
        r.h.board->Side().MyTeam = tc.myTeam;
        UnitEntity& mage = r.Unit(tc.myTeam, "Mage");
        r.Tap(mage);
        ASSERT_EQ(r.input->SelectedUnit(), &mage);
        r.h.rt->RunFor(AnimateUnit::kPeriod + 0.02);
        EXPECT_LT(AngleGap(FeedbackRig::Yaw(mage), tc.facing), kAngleTolerance);
    }
}

// Nothing is deselected here: selecting B alone has to end the rocking of A. A then recovers in
// two stages, level after kSettleSeconds and back at its own yaw only later.
TEST(AnimateUnitTest, SelectingAnotherUnitSettlesTheFirstAndRocksTheSecond) {
    FeedbackRig r;
    UnitEntity& a = r.Unit(UnitTeam::Yellow, "Warlord");
    UnitEntity& b = r.Unit(UnitTeam::Yellow, "Priest");
    const float restYaw = FeedbackRig::Yaw(a);
    r.Tap(a);
    r.h.rt->RunFor(0.4);
    // If A happened to be level at this moment, the settling check further down would prove
    // nothing.
    ASSERT_GT(AngleGap(FeedbackRig::Roll(a), 0.0f), 0.5f) << "A is mid-swing";

    r.Tap(b);
    ASSERT_EQ(r.input->SelectedUnit(), &b);
    // Checked with no tick after the tap, so the rocking must end inside the tap itself. Only the
    // levelling takes time.
    EXPECT_FALSE(FeedbackRig::Rocking(a).IsAnimating());
    r.h.rt->RunFor(AnimateUnit::kSettleSeconds + 0.02);
    EXPECT_LT(AngleGap(FeedbackRig::Roll(a), 0.0f), 1e-3f) << "A settles level in 0.15 s";
    EXPECT_FALSE(FeedbackRig::Rocking(a).Enabled());
    // Turning takes longer than levelling, so the yaw is read a full period later. By then B has
    // also had time to turn to the camera.
    r.h.rt->RunFor(AnimateUnit::kPeriod);
    EXPECT_LT(AngleGap(FeedbackRig::Yaw(a), restYaw), kAngleTolerance) << "and turns back";
    EXPECT_TRUE(FeedbackRig::Rocking(b).IsAnimating());
    EXPECT_LT(AngleGap(FeedbackRig::Yaw(b), AnimateUnit::kFaceCameraYellow), kAngleTolerance);
}

// Aiming ends the rocking as a deselect does, but not the turn: the roll goes back to 0 while the
// yaw stays at the camera angle.
TEST(AnimateUnitTest, AnAimedUnitSettlesButKeepsFacingTheCamera) {
    FeedbackRig r;
    r.h.opponent.passive = true;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    r.h.rt->RunFor(0.6);
    const int target = r.ChoosableEmptyCell();
    ASSERT_GE(target, 0);
    r.Tap(target);
    // Confirms that the tap was taken as an aim. Without it, the still unit below could be one
    // that was merely deselected.
    ASSERT_TRUE(warlord.UnitTriggered);
    EXPECT_FALSE(FeedbackRig::Rocking(warlord).IsAnimating());
    r.h.rt->RunFor(AnimateUnit::kPeriod + 0.05);
    EXPECT_LT(AngleGap(FeedbackRig::Roll(warlord), 0.0f), 1e-3f);
    EXPECT_LT(AngleGap(FeedbackRig::Yaw(warlord), AnimateUnit::kFaceCameraYellow), kAngleTolerance);
    EXPECT_FALSE(FeedbackRig::Rocking(warlord).Enabled());
}

// ---------------------------------------------------------------- flashes

TEST(UnitFlashTest, APlannedUnitPulsesAndACancelledOneStopsAtOnce) {
    FeedbackRig r;
    r.h.opponent.passive = true;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    const int target = r.ChoosableEmptyCell();
    ASSERT_GE(target, 0);
    r.Tap(target);
    ASSERT_TRUE(warlord.UnitTriggered);

    // Up to the full power over a quarter second, down again over the next.
    r.h.rt->RunFor(UnitFlash::SaturationDuration - 1.0 / 120.0);
    // A quarter second is 15 ticks at 60 Hz. The run asked for half a tick less, so a rounding
    // error in the summed time cannot add a sixteenth tick and move past the peak.
    EXPECT_NEAR(FeedbackRig::Material(warlord).saturationPower, UnitFlash::SaturationPower, 0.02f);
    r.h.rt->RunFor(UnitFlash::SaturationDuration);
    // A power of 1 is the resting value, reached between two pulses.
    EXPECT_NEAR(FeedbackRig::Material(warlord).saturationPower, 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(FeedbackRig::Material(warlord).colorTint.a, 0.0f) << "no tint while pending";
    // About half way up the next rise (0.12 of 0.25 s). Cancelling here shows a real reset, as the
    // power is clearly away from 1 when it happens.
    r.h.rt->RunFor(0.12);
    ASSERT_GT(FeedbackRig::Material(warlord).saturationPower, 1.2f) << "and again";

    r.h.match->CancelAction();
    ASSERT_FALSE(warlord.UnitTriggered);
    // Read with no tick after the cancel and on each renderer, because a part of the model left
    // out of the reset would stay bright.
    for (engine::MeshRenderer* renderer : FeedbackRig::Flash(warlord).MeshRenderers()) {
        EXPECT_FLOAT_EQ(renderer->GetMaterial().saturationPower, 1.0f);
        EXPECT_FLOAT_EQ(renderer->GetMaterial().colorTint.a, 0.0f);
    }
    // A pulse still running would be just past its peak after 0.3 s, so far from 1 that the check
    // could not miss it.
    r.h.rt->RunFor(0.3);
    EXPECT_FLOAT_EQ(FeedbackRig::Material(warlord).saturationPower, 1.0f) << "and stays still";
}

TEST(UnitFlashTest, AnActingUnitFlashesRedBeforeItActs) {
    FeedbackRig r;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    const int target = r.ChoosableEmptyCell();
    ASSERT_GE(target, 0);
    r.Tap(target);
    // The flash belongs to the play-out and not to the planning, so sampling starts only once that
    // has begun.
    ASSERT_TRUE(r.h.RunUntilPlayOutStarts());
    // The play-out switches the pending pulse off, then the head of each
    // list flashes red.
    float reddest = 0.0f;
    // With no red tick at all, this and reddest stay 0 and their checks fail, so a flash that
    // never comes cannot pass.
    float fullest = 0.0f;
    float leastRedSaturation = 2.0f;
    bool moved = false;
    const engine::Vec3 start = warlord.GetTransform().Position();
    // Gives up after 120 ticks, 2 s at 60 Hz. Otherwise it stops on the first tick with a changed
    // position, so the materials read after the loop are those of the moment the unit sets off.
    for (int i = 0; i < 120 && !moved; ++i) {
        r.h.rt->Tick();
        const engine::Material& m = FeedbackRig::Material(warlord);
        moved = !engine::Vec3::ApproxEqual(warlord.GetTransform().Position(), start);
        // The tint's alpha tells the red flash from the pending pulse, which raises the saturation
        // but leaves the alpha at 0.
        if (m.colorTint.a > 0.0f) {
            reddest = std::max(reddest, m.colorTint.a);
            fullest = std::max(fullest, m.saturationPower);
            leastRedSaturation = std::min(leastRedSaturation, m.saturationPower);
            EXPECT_FLOAT_EQ(m.colorTint.r, 1.0f);
            EXPECT_FLOAT_EQ(m.colorTint.g, 0.0f);
        }
    }
    EXPECT_NEAR(reddest, UnitFlash::kRedTint.a, 0.02f) << "red at the top of the flash";
    EXPECT_NEAR(fullest, UnitFlash::SaturationPower, 0.02f);
    EXPECT_GE(leastRedSaturation, UnitFlash::kRedSaturationLow - 1e-4f);
    // Gone by the time it moves.
    const engine::Material& after = FeedbackRig::Material(warlord);
    EXPECT_FLOAT_EQ(after.colorTint.a, 0.0f);
    EXPECT_FLOAT_EQ(after.saturationPower, 1.0f);
}

// Works the component directly, with no selection. Unlike a cancelled plan, which resets at once,
// disabling only prevents another cycle. A cycle lasts 0.25 s up and 0.25 s down, so the 0.1 s
// already run plus 0.5 s more is past its end.
TEST(UnitFlashTest, ADisabledFlashEndsWithItsCycle) {
    FeedbackRig r;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    UnitFlash& flash = FeedbackRig::Flash(warlord);
    flash.Activate();
    r.h.rt->RunFor(0.1);
    flash.SetEnabled(false);
    EXPECT_TRUE(flash.Flashing()) << "the cycle under way runs out";
    r.h.rt->RunFor(2.0 * UnitFlash::SaturationDuration);
    EXPECT_FALSE(flash.Flashing());
    EXPECT_NEAR(FeedbackRig::Material(warlord).saturationPower, 1.0f, 1e-4f);
}

// ---------------------------------------------------------------- cells

TEST(AnimateCellTest, TheAimedCellPlaysItsSelectAnimationWhileTheOthersFadeOut) {
    FeedbackRig r;
    r.h.opponent.passive = true;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    // The highlights fade in over Duration, so their full scale can be measured only after that.
    r.h.rt->RunFor(AnimateCell::Duration + 0.05);
    const int target = r.ChoosableEmptyCell();
    ASSERT_GE(target, 0);
    // Collected before the aim, because the aim changes which cells are lit.
    std::vector<Cell*> lit;
    for (Cell* cell : r.h.board->Cells()) {
        if (cell->ActiveCell()->ActiveInHierarchy()) {
            lit.push_back(cell);
        }
    }
    // One lit cell would not do: there must be others to fade while the aimed one plays.
    ASSERT_GT(lit.size(), 1u);
    const float fullScale = lit.front()->ActiveCell()->GetTransform().LocalScale().x;
    EXPECT_FLOAT_EQ(fullScale, 1.0f) << "faded in to its full size";

    r.Tap(target);
    ASSERT_TRUE(warlord.UnitTriggered);
    Cell& aimed = *r.h.board->CellAt(target);
    AnimateCell& feedback = *aimed.Feedback();
    // The select animation has to start within the tap, so these checks come before any tick.
    EXPECT_TRUE(feedback.SelectAnimating());
    ASSERT_NE(feedback.CellSelectAnimator(), nullptr);
    EXPECT_TRUE(feedback.CellSelectAnimator()->Enabled());
    EXPECT_TRUE(feedback.CellSelectAnimator()->IsInState(AnimateCell::kSelectState));

    r.h.rt->RunFor(AnimateCell::Duration + 1.0 / 60.0);
    // One tick past the fade, the other highlights are off while the aimed one is still playing,
    // so being active must match being the aimed cell.
    for (Cell* cell : lit) {
        EXPECT_EQ(cell->ActiveCell()->ActiveInHierarchy(), cell == &aimed)
            << "cell " << static_cast<int>(cell->TransformId());
    }
    EXPECT_GT(aimed.ActiveCell()->GetTransform().LocalScale().x, fullScale) << "it swells";

    // Its animation played, it goes the same way.
    r.h.rt->RunFor(AnimateCell::kSelectSeconds + AnimateCell::Duration);
    // The wait is the sum of both times because the fade begins only when the select animation is
    // over.
    EXPECT_FALSE(aimed.ActiveCell()->ActiveInHierarchy());
    EXPECT_FALSE(feedback.SelectAnimating());
    EXPECT_FALSE(feedback.CellSelectAnimator()->Enabled());
}

// The layer is what makes the cell a stone, so it is set before the highlight is switched on. The
// target colour is clearly visible (alpha 0.8), which shows that the layer holds the fade back and
// not an empty colour. The highlight object may be active; its scale of 0 keeps it out of sight.
TEST(AnimateCellTest, AStoneCellsHighlightNeverFadesIn) {
    FeedbackRig r;
    Cell& cell = *r.h.board->CellAt(24);
    cell.Object().SetLayer(game::GameBoard::BlockerLayer);
    cell.TargetColor = engine::Color{1.0f, 0.0f, 0.0f, 0.8f};
    cell.ActiveCell()->SetActive(true);
    r.h.rt->RunFor(AnimateCell::Duration + 0.05);
    EXPECT_FLOAT_EQ(cell.ActiveCell()->GetTransform().LocalScale().x, 0.0f);
    EXPECT_FALSE(cell.Feedback()->Listening());
}

TEST(AnimateCellTest, OnlyTheLitCellsListenAndAResetCellStopsListening) {
    FeedbackRig r;
    r.h.opponent.passive = true;
    UnitEntity& warlord = r.Unit(UnitTeam::Yellow, "Warlord");
    r.Tap(warlord);
    r.h.rt->RunFor(AnimateCell::Duration + 0.05);
    std::vector<Cell*> lit;
    for (Cell* cell : r.h.board->Cells()) {
        // Tests both directions over the whole board: a lit cell listens and an unlit one does
        // not.
        EXPECT_EQ(cell->Feedback()->Listening(), cell->ActiveCell()->ActiveInHierarchy())
            << "cell " << static_cast<int>(cell->TransformId());
        if (cell->ActiveCell()->ActiveInHierarchy()) {
            lit.push_back(cell);
        }
    }
    ASSERT_FALSE(lit.empty());
    // The next reach shown switches every highlight off first; a cell put
    // out that way no longer follows the selection.
    for (Cell* cell : lit) {
        cell->ActiveCell()->SetActive(false);
    }
    // Checked in a second loop with no tick between, so listening must end as the highlight is
    // switched off, without a fade to wait for.
    for (Cell* cell : lit) {
        EXPECT_FALSE(cell->Feedback()->Listening())
            << "cell " << static_cast<int>(cell->TransformId());
    }
}

TEST(AnimateCellTest, AMarkedCellAndTheMarkerFollowTheirStates) {
    FeedbackRig r;
    Cell& cell = *r.h.board->CellAt(24);
    engine::Animator& highlight = *cell.HighLightAnimator();
    engine::Animator& area = *cell.AreaAnimator();
    r.h.rt->Tick();
    EXPECT_EQ(cell.HighLightRenderer()->Sprite(), Cell::kHighlightSprite) << "a fresh cell";
    EXPECT_FALSE(cell.AreaIndicator()->Enabled());
    cell.ActiveCell()->SetActive(true);
    struct Step {
        const char* name;
        int highlightState;
        int areaState;
        const char* sprite;
        bool marker;
    };
    // The two animators are independent: the highlight's state picks the sprite (0 marked, -1
    // plain), the area's state shows the marker at 0 and 1 and hides it at -1 and -2. All steps
    // run on one cell in this order, so each starts from what the last one left. The fourth, for
    // example, needs the marker to come back after -1.
    const Step steps[] = {
        {"marked, preview waiting", 0, 0, Cell::kMarkedSprite, true},
        {"preview shown", 0, 1, Cell::kMarkedSprite, true},
        {"faded out", -1, -1, Cell::kHighlightSprite, false},
        {"shown again", -1, 1, Cell::kHighlightSprite, true},
        {"reset", -1, -2, Cell::kHighlightSprite, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        highlight.SetInteger(engine::Animator::kStateParameter, step.highlightState);
        area.SetInteger(engine::Animator::kStateParameter, step.areaState);
        // The new parameters take effect in the tick, so the sprite and the marker are read after
        // it.
        r.h.rt->Tick();
        EXPECT_EQ(cell.HighLightRenderer()->Sprite(), step.sprite);
        EXPECT_EQ(cell.AreaIndicator()->Enabled(), step.marker);
    }
}

}  // namespace
