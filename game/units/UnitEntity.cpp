/*
 * Binds a board object to its unit data and caches the parts other code asks for: model transform,
 * health, shadow, animator and base renderers. Initialize has to run first, since the cached
 * pointers are null until then. The shadow follows two of the six events: the start event switches
 * it on and the complete event switches it off after a delay. ClearActions empties the events
 * between uses and restores those two handlers, while OnDestroy empties them for good.
 */
#include "game/units/UnitEntity.h"

#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Animator.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateUnit.h"
#include "game/presentation/ShadowCaster.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"

namespace game {

void UnitEntity::Initialize(const game::Unit& unit, GameBoard& board, UnitTeam team,
                            std::uint8_t unitId) {
    unit_ = &unit;
    team_ = team;
    unitId_ = unitId;
    board_ = &board;

    auto& root = Object();
    // The model must be the first child; everything below is looked up from it, so an object
    // without children is refused.
    if (root.ChildCount() == 0) {
        throw std::logic_error("unit '" + root.Name() + "' has no model");
    }
    engine::SceneObject& model = root.Child(0);
    modelTransform_ = &model.GetTransform();
    // The attack animator sits on the model's own first child. A model without children leaves
    // attackAnimator_ null.
    if (model.ChildCount() > 0) {
        attackAnimator_ = model.Child(0).GetComponent<engine::Animator>();
    }
    health_ = model.GetComponent<Health>();
    shadowCaster_ = root.GetComponent<game::ShadowCaster>();
    if (health_ != nullptr) {
        health_->Initialize(unit.BaseHealth(), board.statusTextTemplate);
    }
    const char* baseNames[3] = {"Base", "Cylinder", "Cube"};
    for (int i = 0; i < 3; ++i) {
        // A model need not have all three parts: a missing one leaves null in its slot, which
        // MakeBaseTransparent skips.
        engine::SceneObject* part = model.FindChild(baseNames[i]);
        baseMeshRenderers_[static_cast<std::size_t>(i)] =
            part ? part->GetComponent<engine::MeshRenderer>() : nullptr;
    }
    SubscribeShadowHandlers();
    if (auto* rocking = model.GetComponent<AnimateUnit>()) {
        rocking->Initialize(*this, board);
    }
}

void UnitEntity::SubscribeShadowHandlers() {
    startAction_.Subscribe([this] { EnableShadowCaster(); });
    completeAction_.Subscribe([this] { DelayedDisable(); });
}

void UnitEntity::ClearActions() {
    for (engine::Event<>* event : {&startAction_, &toTargetStart_, &endAction_, &completeAction_,
                                   &shootAction_, &showAction_}) {
        event->Clear();
    }
    // The loop above removed the shadow handlers too; without this call the shadow would stop
    // following actions.
    SubscribeShadowHandlers();
}

void UnitEntity::OnDestroy() {
    for (engine::Event<>* event : {&startAction_, &toTargetStart_, &endAction_, &completeAction_,
                                   &shootAction_, &showAction_}) {
        event->Clear();
    }
    // The registry is optional here; when present it drops both the unit and its transform, so
    // that neither is found after destruction.
    if (auto* registry = GetRuntime().Services().Find<BoardRegistry>()) {
        registry->Forget(*this);
        registry->Forget(GetTransform());
    }
}

Cell* UnitEntity::MyCell() const {
    const engine::Collider* nearest = GetRuntime().Physics().FirstOverlap(
        GetTransform().Position(), 0.5f, GameBoard::CellLayerMask);
    // The collider may sit on a child of the cell, hence the search through the parents. No
    // overlap gives null.
    return nearest != nullptr ? nearest->Object().GetComponentInParent<Cell>() : nullptr;
}

void UnitEntity::MakeBaseTransparent(bool transparent) {
    for (engine::MeshRenderer* renderer : baseMeshRenderers_) {
        if (renderer != nullptr) {
            renderer->GetMaterial().color.a = transparent ? 0.15f : 1.0f;
        }
    }
}

void UnitEntity::EnableShadowCaster() {
    if (shadowCaster_ != nullptr) {
        shadowCaster_->SetEnabled(true);
    }
}

void UnitEntity::DisableShadowCaster() {
    if (shadowCaster_ != nullptr) {
        shadowCaster_->SetEnabled(false);
    }
}

void UnitEntity::DelayedDisable() {
    CallLater("DisableShadowCaster", 1.0, [this] { DisableShadowCaster(); });
}

bool UnitEntity::IsAlive() const {
    // A unit whose model has no Health component counts as not alive.
    return health_ != nullptr && health_->CurrentHealth > 0;
}

}  // namespace game
