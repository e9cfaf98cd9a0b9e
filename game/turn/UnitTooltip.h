#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"
#include "engine/ui/Widget.h"

namespace engine {
class Image;
class Text;
}  // namespace engine

namespace game {

class UnitEntity;

// The small panel by the pointer that names the unit under it and its
// health. The front end reports where the pointer is; the panel follows it
// inside the canvas and goes away when the pointer leaves the unit, passes
// over the UI, or the unit dies.
class UnitTooltip : public engine::Component {
  public:
    static constexpr const char* kObjectName = "Unit Tooltip";
    // Canvas pixels between the pointer and the panel's corner.
    static constexpr float kOffset = 18.0f;
    static constexpr engine::UiRect kPanel{0.0f, 0.0f, 190.0f, 62.0f};

    // Builds the panel, hidden, on a holder that stays active.
    static UnitTooltip& Build(engine::Runtime& rt);
    static UnitTooltip* Find(engine::Runtime& rt);

    // The pointer is at an engine screen point (origin bottom-left);
    // overUi when the UI takes the pointer there.
    void PointerMoved(engine::Vec3 screenPoint, bool overUi);
    // The pointer left the window.
    void PointerLeft();

    UnitEntity* ShownUnit() const { return shown_.Get(); }
    bool Showing() const;
    // The panel's rect on the canvas as last placed.
    engine::UiRect PanelRect() const;

    engine::Image* plate = nullptr;
    engine::Image* stripe = nullptr;
    engine::Text* nameText = nullptr;
    engine::Text* healthText = nullptr;

  protected:
    void Update() override;

  private:
    UnitEntity* UnitAt(engine::Vec3 screenPoint) const;
    void Show(UnitEntity& unit, engine::Vec3 screenPoint);
    void Hide();
    void Refresh();

    engine::Ref<UnitEntity> shown_;
};

}  // namespace game
