/*
 * Fades and scales a cell's highlight in when its object is switched on, and out again when the
 * selection ends, with one timer stepped in Update. OnEnable starts the fade in and subscribes to
 * the input handler. A deselection, or an aim at another cell, leads to FadeOut; the aimed cell
 * swells first and gets there through EndSelect. A finished fade out switches the object off, and
 * OnDisable resets the rest. Initialize has to come before the enabling that should show
 * something, since OnEnable does nothing without a cell.
 */
#include "game/presentation/AnimateCell.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Renderers.h"
#include "engine/math/MathUtil.h"
#include "engine/ui/Animator.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/turn/InputHandler.h"
#include "game/units/MathFunctions.h"

namespace game {

namespace {
// How far the aimed cell swells at the height of its select animation.
constexpr float kSelectSwell = 0.3f;
}  // namespace

void AnimateCell::OnCreate() {
    step = 1.0f / Duration;
    cellMaterial = Object().GetComponent<engine::SpriteRenderer>();
    // Read before the scale is zeroed below; the other way round, the fade in would grow towards
    // nothing.
    endScale = GetTransform().LocalScale();
    startScale = engine::Vec3::Zero();
    // Nothing shows until a fade brings it in, stone cells included.
    GetTransform().SetLocalScale(startScale);
    fadeScale_ = startScale;
    if (engine::SceneObject* select = Object().FindChild(kSelectName)) {
        if (auto* animator = select->GetComponent<engine::Animator>()) {
            cellSelectAnimator = animator->SelfRef<engine::Animator>();
            animator->SetEnabled(false);
        }
    }
}

void AnimateCell::Initialize(GameBoard& gBoard, Cell& c) {
    gameBoard = gBoard.SelfRef<GameBoard>();
    cell = c.SelfRef<Cell>();
}

InputHandler* AnimateCell::Input() {
    if (input_.Get() == nullptr) {
        if (InputHandler* found = GetRuntime().FindComponent<InputHandler>()) {
            input_ = found->SelfRef<InputHandler>();
        }
    }
    return input_.Get();
}

void AnimateCell::Listen() {
    InputHandler* input = Input();
    if (input == nullptr) {
        return;
    }
    // Both OnEnable and ListenForDeselect can lead here for the same cell; the checks keep it at
    // one subscription per event.
    if (!deselectSubscription_.Valid()) {
        deselectSubscription_ = input->DeselectEvent().Subscribe([this] { Deactivate(); });
    }
    if (!triggerSubscription_.Valid()) {
        triggerSubscription_ =
            input->TriggerEvent().Subscribe([this](Cell& target) { DeactivateTrigger(target); });
    }
}

void AnimateCell::Unlisten() {
    deselectSubscription_.Unsubscribe();
    triggerSubscription_.Unsubscribe();
}

void AnimateCell::ListenForDeselect() {
    Listen();
}

void AnimateCell::SetHighlightState(int state) {
    if (auto* animator = Object().GetComponent<engine::Animator>()) {
        animator->SetInteger(engine::Animator::kStateParameter, state);
    }
}

void AnimateCell::OnEnable() {
    Cell* c = cell.Get();
    if (c == nullptr || c->Object().Layer() == GameBoard::BlockerLayer) {
        return;
    }
    Listen();
    GetTransform().SetLocalScale(startScale);
    fadeScale_ = startScale;
    initialAlpha = c->TargetColor.a;
    // The tint goes on fully transparent before SetFadeIn, which takes the sprite's present alpha
    // as its starting point.
    if (cellMaterial != nullptr) {
        cellMaterial->SetColor(c->TargetColor.WithAlpha(0.0f));
    }
    SetFadeIn(true);
}

void AnimateCell::SetFadeIn(bool value) {
    fadeIn = value;
    currentTime = 0.0f;
    currentColor = cellMaterial != nullptr ? cellMaterial->GetColor() : engine::Color::Clear();
    currentAlpha = currentColor.a;
    // Taken from fadeScale_, not the transform, so a running swell isn't mistaken for fade
    // progress. A fade in stopped at half size shrinks from half, over the full Duration.
    currentScale = fadeScale_;
}

void AnimateCell::Update() {
    if (currentTime < Duration) {
        currentTime += GetRuntime().Time().DeltaTime();
        // Held at 1 so the last step lands on the target.
        const float s = Sinerp(std::min(currentTime * step, 1.0f));
        const float target = fadeIn ? initialAlpha : 0.0f;
        if (cellMaterial != nullptr) {
            cellMaterial->SetColor(currentColor.WithAlpha(engine::Lerp(currentAlpha, target, s)));
        }
        fadeScale_ = engine::Vec3::Lerp(currentScale, fadeIn ? endScale : startScale, s);
        GetTransform().SetLocalScale(fadeScale_);
        // SetActive(false) ends the fade out for good, so the select step below must not touch the
        // scale again.
        if (currentTime >= Duration && !fadeIn) {
            selectAnimating = false;
            Object().SetActive(false);
            return;
        }
    }
    engine::Animator* select = cellSelectAnimator.Get();
    if (selectAnimating && select != nullptr && select->Enabled()) {
        const float t = std::clamp(select->CurrentStateTime() / kSelectSeconds, 0.0f, 1.0f);
        // The swell multiplies the fade's own scale, so it doesn't build up from frame to frame.
        // At 0.2 of 0.4 seconds t is 0.5 and the factor peaks at 1.3; at the end it is back to 1.
        GetTransform().SetLocalScale(fadeScale_ *
                                     (1.0f + kSelectSwell * std::sin(t * engine::kPi)));
        if (t >= 1.0f) {
            EndSelect();
        }
    }
}

void AnimateCell::EndSelect() {
    // The aimed cell has made its point; it goes the way the others went.
    selectAnimating = false;
    GetTransform().SetLocalScale(fadeScale_);
    FadeOut();
}

// The aimed cell only raises selectAnimating here, which makes it ignore deselections until its
// swell is over; the others fade at once.
void AnimateCell::DeactivateTrigger(Cell& triggeredCell) {
    if (&triggeredCell == cell.Get()) {
        selectAnimating = true;
        if (engine::Animator* select = cellSelectAnimator.Get()) {
            select->SetEnabled(true);
            select->Play(kSelectState);
        }
        return;
    }
    if (!selectAnimating) {
        FadeOut();
    }
}

void AnimateCell::Deactivate() {
    if (!selectAnimating) {
        FadeOut();
    }
}

void AnimateCell::FadeOut() {
    Cell* c = cell.Get();
    if (c != nullptr) {
        if (engine::Animator* area = c->AreaAnimator()) {
            area->SetInteger(engine::Animator::kStateParameter, -1);
        }
    }
    Unlisten();
    if (engine::Animator* select = cellSelectAnimator.Get()) {
        select->SetEnabled(false);
    }
    // An inactive highlight, as under an area preview, has no fade to run; its marker and
    // subscriptions are already dealt with above.
    if (Object().ActiveInHierarchy()) {
        SetFadeIn(false);
        if (c != nullptr) {
            c->Faded = true;
        }
        SetHighlightState(-1);
    }
}

void AnimateCell::OnDisable() {
    if (engine::Animator* select = cellSelectAnimator.Get()) {
        select->SetEnabled(false);
    }
    selectAnimating = false;
    Unlisten();
    SetHighlightState(-1);
    // A timer at Duration means no fade is running. Left short of it, a half-done fade would carry
    // on after an enabling that OnEnable turns away.
    currentTime = Duration;
    fadeScale_ = startScale;
    GetTransform().SetLocalScale(startScale);
}

void AnimateCell::OnDestroy() {
    Unlisten();
}

}  // namespace game
