// The balance of the catalogue, measured the way a designer measures it: the
// computer against itself on armies drawn by slot tier from every unit in the
// assets, so a unit added or changed there is measured here without a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/economy/Collection.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/SimReport.h"
#include "game/units/Ability.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"

namespace {

// A unit is measured by the report's rate against armies without it, the
// matches where one side fields it and the other does not: when both field
// it, it wins exactly one of its two sides whatever its strength, and with
// armies drawn from about twenty units that is a third of its matches, which
// pulls every rate towards a half. Two thousand matches leave each unit some
// eight hundred such matches, so its 95% interval lies within about three and
// a half points of its rate: a Pawn given four times its health (67%) is
// caught, and a unit that merely sits near an edge of the band is not flagged
// on noise. They play in about half a minute on two cores.
constexpr std::size_t kMatches = 2000;

// A side that fields the unit against an army without it should win between
// 40% and 60% of those matches. A unit past that moves a six-unit army's
// chances by more than a tenth on its own: it either decides matches or is
// dead weight. The measure fails only when the whole 95% interval lies
// outside the band, so a unit is flagged on evidence; the seeds are fixed,
// so the verdict is the same on every run.
constexpr double kBandLow = 0.40;
constexpr double kBandHigh = 0.60;

// The batch is played once and read by each test below.
class Balance : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        ASSERT_FALSE(assets.empty()) << error;
        engine::Runtime rt;
        ASSERT_NE(game::Definitions::Load(rt, assets), nullptr);
        game::Collection& collection = game::Collection::Of(rt);
        collection.Initialize();
        Batch& b = Played();
        for (const game::Unit* unit : collection.AllUnits()) {
            b.catalogue.insert(unit->Name());
            for (const game::Ability* ability : unit->Abilities()) {
                b.kinds.insert(ability->Data().entity.statusEffect.kind);
            }
        }
        game::AutoplayOptions options;
        options.seed = 1;
        options.assetsDir = assets;
        options.yellow = game::AutoplayOptions::Yellow::Cpu;
        options.armies = game::AutoplayOptions::Armies::Random;
        const std::size_t jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
        b.reports = game::PlayMatches(options, kMatches, jobs);
        b.report = game::Summarize(b.reports);
        b.table = game::ReportTable(b.report);
    }

    struct Batch {
        std::set<std::string> catalogue;
        std::set<game::StatusKind> kinds;
        std::vector<game::AutoplayReport> reports;
        game::BalanceReport report;
        // The figures, for whoever tunes the content after a failure.
        std::string table;
    };
    static Batch& Played() {
        static Batch batch;
        return batch;
    }
};

TEST_F(Balance, EveryUnitStaysInTheBandAndEveryStatusIsAppliedByBothSides) {
    const Batch& b = Played();
    ASSERT_FALSE(b.catalogue.empty());
    const game::BalanceReport& report = b.report;
    const std::set<std::string>& catalogue = b.catalogue;
    const std::set<game::StatusKind>& kinds = b.kinds;
    const std::string& table = b.table;
    ASSERT_EQ(report.finished, report.matches) << table;

    std::set<std::string> measured;
    for (const game::BalanceReport::Unit& unit : report.units) {
        const game::WinRate& win = unit.againstOthers;
        if (win.trials == 0) {
            ADD_FAILURE() << unit.name << " was never fielded against an army without it";
            continue;
        }
        measured.insert(unit.name);
        EXPECT_TRUE(win.high >= kBandLow && win.low <= kBandHigh)
            << unit.name << " wins " << 100.0 * win.rate << "% of " << win.trials
            << " matches against armies without it, 95% interval [" << 100.0 * win.low << ", "
            << 100.0 * win.high << "]: outside 40-60%";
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

// Both sides draw their armies the same way and stand mirrored, and the
// computer plays both, so neither colour may win more than the other: an
// edge here is a rule or a choice that favours one side.
TEST_F(Balance, NeitherSideWinsMoreOnMirroredArmies) {
    const Batch& b = Played();
    ASSERT_FALSE(b.reports.empty());
    ASSERT_EQ(b.report.finished, b.report.matches) << b.table;
    const game::WinRate& yellow = b.report.yellow;
    EXPECT_TRUE(yellow.low <= 0.5 && yellow.high >= 0.5)
        << "Yellow wins " << 100.0 * yellow.rate << "% of " << yellow.trials
        << " matches, 95% interval [" << 100.0 * yellow.low << ", " << 100.0 * yellow.high
        << "]: the sides are not even";
}

}  // namespace
