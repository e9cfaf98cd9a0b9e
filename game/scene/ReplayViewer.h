#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayCheck.h"

namespace engine {
class Button;
class Image;
class Runtime;
class SceneObject;
class Text;
}  // namespace engine

namespace game {

// The keys the viewer answers to; the window maps its keyboard onto them.
enum class ViewerKey { PlayPause, NextTurn, Speed1, Speed2, Speed4, Exit };

// A replay watched in the window: the match plays again in the battle scene,
// both sides from the file, under a panel of the game's own widgets (pause,
// next turn, the three speeds, a turn scrubber, the turn label and Exit).
// The match cannot run backwards, so a seek plays it again from the start,
// fast, up to the chosen turn. Every settled turn is still checked against
// the file; a turn that differs is shown and logged, and watching goes on.
class ReplayViewer {
  public:
    static constexpr std::array<int, 3> kSpeeds{1, 2, 4};
    // After the match ends the end screen fades in for this long before the
    // viewer pauses on it.
    static constexpr int kEndScreenTicks = 180;
    // A step or a seek stops this long after the next turn's planning opens,
    // once the panels have come back in.
    static constexpr int kLandingTicks = 36;

    // The scrubber draws at most this many marks; past it each stands for a
    // span of turns, so a long replay costs no more than a short one.
    static constexpr int kMostMarks = 100;
    struct MarkSpan {
        int first = 1;
        int last = 1;
        bool operator==(const MarkSpan&) const = default;
    };
    // The marks for `turnCount` turns, in order, each span following the
    // last; a click on one seeks to its first turn.
    static std::vector<MarkSpan> ScrubberMarks(int turnCount);

    // Null when the replay cannot be re-run; `refusal` then holds the same
    // message the check gives. `name` is the file, for the log.
    static std::unique_ptr<ReplayViewer> Open(const Replay& replay, std::string name,
                                              const std::filesystem::path& assetsDir, int width,
                                              int height, std::string& refusal);
    ReplayViewer(const ReplayViewer&) = delete;
    ReplayViewer& operator=(const ReplayViewer&) = delete;
    ~ReplayViewer();

    // One frame of the window's 60 a second: a seek asked for since the last
    // one, else as many fixed ticks as the speed says unless paused.
    void Frame();
    // The Runtime to draw; a seek replaces it.
    engine::Runtime& Rt();
    ReplayRun& Run() { return *run_; }

    void Press(ViewerKey key);
    void TogglePause();
    // Plays until the next turn settles and its successor's planning is
    // open, then pauses.
    void StepTurn();
    // 1, 2 or 4; anything else is ignored.
    void SetSpeed(int speed);
    // Played again from the start up to where `turn`'s planning is open
    // (the one before it settled), then paused.
    // Done on the next Frame, not inside a button's press.
    void SeekTurn(int turn);

    bool Paused() const { return paused_; }
    int Speed() const { return speed_; }
    bool ExitRequested() const { return exit_; }
    // The turn being played (1-based), and the recorded turns.
    int CurrentTurn() const;
    int TurnCount() const;
    // The match ended and its end screen has come in.
    bool AtEnd() const { return atEnd_; }
    // The line shown for a turn that differs; empty while none has.
    const std::string& DifferenceLine() const { return differenceLine_; }

    static constexpr const char* PanelName = "Replay Controls";
    static constexpr const char* DifferenceName = "Replay Difference";

  private:
    ReplayViewer() = default;
    // A fresh run of the replay with the panel built into its Runtime.
    bool Restart(std::string& refusal);
    void BuildPanel();
    void Refresh();
    void OnTurnChecked(int turn, bool same);
    // Whether the run has come to where a step or seek stops.
    bool Landed();

    Replay replay_;
    std::string name_;
    std::filesystem::path assets_;
    int width_ = 1280;
    int height_ = 720;
    std::unique_ptr<ReplayRun> run_;
    engine::ScopedSubscription checked_;
    bool paused_ = false;
    int speed_ = 1;
    bool exit_ = false;
    bool atEnd_ = false;
    int endTicks_ = 0;
    // Where a step or a seek stops: this many turns settled, then the
    // planning open for kLandingTicks.
    struct Landing {
        int settled = 0;
        int open = 0;
    };
    std::optional<Landing> landing_;
    std::optional<int> seek_;
    std::string differenceLine_;
    // Differing turns already logged: a seek plays them again.
    std::set<int> logged_;
    std::optional<int> differingTurn_;

    struct Panel {
        engine::Ref<engine::Button> playPause;
        engine::Ref<engine::Text> playPauseLabel;
        engine::Ref<engine::Button> next;
        std::array<engine::Ref<engine::Button>, 3> speeds;
        engine::Ref<engine::Text> turnLabel;
        std::vector<engine::Ref<engine::Button>> marks;
        std::vector<MarkSpan> spans;
        engine::Ref<engine::Button> exit;
        engine::Ref<engine::SceneObject> difference;
        engine::Ref<engine::Text> differenceText;
    };
    Panel panel_;
};

}  // namespace game
