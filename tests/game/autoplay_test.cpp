/*
 * Plays whole matches through the autoplayer and checks that the seed decides how they go. Two
 * runs with the same seed must agree in their turn lines, outcome and number of turns, and a run
 * with another seed must differ in its lines. The options built for each run carry a callback that
 * fills the list of lines these comparisons read.
 */
#include <gtest/gtest.h>

#include "game/scene/AutoplayMatch.h"
#include "game/units/ContentLoader.h"

namespace {

game::AutoplayOptions Options(std::int32_t seed, std::vector<std::string>& lines) {
    game::AutoplayOptions options;
    options.seed = seed;
    std::string error;
    options.assetsDir = game::FindAssetsDir(&error);
    // The callback keeps a reference to the caller's list, so that list must outlive the match.
    options.onTurn = [&lines](const std::string& line) { lines.push_back(line); };
    return options;
}

// A whole offline match from the scene start, the player's side tapped by the
// autoplayer through the input path and the other side planned by the CPU.
TEST(AutoplayMatch, PlaysToAnEndAndReplaysTheSameForASeed) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    const auto a = game::PlayAutoplayMatch(Options(7, first));
    const auto b = game::PlayAutoplayMatch(Options(7, second));
    ASSERT_TRUE(a.finished) << a.error;
    EXPECT_TRUE(a.victory == "Victory" || a.victory == "Defeat" || a.victory == "Draw")
        << a.outcome;
    EXPECT_TRUE(a.condition == "Regicide" || a.condition == "TimeOut" || a.condition == "Surrender")
        << a.outcome;
    EXPECT_GT(a.turns, 0);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(a.turns));
    EXPECT_EQ(first.front(), "turn 1: planned yellow 1 purple 1, alive yellow 6 purple 6")
        << "one action each in the first turn, everyone alive";
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.turns, b.turns);

    std::vector<std::string> other;
    const auto c = game::PlayAutoplayMatch(Options(8, other));
    ASSERT_TRUE(c.finished) << c.error;
    EXPECT_NE(first, other) << "another seed plays another match";
}

}  // namespace
