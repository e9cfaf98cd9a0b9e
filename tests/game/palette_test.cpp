// The colour-blind palette: the action colours stay clearly apart for a
// viewer without red-green vision, and the standard palette is untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/board/GameBoard.h"
#include "game/units/ContentLoader.h"

namespace {

using game::ActionType;
using game::GameBoard;

// A colour in CIELAB: l is lightness, a runs from green to red and b from blue to yellow. Equal
// distances here look roughly equally different, which is why colours are compared in this space
// and not as RGB.
struct Lab {
    double l, a, b;
};

// Undoes the sRGB transfer curve for one channel in 0..1. The viewer matrices and the XYZ
// conversion below are only valid on linear light, so each viewer function starts here. A channel
// of 0.5 becomes about 0.214.
double Linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Deuteranopia at full severity (Machado, Oliveira and Fernandes 2009),
// applied to linear sRGB.
std::array<double, 3> Deuteranope(const engine::Color& c) {
    // Each row sums to 1 within rounding, so greys and white pass through almost unchanged and
    // only the hue differences shrink.
    constexpr double m[3][3] = {{0.367322, 0.860646, -0.227968},
                                {0.280085, 0.672501, 0.047413},
                                {-0.011820, 0.042940, 0.968881}};
    const double in[3] = {Linear(c.r), Linear(c.g), Linear(c.b)};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double v = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
        // The matrix has negative entries, so saturated inputs can leave the displayable range:
        // pure blue gives a red channel of -0.228, which is held at 0.
        out[static_cast<std::size_t>(i)] = std::clamp(v, 0.0, 1.0);
    }
    return out;
}

std::array<double, 3> Plain(const engine::Color& c) {
    return {Linear(c.r), Linear(c.g), Linear(c.b)};
}

// CIELAB under D65 from linear sRGB.
Lab ToLab(const std::array<double, 3>& rgb) {
    const double x = 0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2];
    // The y weights sum to 1, so white already has y = 1. That is why only x and z are divided by
    // the white point below.
    const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double z = 0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2];
    const auto f = [](double t) {
        // The cube root is too steep near black, so small values take a straight line instead. The
        // two branches meet at the limit: t = 216/24389 gives 6/29 from the root and (8 + 16)/116
        // from the line, both about 0.207.
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(x / 0.95047);
    const double fy = f(y);
    const double fz = f(z / 1.08883);
    // Black gives 16/116 for all three terms, hence l = 0 with a = b = 0; white gives l = 100. Any
    // grey has three nearly equal terms, so a and b stay near 0.
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Plain Euclidean distance in CIELAB (the 1976 formula). kApart is a threshold on this scale, so
// changing the formula would mean choosing that threshold again.
double DeltaE(const Lab& p, const Lab& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

// The order matters for reading failures: ClosestPair reports positions in this array, so "1-2"
// means Attack and Assist.
constexpr ActionType kActions[] = {ActionType::Move, ActionType::Attack, ActionType::Assist,
                                   ActionType::LightMove, ActionType::CrowdControl};
// Clearly different at a glance.
constexpr double kApart = 20.0;

// The closest pair of action colours in a palette, as this viewer sees them.
double ClosestPair(GameBoard::Palette palette, std::array<double, 3> (*see)(const engine::Color&),
                   std::string* pair) {
    // Larger than any real distance, so the first pair always replaces it and fills in the pair's
    // text.
    double closest = 1e9;
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        // Starting at i + 1 visits each unordered pair once, ten for five actions, and never
        // compares a colour with itself, which would give 0.
        for (std::size_t j = i + 1; j < std::size(kActions); ++j) {
            const double d = DeltaE(ToLab(see(GameBoard::ActionColor(kActions[i], palette))),
                                    ToLab(see(GameBoard::ActionColor(kActions[j], palette))));
            if (d < closest) {
                closest = d;
                *pair = std::to_string(i) + "-" + std::to_string(j);
            }
        }
    }
    return closest;
}

TEST(Palette, TheColourBlindActionColoursStayApartUnderDeuteranopia) {
    std::string pair;
    // The text in pair is written while the comparison is evaluated and streamed only on failure,
    // so the message names the pair that was too close.
    EXPECT_GE(ClosestPair(GameBoard::Palette::ColourBlind, Deuteranope, &pair), kApart) << pair;
    EXPECT_GE(ClosestPair(GameBoard::Palette::ColourBlind, Plain, &pair), kApart) << pair;
    // The simulation has teeth: the standard attack and assist colours merge.
    EXPECT_LT(ClosestPair(GameBoard::Palette::Standard, Deuteranope, &pair), kApart);
}

// The same steps as Deuteranope with the matrix for protanopia. Here pure red keeps only about
// 0.15 of its linear red, so reds turn dark as well as losing hue.
std::array<double, 3> Protanope(const engine::Color& c) {
    constexpr double m[3][3] = {{0.152286, 1.052583, -0.204868},
                                {0.114503, 0.786281, 0.099216},
                                {-0.003882, -0.048116, 1.051998}};
    const double in[3] = {Linear(c.r), Linear(c.g), Linear(c.b)};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double v = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
        out[static_cast<std::size_t>(i)] = std::clamp(v, 0.0, 1.0);
    }
    return out;
}

struct Named {
    std::string name;
    engine::Color color;
};

// A way of seeing with its label. The plain function pointer lets the table below be constexpr.
struct Viewer {
    const char* name;
    std::array<double, 3> (*see)(const engine::Color&);
};
constexpr Viewer kViewers[] = {
    {"plain", Plain}, {"deuteranope", Deuteranope}, {"protanope", Protanope}};

// The closest pair of a set of colours as this viewer sees them.
double ClosestOf(const std::vector<Named>& colours, const Viewer& viewer, std::string* pair) {
    // A list with fewer than two colours has no pair: this value is returned and the caller's text
    // stays as it was, so a minimum-distance check passes. Callers must supply at least two
    // colours.
    double closest = 1e9;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        for (std::size_t j = i + 1; j < colours.size(); ++j) {
            const double d =
                DeltaE(ToLab(viewer.see(colours[i].color)), ToLab(viewer.see(colours[j].color)));
            if (d < closest) {
                closest = d;
                *pair = colours[i].name + " and " + colours[j].name;
            }
        }
    }
    return closest;
}

// Everything a match colours by meaning: the two sides and the five actions.
std::vector<Named> MatchColours(GameBoard::Palette palette) {
    // The sides must stay the first two entries, because the team check below copies exactly
    // those.
    std::vector<Named> colours = {
        {"Yellow", GameBoard::TeamColor(game::UnitTeam::Yellow, palette)},
        {"Purple", GameBoard::TeamColor(game::UnitTeam::Purple, palette)}};
    for (const ActionType type : kActions) {
        colours.push_back({"action " + std::to_string(static_cast<int>(type)),
                           GameBoard::ActionColor(type, palette)});
    }
    return colours;
}

TEST(Palette, TheColourBlindTeamAndActionColoursAreAllPairwiseApart) {
    const std::vector<Named> colours = MatchColours(GameBoard::Palette::ColourBlind);
    for (const Viewer& viewer : kViewers) {
        SCOPED_TRACE(viewer.name);
        std::string pair;
        const double closest = ClosestOf(colours, viewer, &pair);
        EXPECT_GE(closest, kApart) << pair;
        std::printf("colour-blind palette, %s: closest %s, delta E %.1f\n", viewer.name,
                    pair.c_str(), closest);
    }
    // The two sides are the one thing a player must never mix up.
    const std::vector<Named> teams(colours.begin(), colours.begin() + 2);
    for (const Viewer& viewer : kViewers) {
        SCOPED_TRACE(viewer.name);
        std::string pair;
        EXPECT_GE(ClosestOf(teams, viewer, &pair), kApart * 2.0);
    }
    // The simulation has teeth: in the standard palette a side's colour and
    // an action colour merge for a deuteranope.
    std::string pair;
    // Entry 1 of kViewers is the deuteranope; reordering that table would change what this line
    // checks.
    EXPECT_LT(ClosestOf(MatchColours(GameBoard::Palette::Standard), kViewers[1], &pair), kApart);
}

TEST(Palette, TheColourBlindUnitColoursStayApartAndOffTheBodies) {
    std::string error;
    const auto dir = game::FindAssetsDir(&error);
    ASSERT_FALSE(dir.empty()) << error;
    std::vector<game::ContentError> errors;
    const std::optional<game::Content> content = game::LoadContent(dir, errors);
    // Content that loads with reported errors also stops the test, since a skipped unit would
    // leave its colour unchecked.
    ASSERT_TRUE(content.has_value() && errors.empty());
    ASSERT_GE(content->units.size(), 7u);
    std::vector<Named> units;
    for (const game::UnitData& unit : content->units) {
        // Stops at the first unit without a colour-blind accent; the next line dereferences the
        // optional.
        ASSERT_TRUE(unit.body.colorBlindAccentColor.has_value()) << unit.name;
        units.push_back({unit.name, *unit.body.colorBlindAccentColor});
    }
    for (const Viewer& viewer : kViewers) {
        SCOPED_TRACE(viewer.name);
        std::string pair;
        const double closest = ClosestOf(units, viewer, &pair);
        EXPECT_GE(closest, kApart) << pair;
        std::printf("colour-blind unit colours, %s: closest %s, delta E %.1f\n", viewer.name,
                    pair.c_str(), closest);
        // The unit colour sits on a body in the side's colour.
        for (const auto team : {game::UnitTeam::Yellow, game::UnitTeam::Purple}) {
            for (const Named& unit : units) {
                // With just two entries, the closest pair is the unit's accent against the body,
                // so ClosestOf doubles as a single distance check.
                std::vector<Named> onBody = {
                    unit, {"body", GameBoard::TeamColor(team, GameBoard::Palette::ColourBlind)}};
                EXPECT_GE(ClosestOf(onBody, viewer, &pair), kApart) << unit.name;
            }
        }
    }
}

TEST(Palette, TheStandardPaletteIsTheAuthoredOneAndTheDeviceStartsWithIt) {
    const struct {
        ActionType type;
        engine::Color authored;
    } cases[] = {{ActionType::Move, GameBoard::CellMoveColor()},
                 {ActionType::Attack, GameBoard::CellAttackColor()},
                 {ActionType::Assist, GameBoard::CellAssistColor()},
                 {ActionType::LightMove, GameBoard::CellLightMoveColor()},
                 {ActionType::CrowdControl, GameBoard::CellCrowdControlColor()}};
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    EXPECT_EQ(GameBoard::CurrentPalette(rt), GameBoard::Palette::Standard);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(GameBoard::ActionColor(c.type, GameBoard::Palette::Standard), c.authored);
        // The overload taking the runtime looks up the palette in use, so it must agree with the
        // explicit Standard call until SetCurrentPalette switches it below.
        EXPECT_EQ(GameBoard::ActionColor(rt, c.type), c.authored);
        // The colour-blind set keeps the highlights' see-through look.
        EXPECT_FLOAT_EQ(GameBoard::ActionColor(c.type, GameBoard::Palette::ColourBlind).a,
                        c.authored.a);
    }
    GameBoard::SetCurrentPalette(rt, GameBoard::Palette::ColourBlind);
    EXPECT_EQ(GameBoard::ActionColor(rt, ActionType::Attack),
              GameBoard::ActionColor(ActionType::Attack, GameBoard::Palette::ColourBlind));
    EXPECT_EQ(GameBoard::ActionColor(ActionType::None, GameBoard::Palette::ColourBlind).a, 0.0f);
}

}  // namespace
