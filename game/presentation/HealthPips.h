#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"
#include "engine/ui/Widget.h"

namespace engine {
class Camera;
class Image;
class Runtime;
class SceneObject;
}  // namespace engine

namespace game {

class GameBoard;
class Health;
class UnitEntity;

// A health bar over every unit on the board, both sides, split into one pip
// per hit point and filled in the side's colour. Each bar follows its unit
// on screen, changes with the unit's health events and goes away when the
// unit starts dying. A King low on health gets a pulsing red frame.
class HealthPips : public engine::Component {
  public:
    static constexpr const char* kObjectName = "Health Pips";
    // Canvas pixels at the reference size.
    static constexpr float kPipWidth = 5.0f;
    static constexpr float kMinBarWidth = 30.0f;
    static constexpr float kMaxBarWidth = 80.0f;
    static constexpr float kBarHeight = 9.0f;
    static constexpr float kBorder = 2.0f;
    static constexpr float kWarningBorder = 3.0f;
    // Between the top of the unit's body and the bar's frame.
    static constexpr float kHeadGap = 6.0f;
    // Between the bar's frame and a floating text above it.
    static constexpr float kTextGap = 4.0f;
    // Up to this many hit points each get a pip; more read as a plain bar.
    static constexpr int kMaxPips = 16;
    // A King at or below a third of its health is in danger: the hardest blows
    // in the content take 3, so from there two of them end the match.
    static constexpr int kLowHealthDivisor = 3;
    static constexpr float kWarningPulseSeconds = 0.8f;

    static constexpr engine::Color Backing() { return {0.04f, 0.05f, 0.07f, 0.9f}; }
    static constexpr engine::Color Drained() { return {0.22f, 0.23f, 0.27f, 0.95f}; }
    static constexpr engine::Color Warning() { return {1.0f, 0.12f, 0.08f, 1.0f}; }
    static engine::Color TeamColor(const UnitEntity& unit);

    // True for a King whose health is above 0 and at most a third of its
    // maximum.
    static bool LowHealthKing(const UnitEntity& unit);
    // Height of the top of the unit's shown body above its root, world units.
    static float HeadHeight(const UnitEntity& unit);
    // A world point on the reference canvas through the main camera; none
    // without one.
    static std::optional<engine::Vec3> CanvasPoint(engine::Runtime& runtime, engine::Vec3 world);
    // The same through a camera already found (may be null).
    static std::optional<engine::Vec3> CanvasPoint(const engine::Runtime& runtime,
                                                   const engine::Camera* camera,
                                                   engine::Vec3 world);
    // The bar's inner rect (the pips) for a head top at canvasHead.
    static engine::UiRect BarRect(engine::Vec3 canvasHead, int maxHealth);
    // Canvas y above which a floating text over the bar stays clear of it.
    static float TextBottom(float canvasHeadY);

    // The head height the unit's bar uses: measured at rest when the bar was
    // made, so a hit's stagger does not move what stands on it.
    float HeadHeightOf(const UnitEntity& unit) const;
    // The bar of a unit, null until the unit has been seen.
    engine::SceneObject* BarObject(const UnitEntity& unit) const;
    std::size_t BarCount() const { return bars_.size(); }

  protected:
    void Update() override;
    void OnBeforeRender() override;
    void OnDestroy() override;

  private:
    struct Bar {
        engine::Ref<UnitEntity> unit;
        engine::Ref<engine::SceneObject> root;
        engine::Image* frame = nullptr;
        engine::Image* backing = nullptr;
        engine::Image* drained = nullptr;
        engine::Image* fill = nullptr;
        std::vector<engine::Image*> ticks;
        engine::EventToken healthToken;
        float headHeight = 0.0f;
        int maxHealth = 0;
        bool low = false;
    };

    void Sync();
    void Follow();
    Bar& Add(UnitEntity& unit);
    void Refresh(Bar& bar);
    void Place(Bar& bar, const engine::Camera* camera);

    std::vector<Bar> bars_;
    engine::Ref<GameBoard> board_;
    // What the bars were last matched against.
    const GameBoard* syncedBoard_ = nullptr;
    std::uint64_t syncedUnitChanges_ = 0;
    bool passedOver_ = false;
};

}  // namespace game
