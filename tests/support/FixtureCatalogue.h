#pragma once

// A larger catalogue built from the shipped units, for the screens and the
// eggs to be tried with many more units than the game ships: each extra unit
// takes the abilities and health of a shipped unit of its tier and a build
// and held item of its own, among those the new content is meant to use.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "game/units/ContentTypes.h"

namespace fixture {

struct ExtraUnit {
    const char* name;
    game::UnitTier tier;
    const char* shape;
    const char* prop;
    engine::Color accent;
};

// With the seven shipped units: 10 Pawns, 7 Knights and 4 Kings.
inline constexpr ExtraUnit kExtraUnits[] = {
    {"Shieldbearer", game::UnitTier::Pawn, "armoured", "shield", {0.55f, 0.35f, 0.75f, 1.0f}},
    {"Cutpurse", game::UnitTier::Pawn, "small", "dagger", {0.85f, 0.75f, 0.1f, 1.0f}},
    {"Slinger", game::UnitTier::Pawn, "small", "sling", {0.6f, 0.85f, 0.2f, 1.0f}},
    {"Bard", game::UnitTier::Pawn, "slim", "lute", {0.92f, 0.45f, 0.65f, 1.0f}},
    {"Lamplighter", game::UnitTier::Pawn, "hooded", "lantern", {0.95f, 0.6f, 0.15f, 1.0f}},
    {"Brute", game::UnitTier::Pawn, "small", "club", {0.45f, 0.3f, 0.2f, 1.0f}},
    {"Herald", game::UnitTier::Pawn, "winged", "horn", {0.7f, 0.82f, 0.95f, 1.0f}},
    {"Smith", game::UnitTier::Pawn, "stout", "hammer", {0.55f, 0.1f, 0.3f, 1.0f}},
    {"Reaper", game::UnitTier::Knight, "robed", "scythe", {0.25f, 0.22f, 0.6f, 1.0f}},
    {"Flailer", game::UnitTier::Knight, "winged", "flail", {0.4f, 0.55f, 0.3f, 1.0f}},
    {"Conjurer", game::UnitTier::Knight, "slim", "wand", {0.8f, 0.3f, 0.9f, 1.0f}},
    {"Tidecaller", game::UnitTier::Knight, "hooded", "trident", {0.1f, 0.45f, 0.6f, 1.0f}},
    {"Queen", game::UnitTier::King, "robed", "crown", {0.3f, 0.85f, 0.75f, 1.0f}},
    {"Standard Bearer", game::UnitTier::King, "armoured", "banner", {0.7f, 0.15f, 0.15f, 1.0f}},
};

// The content with the extra units added after its own, until it holds
// `atLeast` units (or every extra one is in). A unit the content already
// has by name, or by build and item, is not added twice.
inline game::Content WithExtraUnits(game::Content content, std::size_t atLeast) {
    for (const ExtraUnit& extra : kExtraUnits) {
        if (content.units.size() >= atLeast) {
            break;
        }
        const bool taken = std::any_of(
            content.units.begin(), content.units.end(), [&](const game::UnitData& unit) {
                return unit.name == extra.name ||
                       (unit.body.shape == extra.shape && unit.body.prop == extra.prop);
            });
        const auto model =
            std::find_if(content.units.begin(), content.units.end(),
                         [&](const game::UnitData& unit) { return unit.tier == extra.tier; });
        if (taken || model == content.units.end()) {
            continue;
        }
        game::UnitData unit = *model;
        unit.name = extra.name;
        unit.description = std::string("A stand-in ") + extra.shape + " unit with a " + extra.prop +
                           ", for trying the screens with a larger catalogue.";
        unit.body.model = std::string(extra.prop) + "_" + extra.shape;
        unit.body.shape = extra.shape;
        unit.body.prop = extra.prop;
        unit.body.accentColor = extra.accent;
        unit.body.colorBlindAccentColor.reset();
        content.units.push_back(std::move(unit));
    }
    return content;
}

}  // namespace fixture
