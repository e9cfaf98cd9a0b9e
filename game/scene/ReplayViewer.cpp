/*
 * Plays a recorded match again and lets the watcher pause, step, change speed or jump to a turn.
 * Open copies its inputs and calls Restart, which starts a run, subscribes to its turn checks and
 * builds the panel inside that run's Runtime. Buttons and keys end in the same state changes, to
 * paused_, speed_, landing_, seek_ and exit_, and Frame then ticks the run or replaces it for a
 * seek. A seek waits for Frame because Restart destroys the Runtime holding the clicked button.
 * Refresh copies the resulting state onto the widgets.
 */
#include "game/scene/ReplayViewer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/MatchLayout.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"

namespace game {

namespace {

using engine::UiRect;
namespace palette = layout::palette;

// Bottom-right, where the ability panel would show if anyone could pick a
// unit: two rows, the buttons over the turn label and the scrubber.
constexpr UiRect kPanel{780, 590, 484, 114};
constexpr UiRect kPlayPause{788, 598, 96, 44};
constexpr UiRect kNext{890, 598, 118, 44};
// Button i takes its speed from kSpeeds[i], so both arrays must keep the same length and order.
constexpr std::array<UiRect, 3> kSpeedButtons{{
    {1014, 598, 48, 44},
    {1066, 598, 48, 44},
    {1118, 598, 48, 44},
}};
constexpr UiRect kExit{1172, 598, 84, 44};
constexpr UiRect kTurnLabel{788, 650, 136, 46};
constexpr UiRect kScrubber{930, 660, 326, 26};
// Both the inset before the first mark and the widest gap between two marks.
constexpr float kMarkGap = 2.0f;
// Above the player's own panel once the window is too narrow for both on
// one row (square and upright windows).
constexpr engine::Widget::NarrowShift kPanelNarrow{1000.0f, 0.0f, -130.0f};
// Under the turn phase, across the middle, clear of both player panels.
constexpr UiRect kDifference{330, 70, 620, 40};
// Over the end screen, so the controls still answer once the match is over.
constexpr int kSortingOrder = kEndScreenSortingOrder + 1;

constexpr layout::TextStyle kLabelStyle{20, layout::Align::Center, true};
constexpr layout::TextStyle kTurnStyle{22, layout::Align::Center, true};
constexpr layout::TextStyle kDifferenceStyle{20, layout::Align::Center, true};

constexpr engine::Color kChosen{0.78f, 0.56f, 0.10f, 1.0f};
constexpr engine::Color kMarkPlayed{0.55f, 0.58f, 0.66f, 1.0f};
constexpr engine::Color kMarkAhead{0.22f, 0.25f, 0.32f, 1.0f};
constexpr engine::Color kMarkDiffers{0.90f, 0.22f, 0.20f, 1.0f};
constexpr engine::Color kDifferenceBacking{0.45f, 0.08f, 0.07f, 0.92f};

engine::Button& AddLabelled(engine::Runtime& rt, engine::SceneObject& parent, std::string name,
                            UiRect rect, std::string label) {
    return layout::AddButton(rt, &parent, std::move(name), rect, palette::Button, {}, {},
                             std::move(label), rect, kLabelStyle);
}

// Finds the text by the child name "Label"; null when there is no such child or it has no Text, so
// callers must test the result.
engine::Text* LabelOf(engine::Button& button) {
    engine::SceneObject* label = button.Object().FindChild("Label");
    return label != nullptr ? label->GetComponent<engine::Text>() : nullptr;
}

}  // namespace

// The fields are filled before Restart because it reads the replay, folder and size from them. The
// replay is copied, since a later seek starts from it again. When the run is refused, the
// half-built viewer is destroyed on return.
std::unique_ptr<ReplayViewer> ReplayViewer::Open(const Replay& replay, std::string name,
                                                 const std::filesystem::path& assetsDir, int width,
                                                 int height, std::string& refusal) {
    std::unique_ptr<ReplayViewer> viewer(new ReplayViewer());
    viewer->replay_ = replay;
    viewer->name_ = std::move(name);
    viewer->assets_ = assetsDir;
    viewer->width_ = width;
    viewer->height_ = height;
    if (!viewer->Restart(refusal)) {
        return nullptr;
    }
    return viewer;
}

ReplayViewer::~ReplayViewer() {
    // The subscription belongs to an event of the run, so it is let go while the run still exists.
    checked_ = {};
    run_.reset();
}

engine::Runtime& ReplayViewer::Rt() {
    return run_->Rt();
}

// Resets what belongs to one run (end state, landing, panel) but keeps the pause, the speed and
// the difference found, so those outlast a seek. The window size must be read before the old run
// goes. On failure run_ stays null and the panel is not built.
bool ReplayViewer::Restart(std::string& refusal) {
    checked_ = {};
    if (run_ != nullptr) {
        // The next run takes the window as it is now.
        width_ = run_->Rt().ScreenWidth();
        height_ = run_->Rt().ScreenHeight();
        run_.reset();
    }
    ReplayRun::Options options;
    options.screenWidth = width_;
    options.screenHeight = height_;
    options.scenery = true;
    options.lockMatchControls = true;
    ReplayCheckResult result;
    run_ = ReplayRun::Start(replay_, assets_, options, result);
    if (run_ == nullptr) {
        refusal = result.message;
        return false;
    }
    checked_ = engine::ScopedSubscription(
        run_->TurnChecked().Subscribe([this](int turn, bool same) { OnTurnChecked(turn, same); }));
    atEnd_ = false;
    endTicks_ = 0;
    landing_.reset();
    BuildPanel();
    Refresh();
    return true;
}

void ReplayViewer::BuildPanel() {
    engine::Runtime& rt = run_->Rt();
    // Drops the references into the previous Runtime and empties the marks, which are appended
    // below and would otherwise pile up with each seek.
    panel_ = {};
    auto& root = rt.CreateObject(PanelName);
    root.AddComponent<engine::Canvas>(kSortingOrder);
    auto& backing = root.AddComponent<engine::Image>();
    backing.SetRect(kPanel);
    backing.SetColor(palette::Panel);
    backing.SetNarrowShift(kPanelNarrow);

    engine::Button& playPause = AddLabelled(rt, root, "Play Pause", kPlayPause, "Pause");
    playPause.OnClick().Subscribe([this] { TogglePause(); });
    panel_.playPause = playPause.SelfRef<engine::Button>();
    if (engine::Text* label = LabelOf(playPause)) {
        panel_.playPauseLabel = label->SelfRef<engine::Text>();
    }
    engine::Button& next = AddLabelled(rt, root, "Next Turn", kNext, "Next Turn");
    next.OnClick().Subscribe([this] { StepTurn(); });
    panel_.next = next.SelfRef<engine::Button>();
    for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
        // Copied into the callback by value, as the loop variable is gone by the time the button
        // is pressed.
        const int speed = kSpeeds[i];
        engine::Button& button = AddLabelled(rt, root, "Speed " + std::to_string(speed),
                                             kSpeedButtons[i], "\xC3\x97" + std::to_string(speed));
        button.OnClick().Subscribe([this, speed] { SetSpeed(speed); });
        panel_.speeds[i] = button.SelfRef<engine::Button>();
    }
    engine::Button& exit = AddLabelled(rt, root, "Exit", kExit, "Exit");
    // Raises a flag and leaves the run alone; the owner reads it through ExitRequested.
    exit.OnClick().Subscribe([this] { exit_ = true; });
    panel_.exit = exit.SelfRef<engine::Button>();
    panel_.turnLabel = layout::AddText(rt, &root, "Turn Label", kTurnLabel, kTurnStyle, "")
                           .SelfRef<engine::Text>();

    // The marks side by side along the bar, each seeking to its first turn.
    engine::Image& bar =
        layout::AddImage(rt, &root, "Scrubber", kScrubber, palette::Backing, std::string{});
    panel_.spans = ScrubberMarks(TurnCount());
    // The division is sound because ScrubberMarks returns at least one span. With 12 turns the
    // pitch is (326 - 2) / 12 = 27, so marks are 25 wide with gaps of 2. With 100 marks the pitch
    // is 3.24 and the gap shrinks to 0.81, leaving marks 2.43 wide.
    const float pitch = (kScrubber.width - kMarkGap) / static_cast<float>(panel_.spans.size());
    // Dense marks keep most of their width, so each stays a target.
    const float gap = std::min(kMarkGap, pitch * 0.25f);
    for (std::size_t i = 0; i < panel_.spans.size(); ++i) {
        const int turn = panel_.spans[i].first;
        auto& mark = rt.CreateObject("Turn " + std::to_string(turn), &bar.Object())
                         .AddComponent<engine::Button>();
        mark.SetRect({kScrubber.x + kMarkGap + pitch * static_cast<float>(i), kScrubber.y + 3,
                      std::max(pitch - gap, 1.0f), kScrubber.height - 6});
        mark.OnClick().Subscribe([this, turn] { SeekTurn(turn); });
        panel_.marks.push_back(mark.SelfRef<engine::Button>());
    }

    // A root of its own, apart from the panel, so Refresh can switch the line and its backing on
    // or off together. The text starts from differenceLine_, which may already be set when a seek
    // rebuilds the widgets.
    auto& difference = rt.CreateObject(DifferenceName);
    difference.AddComponent<engine::Canvas>(kSortingOrder);
    layout::AddImage(rt, &difference, "Backing", kDifference, kDifferenceBacking, std::string{});
    panel_.differenceText =
        layout::AddText(rt, &difference, "Text", kDifference, kDifferenceStyle, differenceLine_)
            .SelfRef<engine::Text>();
    panel_.difference = difference.SelfRef();
}

// A span starts one past where the one before it ends, because both come from the same division.
// For 250 turns and 100 marks, i = 0 gives 1 to 2, i = 1 gives 3 to 5, and i = 99 ends at 250. Up
// to kMostMarks turns, a mark stands for a single turn. The product is taken in 64 bits so that a
// large turn count cannot overflow it.
std::vector<ReplayViewer::MarkSpan> ReplayViewer::ScrubberMarks(int turnCount) {
    const int turns = std::max(turnCount, 1);
    const int marks = std::min(turns, kMostMarks);
    std::vector<MarkSpan> spans;
    spans.reserve(static_cast<std::size_t>(marks));
    for (int i = 0; i < marks; ++i) {
        // Spans as even as whole turns allow.
        const auto first = static_cast<int>(static_cast<std::int64_t>(i) * turns / marks) + 1;
        const auto last = static_cast<int>(static_cast<std::int64_t>(i + 1) * turns / marks);
        spans.push_back({first, last});
    }
    return spans;
}

// At least 1 even for a replay without turns, which keeps the bounds of the clamp in CurrentTurn
// in order.
int ReplayViewer::TurnCount() const {
    return std::max(static_cast<int>(replay_.turns.size()), 1);
}

// With 3 turns settled, turn 4 is being played; once the match has ended there is no next turn, so
// the last settled one stands.
int ReplayViewer::CurrentTurn() const {
    const OfflineMatch* scene = run_->Scene();
    const bool ended = scene != nullptr && scene->Ended();
    const int settled = run_->TurnsSettled();
    return std::clamp(ended ? settled : settled + 1, 1, TurnCount());
}

// Counts as well as tests: a call made while planning is open adds one to landing_->open, so call
// it once per tick or the wait is cut short. An ended match does not land; its stop comes from the
// run being over.
bool ReplayViewer::Landed() {
    const OfflineMatch* scene = run_->Scene();
    if (!landing_ || scene == nullptr || run_->TurnsSettled() < landing_->settled ||
        scene->Ended() || scene->Match().TurnInProgress()) {
        return false;
    }
    return ++landing_->open >= kLandingTicks;
}

// Keeps the first difference and ignores later ones. Turn 0 stands for the set-up and is shown as
// turn 1.
void ReplayViewer::OnTurnChecked(int turn, bool same) {
    if (same || differingTurn_) {
        return;
    }
    differingTurn_ = turn;
    differenceLine_ =
        "This replay differs from the match at turn " + std::to_string(std::max(turn, 1));
    if (logged_.insert(turn).second) {
        const auto& difference = run_->Difference();
        run_->Rt().Logger().Error(name_ + ": " + differenceLine_ +
                                  (difference ? " (" + difference->message + ")" : ""));
    }
}

void ReplayViewer::Frame() {
    if (seek_) {
        // The request is cleared as it is taken, so one click causes one restart.
        const int turn = std::exchange(seek_, std::nullopt).value();
        std::string refusal;
        // A failed Restart leaves no run, so this returns before Refresh, which reads it.
        if (!Restart(refusal)) {
            // The same file and content started once already.
            exit_ = true;
            return;
        }
        // Fast and undrawn.
        landing_ = Landing{turn - 1, 0};
        // The landing is set after Restart, which clears it. A seek to turn 8 waits for 7 settled
        // turns. If the run is over before that point, the loop stops there instead of ticking on.
        while (!run_->Over() && !Landed()) {
            run_->Tick();
        }
        landing_.reset();
        paused_ = true;
        Refresh();
        return;
    }
    // A set-up that differs is known before any turn settles.
    if (const auto& difference = run_->Difference();
        difference && difference->firstDifferingTurn == 0 && !differingTurn_) {
        OnTurnChecked(0, false);
    }
    // paused_ is tested before each tick, so a landing on the second tick at speed 4 skips the
    // other two.
    for (int i = 0; i < speed_ && !paused_; ++i) {
        // A run that is over without an ended match has no end screen to wait for and stops at
        // once. Otherwise it ticks kEndScreenTicks more: 180 frames at speed 1, 45 at speed 4.
        if (run_->Over()) {
            const OfflineMatch* scene = run_->Scene();
            // The result comes in on screen first, then stays.
            if (scene == nullptr || !scene->Ended() || endTicks_ >= kEndScreenTicks) {
                atEnd_ = true;
                paused_ = true;
                landing_.reset();
                break;
            }
            ++endTicks_;
        }
        run_->Tick();
        if (Landed()) {
            landing_.reset();
            paused_ = true;
        }
    }
    Refresh();
}

void ReplayViewer::Press(ViewerKey key) {
    switch (key) {
        case ViewerKey::PlayPause:
            TogglePause();
            return;
        case ViewerKey::NextTurn:
            StepTurn();
            return;
        case ViewerKey::Speed1:
            SetSpeed(1);
            return;
        case ViewerKey::Speed2:
            SetSpeed(2);
            return;
        case ViewerKey::Speed4:
            SetSpeed(4);
            return;
        case ViewerKey::Exit:
            exit_ = true;
            return;
    }
}

// Dropping the landing means that playing on after an interrupted step does not stop at the old
// target.
void ReplayViewer::TogglePause() {
    landing_.reset();
    // At the end there is nothing left to play.
    paused_ = !paused_ || atEnd_;
    Refresh();
}

// With 3 turns settled the target is 4. Pressing again before that turn settles sets the same
// target, and a press after the match's end is ignored.
void ReplayViewer::StepTurn() {
    if (atEnd_) {
        return;
    }
    landing_ = Landing{run_->TurnsSettled() + 1, 0};
    paused_ = false;
    Refresh();
}

void ReplayViewer::SetSpeed(int speed) {
    if (std::find(kSpeeds.begin(), kSpeeds.end(), speed) != kSpeeds.end()) {
        speed_ = speed;
        Refresh();
    }
}

// The range check keeps the landing target, turn - 1, from going below zero. A second request
// before the next Frame replaces the first.
void ReplayViewer::SeekTurn(int turn) {
    if (turn >= 1 && turn <= TurnCount()) {
        seek_ = turn;
    }
}

void ReplayViewer::Refresh() {
    if (engine::Text* label = panel_.playPauseLabel.Get()) {
        label->SetText(paused_ ? "Play" : "Pause");
    }
    if (engine::Button* button = panel_.playPause.Get()) {
        button->SetInteractable(!atEnd_);
    }
    if (engine::Button* button = panel_.next.Get()) {
        button->SetInteractable(!atEnd_);
    }
    for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
        if (engine::Button* button = panel_.speeds[i].Get()) {
            button->SetColor(kSpeeds[i] == speed_ ? kChosen : palette::Button);
        }
    }
    const int current = CurrentTurn();
    if (engine::Text* label = panel_.turnLabel.Get()) {
        label->SetText("Turn " + std::to_string(current) + " / " + std::to_string(TurnCount()));
    }
    // marks and spans were filled in step by BuildPanel, so one index serves both.
    for (std::size_t i = 0; i < panel_.marks.size(); ++i) {
        engine::Button* mark = panel_.marks[i].Get();
        if (mark == nullptr) {
            continue;
        }
        const MarkSpan& span = panel_.spans[i];
        // Later tests override earlier ones: played or ahead, then gold for the current turn, then
        // red for a difference. A span of 3 to 5 stays gold through turns 3, 4 and 5.
        engine::Color color = span.last < current ? kMarkPlayed : kMarkAhead;
        if (span.first <= current && current <= span.last) {
            color = palette::Gold;
        }
        // A differing set-up is stored as 0 and lands on the first mark. Testing differingTurn_
        // itself keeps that mark from turning red when nothing differs.
        if (const int differs = std::max(differingTurn_.value_or(0), 1);
            differingTurn_ && span.first <= differs && differs <= span.last) {
            color = kMarkDiffers;
        }
        mark->SetColor(color);
    }
    if (engine::SceneObject* line = panel_.difference.Get()) {
        line->SetActive(!differenceLine_.empty());
    }
    if (engine::Text* text = panel_.differenceText.Get()) {
        text->SetText(differenceLine_);
    }
}

}  // namespace game
