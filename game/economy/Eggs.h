#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Log;
class PrefsStore;
class Random;
}  // namespace engine

namespace game {

// Total counts the kinds; where an egg of that type is asked for it is a White one.
enum class EggType : std::uint8_t { White = 0, Blue = 1, Gold = 2, Rainbow = 3, Total = 4 };

// What the shop shows and charges for one kind of egg.
struct EggKind {
    EggType type;
    const char* name;
    int price;
    const char* description;
    // The holder's background, at 75% opacity.
    engine::Color background;
};

// The kind's record; Total reads as White. Throws std::invalid_argument
// naming "eggType" for a value outside the enumeration.
const EggKind& KindOf(EggType eggType);
// The tier an egg of this kind hatches for a roll of 0 to 99. Throws
// std::invalid_argument naming "roll" outside that range.
UnitTier TierForRoll(EggType eggType, int roll);

// The egg kinds and the draw of a random one.
class Eggs {
  public:
    // The kind for a roll of 0 to 99: 0-60 White, 61-80 Blue, 81-90 Gold,
    // 91-99 Rainbow. Throws std::invalid_argument naming "roll" outside it.
    static EggType EggForRoll(int roll);
    // A uniform roll of 0 to 99 from the generator, as EggForRoll reads it.
    static EggType GetRandomEgg(engine::Random& random);
    // The kind an egg of type t is made from: White for White and Total.
    // Throws std::invalid_argument naming "t" outside the enumeration.
    static const EggKind& GetEggOfType(EggType t);
};

// One egg in the shop. It turns slowly about its vertical axis.
class Egg : public engine::Component {
  public:
    static constexpr float rotationSpeed = 80.0f;

    EggType eggType = EggType::White;
    // Which egg of the shop's list this one shows.
    int eggId = -1;

    int GetPrice() const { return KindOf(eggType).price; }

  protected:
    void Update() override;
};

// The held eggs as the prefs store keeps them under "Eggs":
// {"EggsOfTheDay":[0,3]}, kinds as integers in shop order.
struct SavedEggs {
    static constexpr const char* Key = "Eggs";
    static constexpr const char* BadKey = "Eggs.bad";

    std::vector<EggType> EggsOfTheDay;

    std::string ToJson() const;
    // Nullopt with the reason in `error` for anything but an object whose
    // "EggsOfTheDay" is an array of kinds 0 to 4.
    static std::optional<SavedEggs> FromJson(std::string_view text, std::string& error);

    // The stored eggs; nullopt when the key is absent. A damaged value is kept
    // aside under "Eggs.bad", logged, and read as no eggs (stored so).
    static std::optional<SavedEggs> Load(engine::PrefsStore& prefs, engine::Log& log);
    // Writes the kinds under "Eggs" and saves the store.
    static void Store(engine::PrefsStore& prefs, const std::vector<EggType>& kinds);
    // Writes them without saving, for a save that carries other changes too.
    static void Set(engine::PrefsStore& prefs, const std::vector<EggType>& kinds);
};

}  // namespace game
