#pragma once

#include "engine/core/Component.h"

namespace engine {
class Image;
class SceneObject;
}  // namespace engine

namespace game {

// The three crowns of the day's win rewards, white once claimed.
class DailyWins : public engine::Component {
  public:
    static constexpr int kCrowns = 3;

    // Editor data.
    engine::Image* crown1Image = nullptr;
    engine::Image* crown2Image = nullptr;
    engine::Image* crown3Image = nullptr;

    // Whitens the first `claimed` crowns for 1 to 3; any other count changes
    // nothing. A crown once white stays white until the scene reloads.
    void SetCrowns(int claimed);
    // The object holding the crowns: the parent of the first one.
    engine::SceneObject* WinsPanel() const;
};

}  // namespace game
