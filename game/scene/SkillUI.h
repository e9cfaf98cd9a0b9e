#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/ui/Widget.h"
#include "game/progression/Skills.h"
#include "game/scene/SkillSprites.h"
#include "game/turn/MatchLayout.h"

namespace engine {
class Animator;
class Button;
class Image;
class Text;
}  // namespace engine

namespace game {

class BoardFlow;
class SkillIcon;

// Where the skill book sits on the 1280 x 720 canvas: one panel in the
// middle over the dimmed menu, the unspent points and the add button on top,
// the icons in a grid of five, the chosen skill's text under them.
namespace skill_layout {
using engine::UiRect;
using layout::Align;
using layout::TextStyle;

inline constexpr UiRect kPanel{240, 72, 800, 584};
inline constexpr UiRect kHeader{264, 84, 360, 56};
inline constexpr TextStyle kHeaderStyle{34, Align::Left, true, layout::palette::Gold};
inline constexpr const char* kHeaderText = "Skill Book";
inline constexpr UiRect kClose{896, 88, 120, 48};
inline constexpr UiRect kPointsLabel{264, 152, 200, 48};
inline constexpr TextStyle kPointsLabelStyle{22, Align::Left, true, layout::palette::Muted};
inline constexpr const char* kPointsLabelText = "Skill Points";
inline constexpr UiRect kPoints{464, 152, 96, 48};
inline constexpr TextStyle kPointsStyle{30, Align::Left, true, layout::palette::Gold};
inline constexpr UiRect kAdd{576, 152, 160, 48};
inline constexpr const char* kAddText = "add";

inline constexpr UiRect kContent{264, 212, 752, 264};
inline constexpr int kColumns = 5;
inline constexpr float kCellWidth = 144.0f;
inline constexpr float kCellHeight = 128.0f;
inline constexpr float kCellGapX = 8.0f;
inline constexpr float kCellGapY = 8.0f;
constexpr UiRect IconCell(int k) {
    const int column = k % kColumns;
    const int row = k / kColumns;
    return {kContent.x + static_cast<float>(column) * (kCellWidth + kCellGapX),
            kContent.y + static_cast<float>(row) * (kCellHeight + kCellGapY), kCellWidth,
            kCellHeight};
}
constexpr UiRect IconImage(UiRect cell) {
    return {cell.x + cell.width * 0.5f - 32.0f, cell.y + 10.0f, 64.0f, 64.0f};
}
constexpr UiRect IconLevel(UiRect cell) {
    return {cell.x + 8.0f, cell.y + 80.0f, cell.width - 16.0f, 40.0f};
}
inline constexpr TextStyle kLevelStyle{22, Align::Center, true};
// Over the icon that changed, a little larger than its cell.
constexpr UiRect EffectRect(UiRect cell) {
    return {cell.x + cell.width * 0.5f - 48.0f, cell.y + cell.height * 0.5f - 48.0f, 96.0f, 96.0f};
}

inline constexpr UiRect kTitle{264, 488, 752, 80};
inline constexpr TextStyle kTitleStyle{28, Align::Center, true};
inline constexpr UiRect kDescription{264, 576, 752, 56};
inline constexpr TextStyle kDescriptionStyle{22, Align::Center, false, layout::palette::Muted};
}  // namespace skill_layout

// Object names; tests find them by path ("Skill Screen/Panel/add").
namespace skill_names {
inline constexpr const char* SkillScreen = "Skill Screen";
inline constexpr const char* Panel = "Panel";
inline constexpr const char* Outside = "Outside";
inline constexpr const char* Backing = "Backing";
inline constexpr const char* Close = "Close";
inline constexpr const char* Add = "add";
inline constexpr const char* Points = "Skill Points";
inline constexpr const char* Content = "Content";
inline constexpr const char* Title = "Skill Title";
inline constexpr const char* Description = "Skill Description";
inline constexpr const char* UnlockEffect = "Unlock Effect";
// "Skill Icon 1" and on, in the order the icons were made.
std::string Icon(int n);
}  // namespace skill_names

// Takes the focus from an icon: reacts when its button loses the selection to
// a press elsewhere.
class SkillIconButton : public engine::Component {
  public:
    class SkillUI* skillUI = nullptr;
    SkillIcon* icon = nullptr;

    // The focus went to a press on these widgets: the selection stays only
    // when one of them belongs to a skill icon (another icon is being tapped).
    void OnDeselect(const std::vector<const engine::Widget*>& underPointer);
};

// One skill in the list: its glyph and its rank.
class SkillIcon : public engine::Component {
  public:
    class SkillUI* skillUI = nullptr;
    engine::Button* button = nullptr;
    engine::Image* image = nullptr;
    engine::Text* levelText = nullptr;
    // Lit while this icon is the selected one.
    engine::SceneObject* selectedFrame = nullptr;

    const std::optional<Skill>& MySkill() const { return mySkill_; }
    // Shows the skill: its kind's glyph and "Lv. {rank}".
    void SetSkill(const Skill& skill);
    // A tap on the icon.
    void ShowDescription();

  private:
    std::optional<Skill> mySkill_;
};

// The skill book: the player's skills as icons with their ranks, the chosen
// one's title and description, the unspent points, and the add button that
// spends one with a short effect on the icon that changed.
class SkillUI : public engine::Component {
  public:
    static constexpr double kUnlockEffectSeconds = 0.5;

    // Makes one icon in the list area for the k-th place (the template).
    std::function<SkillIcon&(engine::SceneObject& contentRect, int k)> firstSkillIcon;
    engine::SceneObject* contentRect = nullptr;
    SkillSprites skillSprites;
    engine::Text* skillTitle = nullptr;
    engine::Text* skillDescription = nullptr;
    engine::Text* skillPoints = nullptr;
    engine::Image* skillUnlockedEffect = nullptr;
    std::string skillAudio = "Skill Unlock";
    engine::Animator* skillAddAnimator = nullptr;
    // The menu's notification badge: shown while a point is unspent.
    engine::Ref<engine::SceneObject> skillBadge;

    // Opens the screen over the menu; when it is open already, that one.
    static SkillUI& Open(BoardFlow& flow);
    static SkillUI* Find(engine::Runtime& runtime);
    // Takes the screen away.
    void Close();

    // The creation steps once the fields are set: points, default text and
    // the saved skills.
    void Initialize();

    // The add button: spends one point (nothing without one, or while the
    // last one's effect shows).
    void AddSkill();
    // Takes every skill and point away, on this device, and empties the list.
    void ResetSkills();

    SkillIcon* SelectedSkillIcon() const { return selectedSkillIcon_; }
    // None, or an icon without a skill, shows the default text.
    void SetSelectedSkillIcon(SkillIcon* icon);
    // A press on this screen that is not on an icon.
    void PressedOutsideIcons(const engine::Widget& pressed);

    const std::vector<SkillIcon*>& SkillIcons() const { return skillIcons_; }
    const std::vector<Skill>& ActiveSkills() const { return activeSkills_; }
    bool DoneLoading() const { return doneLoading_; }
    bool UnlockEffectShowing() const { return effectPending_ || effectShown_; }
    bool AddAnimating() const;

  protected:
    void OnStart() override;
    void OnDestroy() override;

  private:
    // Adds an icon for the skill, or refreshes the one of its kind.
    void ShowSkill(const Skill& skill);
    void PlayUnlockEffect(SkillIcon& icon);
    void RefreshPoints();
    void ShowDefaultDescription();

    std::vector<SkillIcon*> skillIcons_;
    std::vector<Skill> activeSkills_;
    SkillIcon* selectedSkillIcon_ = nullptr;
    bool doneLoading_ = false;
    bool initialized_ = false;
    // The effect waits a frame before it shows.
    bool effectPending_ = false;
    bool effectShown_ = false;
    engine::Ref<SkillIcon> effectIcon_;
    engine::EventToken pointsToken_;
};

}  // namespace game
