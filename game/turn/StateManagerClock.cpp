/*
 * Keeps the two match clocks running and settles who has won. The KeepAlive loop waits, then asks
 * the network for a wake-up or, offline, calls WakeUp itself. WakeUp takes a second from a side
 * that is still planning and calls CheckGameStatus once a clock is below one second. That weighs
 * clocks and Kings and hands the result to EndMatch, which closes the match once and fills in the
 * end screen, ratings, events and rewards. player1Time_ is this device's clock and player2Time_
 * the opponent's, while Kings go by Yellow and Purple, so MyTeam or Role has to translate between
 * them.
 */
#include "game/turn/StateManager.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/ui/Text.h"
#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/board/MusicPlayer.h"
#include "game/turn/StateManagerInternal.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

// The match object's two clocks, and the outcome of the match with its rewards.
namespace game {

using state_manager_internal::SetActive;

namespace {

constexpr const char* kFirstLaunchKey = "FirstLaunch";

// A missing unit or one without a health component counts as 0, so a King without that component
// is treated as fallen by the checks below.
int HealthOf(const UnitEntity* unit) {
    return unit != nullptr && unit->UnitHealth() != nullptr ? unit->UnitHealth()->CurrentHealth : 0;
}

// An unset hook answers false, which lets EndMatch ask about optional services without testing
// each hook first.
bool Ask(const std::function<bool()>& hook) {
    return hook ? hook() : false;
}

int Number(const std::function<int()>& hook) {
    return hook ? hook() : 0;
}

// Any value other than Yellow gives Yellow, None included, so the answer means something only for
// a real side.
UnitTeam Opponent(UnitTeam team) {
    return team == UnitTeam::Yellow ? UnitTeam::Purple : UnitTeam::Yellow;
}

}  // namespace

// Fractions are cut off, not rounded, and zero or less gives 0:00. For 125.9, whole is 125, which
// splits into 2 minutes and 5 seconds; the padded separator turns that into 2:05.
std::string StateManager::ClockText(float seconds) {
    const int whole = seconds > 0.0f ? static_cast<int>(seconds) : 0;
    const int s = whole % 60;
    return std::to_string(whole / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

void StateManager::RefreshClockText(PlayerPanel* panel, float seconds) {
    engine::Text* text = panel != nullptr ? panel->TimeText() : nullptr;
    if (text == nullptr) {
        return;
    }
    // The colour is set on each refresh, so a colour given by PaintClock lasts only until the next
    // change of that clock.
    text->SetColor(seconds < WarningTime ? engine::Color::Red() : engine::Color::White());
    text->SetText(ClockText(seconds));
}

void StateManager::PaintClock(PlayerPanel* panel, engine::Color color) {
    if (engine::Text* text = panel != nullptr ? panel->TimeText() : nullptr) {
        text->SetColor(color);
    }
}

// Field and label change together here, so a clock changed through this setter never shows an old
// value.
void StateManager::SetPlayer1Time(float seconds) {
    player1Time_ = seconds;
    RefreshClockText(screens_.localPanel.Get(), seconds);
}

void StateManager::SetPlayer2Time(float seconds) {
    player2Time_ = seconds;
    RefreshClockText(screens_.opponentPanel.Get(), seconds);
}

// The old loop is stopped first because two running at once would each send ticks, and the clocks
// would run down too fast.
void StateManager::StartKeepAlive() {
    keepAliveProcess_.Stop();
    keepAliveProcess_ = StartRoutine(KeepAlive());
}

// Init starts no loop for a tutorial, so the clocks begin to run from this call.
void StateManager::TutorialKeepAlive() {
    Applied(AppliedInput::Kind::TutorialEnd, UnitTeam::None);
    StartKeepAlive();
}

engine::Routine StateManager::KeepAlive() {
    // The condition is tested only before a wait, so a tick already being waited for still goes
    // out after Enabled() turns true.
    while (!Enabled()) {
        co_await engine::WaitSeconds{KeepAliveTimer};
        if (Online()) {
            network_->SendWakeUp();
        } else {
            WakeUp(true);
        }
        co_await engine::NextTick{};
    }
}

// One call is worth one second, whatever real time has passed. A side that has finished planning
// gets a ping on its panel instead of losing time.
void StateManager::WakeUp(bool offline) {
    if (!offline) {
        Applied(AppliedInput::Kind::WakeUp, UnitTeam::None);
    }
    const MatchRole role = offline ? MatchRole::Offline : Role();
    PlayerPanel* local = screens_.localPanel.Get();
    PlayerPanel* other = screens_.opponentPanel.Get();
    // The lists empty pair by pair during a play-out, when neither side plans.
    bool yellowPlayed = turnInProgress_ || YellowHasPlayed();
    bool purplePlayed = turnInProgress_ || PurpleHasPlayed();
    if (role != MatchRole::Offline) {
        // Online the clocks follow the host's calls alone, not how far this
        // device's own play-out has got, so both devices count the same seconds.
        yellowPlayed = clocksHeld_ || (!turnEndDue_ && YellowHasPlayed());
        // While clocksHeld_ is set, both sides count as done and neither clock moves. Otherwise
        // turnEndDue_ makes both count as still planning, so each loses a second even if its list
        // is full.
        purplePlayed = clocksHeld_ || (!turnEndDue_ && PurpleHasPlayed());
    }
    if (yellowPlayed) {
        // The host plays Yellow, so Yellow's panel is the local one there and the opponent's on a
        // client. Offline the ping goes to the opponent's panel.
        if (PlayerPanel* panel = role == MatchRole::Host ? local : other) {
            panel->PlayPing(true);
        }
    } else {
        // This clears the ping on both panels; if Purple is done, the step below puts its ping
        // back.
        ForEachPanel(&PlayerPanel::PlayPing, false);
        if (role == MatchRole::Client) {
            SetPlayer2Time(player2Time_ - 1.0f);
        } else {
            SetPlayer1Time(player1Time_ - 1.0f);
        }
    }
    // Purple is charged only online. Offline the CPU uses up no clock time here.
    if (role != MatchRole::Offline) {
        if (!purplePlayed) {
            if (role == MatchRole::Host) {
                SetPlayer2Time(player2Time_ - 1.0f);
            } else {
                SetPlayer1Time(player1Time_ - 1.0f);
            }
        } else if (PlayerPanel* panel = role == MatchRole::Host ? other : local) {
            panel->PlayPing(true);
        }
    }
    // A clock at 2 ticks to 1 and play goes on; the next tick takes it to 0 and the match is
    // decided. Below one second the label already reads 0:00.
    if (player1Time_ < 1.0f || player2Time_ < 1.0f) {
        CheckGameStatus();
    }
}

// The King found by the scan is remembered, so later calls search the registry again only when the
// stored reference yields nothing.
UnitEntity* StateManager::YellowKing() {
    if (UnitEntity* king = yellowKing_.Get()) {
        return king;
    }
    if (gameBoard_ == nullptr) {
        return nullptr;
    }
    for (UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == UnitTeam::Yellow && unit->Unit() != nullptr &&
            unit->Unit()->Tier() == UnitTier::King) {
            yellowKing_ = unit->SelfRef<UnitEntity>();
            return unit;
        }
    }
    return nullptr;
}

// No King found means false: a board without a Yellow King is not a loss for Yellow.
// PurpleKingAlive differs, since with no Purple King it also returns false and DecideGameStatus
// reads that as a fallen King.
bool StateManager::YellowKingDead() {
    const UnitEntity* king = YellowKing();
    return king != nullptr && HealthOf(king) <= 0;
}

bool StateManager::PurpleKingAlive() const {
    if (gameBoard_ == nullptr) {
        return false;
    }
    const auto& units = gameBoard_->Registry().AllUnits();
    return std::any_of(units.begin(), units.end(), [](const UnitEntity* unit) {
        return unit != nullptr && unit->Team() == UnitTeam::Purple && unit->Unit() != nullptr &&
               unit->Unit()->Tier() == UnitTier::King && HealthOf(unit) > 0;
    });
}

bool StateManager::KingFallDecides() {
    // Purple may field more than one King: the fall of one that leaves another
    // standing decides nothing, and must not cut short this or a later turn.
    if (kingDead_ && !YellowKingDead() && PurpleKingAlive()) {
        kingDead_ = false;
    }
    return kingDead_;
}

// The flag tells EndMatch that the match reached this result by itself, so no End input is raised
// for it.
bool StateManager::CheckGameStatus() {
    deciding_ = true;
    const bool decided = DecideGameStatus();
    deciding_ = false;
    return decided;
}

bool StateManager::DecideGameStatus() {
    const bool yellowKingDead = YellowKingDead();
    const bool purpleKingAlive = PurpleKingAlive();
    // The order of the cases is the rule. Draws come first, and a clock that has run out outranks
    // the fall of a single King: with 0 seconds left here, 30 for the opponent and the Purple King
    // dead, the opponent still wins on time.
    if (yellowKingDead && !purpleKingAlive) {
        EndMatch(UnitTeam::None, WinCondition::Regicide);
    } else if (player1Time_ < 1.0f && player2Time_ < 1.0f) {
        EndMatch(UnitTeam::None, WinCondition::TimeOut);
    } else if (player1Time_ < 1.0f) {
        EndMatch(Opponent(MyTeam()), WinCondition::TimeOut);
    } else if (player2Time_ < 1.0f) {
        EndMatch(MyTeam(), WinCondition::TimeOut);
    } else if (yellowKingDead) {
        EndMatch(UnitTeam::Purple, WinCondition::Regicide);
    } else if (!purpleKingAlive) {
        EndMatch(UnitTeam::Yellow, WinCondition::Regicide);
    } else {
        return false;
    }
    return true;
}

// Health is not looked at, so fallen units that are still in the registry are listed too.
std::string StateManager::TeamUnitNames(UnitTeam team) const {
    std::string names;
    if (gameBoard_ == nullptr) {
        return names;
    }
    for (const UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
        if (unit == nullptr || unit->Team() != team || unit->Unit() == nullptr) {
            continue;
        }
        if (!names.empty()) {
            names += ", ";
        }
        names += unit->Unit()->Name();
    }
    return names;
}

void StateManager::EndMatch(UnitTeam victor, WinCondition winCondition) {
    // The MatchEnd state makes the ending happen once; a second call, such as a surrender after a
    // timeout, changes nothing.
    if (gameBoard_ == nullptr || gameBoard_->CurrentGameState == GameBoard::GameState::MatchEnd) {
        return;
    }
    if (winCondition == WinCondition::Surrender) {
        Applied(AppliedInput::Kind::Surrender, victor);
    } else if (!deciding_) {
        Applied(AppliedInput::Kind::End, victor, static_cast<std::uint8_t>(winCondition));
    }
    gameBoard_->EnterState(GameBoard::GameState::MatchEnd);
    SetActive(screens_.victoryScreen, true);
    Deselect();
    SetInputEnabledInternal(false);
    SetActive(screens_.startTurnBanner, false);

    if (engine::Text* gold = screens_.goldRewardText.Get()) {
        gold->SetText(Ask(hooks_.dailyWinClaimed) ? "10" : "30");
    }
    if (engine::Text* condition = screens_.winConditionText.Get()) {
        condition->SetText("by " + std::string(WinConditionName(winCondition)));
    }

    engine::PrefsStore& prefs = GetRuntime().Prefs();
    const UnitTeam mine = MyTeam();
    const bool privateMatch = Ask(hooks_.privateMatchChosen);
    // The FirstLaunch key is written further down, so the match that first sets it offers no
    // reward. Moving that write above this test would change that.
    const bool reward = victor == mine && Ask(hooks_.internetReachable) &&
                        prefs.HasKey(kFirstLaunchKey) && !privateMatch;
    SetActive(screens_.continueButton, !reward);
    SetActive(screens_.rewardButton, reward);
    SetActive(screens_.adRewardButton, reward && Ask(hooks_.isPhone));
    ArrangeEndButtons(screens_);
    // The amount is shown only with the button that claims it.
    if (engine::Text* gold = screens_.goldRewardText.Get()) {
        gold->Object().SetActive(reward);
    }

    // The keep-alive loop ends here too, so no further tick can reach the clocks. The handles are
    // emptied because their routines are gone.
    StopAllRoutines();
    keepAliveProcess_ = {};
    currentProcess_ = {};

    if (!prefs.HasKey(kFirstLaunchKey)) {
        // To disk at once: a crash on the end screen must not replay the tutorial.
        prefs.SetInt(kFirstLaunchKey, 1);
        prefs.Save();
    }

    PlayerPanel* local = screens_.localPanel.Get();
    PlayerPanel* other = screens_.opponentPanel.Get();
    const int opponentElo = other != nullptr ? other->MyElo() : PlayerPanel::NoRating;
    // No rating, or no opponent panel at all, marks an unrated match: it may grant experience but
    // leaves the ratings alone.
    if (opponentElo == PlayerPanel::NoRating) {
        if (!Tutorial() && victor == mine && Number(hooks_.playerLevel) < Number(hooks_.maxLevel) &&
            hooks_.grantBonusExperience) {
            hooks_.grantBonusExperience();
        }
        if (hooks_.recordEvent) {
            hooks_.recordEvent("SinglePlayerMatch",
                               {{"Time", player1Time_},
                                {"TeamYellowUnits", TeamUnitNames(UnitTeam::Yellow)},
                                {"Level", Number(hooks_.playerLevel)},
                                {"Exp", Number(hooks_.playerExperience)}});
        }
    } else {
        const int localElo = local != nullptr ? local->MyElo() : PlayerPanel::NoRating;
        if (hooks_.calculateElo) {
            hooks_.calculateElo(localElo, opponentElo, victor == mine);
        }
        if (Ask(hooks_.isPhone) && hooks_.reportRating) {
            // The answer may arrive after the match object is gone, so the callback holds a
            // reference it checks and falls back to the logger.
            auto self = SelfRef<StateManager>();
            engine::Log* log = &GetRuntime().Logger();
            hooks_.reportRating([self, log](bool success) {
                if (StateManager* match = self.Get()) {
                    match->OnScoreReport(success);
                } else {
                    log->Info(success ? "Reported score successfully" : "Failed to report score");
                }
            });
        }
        // Only the host records this, or one match would be counted by both devices. The host
        // plays Yellow, so its own clock is Yellow's time.
        if (Role() == MatchRole::Host && hooks_.recordEvent) {
            hooks_.recordEvent("EndMatchStats",
                               {{"TeamYellowTime", player1Time_},
                                {"TeamPurpleTime", player2Time_},
                                {"TeamYellowUnits", TeamUnitNames(UnitTeam::Yellow)},
                                {"TeamPurpleUnits", TeamUnitNames(UnitTeam::Purple)},
                                {"TeamVictor", std::string(EnumName(victor))}});
        }
    }

    std::string_view text;
    if (victor == UnitTeam::None) {
        text = DrawText;
    } else if (victor == mine) {
        text = VictoryText;
    } else if (victor == Opponent(mine)) {
        text = DefeatText;
    } else {
        throw std::out_of_range("victor is outside its enumeration");
    }
    if (engine::Text* victory = screens_.victoryText.Get()) {
        victory->SetText(std::string(text));
    }

    MusicState::Of(GetRuntime()).FadeIn = false;
    if (hooks_.clearMusicFadeIn) {
        hooks_.clearMusicFadeIn();
    }
    // Through the board's wrappers, which own the common sounds; the match's
    // own clips stand in on a board-less match.
    GameBoard* board = gameBoard_.Get();
    if (victor != mine || privateMatch) {
        if (board != nullptr) {
            board->PlayDefeatSound();
        } else {
            PlaySound(defeatSound, engine::AudioPlayer::kMasterVolume);
        }
    } else {
        if (board != nullptr) {
            board->PlayVictorySound();
        } else {
            PlaySound(victorySound, engine::AudioPlayer::kMasterVolume);
        }
        auto& services = GetRuntime().Services();
        // An existing rewards object is reused, so whatever else it holds is kept.
        MatchRewards* rewards = services.Find<MatchRewards>();
        if (rewards == nullptr) {
            rewards = &services.Emplace<MatchRewards>();
        }
        rewards->RewardNewEgg = true;
    }
}

void StateManager::OnScoreReport(bool success) {
    GetRuntime().Logger().Info(success ? "Reported score successfully" : "Failed to report score");
}

}  // namespace game
