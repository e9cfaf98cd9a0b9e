#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"
#include "engine/physics/Ray.h"
#include "game/turn/MatchHooks.h"

namespace engine {
class Text;
}

namespace game {

class AbilityUI;
class Cell;
class GameBoard;
class StateManager;
class UnitEntity;

// Keys the handler understands; the front end maps its keyboard onto them.
enum class Key : std::uint8_t { Alpha1, Alpha2, Alpha3, Escape };

// Turns taps and keys into selections and planned actions for the local side.
// The engine has no pointer or keyboard layer, so a front end (or a test, or
// an autoplayer) reports them through OnTap and OnKey.
class InputHandler : public engine::Component, public IMatchInput {
  public:
    static constexpr int kFirstTouch = 0;
    static constexpr int kMouse = -1;
    // Seconds between two aims.
    static constexpr float kAimInterval = 0.5f;
    static constexpr float kMaxTriggerCooldown = 100.0f;
    static constexpr std::size_t kMaxHits = 5;

    // Platform calls; empty ones do nothing (or answer false).
    struct Hooks {
        std::function<bool(int pointerId)> pointerOverUi;
        std::function<void()> hapticTap;
        std::function<void(UnitEntity&)> activateFlash;
    };

    // Also becomes the match's input when the board has a match object.
    void Initialize(AbilityUI& abilityUi, GameBoard& gameBoard);
    // Phones take the first touch and have no hot keys; desktop has the mouse.
    void SetPhone(bool phone);
    bool Phone() const { return phone_; }

    // Front end. OnTap is the primary pointer going down at a screen point.
    void OnTap(engine::Vec3 screenPoint);
    void OnKey(Key key);

    UnitEntity* SelectedUnit() const { return selectedUnit_.Get(); }
    void SetSelectedUnit(UnitEntity* value);
    void SetTutorialSelectedUnit(UnitEntity* unit) { SetSelectedUnit(unit); }
    void InvokeDeselectEvent() { SetSelectedUnit(nullptr); }
    int MoveOrFirstAttack(const UnitEntity& unit) const;
    void RaycastCell(const engine::Ray& ray);
    // A tap on scenery: true when the nearest collider on the ray is a
    // doodad's, which then reacts.
    bool TapDoodad(const engine::Ray& ray);
    void HotKeyAbility(int id);

    Cell* SelectedCell() const { return selectedCell_.Get(); }
    float TriggerCooldown() const { return triggerCooldown_; }
    engine::Event<UnitEntity&>& SelectUnitEvent() { return selectUnitEvent_; }
    engine::Event<>& DeselectEvent() { return deselectEvent_; }
    engine::Event<Cell&>& TriggerEvent() { return triggerEvent_; }

    // IMatchInput: enabled is the component's own flag.
    bool InputEnabled() const override { return Enabled(); }
    void SetInputEnabled(bool enabled) override { SetEnabled(enabled); }
    void DeselectUnit() override { InvokeDeselectEvent(); }

    Hooks hooks;
    engine::Text* unitNameText = nullptr;
    // The one unit the battle tutorial lets the player select.
    engine::Ref<UnitEntity> tutorialAllowedUnit;

  protected:
    void Update() override;
    void OnDestroy() override;

  private:
    bool Tutorial() const;
    StateManager* Match() const;

    engine::Ref<AbilityUI> abilityUi_;
    engine::Ref<GameBoard> gameBoard_;
    engine::Ref<UnitEntity> selectedUnit_;
    engine::Ref<Cell> selectedCell_;
    float triggerCooldown_ = 0.0f;
    int tapId_ = kMouse;
    bool phone_ = false;
    engine::Event<UnitEntity&> selectUnitEvent_;
    engine::Event<> deselectEvent_;
    engine::Event<Cell&> triggerEvent_;
};

}  // namespace game
