/*
 * Classifies an ability's animation as moving or stationary before handing the action to the match
 * object, and draws numbers from a match's own random stream.
 */
#include "game/board/MatchLink.h"

#include <stdexcept>

namespace game {

void SetUnitAction(IMatch& match, AnimationType animationType, std::uint8_t unitId,
                   std::uint8_t targetTransformId, std::uint8_t projectileTransformId,
                   int abilityIndex) {
    bool moving = false;
    switch (animationType) {
        case AnimationType::Move:
        case AnimationType::Leap:
        case AnimationType::Teleport:
            moving = true;
            break;
        case AnimationType::Cast:
        case AnimationType::Attack:
        case AnimationType::Shoot:
        case AnimationType::QuickCast:
            break;
        case AnimationType::None:
            return;
        default:
            // Reached only by a value cast from outside the enumeration, and thrown before the
            // match records anything.
            throw std::out_of_range("animationType is outside its enumeration");
    }
    match.AddUnitAction(static_cast<std::uint8_t>(animationType), unitId, targetTransformId,
                        projectileTransformId, moving, abilityIndex);
}

int MatchRange(engine::Random& generator, engine::Random::State& matchState, int minInclusive,
               int maxExclusive) {
    generator.SetState(matchState);
    const int value = generator.Range(minInclusive, maxExclusive);
    // Storing the advanced state lets the next draw continue the stream. Without it, every call
    // with the same range would repeat the same value.
    matchState = generator.GetState();
    return value;
}

}  // namespace game
