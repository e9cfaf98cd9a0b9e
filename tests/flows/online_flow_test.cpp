// Two devices playing online through the relay core, as players would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/LoopbackLink.h"
#include "engine/net/Protocol.h"
#include "engine/ui/Animator.h"
#include "engine/ui/InputField.h"
#include "flows/OnlinePair.h"
#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/online/Elo.h"
#include "game/online/MatchMessages.h"
#include "game/online/MatchName.h"
#include "game/persistence/CloudSaver.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/DropStones.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/Health.h"
#include "game/units/TimeKeeper.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace {

using flowtest::FlowDriver;
using flowtest::OnlinePair;
using game::UnitTeam;
using State = game::GameBoard::GameState;

// The match pointer is dereferenced without a check, so call this only while the device has a
// match: after HostWaits() or Meet(), for instance, and not while it sits in the menu.
game::StateManager& MatchOf(FlowDriver& device) {
    return device.Match()->Match();
}

// The autoplayer is a component on an object of its own in the device's runtime, bound to the
// match that exists at the time of the call. A device must therefore have its match before this is
// called, which is why the tests call it after Accept().
void AddAutoplayer(FlowDriver& device, std::int32_t seed) {
    device.Rt()
        .CreateObject("Autoplayer")
        .AddComponent<game::Autoplayer>()
        .Configure(*device.Match(), seed);
}

// Where each device is, for a match that did not end.
std::string Describe(OnlinePair& pair) {
    const auto& a = OnlinePair::Online(*pair.host).Messages()->TurnHashes();
    const auto& b = OnlinePair::Online(*pair.client).Messages()->TurnHashes();
    // Length of the common prefix of the two hash lists. With host {a, b, c} and client {a, b, d,
    // e} the loop stops at 2, so the report reads "hashes 3/4, equal for 2" and the third hash is
    // the first that differs.
    std::size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) {
        ++same;
    }
    // The text is built by hand because it is streamed into a failed ASSERT_TRUE, where it is the
    // one account of how far each device got. The flags go through std::to_string and so print as
    // 0 or 1.
    std::string out = "hashes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
                      ", equal for " + std::to_string(same) + "\n";
    for (FlowDriver* device : {pair.host.get(), pair.client.get()}) {
        const game::StateManager& match = MatchOf(*device);
        const game::MatchMessages* messages = OnlinePair::Online(*device).Messages();
        out += std::string(device == pair.host.get() ? "host" : "client") + ": state " +
               std::to_string(static_cast<int>(device->State())) + ", turns " +
               std::to_string(match.TurnsPlayed()) + ", playing out " +
               std::to_string(match.TurnInProgress()) + ", input " +
               std::to_string(match.InputEnabled()) + ", yellow " +
               std::to_string(match.YellowActionCount()) + "/" +
               std::to_string(match.YellowMaxActions()) + ", purple " +
               std::to_string(match.PurpleActionCount()) + "/" +
               std::to_string(match.PurpleMaxActions()) + ", waiting calls " +
               std::to_string(messages != nullptr ? messages->DeferredInputs() : 0) + ", clocks " +
               std::to_string(match.Player1Time()) + " " + std::to_string(match.Player2Time()) +
               ", dying " + std::to_string(match.UnitIsDying()) + ", king " +
               std::to_string(match.KingDead()) + ", routines " +
               std::to_string(match.RunningRoutineCount()) + ", time scale " +
               std::to_string(device->Rt().Time().TimeScale()) + "\n";
    }
    return out;
}

// Each seed is a case of its own: a whole match takes a while. A slower
// client opens each planning late, so the host's calls wait on it.
struct WholeMatchCase {
    // Feeds the host's random stream and the host's autoplayer directly; the client's autoplayer
    // gets this value plus 1000.
    std::int32_t seed;
    // Zero leaves the client at the normal pace. Any other value is handed to the pair, picks the
    // longer time limit and adds "SlowClient" to the case's name.
    int clientSkip;
};
class WholeOnlineMatch : public ::testing::TestWithParam<WholeMatchCase> {};

// Plays a whole match between two autoplayers and checks that both devices agree on the hashes of
// its turns, the number of turns and the result. The waiting, joining and accepting must come in
// this order, since each step needs the state the one before it leaves.
TEST_P(WholeOnlineMatch, StaysInLockstepTurnAfterTurnToTheEnd) {
    const std::int32_t seed = GetParam().seed;
    OnlinePair pair;
    pair.clientSkip = GetParam().clientSkip;
    pair.Launch();
    // Seeded after the launch and before the host opens its match, so that what the host draws
    // while setting up the match follows from the case's seed.
    pair.host->Rt().Rng().InitState(seed);
    pair.HostWaits();
    pair.ClientJoins();
    pair.Accept();
    AddAutoplayer(*pair.host, seed);
    // The offset keeps the two autoplayers on different seeds, 3 and 1003 in the first case.
    AddAutoplayer(*pair.client, seed + 1000);
    // Both sides plan real actions, not only passes.
    int planned[2] = {0, 0};
    // Holds what TurnInProgress() said at the previous poll. The actions are counted only when it
    // goes from false to true, once per play-out; without it the same lists would be added again
    // at each poll while the turn plays.
    bool playing = false;
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            // Looked up afresh at each poll instead of being kept from before the run.
            game::StateManager& match = MatchOf(*pair.host);
            if (match.TurnInProgress() && !playing) {
                for (const auto* list :
                     {&match.ActionAnimationsYellow(), &match.ActionAnimationsPurple()}) {
                    for (const auto& action : *list) {
                        // The comparison of list addresses gives 0 for Yellow and 1 for Purple and
                        // serves as the index. The right side is a bool, so it adds 1 for an
                        // action with a unit and 0 for a pass, which is recorded as an action
                        // whose UnitEntity() is null.
                        planned[list == &match.ActionAnimationsPurple()] +=
                            action != nullptr && action->UnitEntity() != nullptr;
                    }
                }
            }
            // Must come after the check above, which needs the value from the previous poll.
            playing = match.TurnInProgress();
            // Waits for both devices, because the slower one reaches the end of the match later
            // and its hash list is complete only then.
            return pair.host->State() == State::MatchEnd && pair.client->State() == State::MatchEnd;
        },
        // A slower client stretches the match in the host's time.
        GetParam().clientSkip != 0 ? 4000.0 : 1500.0))
        << Describe(pair);
    // A match of nothing but passes would also stay in step, and would prove little about it.
    EXPECT_GT(planned[0], 0);
    EXPECT_GT(planned[1], 0);
    const auto& hostHashes = OnlinePair::Online(*pair.host).Messages()->TurnHashes();
    const auto& clientHashes = OnlinePair::Online(*pair.client).Messages()->TurnHashes();
    // Keeps the comparison below from passing on two empty lists.
    ASSERT_GE(hostHashes.size(), 2u);
    EXPECT_EQ(hostHashes, clientHashes);
    // One hash is recorded for each turn played, so a turn without a hash, or with two, shows up
    // here even if both devices made the same mistake.
    EXPECT_EQ(static_cast<int>(hostHashes.size()), MatchOf(*pair.host).TurnsPlayed());
    EXPECT_EQ(MatchOf(*pair.host).TurnsPlayed(), MatchOf(*pair.client).TurnsPlayed());
    // One side's victory is the other's defeat, by the same rule.
    const std::string hostLine = OnlinePair::VictoryLine(*pair.host);
    const std::string clientLine = OnlinePair::VictoryLine(*pair.client);
    // Cuts the line down to its reason: "Victory! by Regicide" leaves " by Regicide". The text
    // must contain " by ", as find() would otherwise return npos and substr() would throw.
    const std::string condition = hostLine.substr(hostLine.find(" by "));
    EXPECT_EQ(condition, clientLine.substr(clientLine.find(" by ")));
    // rfind() with position 0 can match only at the very start, so comparing its result with 0 is
    // a starts-with test.
    if (hostLine.rfind("Victory!", 0) == 0) {
        EXPECT_EQ(clientLine.rfind("Defeat!", 0), 0u) << clientLine;
    } else if (hostLine.rfind("Defeat!", 0) == 0) {
        EXPECT_EQ(clientLine.rfind("Victory!", 0), 0u) << clientLine;
    } else {
        // A result that is neither a victory nor a defeat belongs to no side, so both devices must
        // show the same words.
        EXPECT_EQ(hostLine, clientLine);
    }
    // A disconnect would also give two matching lines, but it would mean that the connection ended
    // the match and not the play.
    EXPECT_NE(condition, " by Disconnect");
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeOnlineMatch,
                         ::testing::Values(WholeMatchCase{3, 0}, WholeMatchCase{11, 0},
                                           WholeMatchCase{42, 3}, WholeMatchCase{8, 2}),
                         [](const auto& param) {
                             // Gives names such as "seed3" and "seed42SlowClient". GoogleTest
                             // accepts only letters, digits and underscores here, and the names
                             // must differ, so two cases with the same seed and both slow, or both
                             // not, would clash.
                             return "seed" + std::to_string(param.param.seed) +
                                    (param.param.clientSkip != 0 ? "SlowClient" : "");
                         });

// Runs a slow client against a normal host and compares the turn hashes. The clocks are part of
// the hash, as the OnlineHash test shows, so equal hashes mean that both devices had the same
// seconds on both clocks at the end of each turn.
TEST(OnlineClocks, ASlowerClientCountsTheSameSecondsAsTheHostOnBothClocks) {
    OnlinePair pair;
    pair.clientSkip = 3;
    pair.Launch();
    pair.host->Rt().Rng().InitState(5);
    pair.HostWaits();
    pair.ClientJoins();
    pair.Accept();
    AddAutoplayer(*pair.host, 5);
    AddAutoplayer(*pair.client, 1005);
    game::StateManager& host = MatchOf(*pair.host);
    const game::StateManager& client = MatchOf(*pair.client);
    // The client opens each planning later than the host, while the host's
    // clock ticks keep coming.
    ASSERT_TRUE(pair.RunUntil(
        [&] { return client.TurnsPlayed() >= 5 || pair.host->State() == State::MatchEnd; }, 600.0));
    const auto& hostHashes = OnlinePair::Online(*pair.host).Messages()->TurnHashes();
    const auto& clientHashes = OnlinePair::Online(*pair.client).Messages()->TurnHashes();
    // At least three turns have to be there to compare, even if the match ended before the client
    // reached its fifth.
    ASSERT_GE(clientHashes.size(), 3u);
    // The host runs ahead of the slower client and may have more hashes. This check also has to
    // precede the comparison, which takes that many entries from the start of the host's list and
    // would run past its end if the host had fewer.
    ASSERT_GE(hostHashes.size(), clientHashes.size());
    EXPECT_EQ(std::vector<std::uint64_t>(
                  hostHashes.begin(),
                  hostHashes.begin() + static_cast<std::ptrdiff_t>(clientHashes.size())),
              clientHashes);
    // Some seconds went by on both clocks, the same on each device.
    EXPECT_LT(host.Player1Time(), game::StateManager::MatchLength);
    // On the host Player1Time() is Yellow's clock and Player2Time() Purple's. Both must have
    // moved, or equal clocks would show nothing.
    EXPECT_LT(host.Player2Time(), game::StateManager::MatchLength);
}

game::BoardRegistry& RegistryOf(FlowDriver& device) {
    return device.Board().Registry();
}

// A cell the ability may be aimed at now.
std::uint8_t FairTarget(FlowDriver& device, std::uint8_t ability) {
    // Tries the cells in the registry's order and takes the first for which AimFault() reports no
    // fault, so the same board gives the same target each time. The answer holds for the present
    // state only: a move or a cooldown can change it.
    for (const game::Cell* cell : RegistryOf(device).Cells()) {
        if (game::AimFault(RegistryOf(device), MatchOf(device), ability, cell->TransformId())
                .empty()) {
            return cell->TransformId();
        }
    }
    // The failure is recorded but does not stop the test, which goes on with cell 0. The ability
    // is turned into an int because a std::uint8_t would be printed as a character.
    ADD_FAILURE() << "ability " << int{ability} << " reaches no cell";
    return 0;
}

// Checks the start of an online match in two ways at once: by what becomes visible on the client's
// board and by the calls that pass through the relay. The first shows that each call took effect,
// the second gives the true order even when two calls are handled between two polls.
TEST(OnlineStart, ComesInTheOrderBeginPlayerDataUnitsDataInitThreeSecondsAfterAccepting) {
    OnlinePair pair;
    pair.Launch();
    pair.HostWaits();
    pair.ClientJoins();
    FlowDriver& client = *pair.client;
    std::vector<std::string> seen;
    // Keeps a step the first time its condition holds and ignores it later. Steps that become true
    // in the same poll are noted in the order of the calls below, so this list alone could not
    // tell them apart.
    const auto note = [&](const std::string& step, bool now) {
        if (now && std::find(seen.begin(), seen.end(), step) == seen.end()) {
            seen.push_back(step);
        }
    };
    // The calls in the order the relay hands them to the client.
    std::vector<std::uint32_t> arrived;
    // Lives outside the hook so that it carries its state from one send to the next; a frame need
    // not arrive in a single piece.
    engine::net::FrameParser toClient;
    pair.relay.onSend = [&](const std::string& to, std::span<const std::uint8_t> bytes) {
        // The hook sees what the relay sends to any device, and the host's share would mix into
        // the client's list.
        if (to != "client") {
            return;
        }
        toClient.Feed(bytes);
        // One send can hold several frames, so the parser is drained before the hook returns.
        while (auto frame = toClient.Next()) {
            if (frame->kind != engine::net::kKindHostCall) {
                continue;
            }
            if (auto call = engine::net::DecodeCallBody(frame->body)) {
                // RpcWakeUp is no part of the start sequence and would upset the exact comparison
                // with the four start calls.
                if (call->callId != game::calls::RpcWakeUp) {
                    arrived.push_back(call->callId);
                }
            }
        }
    };
    // The hook is set before the host accepts, so that the first start call cannot slip past it.
    OnlinePair::Prompt(*pair.host).Confirm();
    // Read from the host's clock, while playerDataAt comes from the client's. The difference below
    // therefore relies on both runtimes having been moved forward together since their launch.
    double acceptedAt = pair.host->Rt().Time().UnscaledTime();
    // Zero stands for "not yet seen". It is set once, at the first poll where the opponent's panel
    // holds a rating.
    double playerDataAt = 0.0;
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            note("begin", client.Board().Side().MyTeam == UnitTeam::Purple &&
                              client.Board().ParentGrid() != nullptr);
            const game::PlayerPanel* other = client.Flow().Objects().match.opponentPanel.Get();
            if (other->MyElo() != game::PlayerPanel::NoRating && playerDataAt == 0.0) {
                playerDataAt = client.Rt().Time().UnscaledTime();
            }
            note("player data", other->MyElo() != game::PlayerPanel::NoRating);
            // Two armies of six; the step counts as reached when both are on the client's board.
            note("units data", RegistryOf(client).AllUnits().size() == 12);
            note("init", client.State() == State::PlayOnline);
            return client.State() == State::PlayOnline;
        },
        10.0));
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "player data", "units data", "init"}));
    EXPECT_EQ(arrived,
              (std::vector<std::uint32_t>{game::calls::RpcBegin, game::calls::RpcSendPlayerData,
                                          game::calls::RpcSendUnitsData, game::calls::RpcInit}));
    // The hook refers to arrived and toClient, which are destroyed before the pair is, so it is
    // removed as soon as the order has been read.
    pair.relay.onSend = {};
    EXPECT_GE(playerDataAt - acceptedAt, 3.0);
    // Half a second is the room left for the way through the relay and for the polling.
    EXPECT_LT(playerDataAt - acceptedAt, 3.5);
    // The host's waiting match gave way to the online one, Yellow against Purple.
    ASSERT_TRUE(pair.RunUntil([&] { return pair.host->State() == State::PlayOnline; }, 2.0));
    EXPECT_EQ(pair.host->Board().Side().MyTeam, UnitTeam::Yellow);
    EXPECT_EQ(RegistryOf(*pair.host).AllUnits().size(), 12u);
    // Compares index by index, so the same twelve units in another order would fail. The order
    // matters because tests and calls name units and abilities by their place in the registry.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(RegistryOf(*pair.host).UnitAt(i)->Unit()->Name(),
                  RegistryOf(client).UnitAt(i)->Unit()->Name());
    }
    EXPECT_FALSE(game::OnlineState::Of(client.Rt()).JoiningMatch);
    EXPECT_FALSE(game::OnlineState::Of(pair.host->Rt()).JoiningMatch);
    EXPECT_FALSE(pair.host->Flow().Objects().menu.waitingPanel.Get()->ActiveSelf());
    // Each side shows the other's name and rating.
    EXPECT_EQ(client.Flow().Objects().match.opponentPanel.Get()->MyElo(), 1200);
    EXPECT_EQ(pair.host->Flow().Objects().match.opponentPanel.Get()->MyElo(), 1200);
    EXPECT_EQ(pair.host->Flow().Objects().match.opponentPanel.Get()->nameText->GetText(), "Player");
}

// Follows a pass from the client to the host and back. The client's own call changes nothing
// locally; both devices apply the pass when the host's call arrives, and so they apply the same
// thing.
TEST(OnlineTurns, AClientPassArrivesOnBothAsPurpleOnlyThroughTheHost) {
    OnlinePair pair;
    pair.Meet();
    game::StateManager& client = MatchOf(*pair.client);
    game::StateManager& host = MatchOf(*pair.host);
    // In the first turn Purple has a single action.
    ASSERT_EQ(client.PurpleMaxActions(), 1);
    client.PassTurn();
    // Nothing is applied before the host's call comes back.
    EXPECT_EQ(client.PurpleActionCount(), 0);
    pair.Run(0.5);
    for (game::StateManager* match : {&host, &client}) {
        // A pass uses up whatever actions are left, so the count jumps to the maximum instead of
        // rising by one.
        EXPECT_EQ(match->PurpleActionCount(), match->PurpleMaxActions());
        EXPECT_EQ(match->YellowActionCount(), 0);
        ASSERT_FALSE(match->ActionAnimationsPurple().empty());
        // The null unit is what marks this entry as a pass; an aim carries the unit that acts.
        EXPECT_EQ(match->ActionAnimationsPurple().front()->UnitEntity(), nullptr);
    }
    EXPECT_TRUE(client.HasPlayed());
}

TEST(OnlineTurns, AClientAimIsRecordedOnlyAfterTheHostsRpcTrigger) {
    OnlinePair pair;
    pair.Meet();
    // Index 6 is the first after the host's six units. The asserts below confirm that it is there
    // and belongs to Purple, since the client may aim only with Purple's units.
    game::UnitEntity* unit = RegistryOf(*pair.client).UnitAt(6);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->Team(), UnitTeam::Purple);
    const std::uint8_t ability = unit->Abilities().front()->AbilityId();
    const std::uint8_t target = FairTarget(*pair.client, ability);
    MatchOf(*pair.client).Trigger(ability, target);
    // With the host held still, the aim never comes back and is not recorded.
    for (int i = 0; i < 60; ++i) {
        // One frame at 60 per second is about 16.67 ms. The sum is kept as a double and cut to
        // whole milliseconds only for the relay, so the fractions are not lost: after 60 rounds
        // exactly one second has gone by, up to floating-point error.
        pair.nowMs += 1000.0 / 60.0;
        pair.relay.Step(static_cast<std::int64_t>(pair.nowMs));
        // Ticks the client but not the host, which leaves the aim waiting on the host's side of
        // the relay.
        pair.client->Rt().Tick();
    }
    EXPECT_EQ(MatchOf(*pair.client).PurpleActionCount(), 0);
    EXPECT_EQ(MatchOf(*pair.host).PurpleActionCount(), 0);
    // Now the host runs again, takes the aim and sends its own call, which both devices record.
    pair.Run(0.5);
    EXPECT_EQ(MatchOf(*pair.host).PurpleActionCount(), 1);
    EXPECT_EQ(MatchOf(*pair.client).PurpleActionCount(), 1);
    EXPECT_EQ(MatchOf(*pair.client).ActionAnimationsPurple().front()->UnitEntity(), unit);
}

TEST(OnlineTurns, InputsSentBeforeTheEarlierOnesCameBackCountOnlyForTheirOwnTurn) {
    OnlinePair pair;
    pair.Meet();
    game::StateManager& host = MatchOf(*pair.host);
    game::StateManager& client = MatchOf(*pair.client);
    host.PassTurn();
    // Yellow must be finished on the client as well before Purple aims. Then Purple's first action
    // completes the turn, and what follows it finds the planning closed.
    ASSERT_TRUE(pair.RunUntil([&] { return client.YellowHasPlayed(); }, 2.0));
    // Two aims and a pass in one go: the first fills Purple's one action of
    // the first turn, which starts its play-out; the rest come too late.
    std::vector<std::uint8_t> abilities;
    for (const game::UnitEntity* unit : RegistryOf(*pair.client).AllUnits()) {
        // Takes the first ability of the first two Purple units, so the second aim is not refused
        // merely because its unit already acts.
        if (unit != nullptr && unit->Team() == UnitTeam::Purple && abilities.size() < 2) {
            abilities.push_back(unit->Abilities().front()->AbilityId());
        }
    }
    ASSERT_EQ(abilities.size(), 2u);
    ASSERT_EQ(client.PurpleMaxActions(), 1);
    for (const std::uint8_t ability : abilities) {
        // The target is picked against the client's present board. Nothing sent here has come back
        // yet, so both aims are still fair when they leave.
        client.Trigger(ability, FairTarget(*pair.client, ability));
    }
    client.PassTurn();
    ASSERT_TRUE(
        pair.RunUntil([&] { return host.TurnsPlayed() == 1 && client.TurnsPlayed() == 1; }, 30.0));
    // The turn counter can reach 1 before planning is open again, so the open input is awaited
    // separately.
    ASSERT_TRUE(pair.RunUntil([&] { return host.InputEnabled() && client.InputEnabled(); }, 5.0));
    // Leaves time for a late call to arrive. If the second aim or the pass were carried over into
    // the next turn, it would show in the counts below.
    pair.Run(0.5);
    // The next turn starts clean on both: nothing planned, nobody passed.
    for (game::StateManager* match : {&host, &client}) {
        EXPECT_EQ(match->PurpleActionCount(), 0);
        EXPECT_EQ(match->YellowActionCount(), 0);
        EXPECT_FALSE(match->TurnInProgress());
    }
    // Input that comes too late is part of normal play and must not be taken for a broken rule
    // that ends the match.
    EXPECT_EQ(pair.host->State(), State::PlayOnline);
    EXPECT_EQ(pair.client->State(), State::PlayOnline);
    EXPECT_EQ(OnlinePair::Online(*pair.host).Messages()->TurnHashes(),
              OnlinePair::Online(*pair.client).Messages()->TurnHashes());
}

TEST(OnlineTurns, AnInputForTheNextTurnThatComesDuringThePlayOutWaitsForPlanning) {
    OnlinePair pair;
    pair.Meet();
    game::StateManager& host = MatchOf(*pair.host);
    game::StateManager& client = MatchOf(*pair.client);
    host.PassTurn();
    client.PassTurn();
    // Both play out turn 1; the host ends it first and opens planning while
    // the client, held back, is still in its play-out.
    ASSERT_TRUE(pair.RunUntil([&] { return host.TurnsPlayed() == 1; }, 30.0));
    // Moves the host and the relay by one frame and leaves the client where it is. This opens the
    // gap in which the host is already planning while the client still plays out the turn.
    const auto hostAndRelay = [&] {
        pair.nowMs += 1000.0 / 60.0;
        pair.relay.Step(static_cast<std::int64_t>(pair.nowMs));
        pair.host->Rt().Tick();
    };
    // At most 600 frames, or ten seconds, so a play-out that never ends fails the assert below
    // instead of hanging the test.
    for (int i = 0; i < 600 && host.TurnInProgress(); ++i) {
        hostAndRelay();
    }
    ASSERT_FALSE(host.TurnInProgress());
    // The rest of the test has a point only if the client is still playing out when the host's
    // next pass is sent.
    ASSERT_TRUE(client.TurnInProgress());
    host.PassTurn();
    // Ten frames are enough for the host's pass to be applied on the host and handed on, while the
    // client has not ticked since.
    for (int i = 0; i < 10; ++i) {
        hostAndRelay();
    }
    ASSERT_EQ(host.YellowActionCount(), host.YellowMaxActions());
    // From here the client runs again. The host's call reaches it during the play-out and has to
    // be kept until planning opens.
    ASSERT_TRUE(pair.RunUntil([&] { return !client.TurnInProgress(); }, 10.0));
    pair.Run(0.2);
    // The pass must count for the new turn, with that turn's maximum. Had it been applied during
    // the play-out or dropped, the count would fall short.
    EXPECT_EQ(client.YellowActionCount(), client.YellowMaxActions());
    EXPECT_EQ(client.YellowMaxActions(), host.YellowMaxActions());
    // Nothing may be left over in the waiting list once planning is open.
    EXPECT_EQ(OnlinePair::Online(*pair.client).Messages()->DeferredInputs(), 0u);
    EXPECT_EQ(OnlinePair::Online(*pair.host).Messages()->TurnHashes(),
              OnlinePair::Online(*pair.client).Messages()->TurnHashes());
}

TEST(OnlinePanels, TheSideThatHasPlayedPingsOnBothDevicesWhileTheOtherPlans) {
    OnlinePair pair;
    pair.Meet();
    MatchOf(*pair.host).PassTurn();
    pair.Run(1.5);
    // Finds the animator state of one panel: the device's own side when local is true, else the
    // opponent's. The same player is therefore local on one device and the opponent on the other.
    const auto ping = [](FlowDriver& device, bool local) {
        const game::MatchScreens& screens = device.Flow().Objects().match;
        const game::PlayerPanel* panel = (local ? screens.localPanel : screens.opponentPanel).Get();
        return panel->pingAnimator->CurrentStateName();
    };
    // Yellow has passed: its panel pings on the host (local) and on the
    // client (the opponent's), and Purple's, still planning, does not.
    EXPECT_EQ(ping(*pair.host, true), "Ping");
    EXPECT_EQ(ping(*pair.client, false), "Ping");
    EXPECT_NE(ping(*pair.host, false), "Ping");
    EXPECT_NE(ping(*pair.client, true), "Ping");
    // Purple's clock runs on both while it plans; Yellow's stands.
    EXPECT_LT(MatchOf(*pair.host).Player2Time(), game::StateManager::MatchLength);
    EXPECT_EQ(MatchOf(*pair.host).Player1Time(), game::StateManager::MatchLength);
    EXPECT_LT(MatchOf(*pair.client).Player1Time(), game::StateManager::MatchLength);
}

// Changes one part of the match state at a time and expects another hash, then undoes the change
// and expects the first hash again. A part of the state that did not enter the hash could drift
// apart on two devices without being noticed; add a case here when the hash takes in something
// new.
TEST(OnlineHash, ChangesWithEveryPartOfTheMatchState) {
    OnlinePair pair;
    pair.Meet();
    game::GameBoard& board = pair.client->Board();
    game::StateManager& match = MatchOf(*pair.client);
    const std::uint64_t before = game::MatchStateHash(board, match);
    // The two devices start from equal hashes, so the value does not depend on which side computes
    // it, even though their clocks are stored the other way round.
    EXPECT_EQ(before, game::MatchStateHash(pair.host->Board(), MatchOf(*pair.host)));
    // The two functions must cancel out exactly, as the cases run one after another on the same
    // board.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    game::Health* health = board.Registry().UnitAt(3)->UnitHealth();
    game::Cell* corner = nullptr;
    // A copy of the whole random state, taken before it is changed, for the undo to put back.
    const engine::Random::State stream = board.Registry().MatchState();
    game::UnitEntity* unit = board.Registry().UnitAt(4);
    const engine::Vec3 home = unit->GetTransform().Position();
    game::AbilityEntity* ability = unit->Abilities().front();
    game::DropStones& stones = game::DropStones::Of(pair.client->Rt());
    // The undo of the cooldown case sets 0, which restores the hash only if the cooldown was 0 to
    // begin with.
    ASSERT_EQ(ability->CurrentCooldown(), 0);
    // The unit is later moved to the first cell; if it stood there already, the move would change
    // nothing and the case would fail for the wrong reason.
    ASSERT_NE(unit->MyCell(), board.Registry().Cells().front());
    const Case cases[] = {
        {"health", [&] { health->CurrentHealth -= 1; }, [&] { health->CurrentHealth += 1; }},
        {"cells",
         [&] {
             // Remembered here because the undo has to put the same cell back in the same place,
             // at the end of the list. The undo is valid only after this has run.
             corner = board.Registry().Cells().back();
             board.Registry().Cells().pop_back();
         },
         [&] { board.Registry().Cells().push_back(corner); }},
        {"stream", [&] { board.Registry().MatchState().s0 ^= 1u; },
         [&] { board.Registry().MatchState() = stream; }},
        {"a unit's cell",
         [&] {
             // Only the transform is moved. The hash must follow from where the unit stands,
             // without any further call to tell it of the move.
             unit->GetTransform().SetPosition(
                 board.Registry().Cells().front()->GetTransform().Position());
         },
         [&] { unit->GetTransform().SetPosition(home); }},
        {"a cooldown", [&] { ability->SetCooldown(2, false); },
         [&] { ability->SetCooldown(0, true); }},
        {"a status effect",
         [&] {
             // A stun with no source and a time keeper of 2, put straight into the unit's list so
             // that the list is the one thing that changes.
             unit->AppliedStatusEffects().push_back(std::make_unique<game::AppliedStatusEffect>(
                 game::StatusType::Stun, nullptr,
                 std::make_unique<game::TimeKeeper>(2, nullptr, nullptr, match)));
         },
         [&] { unit->AppliedStatusEffects().pop_back(); }},
        {"Yellow's clock", [&] { match.SetPlayer2Time(300.0f); },
         [&] { match.SetPlayer2Time(game::StateManager::MatchLength); }},
        {"Purple's clock", [&] { match.SetPlayer1Time(300.0f); },
         [&] { match.SetPlayer1Time(game::StateManager::MatchLength); }},
        {"the fallen King", [&] { match.SetKingDead(true); }, [&] { match.SetKingDead(false); }},
        {"the stones' warning", [&] { stones.SetTurnOfWarning(4); },
         [&] { stones.SetTurnOfWarning(0); }},
        {"the stones' ring", [&] { stones.SetWarningDropped(true); },
         [&] { stones.SetWarningDropped(false); }},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the checks below are on the same lines for
        // each of them.
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_NE(game::MatchStateHash(board, match), before);
        c.undo();
        // Without this check a bad undo would go unnoticed, and the cases after it would differ
        // from the first hash whatever they changed.
        EXPECT_EQ(game::MatchStateHash(board, match), before);
    }
}

// ---------------------------------------------------------------- lifecycle

std::size_t ListedMatches(OnlinePair& pair) {
    // Asks the relay through a third device of its own, so the count is what a stranger would be
    // told and not what the host believes about itself.
    nettest::Device third(pair.relay.Factory("third"));
    bool answered = false;
    std::size_t count = 0;
    engine::net::ListRequestMessage request;
    // Without this a private match would not be counted, and 0 would not prove that nothing is
    // listed.
    request.includePrivate = true;
    third.layer.ListMatches(request, [&](bool ok, const std::string&, const auto& matches) {
        EXPECT_TRUE(ok);
        count = matches.size();
        answered = true;
    });
    // The pair drives its own two devices; the third needs this hook to get its ticks, or it would
    // never send its request or read the answer.
    pair.alsoTick = [&] { third.runtime.Tick(); };
    EXPECT_TRUE(pair.RunUntil([&] { return answered; }, 5.0));
    // The hook refers to a device that is about to be destroyed, so it has to be cleared before
    // the function returns. The function also overwrites any hook a test had set before.
    pair.alsoTick = {};
    return count;
}

TEST(OnlineLifecycle, ADeclineOrAPromptTimeOutKeepsTheWaitingMatchAndUnlistsIt) {
    for (const bool timeOut : {false, true}) {
        SCOPED_TRACE(timeOut ? "prompt timed out" : "declined");
        OnlinePair pair;
        pair.Launch();
        pair.HostWaits();
        EXPECT_EQ(ListedMatches(pair), 1u);
        pair.ClientJoins();
        if (timeOut) {
            // Stops half a second before the limit to show that the prompt is still there; the
            // further second then goes half a second past it.
            pair.Run(OnlinePair::Online(*pair.host).AcceptTimeOut - 0.5);
            EXPECT_TRUE(OnlinePair::Prompt(*pair.host).Shown());
            pair.Run(1.0);
        } else {
            OnlinePair::Prompt(*pair.host).Cancel();
            pair.Run(1.0);
        }
        EXPECT_FALSE(OnlinePair::Prompt(*pair.host).Shown());
        // The host goes on with the match it was playing while it waited: the same state, not
        // ended, and the server still up.
        EXPECT_EQ(pair.host->State(), State::PlayOffline);
        ASSERT_NE(pair.host->Match(), nullptr);
        EXPECT_FALSE(pair.host->Match()->Ended());
        EXPECT_TRUE(OnlinePair::Layer(*pair.host).IsServer());
        EXPECT_EQ(OnlinePair::Layer(*pair.host).Connections().size(), 1u);
        EXPECT_FALSE(game::OnlineState::Of(pair.host->Rt()).JoiningMatch);
        EXPECT_EQ(ListedMatches(pair), 0u);
        // Nobody else can find it now, so it no longer says it waits.
        EXPECT_FALSE(pair.host->Flow().Objects().menu.waitingPanel.Get()->ActiveSelf());
    }
}

TEST(OnlineLifecycle, AJoiningClientSeesTheJoiningDisplayOverTheMenuAndCannotPressIt) {
    OnlinePair pair;
    pair.Launch();
    pair.HostWaits();
    pair.ClientJoins();
    FlowDriver& client = *pair.client;
    const game::MatchScreens& match = client.Flow().Objects().match;
    // The join has begun but the menu is still the state underneath, which is why its buttons have
    // to be covered.
    ASSERT_EQ(client.State(), State::MainMenu);
    ASSERT_TRUE(match.connectingDisplay.Get()->ActiveSelf());
    // Drawn over the menu, and the overlay takes the presses meant for it.
    EXPECT_TRUE(match.connectingDisplay.Get()->ActiveInHierarchy());
    EXPECT_TRUE(match.overlay.Get()->ActiveInHierarchy());
    EXPECT_FALSE(client.Click(client.Flow().Objects().menu.collectionButton));
    EXPECT_FALSE(client.Click(client.Flow().Objects().menu.battleButton));
}

TEST(OnlineLifecycle, AClientWhoseHostNeverAcceptsIsBackInTheMenuAfterTwelveSeconds) {
    OnlinePair pair;
    pair.Launch();
    pair.HostWaits();
    // A return to the menu is a reload of the scene, so the counter tells a fresh menu from one
    // that was never left; State() would read MainMenu in both cases.
    const std::uint64_t loads = pair.client->Rt().SceneLoadCount();
    ASSERT_TRUE(pair.client->Click(pair.client->Flow().Objects().menu.battleButton));
    ASSERT_TRUE(pair.RunUntil(
        [&] { return pair.client->Flow().Objects().match.connectingDisplay.Get()->ActiveSelf(); },
        5.0));
    // The time runs from the moment the joining display appears. The count must still be unchanged
    // 0.5 s before the limit and be one higher 0.5 s after it.
    pair.Run(OnlinePair::Online(*pair.client).JoiningTimeOut - 0.5);
    EXPECT_EQ(pair.client->Rt().SceneLoadCount(), loads);
    pair.Run(1.0);
    EXPECT_EQ(pair.client->Rt().SceneLoadCount(), loads + 1);
    EXPECT_EQ(pair.client->State(), State::MainMenu);
    EXPECT_FALSE(OnlinePair::Layer(*pair.client).IsClient());
    EXPECT_FALSE(game::OnlineState::Of(pair.client->Rt()).JoiningMatch);
}

// Cuts the connection from either side and looks at the device that remains. It wins if it was in
// front and loses if it had just been in the background, since then the loss is put down to it.
TEST(OnlineLifecycle, TheSideThatWasInTheBackgroundTakesTheBlameForALostConnection) {
    struct Case {
        const char* name;
        // When false, the client is the device that remains and the host is stopped.
        bool hostStays;  // the host is the side that sees the loss
        bool backgrounded;
        const char* line;
    };
    const Case cases[] = {
        {"host in front, client gone", true, false, "Victory! by Disconnect"},
        {"host backgrounded, client gone", true, true, "Defeat! by Disconnect"},
        {"client in front, host gone", false, false, "Victory! by Disconnect"},
        {"client backgrounded, host gone", false, true, "Defeat! by Disconnect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlinePair pair;
        pair.Meet();
        FlowDriver& stays = c.hostStays ? *pair.host : *pair.client;
        if (c.backgrounded) {
            // Going away and coming straight back is enough, because the blame outlasts the return
            // by a second.
            OnlinePair::Online(stays).AppPaused(true);
            OnlinePair::Online(stays).AppPaused(false);
        }
        if (c.hostStays) {
            OnlinePair::Layer(*pair.client).StopClient();
        } else {
            OnlinePair::Layer(*pair.host).StopHost();
        }
        // The limit stays under that second. If the loss took longer to be noticed, the
        // backgrounded device would no longer be blamed and the two kinds of case could not be
        // told apart.
        ASSERT_TRUE(pair.RunUntil([&] { return stays.State() == State::MatchEnd; }, 0.9));
        EXPECT_EQ(OnlinePair::VictoryLine(stays), c.line);
    }
}

TEST(OnlineLifecycle, TheBackgroundBlameLastsOneSecondAfterComingBack) {
    OnlinePair pair;
    pair.Meet();
    game::OnlinePlay& host = OnlinePair::Online(*pair.host);
    host.AppPaused(true);
    // Five seconds are well over the one second of blame: the time counts from the return, not
    // from the moment of leaving.
    pair.Run(5.0);
    EXPECT_TRUE(host.BackgroundedRecently());
    host.AppPaused(false);
    pair.Run(0.9);
    EXPECT_TRUE(host.BackgroundedRecently());
    // Adds up to 1.4 s since the return, just past the limit that 0.9 s had not reached.
    pair.Run(0.5);
    EXPECT_FALSE(host.BackgroundedRecently());
}

TEST(OnlineLifecycle, QuittingDuringAMatchCostsRatingAsALossAndThePrivateMatchNothing) {
    for (const bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate ? "private" : "public");
        OnlinePair pair;
        for (FlowDriver* device : {pair.host.get(), pair.client.get()}) {
            // Set on both devices before they meet, since a different toggle or password would
            // give them different match names and they would not find each other.
            game::OnlineState::Of(device->Rt()).IsToggled = isPrivate;
            game::OnlineState::Of(device->Rt()).Password = "moat";
        }
        pair.Meet();
        OnlinePair::Online(*pair.host).AppQuitting();
        pair.Run(1.0);
        const int hostElo = game::CloudSaver::Of(pair.host->Rt()).GetInt(game::Elo::EloKey);
        const int clientElo = game::CloudSaver::Of(pair.client->Rt()).GetInt(game::Elo::EloKey);
        if (isPrivate) {
            // The stored rating stays at 0, so a private match writes none, neither for the one
            // who quits nor for the one who wins.
            EXPECT_EQ(hostElo, 0);
            EXPECT_EQ(clientElo, 0);
        } else {
            // Both sides start at 1200, so each is expected to score one half and a decided game
            // moves 16 points: 1200 - 16 = 1184 for the one who quit, and 1200 + 16 = 1216 for the
            // other.
            EXPECT_EQ(hostElo, 1184);
            // The one left behind wins by Disconnect.
            EXPECT_EQ(clientElo, 1216);
        }
        // The result on screen is the same for private and public matches; only the rating
        // differs.
        EXPECT_EQ(OnlinePair::VictoryLine(*pair.client), "Victory! by Disconnect");
        EXPECT_FALSE(OnlinePair::Layer(*pair.host).IsServer());
    }
}

TEST(OnlineLifecycle, ARelayLostBeforeTheEndEndsTheMatchByDisconnect) {
    OnlinePair pair;
    pair.Meet();
    pair.relay.SeverAll();
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            return pair.host->State() == State::MatchEnd && pair.client->State() == State::MatchEnd;
        },
        2.0));
    // Both sides lose the relay at the same time, so only the reason is checked and not who is
    // shown as the winner.
    EXPECT_NE(OnlinePair::VictoryLine(*pair.host).find("by Disconnect"), std::string::npos);
    EXPECT_NE(OnlinePair::VictoryLine(*pair.client).find("by Disconnect"), std::string::npos);
}

TEST(OnlineLifecycle, ADroppedRelayBeforeTheEndTakesTheClientBackToTheMenu) {
    OnlinePair pair;
    pair.Meet();
    const std::uint64_t loads = pair.client->Rt().SceneLoadCount();
    // Drops the link of the client alone. Unlike the test above, where the client stays to show
    // the end of the match, it goes back to the menu, and the host is left as the winner.
    OnlinePair::Layer(*pair.client).DropConnection({});
    ASSERT_TRUE(
        pair.RunUntil([&] { return pair.client->Rt().SceneLoadCount() == loads + 1; }, 2.0));
    EXPECT_EQ(pair.client->State(), State::MainMenu);
    ASSERT_TRUE(pair.RunUntil([&] { return pair.host->State() == State::MatchEnd; }, 2.0));
    EXPECT_EQ(OnlinePair::VictoryLine(*pair.host), "Victory! by Disconnect");
}

TEST(OnlineLifecycle, LeavingTheVictoryScreenStopsTheNetworkAndReloads) {
    OnlinePair pair;
    pair.Meet();
    // The client surrenders, so the host's line shows that the result travelled, while the host is
    // the one to leave the screen below.
    OnlinePair::Online(*pair.client).Surrender();
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            return pair.host->State() == State::MatchEnd && pair.client->State() == State::MatchEnd;
        },
        2.0));
    EXPECT_EQ(OnlinePair::VictoryLine(*pair.host), "Victory! by Surrender");
    EXPECT_EQ(OnlinePair::VictoryLine(*pair.client), "Defeat! by Surrender");
    const std::uint64_t loads = pair.host->Rt().SceneLoadCount();
    // Leaving has three effects to check: one reload, a server that is stopped, and a match that
    // the relay no longer lists.
    pair.host->Flow().Exit(true);
    pair.Run(0.5);
    EXPECT_EQ(pair.host->Rt().SceneLoadCount(), loads + 1);
    EXPECT_FALSE(OnlinePair::Layer(*pair.host).IsServer());
    EXPECT_EQ(pair.host->State(), State::MainMenu);
    EXPECT_EQ(ListedMatches(pair), 0u);
}

// ---------------------------------------------------------------- hostile peers

using engine::net::CallDirection;
using engine::net::NetworkIdentity;
using engine::net::NetworkReader;
using engine::net::NetworkWriter;

struct CallName {
    std::uint32_t id;
    const char* name;
    CallDirection direction;
};
// The calls a hostile client registers on its identity, in both directions: it sends those that go
// to the host and swallows those that come from it. A new call needs its row here to be known to
// that client, with the same direction as in the game.
constexpr CallName kAllCalls[] = {
    {game::calls::RpcBegin, "RpcBegin", CallDirection::HostToAll},
    {game::calls::RpcSendPlayerData, "RpcSendPlayerData", CallDirection::HostToAll},
    {game::calls::RpcSendUnitsData, "RpcSendUnitsData", CallDirection::HostToAll},
    {game::calls::RpcInit, "RpcInit", CallDirection::HostToAll},
    {game::calls::RpcTrigger, "RpcTrigger", CallDirection::HostToAll},
    {game::calls::RpcCancelAction, "RpcCancelAction", CallDirection::HostToAll},
    {game::calls::RpcPlayOutTurn, "RpcPlayOutTurn", CallDirection::HostToAll},
    {game::calls::RpcSyncHealth, "RpcSyncHealth", CallDirection::HostToAll},
    {game::calls::RpcWakeUp, "RpcWakeUp", CallDirection::HostToAll},
    {game::calls::RpcEndMatch, "RpcEndMatch", CallDirection::HostToAll},
    {game::calls::CmdSendPlayerData, "CmdSendPlayerData", CallDirection::ClientToHost},
    {game::calls::CmdSendUnitsData, "CmdSendUnitsData", CallDirection::ClientToHost},
    {game::calls::CmdTrigger, "CmdTrigger", CallDirection::ClientToHost},
    {game::calls::CmdCancelAction, "CmdCancelAction", CallDirection::ClientToHost},
    {game::calls::CmdPlayOutTurn, "CmdPlayOutTurn", CallDirection::ClientToHost},
    {game::calls::CmdSyncHealth, "CmdSyncHealth", CallDirection::ClientToHost},
    {game::calls::CmdEndMatch, "CmdEndMatch", CallDirection::ClientToHost},
};

// Writes the names one after another with no count in front, which is the form CmdSendUnitsData is
// given in these tests.
NetworkWriter Names(const std::vector<std::string>& names) {
    NetworkWriter writer;
    for (const std::string& name : names) {
        writer.WriteString(name);
    }
    return writer;
}

// A client that speaks the calls by hand and answers the start as a player
// would, unless told to send something else.
struct HostileClient {
    explicit HostileClient(OnlinePair& owner)
        : pair(owner), device(owner.relay.Factory("hostile")) {
        // Registered before any join, so that the calls are known when the host's player object
        // appears on this device.
        device.layer.RegisterPlayerType("StateManager", [](engine::SceneObject& object) {
            auto* identity = object.GetComponent<NetworkIdentity>();
            for (const CallName& call : kAllCalls) {
                identity->RegisterCall(call.id, call.name, call.direction, [](NetworkReader& r) {
                    // Reads the arguments to the end and ignores them. The hostile client has no
                    // board, so it only has to consume what the host sends.
                    while (!r.AtEnd()) {
                        r.ReadByte();
                    }
                });
            }
        });
        // Captures this, so the object must stay where it is while the hook is set. It also takes
        // the pair's one hook, which means that ListedMatches() cannot be used beside it.
        pair.alsoTick = [this] { device.runtime.Tick(); };
    }
    // The device goes away with this object while the pair lives on, so the hook must not outlive
    // it.
    ~HostileClient() { pair.alsoTick = {}; }

    NetworkIdentity* Identity() {
        const auto all = device.layer.Identities();
        // Null until the host has accepted and the player object has arrived; Join() waits for
        // exactly that before it sends.
        return all.empty() ? nullptr : all.front();
    }

    // Joins the waiting host, which accepts; answers the start calls with
    // playerData and unitsData.
    void Join(const NetworkWriter& playerData, const NetworkWriter& unitsData) {
        // A failed assert in this method leaves the method but not the test that called it, which
        // then goes on to its own checks.
        std::vector<engine::net::MatchEntry> listed;
        device.layer.ListMatches({}, [&](bool, const std::string&, const auto& m) { listed = m; });
        ASSERT_TRUE(pair.RunUntil([&] { return !listed.empty(); }, 5.0));
        device.layer.JoinMatch({listed.front().networkId, 0, 0, listed.front().name}, {});
        ASSERT_TRUE(pair.RunUntil([&] { return OnlinePair::Prompt(*pair.host).Shown(); }, 5.0));
        OnlinePair::Prompt(*pair.host).Confirm();
        ASSERT_TRUE(pair.RunUntil([&] { return Identity() != nullptr; }, 2.0));
        // The host's start calls come 3 s after it accepted.
        pair.Run(OnlinePair::Online(*pair.host).ServerReadyDelay + 0.2);
        Identity()->Send(game::calls::CmdSendPlayerData, playerData);
        Identity()->Send(game::calls::CmdSendUnitsData, unitsData);
    }

    OnlinePair& pair;
    nettest::Device device;
};

// The name comes first and then the rating as a packed integer; the order is the layout of
// CmdSendPlayerData. The default of 1300 is an ordinary rating, so a case can spoil one value and
// leave the other good.
NetworkWriter Player(const std::string& name, std::int32_t elo = 1300) {
    NetworkWriter writer;
    writer.WriteString(name);
    writer.WritePackedInt32(elo);
    return writer;
}

// Six names whose order counts: "Mage" at index 4 is a King, and index 0 is a Pawn's slot. The bad
// armies below are made from this one by changing a single entry.
const std::vector<std::string> kGoodArmy{"Archer", "Warlord", "Archer", "Priest", "Mage", "Bomber"};

// Each case starts a proper match with a hostile client, sends one kind of bad call and expects
// the host to end the match as the winner by disconnect, stop its server and stay on the result.
TEST(HostilePeer, BadCallsEndTheHonestHostsMatchByDisconnectWithoutACrash) {
    struct Case {
        const char* name;
        // Sent once the match runs; the host's device is there to pick ids.
        std::function<void(NetworkIdentity&, FlowDriver&)> send;
        // A piece of the error the host must log. All cases end with the same victory line, so
        // this is what shows that the match ended for the reason meant and not for another.
        const char* logged;
    };
    // A Purple unit with two abilities, and an ability of it.
    const auto purpleAbility = [](FlowDriver& host, std::size_t index) -> std::uint8_t {
        // Asks for one ability more than the index needs: for index 0 the unit must have two. The
        // case of the second aim relies on this, as it takes the next id for another ability of
        // the same unit.
        for (const game::UnitEntity* unit : RegistryOf(host).AllUnits()) {
            if (unit != nullptr && unit->Team() == UnitTeam::Purple &&
                unit->Abilities().size() > index + 1) {
                return unit->Abilities()[index]->AbilityId();
            }
        }
        ADD_FAILURE() << "no Purple unit with " << index + 2 << " abilities";
        return 0;
    };
    const auto outOfReach = [](FlowDriver& host, std::uint8_t ability) -> std::uint8_t {
        for (const game::Cell* cell : RegistryOf(host).Cells()) {
            const std::string fault =
                game::AimFault(RegistryOf(host), MatchOf(host), ability, cell->TransformId());
            // Matches on the text of the fault, because a cell can also be refused for other
            // reasons and those would not test the reach.
            if (fault.find("out of its reach") != std::string::npos) {
                return cell->TransformId();
            }
        }
        ADD_FAILURE() << "ability " << int{ability} << " reaches every cell";
        return 0;
    };
    // The layout of CmdTrigger: first the ability, then the target's transform, both packed.
    const auto ids = [](std::uint32_t a, std::uint32_t b) {
        NetworkWriter w;
        w.WritePackedUInt32(a);
        w.WritePackedUInt32(b);
        return w;
    };
    const Case cases[] = {
        {"an ability id past the registries",
         [&](NetworkIdentity& id, FlowDriver&) { id.Send(game::calls::CmdTrigger, ids(250, 3)); },
         "CmdTrigger names ability 250"},
        {"a target past the registries",
         [&](NetworkIdentity& id, FlowDriver&) { id.Send(game::calls::CmdTrigger, ids(0, 200)); },
         "CmdTrigger names target transform 200"},
        {"a Yellow unit's aim",
         [&](NetworkIdentity& id, FlowDriver&) { id.Send(game::calls::CmdTrigger, ids(0, 3)); },
         "which is not Purple's"},
        {"a team outside its enum",
         [&](NetworkIdentity& id, FlowDriver&) {
             // The 7 is sent as a plain integer, so it reaches the host as a number that no team
             // has.
             NetworkWriter w;
             w.WriteInt32(7);
             id.Send(game::calls::CmdPlayOutTurn, w);
         },
         "team 7, outside UnitTeam"},
        {"a victory the client may not claim",
         [&](NetworkIdentity& id, FlowDriver&) {
             // The victor and then the reason. As the expected log shows, 1 is read as Purple and
             // 0 as Regicide.
             NetworkWriter w;
             w.WriteInt32(1);
             w.WriteInt32(0);
             id.Send(game::calls::CmdEndMatch, w);
         },
         "asks for victor Purple by Regicide"},
        {"the host's surrender, claimed by the client",
         [&](NetworkIdentity& id, FlowDriver&) {
             // Reason 2 is Surrender. With Purple as the victor it says that the host gave up,
             // which is for the host to say and not for the client.
             NetworkWriter w;
             w.WriteInt32(1);
             w.WriteInt32(2);
             id.Send(game::calls::CmdEndMatch, w);
         },
         "asks for victor Purple by Surrender"},
        {"a second name and rating, mid-match",
         [&](NetworkIdentity& id, FlowDriver&) {
             // A well-formed message; what is wrong is only that it comes after the start, when
             // the name and rating are already known.
             id.Send(game::calls::CmdSendPlayerData, Player("Mallory", 3000));
         },
         "the player data was sent twice"},
        {"an aim out of the ability's reach",
         [&](NetworkIdentity& id, FlowDriver& host) {
             const std::uint8_t a = purpleAbility(host, 0);
             id.Send(game::calls::CmdTrigger, ids(a, outOfReach(host, a)));
         },
         "out of its reach"},
        {"a second aim for a unit that already acts",
         [&](NetworkIdentity& id, FlowDriver& host) {
             const std::uint8_t first = purpleAbility(host, 0);
             // The ids of one unit's abilities follow one another, so the next id is the same
             // unit's second ability.
             const std::uint8_t second = first + 1;
             // Both targets are found before the first aim reaches the host, so each aim is fair
             // by itself. Only the pair of them breaks the rule of one action per unit and turn.
             const std::uint8_t target = FairTarget(host, second);
             id.Send(game::calls::CmdTrigger, ids(first, FairTarget(host, first)));
             id.Send(game::calls::CmdTrigger, ids(second, target));
         },
         "of a unit that already acts this turn"},
        {"an aim with an ability that is cooling down",
         [&](NetworkIdentity& id, FlowDriver& host) {
             const std::uint8_t a = purpleAbility(host, 0);
             const std::uint8_t target = FairTarget(host, a);
             // The cooldown is put on the host's own ability, whose state the check reads. The
             // target is picked first, while the ability is still ready.
             RegistryOf(host).AbilityAt(a)->SetCooldown(2, false);
             id.Send(game::calls::CmdTrigger, ids(a, target));
         },
         "which is cooling down"},
        {"a second army, mid-match",
         [&](NetworkIdentity& id, FlowDriver&) {
             id.Send(game::calls::CmdSendUnitsData, Names(kGoodArmy));
         },
         "the armies were sent twice"},
        {"a call flood",
         [&](NetworkIdentity& id, FlowDriver&) {
             // The calls go out in one go without a tick in between, so they cannot be spread over
             // more than a second.
             for (int i = 0; i < 500; ++i) {
                 NetworkWriter w;
                 w.WritePackedUInt32(6);
                 id.Send(game::calls::CmdCancelAction, w);
             }
         },
         "calls within a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlinePair pair;
        pair.Launch();
        pair.HostWaits();
        HostileClient hostile(pair);
        hostile.Join(Player("Mallory"), Names(kGoodArmy));
        ASSERT_TRUE(pair.RunUntil([&] { return pair.host->State() == State::PlayOnline; }, 2.0));
        // The bad call goes out only once the host is in the online match; earlier it would be a
        // fault of the start, which ends in the menu instead.
        c.send(*hostile.Identity(), *pair.host);
        ASSERT_TRUE(pair.RunUntil([&] { return pair.host->State() == State::MatchEnd; }, 2.0));
        // The side that broke the rules loses.
        EXPECT_EQ(OnlinePair::VictoryLine(*pair.host), "Victory! by Disconnect");
        EXPECT_TRUE(pair.host->Rt().Logger().Contains(engine::Log::Level::Error, c.logged));
        EXPECT_FALSE(OnlinePair::Layer(*pair.host).IsServer());
        // Runs on to show that the disconnect which follows does not replace the result or take
        // the host away from it.
        pair.Run(0.5);
        EXPECT_EQ(pair.host->State(), State::MatchEnd);
    }
}

// Bad data before the match runs has another outcome than a bad call during it: there is no match
// to win yet, so the host reloads to the menu and shows no result.
TEST(HostilePeer, BadStartDataTakesTheHonestHostBackToTheMenu) {
    struct Case {
        const char* name;
        NetworkWriter player;
        NetworkWriter units;
        // Where the refusal is told: the host's log, or the relay's, which
        // cuts a sender of frames too long for it before the host sees them.
        const char* logged;
        bool byRelay;
    };
    NetworkWriter huge;
    // A count the layer refuses, with the bytes it announces.
    huge.WriteUInt16(40000);
    // The announced bytes really follow, so the message is refused for its size and not because it
    // breaks off early.
    huge.WriteBytes(std::vector<std::uint8_t>(40000, 'x'));
    huge.WritePackedInt32(1300);
    std::vector<std::string> unknown = kGoodArmy;
    // The names are copied from the good army and one is replaced, so the host's refusal can only
    // be about that one.
    unknown[2] = "Nobody";
    std::vector<std::string> kingAsPawn = kGoodArmy;
    // Index 4 is the King's name and index 0 is slot 1, where a Pawn belongs. The name itself is
    // known, so it is the slot that is refused.
    kingAsPawn[0] = kGoodArmy[4];
    std::vector<std::string> longName = kGoodArmy;
    longName[4] = std::string(100, 'M');
    const Case cases[] = {
        {"a unit name the collection does not hold", Player("Mallory"), Names(unknown),
         "names \"Nobody\", which is not in the collection", false},
        {"the rating that marks an offline opponent", Player("Mallory", -99999), Names(kGoodArmy),
         "which marks an opponent without one", false},
        {"a unit name over the limit", Player("Mallory"), Names(longName), "is a name of 100 bytes",
         false},
        {"a King in a Pawn's slot", Player("Mallory"), Names(kingAsPawn),
         "slot 1 holds \"Mage\", a King, where a Pawn belongs", false},
        {"a 40,000-byte string", huge, Names(kGoodArmy), "more than the 16384 allowed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlinePair pair;
        pair.Launch();
        pair.HostWaits();
        // Taken before the join, so exactly one reload is expected from here, whichever side
        // refuses the data.
        const std::uint64_t loads = pair.host->Rt().SceneLoadCount();
        HostileClient hostile(pair);
        hostile.Join(c.player, c.units);
        ASSERT_TRUE(
            pair.RunUntil([&] { return pair.host->Rt().SceneLoadCount() == loads + 1; }, 2.0));
        EXPECT_EQ(pair.host->State(), State::MainMenu);
        if (c.byRelay) {
            // The host never sees this frame, so its own log has nothing to say, and the reason is
            // looked for in the relay's lines.
            EXPECT_TRUE(std::any_of(
                pair.relay.log.begin(), pair.relay.log.end(),
                [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }));
        } else {
            EXPECT_TRUE(pair.host->Rt().Logger().Contains(engine::Log::Level::Error, c.logged));
        }
        EXPECT_FALSE(OnlinePair::Layer(*pair.host).IsServer());
    }
}

// ---------------------------------------------------------------- matchmaking

TEST(PrivateMatch, TheToggleAndThePasswordFieldChooseTheMatchName) {
    // Walks through the menu by clicks and typing and watches what the match name becomes, as that
    // name decides which players can meet.
    OnlinePair pair;
    pair.Launch();
    FlowDriver& d = *pair.host;
    const game::MenuScreens& menu = d.Flow().Objects().menu;
    engine::InputField& field = *menu.passwordField.Get();
    game::OnlineState& state = game::OnlineState::Of(d.Rt());
    EXPECT_FALSE(state.IsToggled);
    EXPECT_FALSE(field.Object().ActiveSelf());
    // The name of a public match, the same for anyone who plays in public.
    EXPECT_EQ(OnlinePair::Online(d).ExpectedMatchName(), "1.22");
    ASSERT_TRUE(d.Click("Main Menu/Private Match"));
    EXPECT_TRUE(state.IsToggled);
    EXPECT_TRUE(field.Object().ActiveSelf());
    EXPECT_EQ(field.GetText(), "Enter Password...");
    EXPECT_TRUE(d.Find("Main Menu/Private Match/Public Text")->ActiveSelf());
    EXPECT_FALSE(d.Find("Main Menu/Private Match/Private Text")->ActiveSelf());
    // Selecting the field clears the hint; the password is cut to 17 characters.
    ASSERT_TRUE(field.Focus());
    EXPECT_EQ(field.GetText(), "");
    // Eighteen letters are typed, a to r; the stored password ends at q, the seventeenth.
    field.Type("abcdefghijklmnopqr");
    field.Submit();
    EXPECT_EQ(state.Password, "abcdefghijklmnopq");
    EXPECT_EQ(OnlinePair::Online(d).ExpectedMatchName(),
              game::PrivateMatchName("abcdefghijklmnopq"));
    // The name is handed out in the relay's match list, so the password must not be readable in
    // it.
    EXPECT_EQ(OnlinePair::Online(d).ExpectedMatchName().find("abcdefghijklmnopq"),
              std::string::npos);
    ASSERT_TRUE(d.Click("Main Menu/Private Match"));
    EXPECT_FALSE(state.IsToggled);
    EXPECT_FALSE(field.Object().ActiveSelf());
    // The stored password no longer counts once the toggle is off: the name is the public one
    // again.
    EXPECT_EQ(OnlinePair::Online(d).ExpectedMatchName(), "1.22");
}

TEST(PrivateMatch, PlayersMeetOnlyUnderTheSameNameAndPassword) {
    struct Case {
        const char* name;
        bool hostPrivate;
        const char* hostPassword;
        bool clientPrivate;
        const char* clientPassword;
        bool meet;
    };
    const Case cases[] = {
        {"both public", false, "", false, "", true},
        {"both private without a password", true, "", true, "", true},
        {"the same password", true, "moat", true, "moat", true},
        {"other passwords", true, "moat", true, "keep", false},
        {"private and public", true, "", false, "", false},
        {"public and private", false, "", true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlinePair pair;
        // Set before the launch, in place of clicks in the menu. The second value is the toggle
        // and the third the password.
        game::OnlineState::Of(pair.host->Rt()) = {false, c.hostPrivate, c.hostPassword};
        game::OnlineState::Of(pair.client->Rt()) = {false, c.clientPrivate, c.clientPassword};
        pair.Launch();
        pair.HostWaits();
        ASSERT_TRUE(pair.client->Click(pair.client->Flow().Objects().menu.battleButton));
        // Waits for whichever outcome comes first. A case where the players do not meet ends as
        // soon as the client hosts for itself, without having to sit out a time limit.
        ASSERT_TRUE(pair.RunUntil(
            [&] {
                return OnlinePair::Prompt(*pair.host).Shown() ||
                       OnlinePair::Layer(*pair.client).IsHost();
            },
            5.0));
        EXPECT_EQ(OnlinePair::Prompt(*pair.host).Shown(), c.meet);
        // Who finds no match waits for one of its own against the computer.
        EXPECT_EQ(OnlinePair::Layer(*pair.client).IsHost(), !c.meet);
    }
}

TEST(Matchmaker, NoAnswerFromTheRelayWithinSixSecondsReloadsToTheMenu) {
    testsupport::TempDir dir;
    flowtest::MarkReturning(dir);
    FlowDriver::Options options;
    options.dataDir = dir.path();
    FlowDriver d(options);
    // A relay that takes the connection and never says a word.
    std::vector<std::unique_ptr<engine::net::LoopbackLink>> silent;
    // Put in place before the launch, so that the battle button finds a network layer to ask.
    d.Rt().Services().Emplace<engine::net::NetworkLayer>(
        d.Rt(), [&silent]() -> std::unique_ptr<engine::net::Link> {
            auto [mine, theirs] = engine::net::LoopbackLink::Pair("device", "silent relay");
            silent.push_back(std::move(theirs));
            // The explicit move is needed because a name from a structured binding is not moved by
            // a plain return, and a unique_ptr cannot be copied.
            return std::move(mine);
        });
    d.Launch();
    d.Run(1.0);
    const std::uint64_t loads = d.Rt().SceneLoadCount();
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    EXPECT_TRUE(d.Flow().Objects().menu.connectingIndicator.Get()->ActiveSelf());
    // Checked 0.3 s before the limit and, with the 0.6 s below, 0.3 s after it: no reload at
    // first, then exactly one.
    d.Run(game::OnlinePlay::ConnectingTimeOutSeconds - 0.3);
    EXPECT_EQ(d.Rt().SceneLoadCount(), loads);
    EXPECT_EQ(d.State(), State::MainMenu);
    d.Run(0.6);
    EXPECT_EQ(d.Rt().SceneLoadCount(), loads + 1);
    EXPECT_EQ(d.State(), State::MainMenu);
    EXPECT_FALSE(d.Flow().Objects().menu.connectingIndicator.Get()->ActiveSelf());
}

// A relay end that greets the device and then answers nothing, counting the
// list requests it gets.
struct QuietRelay {
    // The list requests since the last call; stepped with the device.
    void Step() {
        for (auto& link : links) {
            link->Poll();
            // Takes what has arrived on each link and handles it frame by frame. The relay has no
            // thread of its own, so it reads only when it is stepped.
            const std::vector<std::uint8_t> bytes = link->Receive();
            parser.Feed(bytes);
            while (auto frame = parser.Next()) {
                if (frame->kind == static_cast<std::uint16_t>(engine::net::Kind::Hello)) {
                    // Without the welcome the device would still be greeting, and a missing list
                    // request would say nothing about the matchmaker.
                    link->Send(engine::net::EncodeMessage(engine::net::WelcomeMessage{}));
                }
                // The comparison is a bool and adds 1 or 0.
                lists += frame->kind == static_cast<std::uint16_t>(engine::net::Kind::ListRequest);
            }
        }
    }
    // Hands out the count and sets it back to zero, so each check sees the requests made since the
    // one before.
    int Lists() { return std::exchange(lists, 0); }
    int lists = 0;
    std::vector<std::unique_ptr<engine::net::LoopbackLink>> links;
    engine::net::FrameParser parser;
};

TEST(Matchmaker, APressWithinFiveSecondsOfTheLastAsksNothingMore) {
    testsupport::TempDir dir;
    flowtest::MarkReturning(dir);
    FlowDriver::Options options;
    options.dataDir = dir.path();
    FlowDriver d(options);
    QuietRelay relay;
    d.Rt().Services().Emplace<engine::net::NetworkLayer>(
        d.Rt(), [&relay]() -> std::unique_ptr<engine::net::Link> {
            auto [mine, theirs] = engine::net::LoopbackLink::Pair("device", "quiet relay");
            relay.links.push_back(std::move(theirs));
            return std::move(mine);
        });
    // The quiet relay has to be stepped along with the device, so the test ticks both itself at 60
    // frames a second: run(0.5) is 30 rounds.
    const auto run = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
            d.Rt().Tick();
            relay.Step();
        }
    };
    d.Launch();
    run(1.0);
    game::OnlinePlay& online = OnlinePair::Online(d);
    ASSERT_TRUE(online.PlayOnline());
    run(0.5);
    EXPECT_EQ(relay.Lists(), 1);
    // Pressed again (by a key, say) before five seconds: taken, and no new list.
    run(game::OnlinePlay::TimeDelay - 1.0);
    // Half a second and then TimeDelay less one second have gone by, so this press comes half a
    // second before the delay is over. It returns true like a press that was carried out.
    EXPECT_TRUE(online.PlayOnline());
    run(0.5);
    EXPECT_EQ(relay.Lists(), 0);
    // The connecting time-out reloads the menu; a press then lists again.
    run(game::OnlinePlay::ConnectingTimeOutSeconds);
    // The second press asked for nothing, and it must not keep the connecting time-out from ending
    // the wait either.
    ASSERT_EQ(d.State(), State::MainMenu);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    run(0.5);
    EXPECT_EQ(relay.Lists(), 1);
}

TEST(Matchmaker, AListAnswerThatComesAfterTheMenuWasLeftIsIgnored) {
    OnlinePair pair;
    pair.Launch();
    FlowDriver& d = *pair.host;
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    // The answer is on its way; meanwhile the player is in a match already.
    OnlinePair::Online(d).OnMatchList(true, "", {});
    // The empty list handed in by hand made the device open a waiting match at once. The relay's
    // own answer to the click is still under way and will find the device out of the menu.
    ASSERT_EQ(d.State(), State::PlayOffline);
    // Kept to compare addresses later: the same pointer means that the match was not replaced by
    // another.
    const game::OfflineMatch* waiting = d.Match();
    const std::uint64_t loads = d.Rt().SceneLoadCount();
    pair.Run(1.0);
    EXPECT_EQ(d.Match(), waiting);
    // The relay's own answer finds the board out of the menu: no second
    // waiting match, and nothing joined.
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_EQ(d.Rt().SceneLoadCount(), loads);
    // A second waiting match would raise the count to 2.
    EXPECT_LE(ListedMatches(pair), 1u);
}

TEST(Matchmaker, ABattlePressWithoutANetworkLayerPlaysTheComputer) {
    testsupport::TempDir dir;
    flowtest::MarkReturning(dir);
    FlowDriver::Options options;
    options.dataDir = dir.path();
    FlowDriver d(options);
    // No network layer has been put into the services here, unlike in the tests before, and the
    // press must still lead to a match.
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(0.5);
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_EQ(game::OnlinePlay::Find(d.Rt())->Layer(), nullptr);
}

TEST(RelayAddress, IsCheckedWithAClearReason) {
    struct Case {
        const char* text;
        bool ok;
        // A part of the explanation expected for a refused address; the rows that are accepted
        // leave it empty and it is not looked at.
        const char* reason;
    };
    // Ports 0 and 65536 lie just outside the range on either side, and "77x" must not pass as 77
    // with something left over.
    const Case cases[] = {
        {"127.0.0.1:7777", true, ""},
        {"relay.example:9", true, ""},
        {"127.0.0.1", false, "is not HOST:PORT"},
        {":7777", false, "is not HOST:PORT"},
        {"host:0", false, "not a number from 1 to 65535"},
        {"host:65536", false, "not a number from 1 to 65535"},
        {"host:77x", false, "not a number from 1 to 65535"},
        {"ho st:7777", false, "is not a host name or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto address = game::RelayAddress::Parse(c.text, why);
        EXPECT_EQ(address.has_value(), c.ok);
        if (c.ok) {
            // An accepted address must give back the text it was made from.
            EXPECT_EQ(address->Text(), c.text);
        } else {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
}

}  // namespace

namespace {

// Goes through the same steps as HostileClient::Join() by hand, because Join() would send the
// player data and the units, and here it is their absence that is tested.
TEST(HostilePeer, AClientSilentAfterTheAcceptDoesNotHoldTheHostForever) {
    OnlinePair pair;
    pair.Launch();
    pair.HostWaits();
    HostileClient hostile(pair);
    std::vector<engine::net::MatchEntry> listed;
    hostile.device.layer.ListMatches({},
                                     [&](bool, const std::string&, const auto& m) { listed = m; });
    ASSERT_TRUE(pair.RunUntil([&] { return !listed.empty(); }, 5.0));
    hostile.device.layer.JoinMatch({listed.front().networkId, 0, 0, listed.front().name}, {});
    ASSERT_TRUE(pair.RunUntil([&] { return OnlinePair::Prompt(*pair.host).Shown(); }, 5.0));
    // Counted before the host accepts, since the reload to wait for can only come after that.
    const std::uint64_t loads = pair.host->Rt().SceneLoadCount();
    OnlinePair::Prompt(*pair.host).Confirm();
    // The client never answers the start calls: the host gives up as the
    // client would, not after the match clock.
    ASSERT_TRUE(pair.RunUntil([&] { return pair.host->Rt().SceneLoadCount() == loads + 1; },
                              OnlinePair::Online(*pair.host).ServerReadyDelay +
                                  OnlinePair::Online(*pair.host).JoiningTimeOut + 1.0));
    // Giving up at this stage ends in the menu with the server stopped, as with bad start data, so
    // the host is free to look for another match.
    EXPECT_EQ(pair.host->State(), State::MainMenu);
    EXPECT_FALSE(OnlinePair::Layer(*pair.host).IsServer());
}

}  // namespace
