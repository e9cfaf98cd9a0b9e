/*
 * Builds the skill book screen in code and keeps its icons, texts, points and effect in step with
 * the player's skills. Open makes the object tree, wires the buttons and calls Initialize, which
 * reads the points and saved skills; OnStart then turns those skills into icons. Spending a point
 * runs from AddSkill to ShowSkill, which finds or makes the icon and requests the unlock effect.
 * The icons share one selection, held by the screen: a tap sets it, and a press elsewhere clears
 * it through SkillIconButton.
 */
#include "game/scene/SkillUI.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/MenuLayout.h"

namespace game {

namespace {

using namespace skill_layout;
namespace names = skill_names;
namespace palette = menu_layout::palette;
using layout::AddButton;
using layout::AddImage;
using layout::AddLooks;
using layout::AddText;
using layout::Kind;
using layout::StateLook;

constexpr engine::Color kTile{0.16f, 0.18f, 0.25f, 1.0f};
constexpr engine::Color kSelected{1.0f, 0.85f, 0.30f, 1.0f};
constexpr engine::Color kAddColor{0.16f, 0.46f, 0.32f, 1.0f};
constexpr float kUnlockVolume = 0.8f;

// The add button breathes while there are points to spend.
constexpr std::array<StateLook, 2> kAddLooks{{
    {"Idle", 0.0f, false, Kind::Rest},
    {"Pulse", 0.9f, true, Kind::Pulse, 0.12f},
}};
constexpr std::array<StateLook, 1> kEffectLooks{{
    {"Pop", 0.35f, false, Kind::Pop},
}};
constexpr std::array<StateLook, 1> kOpenLooks{{
    {"Open", 0.2f, false, Kind::Pop},
}};

// The SkillIcon sits on the button's object, with the frame, image and level text as children, so
// the search runs upwards and a hit on a child counts too.
bool BelongsToIcon(const engine::Widget& widget) {
    return widget.Object().GetComponentInParent<SkillIcon>() != nullptr;
}

// Places count from 0 but object names from 1. For k = 6 the name is "Skill Icon 7" and the cell
// is column 1, row 1, at x = 264 + 152 = 416 and y = 212 + 136 = 348.
SkillIcon& MakeIcon(engine::Runtime& rt, SkillUI& screen, engine::SceneObject& content, int k) {
    const UiRect cell = IconCell(k);
    auto& button = AddButton(rt, &content, names::Icon(k + 1), cell, kTile, {}, {}, {}, {});
    engine::SceneObject& object = button.Object();
    auto& frame = AddImage(rt, &object, "Selected", cell, kSelected, "frame");
    // The frame covers the whole cell above the button, so it must not catch the presses meant for
    // the button.
    frame.SetRaycastTarget(false);
    frame.Object().SetActive(false);
    auto& image = AddImage(rt, &object, "Image", IconImage(cell), engine::Color::White());
    auto& level = AddText(rt, &object, "Level", IconLevel(cell), kLevelStyle);

    auto& icon = object.AddComponent<SkillIcon>();
    icon.skillUI = &screen;
    icon.button = &button;
    icon.image = &image;
    icon.levelText = &level;
    icon.selectedFrame = &frame.Object();
    auto& focus = object.AddComponent<SkillIconButton>();
    focus.skillUI = &screen;
    focus.icon = &icon;
    // The captured reference is to the component itself, not to a local, so it stays good after
    // this function returns; icon and button live on the same object.
    button.OnClick().Subscribe([&icon] { icon.ShowDescription(); });
    return icon;
}

}  // namespace

std::string skill_names::Icon(int n) {
    return "Skill Icon " + std::to_string(n);
}

// ---------------------------------------------------------------- icons

void SkillIconButton::OnDeselect(const std::vector<const engine::Widget*>& underPointer) {
    // Only the icon that holds the selection may clear it, so a late call for one that has already
    // lost it does nothing.
    if (skillUI == nullptr || skillUI->SelectedSkillIcon() != icon) {
        return;
    }
    // An empty list counts as a press outside, because any_of over nothing is false.
    const bool onIcon =
        std::any_of(underPointer.begin(), underPointer.end(),
                    [](const engine::Widget* w) { return w != nullptr && BelongsToIcon(*w); });
    if (!onIcon) {
        skillUI->SetSelectedSkillIcon(nullptr);
    }
}

void SkillIcon::SetSkill(const Skill& skill) {
    // Stored before the null checks, so MySkill answers even for an icon that has no image or text
    // set.
    mySkill_ = skill;
    if (image != nullptr && skillUI != nullptr) {
        image->SetSprite(skillUI->skillSprites.GetSprite(TypeOf(skill)).value_or(std::string{}));
    }
    if (levelText != nullptr) {
        levelText->SetText("Lv. " + std::to_string(skill.rank));
    }
}

void SkillIcon::ShowDescription() {
    if (skillUI == nullptr) {
        return;
    }
    // The icon that had the focus gives it up to this one.
    if (SkillIcon* selected = skillUI->SelectedSkillIcon();
        selected != nullptr && selected != this) {
        // The widget passed belongs to a skill icon, so OnDeselect leaves the selection alone and
        // SetSelectedSkillIcon below moves it. Tapping an icon without a skill therefore keeps the
        // old selection.
        if (auto* focus = selected->Object().GetComponent<SkillIconButton>()) {
            focus->OnDeselect({button});
        }
    }
    if (mySkill_) {
        skillUI->SetSelectedSkillIcon(this);
    }
}

// ---------------------------------------------------------------- screen

SkillUI* SkillUI::Find(engine::Runtime& runtime) {
    engine::SceneObject* root = runtime.Find(names::SkillScreen);
    return root != nullptr ? root->GetComponent<SkillUI>() : nullptr;
}

SkillUI& SkillUI::Open(BoardFlow& flow) {
    engine::Runtime& rt = flow.GetRuntime();
    // A repeated call returns the screen as it stands: nothing is rebuilt and no click is played.
    if (SkillUI* open = Find(rt)) {
        return *open;
    }
    // Filled in by the callback; the code after Build relies on the callback having run by then.
    SkillUI* out = nullptr;
    rt.Build(names::SkillScreen, nullptr, [&](engine::SceneObject& root) {
        auto& dim = root.AddComponent<engine::Image>();
        dim.SetRect(layout::kFullCanvas);
        dim.SetColor(palette::Dim);
        dim.SetRaycastTarget(true);
        auto& screen = root.AddComponent<SkillUI>();
        // Presses on the dimmed menu or on the panel beside the icons take
        // the focus off them too; these catch them without being seen.
        auto& outside = AddButton(rt, &root, names::Outside, layout::kFullCanvas, palette::Blocker,
                                  {}, {}, {}, {});
        // Creation order matters: the Outside catcher comes first, then the panel with its
        // Backing, then the controls, so the catchers lie behind what can be pressed.
        auto& panelImage = AddImage(rt, &root, names::Panel, kPanel, palette::PanelSolid);
        engine::SceneObject* panel = &panelImage.Object();
        auto& panelButton =
            AddButton(rt, panel, names::Backing, kPanel, palette::Blocker, {}, {}, {}, {});
        AddLooks(*panel, kOpenLooks).Play("Open");
        AddText(rt, panel, "Header", kHeader, kHeaderStyle, kHeaderText);
        auto& close = AddButton(rt, panel, names::Close, kClose, palette::MenuButton, {}, {},
                                menu_layout::kCloseText, kClose, menu_layout::kButtonStyle);
        AddText(rt, panel, "Points Label", kPointsLabel, kPointsLabelStyle, kPointsLabelText);
        screen.skillPoints = &AddText(rt, panel, names::Points, kPoints, kPointsStyle, "0");
        auto& add = AddButton(rt, panel, names::Add, kAdd, kAddColor, {}, {}, kAddText, kAdd,
                              menu_layout::kButtonStyle);
        screen.skillAddAnimator = &AddLooks(add.Object(), kAddLooks);

        screen.contentRect = &rt.CreateObject(names::Content, panel);
        // The function is a field of the screen it refers to, so it does not outlast that
        // reference while it stays there.
        screen.firstSkillIcon = [&rt, &screen](engine::SceneObject& content, int k) -> SkillIcon& {
            return MakeIcon(rt, screen, content, k);
        };
        // The first cell is only a starting place; the rect is set again from the target icon
        // before each showing.
        auto& effect =
            AddImage(rt, panel, names::UnlockEffect, EffectRect(IconCell(0)), kSelected, "star");
        effect.SetRaycastTarget(false);
        AddLooks(effect.Object(), kEffectLooks);
        effect.Object().SetActive(false);
        screen.skillUnlockedEffect = &effect;
        screen.skillTitle = &AddText(rt, panel, names::Title, kTitle, kTitleStyle);
        screen.skillDescription =
            &AddText(rt, panel, names::Description, kDescription, kDescriptionStyle);
        screen.skillBadge = flow.Objects().menu.skillBadge;

        GameBoard* board = &flow.Board();
        close.OnClick().Subscribe([&screen, board] {
            board->PlayButtonClickedSound();
            screen.Close();
        });
        // Add lies outside the icons, so the press drops the selection and brings back the default
        // text before the point is spent.
        add.OnClick().Subscribe([&screen, &add] {
            screen.PressedOutsideIcons(add);
            screen.AddSkill();
        });
        panelButton.OnClick().Subscribe(
            [&screen, &panelButton] { screen.PressedOutsideIcons(panelButton); });
        outside.OnClick().Subscribe([&screen, &outside] { screen.PressedOutsideIcons(outside); });
        // Has to follow the assignments above: it writes to the texts, the animator and the badge,
        // and skips any that are still null. It does not run a second time to make up for it.
        screen.Initialize();
        out = &screen;
    });
    // Over the menu and its panels, under the prompts.
    if (ConfirmationPrompt* prompt = flow.Objects().menu.confirmationPrompt.Get()) {
        out->Object().GetTransform().SetSiblingIndex(
            prompt->Object().GetTransform().SiblingIndex());
    }
    flow.Board().PlayButtonClickedSound();
    return *out;
}

void SkillUI::Close() {
    Object().Destroy();
}

void SkillUI::Initialize() {
    // Open and OnStart both call this; the flag keeps the event from being subscribed to twice and
    // the skills from being loaded twice.
    if (initialized_) {
        return;
    }
    initialized_ = true;
    engine::Runtime& rt = GetRuntime();
    pointsToken_ = PlayerLevel::Of(rt).SkillPointAdded().Subscribe([this] { RefreshPoints(); });
    ShowDefaultDescription();
    RefreshPoints();
    // With no saved key the list stays empty and nothing is loaded.
    if (rt.Prefs().HasKey(kSavedSkillsPlayerKey)) {
        activeSkills_ = LoadPlayerSkills(rt);
    }
}

void SkillUI::OnStart() {
    Initialize();
    // Icons made before this point are hidden, and ShowSkill lights them again by kind, so a skill
    // added between Open and the start does not get a second icon.
    for (SkillIcon* icon : skillIcons_) {
        icon->Object().SetActive(false);
    }
    for (const Skill& skill : activeSkills_) {
        ShowSkill(skill);
    }
    // Set only after the loop, since PlayUnlockEffect uses it to tell loading from a real change.
    doneLoading_ = true;
}

void SkillUI::OnDestroy() {
    // The subscription captured this screen, so it must end before the screen is gone.
    pointsToken_.Unsubscribe();
}

bool SkillUI::AddAnimating() const {
    return skillAddAnimator != nullptr && skillAddAnimator->IsInState("Pulse");
}

void SkillUI::RefreshPoints() {
    const int points = PlayerLevel::Of(GetRuntime()).SkillPoints();
    if (skillPoints != nullptr) {
        skillPoints->SetText(std::to_string(points));
    }
    if (skillAddAnimator != nullptr) {
        // Each change of a remaining count starts the pulse over, from its largest.
        skillAddAnimator->Play(points > 0 ? "Pulse" : "Idle");
    }
    // The badge belongs to the menu, not to this screen, so it is reached through a Ref and
    // skipped when that is empty.
    if (engine::SceneObject* badge = skillBadge.Get()) {
        badge->SetActive(points > 0);
    }
}

void SkillUI::ShowDefaultDescription() {
    if (skillTitle != nullptr) {
        skillTitle->SetText(std::string(SkillDescriptions::GetStringTitle(SkillType::Max)));
    }
    if (skillDescription != nullptr) {
        skillDescription->SetText(
            std::string(SkillDescriptions::GetStringDescription(SkillType::Max)));
    }
}

void SkillUI::SetSelectedSkillIcon(SkillIcon* icon) {
    // Selecting the same icon again refreshes nothing; ShowSkill has to clear the pointer first
    // when it wants the text rewritten.
    if (icon == selectedSkillIcon_) {
        return;
    }
    // The old frame goes dark before the new one is lit, so two icons are not marked at once.
    if (selectedSkillIcon_ != nullptr && selectedSkillIcon_->selectedFrame != nullptr) {
        selectedSkillIcon_->selectedFrame->SetActive(false);
    }
    selectedSkillIcon_ = icon;
    // An icon without a skill is still recorded as the selected one, though its frame stays dark.
    if (icon == nullptr || !icon->MySkill()) {
        ShowDefaultDescription();
        return;
    }
    if (icon->selectedFrame != nullptr) {
        icon->selectedFrame->SetActive(true);
    }
    const Skill skill = *icon->MySkill();
    if (skillTitle != nullptr) {
        skillTitle->SetText(std::string(SkillDescriptions::GetStringTitle(TypeOf(skill))) +
                            " \n (Rank " + std::to_string(skill.rank) + ")");
    }
    if (skillDescription != nullptr) {
        skillDescription->SetText(
            std::string(SkillDescriptions::GetStringDescription(TypeOf(skill))));
    }
}

void SkillUI::PressedOutsideIcons(const engine::Widget& pressed) {
    if (selectedSkillIcon_ == nullptr) {
        return;
    }
    // Asks the selected icon's own focus component, with the pressed widget as the only one under
    // the pointer, so one rule decides for taps and outside presses alike.
    if (auto* focus = selectedSkillIcon_->Object().GetComponent<SkillIconButton>()) {
        focus->OnDeselect({&pressed});
    }
}

void SkillUI::AddSkill() {
    // Covers both the wait and the showing, so a quick double tap spends one point, not two.
    if (UnlockEffectShowing()) {
        return;
    }
    // The game:: prefix is needed: inside this class the plain name finds the member function.
    const std::optional<Skill> added = game::AddSkill(GetRuntime(), false);
    if (!added) {
        return;
    }
    // Keeps one entry per kind: a skill already held is replaced whole by the returned one, and a
    // new kind goes to the end.
    auto it = std::find_if(activeSkills_.begin(), activeSkills_.end(),
                           [&added](const Skill& s) { return s.skillType == added->skillType; });
    if (it != activeSkills_.end()) {
        *it = *added;
    } else {
        activeSkills_.push_back(*added);
    }
    ShowSkill(*added);
}

void SkillUI::ShowSkill(const Skill& skill) {
    SkillIcon* icon = nullptr;
    for (SkillIcon* held : skillIcons_) {
        if (held->MySkill() && held->MySkill()->skillType == skill.skillType) {
            icon = held;
            break;
        }
    }
    if (icon == nullptr) {
        // Without a template or a list area the skill stays in activeSkills_ but gets no icon.
        if (!firstSkillIcon || contentRect == nullptr) {
            return;
        }
        // The count so far is the next free place: the sixth icon gets k = 5, the start of the
        // second row.
        icon = &firstSkillIcon(*contentRect, static_cast<int>(skillIcons_.size()));
        skillIcons_.push_back(icon);
    }
    icon->Object().SetActive(true);
    icon->SetSkill(skill);
    if (icon == selectedSkillIcon_) {
        // The chosen skill's rank reads as it now is.
        selectedSkillIcon_ = nullptr;
        SetSelectedSkillIcon(icon);
    }
    PlayUnlockEffect(*icon);
}

void SkillUI::PlayUnlockEffect(SkillIcon& icon) {
    // The icons laid out on opening arrive without a fanfare.
    if (!doneLoading_ || skillUnlockedEffect == nullptr) {
        return;
    }
    // Set at once, not when the effect appears, so AddSkill is already blocked during the wait.
    effectPending_ = true;
    // A Ref, because ResetSkills can destroy the icon before the delayed call runs.
    effectIcon_ = icon.SelfRef<SkillIcon>();
    CancelCalls("ShowEffect");
    CallLater("ShowEffect", 0.0, [this] {
        // Cleared before the target is checked; otherwise a vanished icon would leave the add
        // button blocked.
        effectPending_ = false;
        SkillIcon* target = effectIcon_.Get();
        if (target == nullptr || target->button == nullptr) {
            return;
        }
        effectShown_ = true;
        skillUnlockedEffect->SetRect(EffectRect(target->button->Rect()));
        skillUnlockedEffect->Object().SetActive(true);
        if (auto* animator = skillUnlockedEffect->Object().GetComponent<engine::Animator>()) {
            animator->Play("Pop");
        }
        engine::AudioPlayer::Of(GetRuntime().Services()).PlayOneShot(skillAudio, kUnlockVolume);
        // A hide still waiting from an earlier effect would cut this one short.
        CancelCalls("HideEffect");
        CallLater("HideEffect", kUnlockEffectSeconds, [this] {
            effectShown_ = false;
            skillUnlockedEffect->Object().SetActive(false);
        });
    });
}

void SkillUI::ResetSkills() {
    engine::Runtime& rt = GetRuntime();
    game::ResetSkills(rt.Prefs());
    // Must come before the icons are destroyed, because it switches off the selected icon's frame
    // and drops the pointer to it.
    SetSelectedSkillIcon(nullptr);
    for (SkillIcon* icon : skillIcons_) {
        icon->Object().Destroy();
    }
    skillIcons_.clear();
    activeSkills_.clear();
    // Raised last, so RefreshPoints, which listens to it, runs after the saved skills and the
    // lists have been emptied.
    PlayerLevel::Of(rt).SkillPointAdded().Raise();
}

}  // namespace game
