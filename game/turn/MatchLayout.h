#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "engine/ui/Widget.h"

namespace engine {
class Animator;
class Button;
class Image;
}  // namespace engine

// Where the match displays sit on the 1280 x 720 canvas and how they move.
// The board fills the middle as a diamond, so everything lives in the four
// corners around it; the banner and the end screen cross it only while no
// one plans.
namespace game::layout {

using engine::UiRect;
using Align = engine::Text::Alignment;
using Kind = engine::UiMotion::Kind;

inline constexpr float kMargin = 16.0f;

// ---------------------------------------------------------------- palette

namespace palette {
inline constexpr engine::Color Panel{0.07f, 0.08f, 0.11f, 0.88f};
inline constexpr engine::Color PanelSolid{0.09f, 0.10f, 0.14f, 1.0f};
inline constexpr engine::Color Backing{0.05f, 0.06f, 0.08f, 1.0f};
inline constexpr engine::Color Text{0.96f, 0.96f, 0.98f, 1.0f};
inline constexpr engine::Color Muted{0.72f, 0.75f, 0.82f, 1.0f};
inline constexpr engine::Color Gold{1.0f, 0.80f, 0.25f, 1.0f};
inline constexpr engine::Color Button{0.20f, 0.25f, 0.34f, 1.0f};
inline constexpr engine::Color PassButton{0.16f, 0.46f, 0.32f, 1.0f};
inline constexpr engine::Color ResignButton{0.66f, 0.16f, 0.14f, 1.0f};
inline constexpr engine::Color ContinueButton{0.18f, 0.42f, 0.70f, 1.0f};
inline constexpr engine::Color RewardButton{0.78f, 0.56f, 0.10f, 1.0f};
inline constexpr engine::Color AbilityButton{0.16f, 0.18f, 0.24f, 0.96f};
inline constexpr engine::Color AbilitySelected{1.0f, 0.85f, 0.30f, 1.0f};
inline constexpr engine::Color Heart{0.92f, 0.22f, 0.28f, 1.0f};
inline constexpr engine::Color HeartDrained{0.30f, 0.10f, 0.12f, 0.9f};
inline constexpr engine::Color Ping{0.55f, 0.85f, 1.0f, 0.9f};
inline constexpr engine::Color Dim{0.0f, 0.0f, 0.0f, 0.6f};
inline constexpr engine::Color Overlay{0.0f, 0.0f, 0.0f, 0.45f};
inline constexpr engine::Color BannerStrip{0.04f, 0.05f, 0.08f, 0.78f};
}  // namespace palette

struct TextStyle {
    int fontSize = 20;
    Align alignment = Align::Left;
    bool bold = false;
    engine::Color color = palette::Text;
};

// ---------------------------------------------------------------- player panels

// One side's panel. The plate and the clock background take the side's
// colour; a dark inset over each leaves only a stripe of it, so white text
// reads on yellow and purple alike.
struct PanelLayout {
    UiRect plate;
    UiRect plateInset;
    UiRect name;
    UiRect rank;
    Align textAlignment;
    UiRect clock;
    UiRect clockInset;
    UiRect clockIcon;
    UiRect time;
    UiRect ping;
    // Empty on the opponent's panel, which has no pass button.
    UiRect pass;
    UiRect passIcon;
    UiRect passLabel;
    // Towards the nearest canvas edge, far enough to leave the canvas.
    float slideY;
};

inline constexpr TextStyle kNameStyle{24, Align::Left, true};
inline constexpr TextStyle kRankStyle{16, Align::Left, false, palette::Muted};
inline constexpr TextStyle kTimeStyle{28, Align::Center, true};
inline constexpr TextStyle kButtonLabelStyle{20, Align::Center, true};
inline constexpr TextStyle kSmallButtonLabelStyle{17, Align::Center, true};

// Bottom-left, under the player's own army.
inline constexpr PanelLayout kLocalPanel{
    .plate = {16, 640, 288, 64},
    .plateInset = {24, 643, 277, 58},
    .name = {36, 646, 256, 30},
    .rank = {36, 675, 256, 22},
    .textAlignment = Align::Left,
    .clock = {312, 640, 120, 64},
    .clockInset = {315, 643, 114, 58},
    .clockIcon = {322, 658, 28, 28},
    .time = {350, 640, 80, 64},
    .ping = {440, 660, 24, 24},
    .pass = {16, 584, 150, 48},
    .passIcon = {26, 596, 24, 24},
    .passLabel = {52, 584, 108, 48},
    .slideY = 150.0f,
};

// Top-right, mirrored, over the opponent's army.
inline constexpr PanelLayout kOpponentPanel{
    .plate = {976, 16, 288, 64},
    .plateInset = {979, 19, 277, 58},
    .name = {988, 18, 256, 30},
    .rank = {988, 47, 256, 22},
    .textAlignment = Align::Right,
    .clock = {848, 16, 120, 64},
    .clockInset = {851, 19, 114, 58},
    .clockIcon = {858, 34, 28, 28},
    .time = {886, 16, 80, 64},
    .ping = {816, 36, 24, 24},
    .pass = {},
    .passIcon = {},
    .passLabel = {},
    .slideY = -100.0f,
};

inline constexpr const char* kPassLabel = "Pass Turn";

// ---------------------------------------------------------------- action bar

// Beside the pass button: planned count, maximum and undo.
inline constexpr UiRect kActionBar{176, 584, 196, 48};
inline constexpr UiRect kActionCount{184, 584, 36, 48};
inline constexpr UiRect kActionMax{220, 584, 44, 48};
inline constexpr UiRect kUndoButton{270, 590, 94, 36};
inline constexpr UiRect kUndoIcon{277, 596, 24, 24};
inline constexpr UiRect kUndoLabel{302, 590, 58, 36};
inline constexpr const char* kUndoText = "Undo";
inline constexpr TextStyle kActionCountStyle{28, Align::Right, true};
inline constexpr TextStyle kActionMaxStyle{28, Align::Left, true, palette::Muted};
inline constexpr float kActionBarSlideY = 150.0f;
inline constexpr float kShakeAmplitude = 10.0f;

// ---------------------------------------------------------------- turn phase and caption

// A strip beside the exit button, clear of the board's top corner: the
// turn's number, and what the turn is at with the planned-action count.
inline constexpr UiRect kTurnPhase{140, 16, 336, 44};
inline constexpr UiRect kTurnText{150, 16, 84, 44};
inline constexpr UiRect kPhaseText{234, 16, 236, 44};
// Where the opponent's panel no longer fits beside it, the strip moves
// under the top panels.
inline constexpr engine::Widget::NarrowShift kTurnPhaseNarrow{920.0f, 0.0f, 68.0f};
inline constexpr TextStyle kTurnStyle{18, Align::Left, true, palette::Gold};
inline constexpr TextStyle kPhaseStyle{18, Align::Left, true};
inline constexpr const char* kTurnPrefix = "Turn ";
inline constexpr const char* kPlanningText = "Plan your actions";
inline constexpr const char* kResolvingText = "Resolving\u2026";

// During a play-out, where the player's panel and the bar were: one line for
// each side that acts in the current pair.
// The box grows upwards from the bottom edge with its lines.
inline constexpr float kCaptionBottom = 704.0f;
inline constexpr float kCaptionLineHeight = 48.0f;
inline constexpr float kCaptionPadding = 6.0f;
inline constexpr UiRect kCaption{
    16, kCaptionBottom - 2.0f * kCaptionLineHeight - 2.0f * kCaptionPadding, 420,
    2.0f * kCaptionLineHeight + 2.0f * kCaptionPadding};
constexpr UiRect CaptionBox(std::size_t lines) {
    const float height = static_cast<float>(lines) * kCaptionLineHeight + 2.0f * kCaptionPadding;
    return {kCaption.x, kCaptionBottom - height, kCaption.width, height};
}
constexpr UiRect CaptionLine(std::size_t k, std::size_t lines) {
    const UiRect box = CaptionBox(lines);
    return {box.x + 12.0f, box.y + kCaptionPadding + static_cast<float>(k) * kCaptionLineHeight,
            box.width - 24.0f, kCaptionLineHeight};
}
inline constexpr TextStyle kCaptionStyle{22, Align::Left, true};
// Between the unit and the ability in a caption.
inline constexpr const char* kCaptionDash = " \u2014 ";

// ---------------------------------------------------------------- exit and resign

inline constexpr UiRect kExitButton{16, 16, 112, 44};
inline constexpr UiRect kExitIcon{24, 26, 24, 24};
inline constexpr UiRect kExitLabel{52, 16, 68, 44};
inline constexpr const char* kExitText = "Exit";
// Rests under the exit button; tucked away it waits past the left edge.
inline constexpr UiRect kResignButton{16, 68, 112, 44};
inline constexpr UiRect kResignIcon{24, 78, 24, 24};
inline constexpr UiRect kResignLabel{52, 68, 68, 44};
inline constexpr const char* kResignText = "Resign";
inline constexpr float kResignTuckX = -140.0f;

// ---------------------------------------------------------------- start-turn banner

inline constexpr UiRect kBanner{0, 300, 1280, 120};
inline constexpr UiRect kBannerEdgeTop{0, 300, 1280, 3};
inline constexpr UiRect kBannerEdgeBottom{0, 417, 1280, 3};
inline constexpr TextStyle kBannerStyle{56, Align::Center, true};
inline constexpr const char* kBannerText = "New Turn";

// ---------------------------------------------------------------- victory screen

inline constexpr UiRect kFullCanvas{0, 0, engine::kReferenceCanvasWidth,
                                    engine::kReferenceCanvasHeight};
inline constexpr UiRect kVictoryPanel{400, 170, 480, 380};
inline constexpr UiRect kVictoryAccent{400, 170, 480, 6};
inline constexpr UiRect kVictoryText{400, 196, 480, 80};
inline constexpr UiRect kWinConditionText{400, 276, 480, 40};
inline constexpr UiRect kGoldIcon{596, 340, 36, 36};
inline constexpr UiRect kGoldRewardText{640, 334, 80, 48};
inline constexpr TextStyle kVictoryStyle{64, Align::Center, true};
inline constexpr TextStyle kWinConditionStyle{26, Align::Center, false, palette::Muted};
inline constexpr TextStyle kGoldStyle{32, Align::Left, true, palette::Gold};
// One row, so any mix of the three can show without two sharing a spot;
// "Continue" alone sits in the middle.
inline constexpr UiRect kRewardButton{408, 460, 144, 56};
inline constexpr UiRect kContinueButton{568, 460, 144, 56};
inline constexpr UiRect kAdRewardButton{728, 460, 144, 56};
inline constexpr const char* kRewardText = "Claim Reward";
inline constexpr const char* kContinueText = "Continue";
inline constexpr const char* kAdRewardText = "Watch Ad";

// ---------------------------------------------------------------- connecting

inline constexpr UiRect kConnectingPanel{480, 310, 320, 100};
inline constexpr TextStyle kConnectingStyle{28, Align::Center, true};
inline constexpr const char* kConnectingText = "Connecting...";

// ---------------------------------------------------------------- ability panel

// Bottom-right, under the opponent's side of the board's lower edge.
inline constexpr float kAbilityLeft = 976.0f;
inline constexpr float kAbilityWidth = 288.0f;
inline constexpr float kAbilityButtonSize = 88.0f;
inline constexpr float kAbilityButtonGap = 12.0f;
inline constexpr float kAbilityButtonTop = 616.0f;
inline constexpr float kBorderInset = 4.0f;
inline constexpr float kBackingInset = 8.0f;
inline constexpr float kIconInset = 12.0f;

constexpr UiRect Inset(UiRect r, float by) {
    return {r.x + by, r.y + by, r.width - 2.0f * by, r.height - 2.0f * by};
}
constexpr UiRect AbilityButton(std::size_t k) {
    return {kAbilityLeft + static_cast<float>(k) * (kAbilityButtonSize + kAbilityButtonGap),
            kAbilityButtonTop, kAbilityButtonSize, kAbilityButtonSize};
}
constexpr UiRect KeyHint(std::size_t k) {
    const UiRect b = AbilityButton(k);
    return {b.x + kBackingInset + 2.0f, b.y + kBackingInset, 18.0f, 18.0f};
}
inline constexpr TextStyle kCooldownStyle{44, Align::Center, true};
inline constexpr TextStyle kKeyHintStyle{14, Align::Left, true, palette::Muted};

// Name, health and status effects of the selected unit, above the buttons.
inline constexpr UiRect kHealthPlate{kAbilityLeft, 530, kAbilityWidth, 80};
inline constexpr UiRect kUnitName{988, 532, 150, 32};
inline constexpr UiRect kStatusDescription{1100, 532, 156, 32};
inline constexpr UiRect kHeart{988, 572, 32, 32};
inline constexpr UiRect kHealthText{1026, 568, 96, 40};
inline constexpr TextStyle kUnitNameStyle{22, Align::Left, true};
inline constexpr TextStyle kStatusDescriptionStyle{15, Align::Right, false, palette::Muted};
inline constexpr TextStyle kHealthStyle{22, Align::Left, true};
inline constexpr float kStatusIconLeft = 1124.0f;
inline constexpr float kStatusIconSize = 32.0f;
inline constexpr float kStatusIconGap = 4.0f;
constexpr UiRect StatusIcon(std::size_t k) {
    return {kStatusIconLeft + static_cast<float>(k) * (kStatusIconSize + kStatusIconGap), 572.0f,
            kStatusIconSize, kStatusIconSize};
}
constexpr UiRect StatusTime(std::size_t k) {
    const UiRect icon = StatusIcon(k);
    return {icon.x, icon.y + icon.height - 16.0f, icon.width, 18.0f};
}
inline constexpr TextStyle kStatusTimeStyle{14, Align::Right, true};

// The chosen ability's name, cooldown and description, over the health plate
// and tucked to the right, under the corner of the board's last cell.
inline constexpr UiRect kDescription{1080, 430, 184, 98};
inline constexpr UiRect kAbilityName{1088, 432, 168, 22};
inline constexpr UiRect kAbilityCooldown{1088, 454, 168, 18};
inline constexpr UiRect kDescriptionText{1088, 472, 168, 54};
inline constexpr TextStyle kAbilityNameStyle{17, Align::Left, true, palette::Gold};
inline constexpr TextStyle kAbilityCooldownStyle{13, Align::Left, false, palette::Muted};
inline constexpr TextStyle kDescriptionStyle{13, Align::Left, false};

// ---------------------------------------------------------------- motions

// One animator state: its length, whether it loops, and how the subtree looks
// while it plays.
struct StateLook {
    const char* state;
    float seconds;
    bool loop;
    Kind kind;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

inline constexpr float kSlideSeconds = 0.35f;
inline constexpr float kFadeSeconds = 0.2f;
inline constexpr float kPopSeconds = 0.3f;

// "Idle" first: the opponent's panel is never told to come in at the start.
constexpr std::array<StateLook, 3> PanelLooks(float slideY) {
    return {{{"Idle", 0.0f, false, Kind::Rest},
             {"In", kSlideSeconds, false, Kind::SlideIn, 0.0f, slideY},
             {"Out", kSlideSeconds, false, Kind::SlideOut, 0.0f, slideY}}};
}
inline constexpr std::array<StateLook, 2> kPingLooks{{
    {"Default", 0.0f, false, Kind::Rest},
    {"Ping", 0.8f, true, Kind::Pulse, 0.35f},
}};
inline constexpr std::array<StateLook, 3> kActionBarLooks{{
    {"Out", kSlideSeconds, false, Kind::SlideOut, 0.0f, kActionBarSlideY},
    {"In", kSlideSeconds, false, Kind::SlideIn, 0.0f, kActionBarSlideY},
    {"Shake", 0.4f, false, Kind::Shake, kShakeAmplitude},
}};
// "Hidden" first, so the control does not slide away at the start.
inline constexpr std::array<StateLook, 3> kResignLooks{{
    {"Hidden", 0.0f, false, Kind::Hidden, kResignTuckX},
    {"Slide In", 0.25f, false, Kind::SlideOut, kResignTuckX},
    {"Slide Out", 0.25f, false, Kind::SlideIn, kResignTuckX},
}};
// Shown all through the play-out but only seen from "StartTurn" on.
inline constexpr std::array<StateLook, 3> kBannerLooks{{
    {"Idle", 0.0f, false, Kind::Hidden},
    {"StartTurn", 0.4f, false, Kind::Pop},
    {"StartTurnEnd", 0.4f, false, Kind::FadeOut},
}};
inline constexpr std::array<StateLook, 1> kVictoryLooks{{
    {"Shown", 0.3f, false, Kind::FadeIn},
}};
// "Out" follows the animator's "in" flag going false.
inline constexpr std::array<StateLook, 3> kAbilityButtonLooks{{
    {"IdleRight", kPopSeconds, false, Kind::Pop},
    {"IdleLeft", kPopSeconds, false, Kind::Pop},
    {"Out", 0.15f, false, Kind::FadeOut},
}};
inline constexpr std::array<StateLook, 2> kHealthLooks{{
    {"HealthOut", kFadeSeconds, false, Kind::FadeOut},
    {"HealthIn", kFadeSeconds, false, Kind::FadeIn},
}};
inline constexpr std::array<StateLook, 2> kDescriptionLooks{{
    {"Out", kFadeSeconds, false, Kind::FadeOut},
    {"In", kFadeSeconds, false, Kind::FadeIn},
}};

// ---------------------------------------------------------------- builders

// The object's Animator (added when missing) gets the states in order, each
// with its length, and a UiMotion beside it says how each looks.
engine::Animator& AddLooks(engine::SceneObject& object, std::span<const StateLook> looks);

// Widgets placed and styled in one go. Only buttons (and panels that should
// shield the board) take the pointer; labels and decorations let it through.
engine::Image& AddImage(engine::Runtime& rt, engine::SceneObject* parent, std::string name,
                        UiRect rect, engine::Color color, std::string sprite = {});
engine::Text& AddText(engine::Runtime& rt, engine::SceneObject* parent, std::string name,
                      UiRect rect, const TextStyle& style, std::string text = {});
void Style(engine::Text& text, UiRect rect, const TextStyle& style);
// A button with its icon (when sprite is set) and its label (when label is set).
engine::Button& AddButton(engine::Runtime& rt, engine::SceneObject* parent, std::string name,
                          UiRect rect, engine::Color color, std::string sprite, UiRect iconRect,
                          std::string label, UiRect labelRect,
                          const TextStyle& labelStyle = kButtonLabelStyle);

}  // namespace game::layout
