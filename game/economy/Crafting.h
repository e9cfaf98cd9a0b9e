#pragma once

#include "game/board/Armies.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Runtime;
}

namespace game {

class Collection;
class Unit;

// The rules of the collection screen that are about the account, not the
// screen: copies owned, which slot takes which unit, and crafting with dust.
namespace crafting {

// Copies of the unit the account owns (the key store under its name).
int Copies(engine::Runtime& runtime, const Unit& unit);

// Owned, and standing in fewer slots than there are copies.
bool HasFreeCopy(engine::Runtime& runtime, const Collection& collection, const Unit& unit);

// Whether army slot N (1 to 6) takes units of this tier.
bool SlotTakes(int slot, const Unit& unit);

enum class CraftResult {
    Crafted,
    // The dust balance is below the unit's craft value.
    NotEnoughDust,
    // The account already holds the unit's maximum.
    AtMaximum,
    // The key store refused the change (not loaded yet, or full); nothing
    // was spent.
    Refused,
};

// Spends the craft value in dust for one more copy. Never goes past
// MaxQuantity, and never keeps the dust when the copy could not be stored.
CraftResult Craft(engine::Runtime& runtime, const Unit& unit);

}  // namespace crafting

}  // namespace game
