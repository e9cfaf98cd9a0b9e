/*
 * Holds the four kinds of egg, the odds for drawing eggs and unit tiers, and the stored form of
 * the held eggs. Both draws are plain tables over a roll of 0 to 99, with the random number
 * supplied from outside them. For storage, ToJson and FromJson convert between the list and its
 * text, Set and Store write it, and Load reads it back and deals with damaged text.
 */
#include "game/economy/Eggs.h"

#include <array>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/platform/Json.h"
#include "engine/platform/PrefsStore.h"
#include "engine/platform/Random.h"

namespace game {

namespace {

// Darker than the plain colours so that white text stays readable on them.
constexpr std::array<EggKind, 4> kKinds{{
    {EggType::White,
     "White",
     100,
     "Guarantees a <color=green>Pawn</color> unit or better.",
     {0.16f, 0.62f, 0.24f, 0.75f}},
    {EggType::Blue,
     "Blue",
     200,
     "Guarantees a <color=blue>Knight</color> unit or better.",
     {0.16f, 0.34f, 0.86f, 0.75f}},
    {EggType::Gold,
     "Gold",
     350,
     "Guarantees a <color=yellow>King</color> unit.",
     {0.80f, 0.64f, 0.08f, 0.75f}},
    {EggType::Rainbow,
     "Rainbow",
     150,
     "Has an even chance to get any unit.",
     {0.78f, 0.16f, 0.78f, 0.75f}},
}};

constexpr int kRolls = 100;

void CheckRoll(int roll) {
    if (roll < 0 || roll >= kRolls) {
        throw std::invalid_argument("roll must be from 0 to 99, got " + std::to_string(roll));
    }
}

}  // namespace

const EggKind& KindOf(EggType eggType) {
    // The positions in kKinds are written out here, so reordering that table without this switch
    // would give eggs the wrong price and description.
    switch (eggType) {
        case EggType::White:
        case EggType::Total:
            return kKinds[0];
        case EggType::Blue:
            return kKinds[1];
        case EggType::Gold:
            return kKinds[2];
        case EggType::Rainbow:
            return kKinds[3];
    }
    throw std::invalid_argument("eggType is outside the enumeration");
}

UnitTier TierForRoll(EggType eggType, int roll) {
    CheckRoll(roll);
    // KindOf turns Total into White and throws for a value outside the enumeration, so the Total
    // case below is not reached.
    switch (KindOf(eggType).type) {
        case EggType::White:
            // The bounds are inclusive and start at 0: 0-85 gives 86 rolls for a Pawn, 86-95 gives
            // 10 for a Knight and 96-99 gives 4 for a King.
            return roll <= 85 ? UnitTier::Pawn : roll <= 95 ? UnitTier::Knight : UnitTier::King;
        case EggType::Blue:
            // Rolls 0 to 10 are 11 of the 100, leaving 89 for a Knight.
            return roll <= 10 ? UnitTier::King : UnitTier::Knight;
        case EggType::Gold:
            return UnitTier::King;
        case EggType::Rainbow:
            // The split is 35, 33 and 32 rolls, as near to even as this table comes.
            return roll <= 34 ? UnitTier::Pawn : roll <= 67 ? UnitTier::Knight : UnitTier::King;
        case EggType::Total:
            break;
    }
    return UnitTier::Pawn;
}

EggType Eggs::EggForRoll(int roll) {
    CheckRoll(roll);
    // Each test relies on the ones before it having failed. The shares are 61 White, 20 Blue, 10
    // Gold and 9 Rainbow.
    if (roll <= 60) {
        return EggType::White;
    }
    if (roll <= 80) {
        return EggType::Blue;
    }
    if (roll <= 90) {
        return EggType::Gold;
    }
    return EggType::Rainbow;
}

EggType Eggs::GetRandomEgg(engine::Random& random) {
    // The upper bound has to be exclusive, because a roll of 100 would make EggForRoll throw.
    return EggForRoll(random.Range(0, kRolls));
}

const EggKind& Eggs::GetEggOfType(EggType t) {
    // Tested here so that the exception names t; KindOf would name eggType.
    if (static_cast<int>(t) > static_cast<int>(EggType::Total)) {
        throw std::invalid_argument("t is outside the enumeration");
    }
    return KindOf(t);
}

void Egg::Update() {
    // Scaled by the frame's time so the turn does not depend on the frame rate: a frame of 0.05
    // seconds turns the egg by 4.
    GetTransform().Rotate({0.0f, rotationSpeed * GetRuntime().Time().DeltaTime(), 0.0f});
}

std::string SavedEggs::ToJson() const {
    nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
    for (const EggType kind : EggsOfTheDay) {
        kinds.push_back(static_cast<int>(kind));
    }
    nlohmann::ordered_json record;
    record["EggsOfTheDay"] = std::move(kinds);
    return record.dump();
}

std::optional<SavedEggs> SavedEggs::FromJson(std::string_view text, std::string& error) {
    std::string parseError;
    const auto json = engine::ParseJson(text, &parseError);
    if (!json) {
        error = "not JSON: " + parseError;
        return std::nullopt;
    }
    if (!json->is_object()) {
        error = "expected an object, got " + engine::JsonTypeName(*json);
        return std::nullopt;
    }
    const auto it = json->find("EggsOfTheDay");
    if (it == json->end()) {
        error = "field EggsOfTheDay is missing";
        return std::nullopt;
    }
    if (!it->is_array()) {
        error = "field EggsOfTheDay: expected array, got " + engine::JsonTypeName(*it);
        return std::nullopt;
    }
    SavedEggs saved;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto& value = (*it)[i];
        const std::string where = "field EggsOfTheDay[" + std::to_string(i) + "]";
        // One bad element rejects the whole list, and a number written as 1.0 counts as bad.
        if (!value.is_number_integer()) {
            error = where + ": expected integer, got " + engine::JsonTypeName(value);
            return std::nullopt;
        }
        const auto kind = value.get<long long>();
        // Compared before the cast, because 256 would otherwise wrap to 0 in the 8-bit enum and
        // pass as White. Total, 4, is accepted and later priced as White.
        if (kind < 0 || kind > static_cast<int>(EggType::Total)) {
            error = where + ": " + std::to_string(kind) + " is no egg kind (0 to 4)";
            return std::nullopt;
        }
        saved.EggsOfTheDay.push_back(static_cast<EggType>(kind));
    }
    return saved;
}

std::optional<SavedEggs> SavedEggs::Load(engine::PrefsStore& prefs, engine::Log& log) {
    // An absent key gives nullopt while a damaged value gives an empty record, so a caller can
    // tell the two apart.
    if (!prefs.HasKey(Key)) {
        return std::nullopt;
    }
    const std::string text = prefs.GetString(Key);
    std::string error;
    if (auto saved = FromJson(text, error)) {
        return saved;
    }
    // The copy has to be made before Key is overwritten below; an empty name means there is no
    // copy.
    const std::string aside = prefs.KeepAside(BadKey, text);
    if (aside.empty()) {
        // The shop's next save of its eggs writes over it: say so now.
        log.Error("The held eggs under \"Eggs\" are damaged (" + error +
                  ") and could not be kept aside; they are dropped and the shop starts empty.");
    } else {
        log.Warning("The held eggs under \"Eggs\" are damaged (" + error +
                    "); kept aside under \"" + aside + "\", the shop starts empty.");
    }
    // Stored as no eggs, so the next start reads cleanly and a reward egg
    // still finds its place; with nowhere to keep it the text stays.
    if (!aside.empty()) {
        Store(prefs, {});
    }
    return SavedEggs{};
}

void SavedEggs::Set(engine::PrefsStore& prefs, const std::vector<EggType>& kinds) {
    prefs.SetString(Key, SavedEggs{kinds}.ToJson());
}

void SavedEggs::Store(engine::PrefsStore& prefs, const std::vector<EggType>& kinds) {
    Set(prefs, kinds);
    prefs.Save();
}

}  // namespace game
