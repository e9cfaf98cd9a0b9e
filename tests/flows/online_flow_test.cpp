// Two devices playing online through the relay core, as players would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flows/OnlinePair.h"
#include "game/board/BoardRegistry.h"
#include "game/online/Elo.h"
#include "game/online/MatchMessages.h"
#include "game/persistence/CloudSaver.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"

namespace {

using flowtest::FlowDriver;
using flowtest::OnlinePair;
using game::UnitTeam;
using State = game::GameBoard::GameState;

game::StateManager& MatchOf(FlowDriver& device) {
    return device.Match()->Match();
}

void AddAutoplayer(FlowDriver& device, std::int32_t seed) {
    device.Rt()
        .CreateObject("Autoplayer")
        .AddComponent<game::Autoplayer>()
        .Configure(*device.Match(), seed);
}

// Each seed is a case of its own: a whole match takes a while.
class WholeOnlineMatch : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(WholeOnlineMatch, StaysInLockstepTurnAfterTurnToTheEnd) {
    const std::int32_t seed = GetParam();
    OnlinePair pair;
    pair.Launch();
    pair.host->Rt().Rng().InitState(seed);
    pair.HostWaits();
    pair.ClientJoins();
    pair.Accept();
    AddAutoplayer(*pair.host, seed);
    AddAutoplayer(*pair.client, seed + 1000);
    // Both sides plan real actions, not only passes.
    int planned[2] = {0, 0};
    bool playing = false;
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            game::StateManager& match = MatchOf(*pair.host);
            if (match.TurnInProgress() && !playing) {
                for (const auto* list :
                     {&match.ActionAnimationsYellow(), &match.ActionAnimationsPurple()}) {
                    for (const auto& action : *list) {
                        planned[list == &match.ActionAnimationsPurple()] +=
                            action != nullptr && action->UnitEntity() != nullptr;
                    }
                }
            }
            playing = match.TurnInProgress();
            return pair.host->State() == State::MatchEnd && pair.client->State() == State::MatchEnd;
        },
        1500.0));
    EXPECT_GT(planned[0], 0);
    EXPECT_GT(planned[1], 0);
    const auto& hostHashes = OnlinePair::Online(*pair.host).Messages()->TurnHashes();
    const auto& clientHashes = OnlinePair::Online(*pair.client).Messages()->TurnHashes();
    ASSERT_GE(hostHashes.size(), 2u);
    EXPECT_EQ(hostHashes, clientHashes);
    EXPECT_EQ(static_cast<int>(hostHashes.size()), MatchOf(*pair.host).TurnsPlayed());
    EXPECT_EQ(MatchOf(*pair.host).TurnsPlayed(), MatchOf(*pair.client).TurnsPlayed());
    // One side's victory is the other's defeat, by the same rule.
    const std::string hostLine = OnlinePair::VictoryLine(*pair.host);
    const std::string clientLine = OnlinePair::VictoryLine(*pair.client);
    const std::string condition = hostLine.substr(hostLine.find(" by "));
    EXPECT_EQ(condition, clientLine.substr(clientLine.find(" by ")));
    if (hostLine.rfind("Victory!", 0) == 0) {
        EXPECT_EQ(clientLine.rfind("Defeat!", 0), 0u) << clientLine;
    } else if (hostLine.rfind("Defeat!", 0) == 0) {
        EXPECT_EQ(clientLine.rfind("Victory!", 0), 0u) << clientLine;
    } else {
        EXPECT_EQ(hostLine, clientLine);
    }
    EXPECT_NE(condition, " by Disconnect");
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeOnlineMatch, ::testing::Values(3, 11, 42));

}  // namespace
