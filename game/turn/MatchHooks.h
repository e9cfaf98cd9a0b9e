#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/services/Analytics.h"
#include "game/units/ContentTypes.h"

namespace game {

class UnitEntity;

// Which end of a match this device is. Offline there is no network at all.
enum class MatchRole : std::uint8_t { Offline, Host, Client };

// The sending side of the match messages. The host's sends reach every peer,
// itself included; the client's go to the host, which relays them.
class IMatchNetwork {
  public:
    virtual ~IMatchNetwork() = default;
    virtual MatchRole Role() const = 0;
    virtual void SendTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId) = 0;
    virtual void SendCancelAction(std::uint8_t unitId) = 0;
    virtual void SendPlayOutTurn(UnitTeam team) = 0;
    // The end-of-turn barrier: the host's own report, or the client's.
    virtual void SendSyncHealth() = 0;
    // One tick of both clocks on every peer; only the host sends it.
    virtual void SendWakeUp() = 0;
};

// The computer opponent: one planned Purple action per call, at most.
class IMatchOpponent {
  public:
    virtual ~IMatchOpponent() = default;
    virtual void PlayTurn() = 0;
    virtual void ClearTemporary() = 0;
};

// What the match needs of the input handler. A match without one keeps the
// enabled flag itself.
class IMatchInput {
  public:
    virtual ~IMatchInput() = default;
    virtual bool InputEnabled() const = 0;
    virtual void SetInputEnabled(bool enabled) = 0;
    virtual void DeselectUnit() = 0;
};

// The falling-stone state shared by the whole device (online matches only).
class IFallingStones {
  public:
    virtual ~IFallingStones() = default;
    virtual bool WarningDropped() const = 0;
    virtual int TurnOfWarning() const = 0;
    virtual void SetTurnOfWarning(int turn) = 0;
    // true shows the warning ring, false drops the stones.
    virtual void ShrinkMap(bool warning) = 0;
};

using AnalyticsValue = engine::AnalyticsValue;
using AnalyticsField = engine::AnalyticsField;

// Calls into the presentation and the meta-game. An empty hook does nothing;
// an empty question answers false (or 0).
struct MatchHooks {
    // Ability panel.
    std::function<void(bool interactable)> setAbilityButtonsInteractable;
    std::function<void()> updateCooldowns;

    // Unit feedback.
    std::function<void(UnitEntity&)> activateRedFlash;
    std::function<void(UnitEntity&)> deactivateFlash;
    std::function<void(UnitEntity&)> stopSelectionAnimation;

    // Device and account.
    std::function<bool()> dailyWinClaimed;
    std::function<bool()> internetReachable;
    std::function<bool()> privateMatchChosen;
    std::function<bool()> isPhone;
    std::function<int()> playerLevel;
    std::function<int()> playerExperience;
    std::function<int()> maxLevel;
    std::function<void()> grantBonusExperience;

    // Online results: the rating update and its report to the phone's
    // leaderboard, which answers through the callback.
    std::function<void(int localElo, int opponentElo, bool localWins)> calculateElo;
    std::function<void(std::function<void(bool success)> done)> reportRating;

    std::function<void(const std::string& event, const std::vector<AnalyticsField>& fields)>
        recordEvent;
    std::function<void()> clearMusicFadeIn;
};

// An input as the match applies it, whoever made it: the local player, the
// other peer's message, a script or the computer. Replays are made of these.
struct AppliedInput {
    // WakeUp, Barrier and End come to an online match from the host's calls
    // (End: any ending from outside the match's own rules, with the condition).
    // Empty is a Purple action that does nothing; CpuOn hands Purple to the
    // computer and TutorialEnd lets the battle tutorial go and starts the
    // clocks: both come from the tutorial's script.
    enum class Kind : std::uint8_t {
        Aim,
        Undo,
        Pass,
        Surrender,
        CpuPlay,
        WakeUp,
        Barrier,
        End,
        Empty,
        CpuOn,
        TutorialEnd
    };
    Kind kind = Kind::Aim;
    UnitTeam team = UnitTeam::None;
    // Aim: ability id and target transform id. Undo: unit id in first.
    // Barrier: 1 in first for the client's report. End: the condition in first.
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    // Made by the computer's own draws from the match stream: a re-run makes
    // it again by itself.
    bool cpu = false;
    bool operator==(const AppliedInput&) const = default;
};

// Device-wide outcome of the last match that the egg shop reads.
struct MatchRewards {
    bool RewardNewEgg = false;
};

}  // namespace game
