#pragma once

#include <cstdint>

#include "engine/core/Runtime.h"
#include "engine/platform/Random.h"

namespace game {

class OfflineMatch;
class UnitEntity;

// Plays the local side (either side online) through the input path, as a player would: taps one
// of its units, picks one of the unit's abilities, taps a highlighted cell.
// Every choice is drawn from its own generator, so a seed replays a match.
class Autoplayer : public engine::Component {
  public:
    // Ticks between two taps on a cell: more than the input's aim interval.
    static constexpr int kTicksBetweenAims = 32;
    // Failed tries before the turn is passed.
    static constexpr int kTriesBeforePass = 12;

    void Configure(OfflineMatch& match, std::int32_t seed);

  protected:
    void Update() override;

  private:
    bool TryOneAction();

    OfflineMatch* scene_ = nullptr;
    engine::Random random_;
    int wait_ = 0;
    int failures_ = 0;
};

}  // namespace game
