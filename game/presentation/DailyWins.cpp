/*
 * Whitens the day's claimed crowns in order and finds their panel through the first one.
 */
#include "game/presentation/DailyWins.h"

#include "engine/core/SceneObject.h"
#include "engine/math/Color.h"
#include "engine/ui/Image.h"

namespace game {

void DailyWins::SetCrowns(int claimed) {
    if (claimed < 1 || claimed > kCrowns) {
        return;
    }
    engine::Image* crowns[kCrowns] = {crown1Image, crown2Image, crown3Image};
    // A claimed of 2 whitens crowns[0] and crowns[1]; an unset image is skipped without stopping
    // the rest.
    for (int k = 0; k < claimed; ++k) {
        if (crowns[k] != nullptr) {
            crowns[k]->SetColor(engine::Color::White());
        }
    }
}

engine::SceneObject* DailyWins::WinsPanel() const {
    return crown1Image != nullptr ? crown1Image->Object().Parent() : nullptr;
}

}  // namespace game
