/*
 * Walks the player through a table of stages, limiting what may be chosen at each one and keeping
 * a pointer on it. Attach holds the input off; the start routine waits, turns it on, builds the
 * stages and begins the first, and Update moves on whenever the current stage's conditions hold.
 * The allowed unit, ability and cell are kept here and mirrored to the input, the ability panel
 * and the board. Once the index equals the number of stages, the closing texts appear and the
 * player panel is shown.
 */
#include "game/tutorial/TutorialUI.h"

#include <array>

#include "engine/core/Camera.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/presentation/HealthPips.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/tutorial/TutorialStage.h"
#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

constexpr const char* kDelayedPointerCall = "DelayedPointer";
constexpr const char* kHideEndTextsCall = "HideEndTexts";
// A unit is pointed at a little above its middle, so the pointer's tip
// rests on the body rather than under its feet.
constexpr float kUnitAimShare = 0.6f;

// One stage as the table gives it: -1 stands for none. The texts are put
// together with the tap word when the stages are built.
struct StageRow {
    const char* before;
    const char* after;
    // Null slides the second panel out instead of showing a text.
    const char* second;
    int unit;
    // A place in that unit's ability list, read only when the unit was found; 0 is the move, which
    // shows no icon.
    int ability;
    int cell;
};

// "Now " + T + ... puts words before the tap word; the rest follow it.
const std::array<StageRow, TutorialUI::kStageCount> kStageRows{{
    {"", " on your <color=#42D32B>Pawn</color> to select it.",
     "<color=#42D32B>Pawns</color> are frail and only have one ability, but you have 3 of them.", 4,
     0, -1},
    {"", " on the square to <color=#41A9FF>Move</color>.",
     "<color=#41A9FF>Movement</color> abilities are marked with blue squares.", -1, -1, 17},
    {"", " on your <color=#42D32B>Pawn</color> to select it.", nullptr, 4, 0, -1},
    {"", " the bottom right icon to ready your <color=#FF0000>Attack</color>.", nullptr, 4, 1, -1},
    {"Now ", " on the enemy to <color=#FF0000>Attack</color>.",
     "<color=#FF0000>Attack</color> abilities are marked with red squares.", -1, -1, 31},
    {"", " on your <color=#41A9FF>Knight</color> to select it.",
     "<color=#41A9FF>Knights</color> have two abilities. You can have two of them in your army.", 1,
     0, -1},
    {"", " on the square to <color=#41A9FF>Move</color> into position.",
     "You can act with two characters this turn!", -1, -1, 8},
    {"", " on your <color=#41A9FF>Knight</color> to select it.",
     "You can act with three characters this turn.", 1, 0, -1},
    {"", " the bottom right icon to ready your <color=#FF0000>Attack</color>.",
     "Order matters! Your units will act in the order their actions were issued.", 1, 1, -1},
    {"Now ", " on the square to <color=#FF0000>Attack</color>.", nullptr, -1, -1, 22},
    {"", " on your <color=#F0DE26>King</color> to select it.",
     "The King is the most powerful unit. You can only have one in your army.", 0, 0, -1},
    {"", " on the square to <color=#41A9FF>Move</color> forward.",
     "You can always undo your previous action with the undo button.", -1, -1, 10},
    {"", " on your <color=#41A9FF>Knight</color> to select it.",
     "This <color=#41A9FF>Knight</color> is a pure support unit who heals and shields allies.", 2,
     0, -1},
    {"", " the shield to ready your <color=#42D32B>Assist</color>.", nullptr, 2, 2, -1},
    {"Now ", " on the square to <color=#42D32B>Assist</color> your unit.",
     "We are aiming where our <color=#F0DE26>King</color> will be.", -1, -1, 10},
}};

}  // namespace

TutorialUI::~TutorialUI() = default;

void TutorialUI::Attach(Links links) {
    links_ = std::move(links);
    // The input stays off until StartStages has waited, so nothing can be selected through it
    // before the first stage sets its limits.
    if (links_.input != nullptr) {
        links_.input->SetEnabled(false);
    }
    ShowPointer(Aim::None);
}

// ---------------------------------------------------------------- allowed choices

UnitEntity* TutorialUI::AllowedSelectedUnit() const {
    return allowedSelectedUnit_.Get();
}

// Passing null clears the unit but leaves the allowed cell as it was. Passing a unit overwrites
// the cell with the one it stands on, so a caller that wants another cell has to set it
// afterwards.
void TutorialUI::SetAllowedSelectedUnit(UnitEntity* unit) {
    allowedSelectedUnit_ =
        unit != nullptr ? unit->SelfRef<UnitEntity>() : engine::Ref<UnitEntity>{};
    if (links_.input != nullptr) {
        links_.input->tutorialAllowedUnit = allowedSelectedUnit_;
    }
    if (unit != nullptr) {
        SetAllowedSelectedCell(unit->MyCell());
    }
}

AbilityEntity* TutorialUI::AllowedSelectedAbility() const {
    return allowedSelectedAbility_.Get();
}

void TutorialUI::SetAllowedSelectedAbility(AbilityEntity* ability) {
    allowedSelectedAbility_ =
        ability != nullptr ? ability->SelfRef<AbilityEntity>() : engine::Ref<AbilityEntity>{};
    if (links_.abilityPanel != nullptr) {
        links_.abilityPanel->tutorialAllowedAbility = allowedSelectedAbility_;
    }
}

Cell* TutorialUI::AllowedSelectedCell() const {
    return allowedSelectedCell_.Get();
}

void TutorialUI::SetAllowedSelectedCell(Cell* cell) {
    allowedSelectedCell_ = cell != nullptr ? cell->SelfRef<Cell>() : engine::Ref<Cell>{};
    if (links_.gameBoard != nullptr) {
        links_.gameBoard->TutorialAllowedCell =
            cell != nullptr ? static_cast<int>(cell->TransformId()) : -1;
    }
}

// ---------------------------------------------------------------- texts

void TutorialUI::Play(engine::Animator* animator, const char* state) {
    if (animator != nullptr) {
        animator->Play(state);
    }
}

void TutorialUI::SetDescriptionText(const std::string& desc) {
    engine::Animator* animator = descriptionAnimator.Get();
    if (animator != nullptr) {
        // Off and on again, so the slide starts over even mid-way.
        animator->Object().SetActive(false);
        animator->Object().SetActive(true);
    }
    if (engine::Text* text = descriptionText.Get()) {
        text->SetText(desc);
    }
    Play(animator, "In");
}

void TutorialUI::SetSecondaryDescriptionText(const std::optional<std::string>& desc) {
    engine::Animator* animator = secondaryDescriptionAnimator.Get();
    if (animator != nullptr) {
        animator->Object().SetActive(false);
        animator->Object().SetActive(true);
    }
    // The old words are left in place, so they are what slides out rather than a blank panel.
    if (!desc) {
        Play(animator, "Out");
        return;
    }
    if (engine::Text* text = secondaryDescriptionText.Get()) {
        text->SetText(*desc);
    }
    Play(animator, "In");
}

void TutorialUI::AnimateDescriptionIn() {
    Play(descriptionAnimator.Get(), "In");
}

void TutorialUI::AnimateDescriptionOut() {
    Play(descriptionAnimator.Get(), "Out");
}

void TutorialUI::AnimateSecondaryDescriptionIn() {
    Play(secondaryDescriptionAnimator.Get(), "In");
}

void TutorialUI::AnimateSecondaryDescriptionOut() {
    Play(secondaryDescriptionAnimator.Get(), "Out");
}

// ---------------------------------------------------------------- pointer

void TutorialUI::SetPointerPosition(engine::Vec3 pos, bool worldToScreen) {
    // Stored first, because ShowPointer places the pointer at once from this value.
    aimPoint_ = pos;
    ShowPointer(worldToScreen ? Aim::World : Aim::Screen);
}

void TutorialUI::PointAtUnit(UnitEntity& unit) {
    aimUnit_ = unit.SelfRef<UnitEntity>();
    ShowPointer(Aim::Unit);
}

void TutorialUI::StartDelayedPointer(std::size_t icon) {
    ShowPointer(Aim::None);
    CancelCalls(kDelayedPointerCall);
    // The icon is recorded when the delay ends, not now, and the aim stays None until then. Asking
    // for a second icon within the delay cancels the first, so one call is pending at most.
    CallLater(kDelayedPointerCall, kIconPointerDelay, [this, icon] {
        aimIcon_ = icon;
        ShowPointer(Aim::Icon);
    });
}

void TutorialUI::ShowPointer(Aim aim) {
    aim_ = aim;
    if (aim != Aim::Icon) {
        // A pointer given a new target forgets the icon it was about to take.
        CancelCalls(kDelayedPointerCall);
    }
    FollowTarget();
}

bool TutorialUI::PointerShown() const {
    const engine::Image* image = pointer.Get();
    return image != nullptr && image->Object().ActiveInHierarchy();
}

// Works out the target afresh on each call from aim_ and the field that goes with it. An empty
// result means there is nothing to point at right now, and FollowTarget hides the pointer; aim_ is
// unchanged, so the pointer comes back once the target is available again.
std::optional<engine::Vec3> TutorialUI::PointerTarget() const {
    engine::Runtime& rt = GetRuntime();
    switch (aim_) {
        case Aim::None:
            return std::nullopt;
        case Aim::World:
            return HealthPips::CanvasPoint(rt, aimPoint_);
        case Aim::Screen: {
            const auto width = static_cast<float>(rt.ScreenWidth());
            const auto height = static_cast<float>(rt.ScreenHeight());
            if (width <= 0.0f || height <= 0.0f) {
                return std::nullopt;
            }
            // Screen y grows upwards and canvas y downwards, hence the flip. In an 800 by 600
            // window the point (200, 150) lands at 0.25 of the canvas width and 0.75 of its
            // height.
            return engine::Vec3{aimPoint_.x / width * engine::kReferenceCanvasWidth,
                                (1.0f - aimPoint_.y / height) * engine::kReferenceCanvasHeight,
                                0.0f};
        }
        case Aim::Unit: {
            const UnitEntity* unit = aimUnit_.Get();
            if (unit == nullptr || !unit->Object().ActiveInHierarchy()) {
                return std::nullopt;
            }
            const float up = HealthPips::HeadHeight(*unit) * kUnitAimShare;
            return HealthPips::CanvasPoint(
                rt, unit->GetTransform().Position() + engine::Vec3{0.0f, up, 0.0f});
        }
        case Aim::Icon: {
            const AbilityUI* panel = links_.abilityPanel;
            if (panel == nullptr || aimIcon_ >= panel->Icons().size()) {
                return std::nullopt;
            }
            const engine::Image* icon = panel->Icons()[aimIcon_];
            if (icon == nullptr || !icon->Object().ActiveInHierarchy()) {
                return std::nullopt;
            }
            // The icon sits where its panel's corner puts it in this window:
            // its middle there, as a share of the window, is its canvas point.
            const engine::CanvasMapping mapping = engine::CanvasMapping::Of(rt);
            const engine::CanvasMapping::Placed placed =
                mapping.Map(icon->Rect(), engine::CanvasMapping::Of(icon->Object()));
            // A rect of zero size has its corner at its centre, so x and y are the wanted point.
            // An icon placed from 0.8 to 0.9 across the window is centred at 0.85.
            const engine::UiRect centred = mapping.RectCentredAt(
                (placed.x0 + placed.x1) * 0.5f, (placed.y0 + placed.y1) * 0.5f, 0.0f, 0.0f);
            return engine::Vec3{centred.x, centred.y, 0.0f};
        }
    }
    return std::nullopt;
}

void TutorialUI::FollowTarget() {
    engine::Image* image = pointer.Get();
    if (image == nullptr) {
        return;
    }
    const std::optional<engine::Vec3> target = PointerTarget();
    image->Object().SetActive(target.has_value());
    if (!target) {
        return;
    }
    // Rects are absolute on the canvas: what the pointer holds moves with it.
    const engine::UiRect rect = image->Rect();
    // Distance from the pointer's present centre to the target: with width 100, x 40 and a target
    // at 300, dx is 300 - 50 - 40 = 210, putting the left edge at 250 and the centre at 300.
    const float dx = target->x - rect.width * 0.5f - rect.x;
    const float dy = target->y - rect.height * 0.5f - rect.y;
    if (dx == 0.0f && dy == 0.0f) {
        return;
    }
    // The pointer's own image must be among these widgets, as its rect is moved nowhere else. They
    // all get the same shift, which keeps the layout inside the pointer intact.
    for (engine::Widget* widget : image->Object().GetComponentsInChildren<engine::Widget>(true)) {
        const engine::UiRect r = widget->Rect();
        widget->SetRect({r.x + dx, r.y + dy, r.width, r.height});
    }
}

// ---------------------------------------------------------------- stages

void TutorialUI::HideAll(bool dontDeselect) {
    SetAllowedSelectedUnit(nullptr);
    // dontDeselect is set when the end texts time out, since by then the player may have selected
    // a unit in normal play and would lose that selection.
    if (!dontDeselect && links_.input != nullptr) {
        links_.input->InvokeDeselectEvent();
    }
    AnimateDescriptionOut();
    AnimateSecondaryDescriptionOut();
    ShowPointer(Aim::None);
}

// Null before the first stage, when the index is -1, and again after the last, when it equals the
// list's size. The pointer goes stale if BuildStages fills the list again.
const TutorialStage* TutorialUI::CurrentTutorialStage() const {
    if (tutorialStageIndex_ < 0 ||
        tutorialStageIndex_ >= static_cast<int>(tutorialStages_.size())) {
        return nullptr;
    }
    return &tutorialStages_[static_cast<std::size_t>(tutorialStageIndex_)];
}

void TutorialUI::GoToNextStage() {
    // Cleared here and not left to BeginStage, because after the last stage no BeginStage runs and
    // the old limits would stay on.
    SetAllowedSelectedAbility(nullptr);
    SetAllowedSelectedCell(nullptr);
    SetAllowedSelectedUnit(nullptr);
    hideAll_ = false;
    ++tutorialStageIndex_;
    // Moving on from index 14 gives 15, which begins nothing; Update takes that value as the sign
    // to end.
    if (tutorialStageIndex_ < static_cast<int>(tutorialStages_.size())) {
        tutorialStages_[static_cast<std::size_t>(tutorialStageIndex_)].BeginStage();
    }
}

void TutorialUI::EndTutorial() {
    SetEnabled(false);
    end_ = true;
    if (links_.gameBoard != nullptr) {
        links_.gameBoard->TutorialInProgress = false;
    }
    if (PlayerPanel* panel = links_.playerPanel) {
        panel->Object().SetActive(true);
        panel->AnimatePanel(true);
        if (engine::Button* pass = panel->PassTurnButton()) {
            pass->Object().SetActive(true);
        }
    }
    if (links_.match != nullptr) {
        links_.match->TutorialKeepAlive();
    }
    SetDescriptionText(kEndText);
    SetSecondaryDescriptionText(std::string(kEndSecondText));
    CallLater(kHideEndTextsCall, kEndTextSeconds, [this] { HideAll(true); });
}

void TutorialUI::BuildStages() {
    tutorialStages_.clear();
    tutorialStages_.reserve(kStageRows.size());
    const BoardRegistry* registry =
        links_.gameBoard != nullptr ? &links_.gameBoard->Registry() : nullptr;
    for (const StageRow& row : kStageRows) {
        // A unit, ability or cell that cannot be found becomes null, and the stage then treats it
        // as a choice it does not ask for.
        UnitEntity* unit = row.unit >= 0 && registry != nullptr
                               ? registry->UnitAt(static_cast<std::size_t>(row.unit))
                               : nullptr;
        AbilityEntity* ability = nullptr;
        if (unit != nullptr && row.ability >= 0 &&
            static_cast<std::size_t>(row.ability) < unit->Abilities().size()) {
            ability = unit->Abilities()[static_cast<std::size_t>(row.ability)];
        }
        Cell* cell = row.cell >= 0 && links_.gameBoard != nullptr
                         ? links_.gameBoard->CellAt(row.cell)
                         : nullptr;
        std::optional<std::string> second;
        if (row.second != nullptr) {
            second = row.second;
        }
        // With the tap word "Tap" the first row reads "Tap on your Pawn to select it.", apart from
        // the colour tags.
        tutorialStages_.emplace_back(*this, row.before + links_.tapText + row.after,
                                     std::move(second), cell, unit, ability);
    }
    stagesBuilt_ = true;
}

// After the wait the rest runs without another pause, so the input comes on and the first stage's
// limits are set in the same go.
engine::Routine TutorialUI::StartStages() {
    co_await engine::WaitSeconds{kStartDelay};
    if (links_.input != nullptr) {
        links_.input->SetEnabled(true);
    }
    BuildStages();
    GoToNextStage();
}

void TutorialUI::OnStart() {
    StartRoutine(StartStages());
}

void TutorialUI::Update() {
    StateManager* match = links_.match;
    if (match == nullptr) {
        return;
    }
    // hideAll_ makes this happen once per played turn and not in every frame of it; GoToNextStage
    // clears the flag.
    if (match->TurnInProgress() && !hideAll_) {
        hideAll_ = true;
        HideAll(false);
    }
    const TutorialStage* stage = CurrentTutorialStage();
    // Stages advance at most one a frame, between turns, and while Yellow still has an action to
    // give. With one action allowed and one already planned, 1 < 1 is false, so the stage is held
    // even if its choices are made.
    if (stage != nullptr && !match->TurnInProgress() &&
        match->YellowActionCount() < match->YellowMaxActions() && stage->ConditionsMet() &&
        tutorialStageIndex_ < kStageCount) {
        GoToNextStage();
    }
    // Can run in the same Update as the last step forward, since GoToNextStage above has just
    // raised the index.
    if (stagesBuilt_ && tutorialStageIndex_ == static_cast<int>(tutorialStages_.size()) && !end_) {
        EndTutorial();
    }
    FollowTarget();
}

void TutorialUI::OnBeforeRender() {
    // The camera may have moved, or the window changed, since the update.
    FollowTarget();
}

}  // namespace game
