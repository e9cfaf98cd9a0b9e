/*
 * Builds the object tree of a board square and runs its highlight and area marker. BuildTemplate
 * lays out four children in a fixed order, and OnCreate finds them again by index. Other code sets
 * the integer parameter of an animator; the state it enters comes back through a subscription,
 * which picks the sprite or shows the marker. Initialize then ties the square to its board and
 * identity. Whether a unit stands here is not stored but asked of the physics each time.
 */
#include "game/board/Cell.h"

#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Animator.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateCell.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
engine::Animator::Condition StateIs(engine::Animator::Condition::Kind kind, int value) {
    return {std::string(engine::Animator::kStateParameter), kind, value};
}

// Highlight and marker machines: driven by the integer "State".
void AddHighlightStates(engine::Animator& animator) {
    // Only the value 0 marks the cell; any other value, such as the -1 set in OnCreate, leads back
    // to Default.
    animator.AddState("Default");
    animator.AddState("Marked");
    animator.AddTransition("Default", "Marked", StateIs(engine::Animator::Condition::IntEquals, 0));
    animator.AddTransition("Marked", "Default",
                           StateIs(engine::Animator::Condition::IntNotEquals, 0));
}

void AddSelectStates(engine::Animator& animator) {
    animator.AddState("Idle");
    animator.AddState(AnimateCell::kSelectState, AnimateCell::kSelectSeconds);
}

void AddAreaStates(engine::Animator& animator) {
    animator.AddState("Default");
    animator.AddState("Shown");
    animator.AddState("Waiting");
    // 1 shows the marker, 0 is the waiting look and any negative value resets it. A value above 1
    // matches no transition, so the current state stays.
    animator.AddTransition("*", "Shown", StateIs(engine::Animator::Condition::IntEquals, 1));
    animator.AddTransition("*", "Waiting", StateIs(engine::Animator::Condition::IntEquals, 0));
    animator.AddTransition("*", "Default", StateIs(engine::Animator::Condition::IntLess, 0));
}
}  // namespace

void Cell::BuildTemplate(engine::SceneObject& root) {
    auto& rt = root.GetRuntime();
    root.SetLayer(GameBoard::CellLayer);
    root.AddComponent<engine::MeshRenderer>(engine::MeshShape::Box, engine::Vec3{1.0f, 0.2f, 1.0f},
                                            engine::Color{0.32f, 0.36f, 0.30f, 1.0f});
    root.AddComponent<engine::BoxCollider>(engine::Vec3{}, engine::Vec3{1.0f, 0.2f, 1.0f});

    auto& active = rt.CreateObject("Active Cell", &root);
    // The box is 0.2 high around the root, so its top face lies at 0.1. The flat sprites sit just
    // above it at 0.11, 0.12 and 0.13, each at its own height so that they don't coincide.
    active.GetTransform().SetLocalPosition({0.0f, 0.11f, 0.0f});
    active.AddComponent<engine::SpriteRenderer>(kHighlightSprite);
    AddHighlightStates(active.AddComponent<engine::Animator>());
    auto& select = rt.CreateObject(AnimateCell::kSelectName, &active);
    AddSelectStates(select.AddComponent<engine::Animator>());
    active.AddComponent<AnimateCell>();
    active.SetActive(false);

    auto& area = rt.CreateObject("Area Indicator", &root);
    area.GetTransform().SetLocalPosition({0.0f, 0.12f, 0.0f});
    area.AddComponent<engine::SpriteRenderer>("area-marker", engine::Color::Clear());
    AddAreaStates(area.AddComponent<engine::Animator>());

    auto& stone = rt.CreateObject("Falling Stone", &root);
    // With a height of 0.8 around 0.5 the stone reaches from 0.1 to 0.9, so it rests on the cell's
    // top face.
    stone.GetTransform().SetLocalPosition({0.0f, 0.5f, 0.0f});
    stone.AddComponent<engine::MeshRenderer>(engine::MeshShape::Box, engine::Vec3{0.9f, 0.8f, 0.9f},
                                             engine::Color{0.45f, 0.43f, 0.40f, 1.0f});
    stone.SetActive(false);

    auto& warning = rt.CreateObject("Stone Warning", &root);
    warning.GetTransform().SetLocalPosition({0.0f, 0.13f, 0.0f});
    // Red-orange, apart from the attack highlight's red, and drawn as a
    // pulsing ring over the cell.
    warning.AddComponent<engine::SpriteRenderer>("stone-warning", kStoneWarningColor);
    warning.SetActive(false);

    // Added last, when the four children that OnCreate looks up are in place. Their creation order
    // is their index, so a new child belongs after these.
    root.AddComponent<Cell>();
}

void Cell::OnCreate() {
    auto& object = Object();
    // With fewer than four children all these pointers stay null, which is why the methods below
    // test them before use.
    if (object.ChildCount() >= 4) {
        activeCell_ = &object.Child(0);
        highLightAnimator_ = activeCell_->GetComponent<engine::Animator>();
        highLightRenderer_ = activeCell_->GetComponent<engine::SpriteRenderer>();
        areaAnimator_ = object.Child(1).GetComponent<engine::Animator>();
        areaIndicator_ = object.Child(1).GetComponent<engine::SpriteRenderer>();
        fallingStone_ = &object.Child(2);
        stoneWarning_ = &object.Child(3);
    }
    cellCollider_ = object.GetComponent<engine::BoxCollider>();
    // A fresh cell rests reset: no marker, no mark.
    if (highLightAnimator_ != nullptr) {
        highLightAnimator_->SetInteger(engine::Animator::kStateParameter, -1);
        highlightLook_ = engine::ScopedSubscription(highLightAnimator_->StateEntered().Subscribe(
            [this](const std::string& state) { ShowHighlightState(state); }));
        // The subscription reports only states entered from now on, so the look of the current one
        // is applied by hand.
        ShowHighlightState(highLightAnimator_->CurrentStateName());
    }
    if (areaAnimator_ != nullptr) {
        // Negative, so the area machine goes to Default and the marker stays hidden; 0 would
        // already mean Waiting.
        areaAnimator_->SetInteger(engine::Animator::kStateParameter, -2);
        areaLook_ = engine::ScopedSubscription(areaAnimator_->StateEntered().Subscribe(
            [this](const std::string& state) { ShowAreaState(state); }));
        ShowAreaState(areaAnimator_->CurrentStateName());
    }
}

void Cell::ShowHighlightState(const std::string& state) {
    if (highLightRenderer_ != nullptr) {
        highLightRenderer_->SetSprite(state == "Marked" ? kMarkedSprite : kHighlightSprite);
    }
}

void Cell::ShowAreaState(const std::string& state) {
    // The reset state (and nothing played yet) hides the marker, so an
    // earlier aim's preview never outlives its selection.
    if (areaIndicator_ != nullptr) {
        areaIndicator_->SetEnabled(state == "Shown" || state == "Waiting");
    }
}

void Cell::Initialize(GameBoard& board, std::uint8_t transformId) {
    board_ = &board;
    transformId_ = transformId;
    // Covers a cell whose child pointers OnCreate did not set: child 0 is the highlight by the
    // template's order, and Feedback needs it.
    if (activeCell_ == nullptr && Object().ChildCount() > 0) {
        activeCell_ = &Object().Child(0);
    }
    if (AnimateCell* feedback = Feedback()) {
        feedback->Initialize(board, *this);
    }
}

AnimateCell* Cell::Feedback() const {
    return activeCell_ != nullptr ? activeCell_->GetComponent<AnimateCell>() : nullptr;
}

// Neighbouring cells lie 1.4 apart, so a probe of radius 0.5 ends 0.9 short of the next cell's
// centre. The collider may sit on a child of the unit, hence the search through its parents.
UnitEntity* Cell::MyUnit() const {
    // Only the nearest collider counts.
    engine::Collider* nearest = GetRuntime().Physics().FirstOverlap(GetTransform().Position(), 0.5f,
                                                                    GameBoard::UnitLayerMask);
    return nearest != nullptr ? nearest->Object().GetComponentInParent<UnitEntity>() : nullptr;
}

// Faded starts as true, so a new cell can't be chosen until that flag is cleared, even with its
// highlight active. Switching off the cell itself also rules it out, since the highlight is then
// inactive in the hierarchy.
bool Cell::IsActionable() const {
    return activeCell_ != nullptr && activeCell_->ActiveInHierarchy() && !Faded &&
           Object().Layer() != GameBoard::BlockerLayer;
}

}  // namespace game
