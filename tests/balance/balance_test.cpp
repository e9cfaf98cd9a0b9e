// The balance of the catalogue, measured the way a designer measures it: the
// computer against itself on armies drawn by slot tier from every unit in the
// assets, so a unit added or changed there is measured here without a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "engine/core/Runtime.h"
#include "game/economy/Collection.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/SimReport.h"
#include "game/units/Ability.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"

namespace {

// Enough that every unit of a catalogue of about twenty is fielded a few
// hundred times (a Pawn stands in one army of three, a King in one of four),
// which puts its 95% interval within about six points of its rate; and few
// enough to play in well under half a minute on two cores.
constexpr std::size_t kMatches = 500;

// A side that fields the unit should win between 40% and 60% of its matches.
// A unit past that moves a six-unit army's chances by more than a tenth on
// its own: it either decides matches or is dead weight. The measure fails
// only when the whole 95% interval lies outside the band, so a unit is
// flagged on evidence, not on the noise of a few hundred matches; the seeds
// are fixed, so the verdict is the same on every run.
constexpr double kBandLow = 0.40;
constexpr double kBandHigh = 0.60;

TEST(Balance, EveryUnitStaysInTheBandAndEveryStatusIsAppliedByBothSides) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    engine::Runtime rt;
    ASSERT_NE(game::Definitions::Load(rt, assets), nullptr);
    game::Collection& collection = game::Collection::Of(rt);
    collection.Initialize();
    std::set<std::string> catalogue;
    std::set<game::StatusKind> kinds;
    for (const game::Unit* unit : collection.AllUnits()) {
        catalogue.insert(unit->Name());
        for (const game::Ability* ability : unit->Abilities()) {
            kinds.insert(ability->Data().entity.statusEffect.kind);
        }
    }
    ASSERT_FALSE(catalogue.empty());

    game::AutoplayOptions options;
    options.seed = 1;
    options.assetsDir = assets;
    options.yellow = game::AutoplayOptions::Yellow::Cpu;
    options.armies = game::AutoplayOptions::Armies::Random;
    const std::size_t jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    const game::BalanceReport report = game::Summarize(game::PlayMatches(options, kMatches, jobs));
    // The figures, for whoever tunes the content after a failure.
    const std::string table = game::ReportTable(report);
    ASSERT_EQ(report.finished, report.matches) << table;

    std::set<std::string> measured;
    for (const auto& unit : report.units) {
        measured.insert(unit.name);
        EXPECT_TRUE(unit.win.high >= kBandLow && unit.win.low <= kBandHigh)
            << unit.name << " wins " << 100.0 * unit.win.rate << "% of " << unit.win.trials
            << " matches, 95% interval [" << 100.0 * unit.win.low << ", " << 100.0 * unit.win.high
            << "]: outside 40-60%";
    }
    EXPECT_EQ(measured, catalogue) << "every unit of the catalogue is fielded\n" << table;

    for (const game::StatusKind kind : kinds) {
        const auto k = static_cast<std::size_t>(kind);
        for (std::size_t side = 0; side < 2; ++side) {
            EXPECT_GT(report.statuses[side][k], 0)
                << (side == 0 ? "Yellow" : "Purple") << " never applied " << game::EnumName(kind)
                << ", which the catalogue's abilities carry";
        }
    }
    if (HasFailure()) {
        std::fputs(table.c_str(), stdout);
    }
}

}  // namespace
