/*
 * Shows the selected unit's abilities, health and status effects, and turns button presses into a
 * chosen ability. Build creates the widgets and subscribes their pointer events; SetAbilities then
 * loads a unit, and SelectAbility and UpdateCooldowns work on the ability list it stored. Ability
 * 0 is the fallback choice and has no button, so ability i belongs to button, icon, border and
 * counter i - 1 throughout. AttachToMatch lets the match lock the buttons and ask for fresh
 * counters.
 */
#include "game/turn/AbilityUI.h"

#include <algorithm>
#include <string>

#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "game/board/GameBoard.h"
#include "game/turn/MatchLayout.h"
#include "game/turn/StateManager.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/Health.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/StatusEffect.h"
#include "game/units/StatusKinds.h"
#include "game/units/UnitEntity.h"

namespace game {

// Jumps straight to an idle state, whatever was playing, and then raises In. The flag has to end
// up true, because the transition added in Build leads to "Out" when it is false.
void AbilitiesAnimation::PlayIn(bool left) {
    if (animator_ == nullptr) {
        return;
    }
    animator_->Play(left ? IdleLeft : IdleRight);
    animator_->SetBool(Left, left);
    animator_->SetBool(In, true);
}

// Only lowers the flag; the transition added in Build does the actual move to "Out".
void AbilitiesAnimation::PlayOut() {
    if (animator_ != nullptr) {
        animator_->SetBool(In, false);
    }
}

// The two parts are decided separately: 3 and 1 give "Cooldown: 3 turns" followed by "ready in 1
// turn", while 0 and 2 give "No cooldown" followed by "ready in 2 turns". A base of zero or less
// counts as no cooldown.
std::string CooldownLine(int baseCoolDown, int currentCooldown) {
    const auto turns = [](int n) { return std::to_string(n) + (n == 1 ? " turn" : " turns"); };
    std::string line =
        baseCoolDown > 0 ? "Cooldown: " + turns(baseCoolDown) : std::string("No cooldown");
    if (currentCooldown > 0) {
        line += " \u00B7 ready in " + turns(currentCooldown);
    }
    return line;
}

// The heals flag matters only for Damage. A type without a text gives an empty view, which
// HoverOverStatusEffect takes as a sign to leave the line alone. The views point to string
// literals, so callers may keep them.
std::string_view StatusDescription(StatusType type, bool heals) {
    switch (type) {
        case StatusType::Damage:
            return heals ? "Heal each turn." : "Damage each turn.";
        case StatusType::Weaken:
            return "Decreased damage";
        case StatusType::Stun:
            return "Unable to act";
        case StatusType::Silence:
            return "Unable to attack";
        case StatusType::Root:
            return "Unable to move";
        case StatusType::Shield:
            return "Blocks attacks";
        case StatusType::Empower:
            return "Increased damage";
        case StatusType::Reflect:
            return "Reflects damage";
        case StatusType::Haste:
            return "Reduced cooldowns";
        default:
            return {};
    }
}

namespace {

// Gives null past the end, so lists of different lengths can share one index. Callers pass i - 1;
// for i = 0 that wraps round to the largest size_t and also ends as null.
template <class T>
T* At(const std::vector<T*>& list, std::size_t i) {
    return i < list.size() ? list[i] : nullptr;
}

void SetShown(engine::Component* widget, bool shown) {
    if (widget != nullptr) {
        widget->Object().SetActive(shown);
    }
}

}  // namespace

void AbilityUI::OnCreate() {
    // Copies the pointer, so buttonPopIn must be set before this runs. Set later, it would leave
    // PlayIn and PlayOut without an animator, and they would do nothing.
    abilitiesAnimation_ = AbilitiesAnimation(buttonPopIn);
}

bool AbilityUI::Tutorial() const {
    return gameBoard != nullptr && gameBoard->TutorialInProgress;
}

void AbilityUI::AttachToMatch(StateManager& match) {
    // The hooks live in the match and may be called after the panel is gone, so they hold a
    // checked reference instead of a plain pointer.
    auto self = SelfRef<AbilityUI>();
    match.Hooks().setAbilityButtonsInteractable = [self](bool interactable) {
        if (AbilityUI* ui = self.Get(); ui != nullptr && ui->buttonCanvasGroup != nullptr) {
            ui->buttonCanvasGroup->SetInteractable(interactable);
        }
    };
    match.Hooks().updateCooldowns = [self] {
        if (AbilityUI* ui = self.Get()) {
            ui->UpdateCooldowns();
        }
    };
}

// Loads a unit into the panel; null leaves the panel as it was. The chosen ability is not reset
// here, and SelectAbility will compare the next choice with it.
void AbilityUI::SetAbilities(UnitEntity* selectedUnit) {
    if (selectedUnit == nullptr) {
        return;
    }
    // Comes first because it also records the unit as lastSelectedUnit_, which UpdateCooldowns
    // reads at the end of this method to pick the counters' colour.
    SetStatusEffects(*selectedUnit);
    abilities_ = selectedUnit->Abilities();
    // All buttons are hidden before the needed ones are shown. Otherwise, going from a unit with
    // four abilities to one with two would leave buttons 1 and 2 on screen.
    for (engine::Button* button : buttons) {
        SetShown(button, false);
    }
    for (std::size_t i = 1; i < abilities_.size(); ++i) {
        SetBorderColor(i);
        if (engine::Image* icon = At(icons, i - 1); icon != nullptr && abilities_[i]->Ability()) {
            icon->SetSprite(abilities_[i]->Ability()->Icon());
        }
    }
    // The list keeps its fixed size, so it is emptied first; a unit with fewer abilities would
    // otherwise keep the previous unit's areas in the last slots.
    std::fill(targetAreas_.begin(), targetAreas_.end(), nullptr);
    for (std::size_t i = 0; i < abilities_.size() && i < targetAreas_.size(); ++i) {
        targetAreas_[i] = abilities_[i]->TargetArea();
    }
    for (std::size_t i = 1; i < abilities_.size(); ++i) {
        SetShown(At(buttons, i - 1), true);
    }
    // In a panel made by Build the heart's parent is the health plate, which starts inactive. It
    // has to be switched on for the pop-in below to be seen, and the status icons under it appear
    // with it.
    if (heart != nullptr && heart->Object().Parent() != nullptr) {
        heart->Object().Parent()->SetActive(true);
    }
    abilitiesAnimation_.PlayIn(false);
    if (healthPopIn != nullptr) {
        healthPopIn->Play("HealthIn");
    }
    UpdateCooldowns();
}

// Takes an ability index, not a button index. An ability whose action type is None keeps the
// colour its border already has.
void AbilityUI::SetBorderColor(std::size_t i) {
    engine::Image* border = At(borders, i - 1);
    if (i == 0 || i >= abilities_.size() || border == nullptr || !abilities_[i]->Ability()) {
        return;
    }
    const ActionType type = abilities_[i]->Ability()->ActionType();
    if (type != ActionType::None) {
        border->SetColor(GameBoard::ActionColor(GetRuntime(), type));
    }
}

// The index -1 also stops FadeOutDescription, which needs an index above 0, so a description that
// should fade out must be faded before this call.
void AbilityUI::ClearSelectedAbility() {
    selectedAbility_ = nullptr;
    selectedIndex_ = -1;
}

// Chooses an ability by its index in the loaded unit's list and ignores an index outside it.
// Choosing the current ability again drops it and falls back to ability 0.
void AbilityUI::SelectAbility(int abilityId) {
    if (abilityId < 0 || static_cast<std::size_t>(abilityId) >= abilities_.size()) {
        return;
    }
    AbilityEntity* chosen = abilities_[static_cast<std::size_t>(abilityId)];
    // The same index on another unit is another ability: compare the abilities.
    const bool alreadyChosen = chosen == selectedAbility_;
    // In the tutorial only the allowed ability passes, and only once, since a second press would
    // drop it. With no ability allowed, every choice is refused. The return comes before any
    // display is changed.
    if (Tutorial() && (chosen != tutorialAllowedAbility.Get() || alreadyChosen)) {
        return;
    }
    // Every button goes back to normal here and the chosen one is highlighted at the end, so after
    // a fall back to ability 0 none stays highlighted.
    for (engine::Button* button : buttons) {
        if (button != nullptr) {
            button->SetColor(normalButtonColor);
        }
    }
    if (alreadyChosen && abilityId != 0) {
        // Must run while selectedIndex_ still holds the old choice, because the fade depends on
        // it.
        FadeOutDescription();
        if (clearUiSelection) {
            clearUiSelection();
        }
        abilityId = 0;
    }
    // Looked up again, since abilityId may have just become 0: with ability 2 chosen, pressing its
    // button once more leads to ability 0 from here on.
    AbilityEntity* ability = abilities_[static_cast<std::size_t>(abilityId)];
    // Done for ability 0 as well, so a dropped choice passes on to that ability's area. The last
    // argument says whether the ability is still cooling down.
    if (ShowActionableArea* area = targetAreas_[static_cast<std::size_t>(abilityId)]) {
        area->GetWorldCoordinates(true, false, ability->CurrentCooldown() > 0);
    }
    selectedAbility_ = ability;
    selectedIndex_ = abilityId;
    // Ability 0 has no button to highlight and no description to show, but it must already be
    // stored as the choice above.
    if (abilityId == 0) {
        return;
    }
    if (descriptionText != nullptr) {
        descriptionText->SetText(ability->Description());
    }
    if (abilityNameText != nullptr) {
        abilityNameText->SetText(ability->Ability() != nullptr ? ability->Ability()->Data().name
                                                               : std::string());
    }
    if (abilityCooldownText != nullptr) {
        abilityCooldownText->SetText(
            CooldownLine(ability->BaseCoolDown(), ability->CurrentCooldown()));
    }
    if (description != nullptr) {
        // Build leaves the box inactive, so it is switched on before its animation starts.
        description->SetActive(true);
    }
    if (descriptionAnimator != nullptr) {
        descriptionAnimator->Play("In");
    }
    if (engine::Button* button = At(buttons, static_cast<std::size_t>(abilityId) - 1)) {
        button->SetColor(highlightedButtonColor);
    }
}

// Repaints the counters from the abilities' current values. Before the first SetAbilities the list
// is empty and nothing happens.
void AbilityUI::UpdateCooldowns() {
    if (abilities_.empty()) {
        return;
    }
    engine::Color color = TransparentWhite();
    if (UnitEntity* unit = lastSelectedUnit_.Get()) {
        for (const auto& applied : unit->AppliedStatusEffects()) {
            const StatusType type = applied->Type();
            const bool disabling =
                type == StatusType::Stun || type == StatusType::Silence || type == StatusType::Root;
            color = disabling ? Red() : TransparentWhite();
        }
    }
    for (std::size_t i = 1; i < abilities_.size(); ++i) {
        engine::Text* counter = At(cooldowns, i - 1);
        if (counter == nullptr) {
            continue;
        }
        const int cooldown = abilities_[i]->CurrentCooldown();
        // An ability that is ready has its counter hidden instead of showing 0.
        if (cooldown < 1) {
            counter->Object().SetActive(false);
            continue;
        }
        counter->Object().SetActive(true);
        counter->SetText(std::to_string(cooldown));
        counter->SetColor(color);
    }
}

void AbilityUI::UpdateHealth(const UnitEntity& unit) {
    const Health* health = unit.UnitHealth();
    if (health == nullptr) {
        return;
    }
    if (healthText != nullptr) {
        healthText->SetText(std::to_string(health->CurrentHealth) + " / " +
                            std::to_string(health->MaxHealth));
    }
    // A maximum of zero would mean dividing by zero, so the heart then keeps its last fill while
    // the text above is still updated.
    if (heart != nullptr && health->MaxHealth > 0) {
        engine::Transform& t = heart->GetTransform();
        engine::Vec3 scale = t.LocalScale();
        // With 15 of 20 health left this is 0.75, used for both the transform's scale and the
        // visible fill.
        scale.x = static_cast<float>(health->CurrentHealth) / static_cast<float>(health->MaxHealth);
        t.SetLocalScale(scale);
        // Widgets are drawn from their rects, not their transforms: the fill
        // is what empties the heart on screen.
        heart->SetFillAmount(scale.x);
    }
}

// Fills the icons from the left in the order of the unit's effects, so slot i shows effect i;
// HoverOverStatusEffect relies on that match. Icons without an effect stay hidden.
void AbilityUI::SetStatusEffects(UnitEntity& selectedUnit) {
    for (engine::Image* icon : statusIcons) {
        SetShown(icon, false);
    }
    std::size_t slot = 0;
    for (const auto& applied : selectedUnit.AppliedStatusEffects()) {
        engine::Image* icon = At(statusIcons, slot);
        // More effects than icons are cut off: with four icons and six effects, the last two are
        // not shown.
        if (icon == nullptr) {
            break;
        }
        const StatusEffect* effect = applied->Effect();
        if (effect != nullptr && effect->AbilityEntity() != nullptr &&
            effect->AbilityEntity()->Ability() != nullptr) {
            icon->SetSprite(effect->AbilityEntity()->Ability()->Icon());
        }
        icon->Object().SetActive(true);
        engine::Text* text = At(statusTexts, slot);
        // The effect is handed the text widget of its slot, or null if the slot has none.
        applied->SetTimeText(text);
        if (text != nullptr) {
            // An effect without a timer gets an empty text, so the previous unit's number does not
            // stay behind.
            text->SetText(applied->Timer() != nullptr ? std::to_string(applied->Timer()->Time())
                                                      : std::string());
        }
        ++slot;
    }
    // Kept as a checked reference, because hovering and cooldown updates happen later, when the
    // unit may be gone.
    lastSelectedUnit_ = selectedUnit.SelfRef<UnitEntity>();
}

void AbilityUI::HoverOverStatusEffect(std::size_t i) {
    UnitEntity* unit = lastSelectedUnit_.Get();
    // The list is read at the moment of hovering and may have shrunk since the icons were painted,
    // so the index is checked again.
    if (unit == nullptr || i >= unit->AppliedStatusEffects().size() ||
        statusDescriptionText == nullptr) {
        return;
    }
    const AppliedStatusEffect& applied = *unit->AppliedStatusEffects()[i];
    // Only a damage effect can say that it heals. For other kinds, or no effect at all, the cast
    // gives null and the flag is false.
    const auto* damage = dynamic_cast<const DamageStatusEffect*>(applied.Effect());
    const std::string_view text =
        StatusDescription(applied.Type(), damage != nullptr && damage->Heal());
    if (!text.empty()) {
        statusDescriptionText->SetText(std::string(text));
    }
}

// Fades only while an ability with a button is chosen and its box is active. The box itself stays
// active afterwards; only its animation changes.
void AbilityUI::FadeOutDescription() {
    if (selectedIndex_ > 0 && description != nullptr && description->ActiveSelf() &&
        descriptionAnimator != nullptr) {
        descriptionAnimator->Play("Out");
    }
}

void AbilityUI::FadeOutAbilityAndHealth() {
    // Plays the exit only from the "HealthIn" state, so a repeated call does not start it again.
    if (healthPopIn != nullptr && healthPopIn->IsInState("HealthIn")) {
        healthPopIn->Play("HealthOut");
    }
    abilitiesAnimation_.PlayOut();
}

// Works in two steps: the callback creates the widgets and fills the component's lists, then the
// pointer events are subscribed once the component is known through built.
AbilityUI& AbilityUI::Build(engine::Runtime& rt, GameBoard* board, engine::SceneObject* parent) {
    using namespace layout;
    AbilityUI* built = nullptr;
    rt.Build(kObjectName, parent, [&](engine::SceneObject& root) {
        auto& ui = root.AddComponent<AbilityUI>();
        ui.gameBoard = board;
        ui.normalButtonColor = palette::AbilityButton;
        ui.highlightedButtonColor = palette::AbilitySelected;
        auto& buttonsObject = rt.CreateObject("Ability Buttons", &root);
        ui.buttonCanvasGroup = &buttonsObject.AddComponent<engine::CanvasGroup>();
        ui.buttonPopIn = &AddLooks(buttonsObject, kAbilityButtonLooks);
        // Out once the panel lets go of the buttons; PlayIn jumps back to an idle state.
        ui.buttonPopIn->AddTransition(
            "*", "Out",
            engine::Animator::Condition{std::string(AbilitiesAnimation::In),
                                        engine::Animator::Condition::BoolFalse});
        const UiRect row{kAbilityLeft, kAbilityButtonTop, kAbilityWidth, kAbilityButtonSize};
        // The pivot is the centre of the whole row, so the buttons' shared motion is centred on
        // the group and not on a single button.
        buttonsObject.GetComponent<engine::UiMotion>()->SetPivot(row.x + row.width * 0.5f,
                                                                 row.y + row.height * 0.5f);
        // Each pass adds one entry to buttons, borders, icons and cooldowns. The lists must stay
        // in step, since the rest of the class uses one index for all four.
        for (std::size_t k = 0; k < kAbilityButtons; ++k) {
            const UiRect rect = AbilityButton(k);
            auto& object =
                rt.CreateObject("Ability Button " + std::to_string(k + 1), &buttonsObject);
            auto& button = object.AddComponent<engine::Button>();
            button.SetRect(rect);
            button.SetColor(ui.normalButtonColor);
            ui.buttons.push_back(&button);
            ui.borders.push_back(
                &AddImage(rt, &object, "Border", Inset(rect, kBorderInset), palette::Muted));
            AddImage(rt, &object, "Backing", Inset(rect, kBackingInset), palette::Backing);
            ui.icons.push_back(
                &AddImage(rt, &object, "Icon", Inset(rect, kIconInset), palette::Text));
            AddText(rt, &object, "Key", KeyHint(k), kKeyHintStyle, std::to_string(k + 1));
            auto& counter = AddText(rt, &object, "Cooldown", rect, kCooldownStyle);
            ui.cooldowns.push_back(&counter);
            counter.Object().SetActive(false);
            // Hidden until SetAbilities finds an ability for it.
            object.SetActive(false);
        }

        // Shown with the first selection.
        auto& plate = AddImage(rt, &root, "Health", kHealthPlate, palette::Panel);
        plate.SetRaycastTarget(true);
        engine::SceneObject& health = plate.Object();
        ui.healthPopIn = &AddLooks(health, kHealthLooks);
        ui.unitNameText = &AddText(rt, &health, "Unit Name", kUnitName, kUnitNameStyle);
        // Lies in the same place as the full heart created next, so it shows through where that
        // heart's fill has shrunk.
        AddImage(rt, &health, "Heart Drained", kHeart, palette::HeartDrained, "heart");
        ui.heart = &AddImage(rt, &health, "Heart", kHeart, palette::Heart, "heart");
        ui.healthText = &AddText(rt, &health, "Health Text", kHealthText, kHealthStyle);
        // With the health, so a unit's effects go when the unit is let go.
        auto& statuses = rt.CreateObject("Status Effects", &health);
        ui.statusDescriptionText = &AddText(rt, &statuses, "Status Description", kStatusDescription,
                                            kStatusDescriptionStyle);
        for (std::size_t k = 0; k < kStatusIcons; ++k) {
            auto& icon = AddImage(rt, &statuses, "Status " + std::to_string(k + 1), StatusIcon(k),
                                  palette::Text);
            // Hovering an icon describes its effect.
            icon.SetRaycastTarget(true);
            ui.statusIcons.push_back(&icon);
            ui.statusTexts.push_back(
                &AddText(rt, &icon.Object(), "Time", StatusTime(k), kStatusTimeStyle));
            icon.Object().SetActive(false);
        }
        // Stays hidden until SetAbilities switches it on through the heart's parent.
        health.SetActive(false);

        auto& box = AddImage(rt, &root, "Description", kDescription, palette::Panel);
        engine::SceneObject& descriptionObject = box.Object();
        ui.description = &descriptionObject;
        ui.descriptionAnimator = &AddLooks(descriptionObject, kDescriptionLooks);
        ui.abilityNameText =
            &AddText(rt, &descriptionObject, "Ability Name", kAbilityName, kAbilityNameStyle);
        ui.abilityCooldownText = &AddText(rt, &descriptionObject, "Ability Cooldown",
                                          kAbilityCooldown, kAbilityCooldownStyle);
        ui.descriptionText = &AddText(rt, &descriptionObject, "Description Text", kDescriptionText,
                                      kDescriptionStyle);
        descriptionObject.SetActive(false);
        built = &ui;
    });
    AbilityUI& ui = *built;
    // The pointer over status icon k describes that effect; leaving it
    // clears the description.
    for (std::size_t k = 0; k < ui.statusIcons.size(); ++k) {
        auto self = ui.SelfRef<AbilityUI>();
        ui.statusIcons[k]->PointerEnterEvent().Subscribe([self, k] {
            if (AbilityUI* panel = self.Get()) {
                panel->HoverOverStatusEffect(k);
            }
        });
        ui.statusIcons[k]->PointerExitEvent().Subscribe([self] {
            if (AbilityUI* panel = self.Get(); panel && panel->statusDescriptionText) {
                panel->statusDescriptionText->SetText({});
            }
        });
    }
    for (std::size_t k = 0; k < ui.buttons.size(); ++k) {
        auto self = ui.SelfRef<AbilityUI>();
        ui.buttons[k]->OnClick().Subscribe([self, k] {
            if (AbilityUI* panel = self.Get()) {
                // Button 0 chooses ability 1, because ability 0 has no button.
                panel->SelectAbility(static_cast<int>(k + 1));
            }
        });
    }
    return ui;
}

}  // namespace game
