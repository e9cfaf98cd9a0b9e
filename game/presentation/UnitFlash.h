#pragma once

#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"

namespace engine {
class MeshRenderer;
}

namespace game {

// Makes a unit pulse while its action is pending, and flash red just before
// it acts in a play-out. It sits on the unit's model and drives the
// materials' saturation and tint.
class UnitFlash : public engine::Component {
  public:
    static constexpr float SaturationPower = 2.0f;
    static constexpr float SaturationDuration = 0.25f;
    // The red flash swings between these saturations.
    static constexpr float kRedSaturationLow = 1.5f;
    // The tint at the height of the red flash; its alpha is how far the
    // colour goes. The rest tint is clear, which leaves the colour alone.
    static constexpr engine::Color kRedTint{1.0f, 0.0f, 0.0f, 0.6f};
    static constexpr engine::Color kRestTint = engine::Color::Clear();

    void Activate();
    void ActivateRed();
    void Deactivate();

    bool Flashing() const { return process_.IsRunning(); }
    const std::vector<engine::MeshRenderer*>& MeshRenderers() const { return meshRenderers; }

  protected:
    void OnCreate() override;

  private:
    engine::Routine Pulse(bool red);
    void Apply(float saturation, engine::Color tint, bool setTint);

    std::vector<engine::MeshRenderer*> meshRenderers;
    engine::RoutineHandle process_;
};

// Points the match's unit-feedback hooks at the units' own feedback: the red
// flash, switching it off, and ending the selected unit's rocking.
struct MatchHooks;
void AttachUnitFeedback(MatchHooks& hooks);

}  // namespace game
