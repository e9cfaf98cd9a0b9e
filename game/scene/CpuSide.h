#pragma once

#include <cstdint>

#include "engine/core/Runtime.h"
#include "engine/platform/Random.h"

namespace game {

class AI;
class OfflineMatch;

// Plays Yellow with the computer's own rules, so that a headless match can
// pit the computer against itself. Its choices are drawn from a stream of
// its own, seeded from the match's seed: they reach the match as a player's
// aims and passes would, so a replay re-runs them as inputs while the match
// stream stays exactly as Purple's computer uses it.
class CpuSide : public engine::Component {
  public:
    // Ticks between two plans, about the computer's own delay on Purple.
    static constexpr int kTicksBetweenPlans = 6;

    void Configure(OfflineMatch& match, std::int32_t seed);

  protected:
    void Update() override;

  private:
    OfflineMatch* scene_ = nullptr;
    AI* ai_ = nullptr;
    engine::Random random_;
    int wait_ = 0;
    // A plan was made in this planning phase; its memory is cleared at the end.
    bool planning_ = false;
};

}  // namespace game
