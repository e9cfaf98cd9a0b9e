#pragma once

// A larger catalogue built from the shipped units, for the screens and the
// eggs to be tried with many more units than the game ships: each extra unit
// takes the abilities and health of a shipped unit of its tier and a build
// and held item of its own, among those the new content is meant to use.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "game/units/ContentLoader.h"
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

// The content with every extra unit added after its own when it holds fewer
// than `atLeast` units; as it is otherwise. A unit the content already has by
// name, or by build and item, is not added twice.
inline game::Content WithExtraUnits(game::Content content, std::size_t atLeast) {
    if (content.units.size() >= atLeast) {
        return content;
    }
    for (const ExtraUnit& extra : kExtraUnits) {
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

// "#RRGGBB" as the unit files write colours.
inline std::string HexOf(engine::Color c) {
    const auto byte = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return text;
}

inline const char* TierName(game::UnitTier tier) {
    switch (tier) {
        case game::UnitTier::King:
            return "King";
        case game::UnitTier::Knight:
            return "Knight";
        default:
            return "Pawn";
    }
}

// A copy of the assets folder at `to` whose units folder also holds the
// extra units as files, so the game loads them as it loads its own content.
// False, with the reason, when the copy or the files cannot be made.
inline bool WriteCatalogueAssets(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::size_t atLeast, std::string* error) {
    std::error_code ec;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        *error = "cannot copy " + from.string() + ": " + ec.message();
        return false;
    }
    std::vector<game::ContentError> errors;
    std::optional<game::Content> shipped = game::LoadContent(from, errors);
    if (!shipped || !errors.empty()) {
        *error = "the content in " + from.string() + " does not load";
        return false;
    }
    const std::size_t own = shipped->units.size();
    const game::Content content = WithExtraUnits(std::move(*shipped), atLeast);
    for (std::size_t i = own; i < content.units.size(); ++i) {
        const game::UnitData& unit = content.units[i];
        std::string abilities;
        for (const std::string& id : unit.abilities) {
            abilities += std::string(abilities.empty() ? "" : ", ") + "\"" + id + "\"";
        }
        std::string file = unit.body.model + ".json";
        std::ofstream out(to / "units" / file);
        out << "{\n  \"name\": \"" << unit.name << "\",\n  \"tier\": \"" << TierName(unit.tier)
            << "\",\n  \"baseHealth\": " << unit.baseHealth << ",\n  \"description\": \""
            << unit.description << "\",\n  \"abilities\": [" << abilities
            << "],\n  \"body\": {\"model\": \"" << unit.body.model << "\", \"shape\": \""
            << unit.body.shape << "\", \"accentColor\": \"" << HexOf(unit.body.accentColor)
            << "\", \"prop\": \"" << unit.body.prop << "\"}\n}\n";
        if (!out.good()) {
            *error = "cannot write " + file;
            return false;
        }
    }
    return true;
}

}  // namespace fixture
