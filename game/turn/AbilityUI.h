#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Animator;
class Button;
class CanvasGroup;
class Image;
class Text;
}  // namespace engine

namespace game {

class AbilityEntity;
class GameBoard;
class ShowActionableArea;
class StateManager;
class UnitEntity;

// Drives the ability buttons' pop-in animator.
class AbilitiesAnimation {
  public:
    static constexpr std::string_view Left = "left";
    static constexpr std::string_view In = "in";
    static constexpr std::string_view IdleLeft = "IdleLeft";
    static constexpr std::string_view IdleRight = "IdleRight";

    explicit AbilitiesAnimation(engine::Animator* animator) : animator_(animator) {}

    void PlayIn(bool left);
    void PlayOut();

  private:
    engine::Animator* animator_;
};

// The selected unit's panel: ability buttons with cooldown counters, the
// chosen ability's description, health and status effects.
class AbilityUI : public engine::Component {
  public:
    static constexpr std::size_t kAbilityButtons = 3;
    static constexpr std::size_t kStatusIcons = 4;
    static constexpr std::size_t kTargetAreas = 4;
    static constexpr engine::Color TransparentWhite() { return {1.0f, 1.0f, 1.0f, 0.65f}; }
    static constexpr engine::Color Red() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
    // Button paints; the scene may override them.
    engine::Color normalButtonColor = engine::Color::White();
    engine::Color highlightedButtonColor{1.0f, 0.85f, 0.3f, 1.0f};

    static constexpr const char* kObjectName = "Ability Panel";

    void SetAbilities(UnitEntity* selectedUnit);
    void UpdateHealth(const UnitEntity& unit);
    void SelectAbility(int abilityId);
    void UpdateCooldowns();
    void SetStatusEffects(UnitEntity& selectedUnit);
    void HoverOverStatusEffect(std::size_t i);
    void FadeOutDescription();
    void FadeOutAbilityAndHealth();
    void SetBorderColor(std::size_t i);
    // Clears the chosen ability without touching the displays.
    void ClearSelectedAbility();
    // Wires the match's ability-panel hooks to this panel.
    void AttachToMatch(StateManager& match);

    AbilityEntity* SelectedAbility() const { return selectedAbility_; }
    int SelectedAbilityIndex() const { return selectedIndex_; }
    const std::vector<AbilityEntity*>& Abilities() const { return abilities_; }
    engine::Animator* DescriptionAnimator() const { return descriptionAnimator; }
    engine::CanvasGroup* ButtonCanvasGroup() const { return buttonCanvasGroup; }
    const std::vector<engine::Image*>& Icons() const { return icons; }
    AbilitiesAnimation& Animation() { return abilitiesAnimation_; }

    // Scene displays; any may be missing.
    std::vector<engine::Button*> buttons;
    std::vector<engine::Image*> icons;
    std::vector<engine::Image*> borders;
    std::vector<engine::Text*> cooldowns;
    std::vector<engine::Image*> statusIcons;
    std::vector<engine::Text*> statusTexts;
    engine::Image* heart = nullptr;
    engine::Text* healthText = nullptr;
    // The selected unit's name; the input handler writes it.
    engine::Text* unitNameText = nullptr;
    engine::SceneObject* description = nullptr;
    engine::Text* descriptionText = nullptr;
    // The chosen ability's name and cooldown, over its description.
    engine::Text* abilityNameText = nullptr;
    engine::Text* abilityCooldownText = nullptr;
    engine::Text* statusDescriptionText = nullptr;
    engine::Animator* descriptionAnimator = nullptr;
    engine::Animator* buttonPopIn = nullptr;
    engine::Animator* healthPopIn = nullptr;
    engine::CanvasGroup* buttonCanvasGroup = nullptr;
    GameBoard* gameBoard = nullptr;
    // The only ability the battle tutorial lets the player choose, or none.
    engine::Ref<AbilityEntity> tutorialAllowedAbility;
    // Clears the pointer's current user-interface selection (front end).
    std::function<void()> clearUiSelection;

    // A full panel under parent (at the root when null), its buttons wired.
    static AbilityUI& Build(engine::Runtime& runtime, GameBoard* board,
                            engine::SceneObject* parent = nullptr);

  protected:
    void OnCreate() override;

  private:
    bool Tutorial() const;

    AbilitiesAnimation abilitiesAnimation_{nullptr};
    std::vector<AbilityEntity*> abilities_;
    std::vector<ShowActionableArea*> targetAreas_ = std::vector<ShowActionableArea*>(kTargetAreas);
    engine::Ref<UnitEntity> lastSelectedUnit_;
    AbilityEntity* selectedAbility_ = nullptr;
    int selectedIndex_ = -1;
};

// "Cooldown: 2 turns", or "No cooldown", with " · ready in 1 turn" while the
// ability cools down.
std::string CooldownLine(int baseCoolDown, int currentCooldown);

// The description of a status effect type as the panel shows it.
std::string_view StatusDescription(StatusType type, bool heals);

}  // namespace game
