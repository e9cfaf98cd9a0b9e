#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"
#include "game/tutorial/TutorialStage.h"

namespace engine {
class Animator;
class Image;
class Text;
}  // namespace engine

namespace game {

class AbilityEntity;
class AbilityUI;
class Cell;
class GameBoard;
class InputHandler;
class PlayerPanel;
class StateManager;
class UnitEntity;

// The battle tutorial's guide: fifteen stages, each with its texts and the
// one unit, ability icon or cell the player may choose, a pointer at it, and
// the input held to that choice until it is made.
class TutorialUI : public engine::Component {
  public:
    static constexpr int kStageCount = 15;
    static constexpr double kStartDelay = 1.0;
    static constexpr double kIconPointerDelay = 0.3;
    static constexpr double kEndTextSeconds = 7.0;
    static constexpr const char* kEndText =
        "Your turn to play! Defeat the enemy <color=#F0DE26>King</color> to win!";
    static constexpr const char* kEndSecondText =
        "Don't forget to watch the clock! If your time runs out, you lose the game!";

    // What the tutorial drives; the match and its parts outlive it.
    struct Links {
        GameBoard* gameBoard = nullptr;
        StateManager* match = nullptr;
        InputHandler* input = nullptr;
        AbilityUI* abilityPanel = nullptr;
        PlayerPanel* playerPanel = nullptr;
        // "Tap" or "Click".
        std::string tapText;
    };

    // The tutorial's creation: the input stays off until the stages start.
    void Attach(Links links);

    // Scene displays.
    // Placed so that its centre lands on the point it is given (it follows
    // the world); what it draws hangs above that point.
    engine::Ref<engine::Image> pointer;
    engine::Ref<engine::Text> descriptionText;
    engine::Ref<engine::Text> secondaryDescriptionText;
    engine::Ref<engine::Animator> descriptionAnimator;
    engine::Ref<engine::Animator> secondaryDescriptionAnimator;

    UnitEntity* AllowedSelectedUnit() const;
    // Also allows the unit's cell.
    void SetAllowedSelectedUnit(UnitEntity* unit);
    AbilityEntity* AllowedSelectedAbility() const;
    void SetAllowedSelectedAbility(AbilityEntity* ability);
    Cell* AllowedSelectedCell() const;
    void SetAllowedSelectedCell(Cell* cell);

    void SetDescriptionText(const std::string& desc);
    // None slides the second text out.
    void SetSecondaryDescriptionText(const std::optional<std::string>& desc);
    void AnimateDescriptionIn();
    void AnimateDescriptionOut();
    void AnimateSecondaryDescriptionIn();
    void AnimateSecondaryDescriptionOut();

    // A world point (worldToScreen) or a window point in screen pixels
    // (origin bottom-left); a world point is projected again every frame.
    void SetPointerPosition(engine::Vec3 pos, bool worldToScreen);
    // Follows a unit as it stands, every frame.
    void PointAtUnit(UnitEntity& unit);
    // Hides the pointer, then after a moment points at this icon of the
    // ability panel, wherever the window puts it.
    void StartDelayedPointer(std::size_t icon);
    void HideAll(bool dontDeselect);

    void GoToNextStage();
    void EndTutorial();

    int TutorialStageIndex() const { return tutorialStageIndex_; }
    const TutorialStage* CurrentTutorialStage() const;
    const std::vector<TutorialStage>& TutorialStages() const { return tutorialStages_; }
    bool Ended() const { return end_; }
    bool PointerShown() const;
    // Where the pointer's target is on the canvas this frame, if it has one.
    std::optional<engine::Vec3> PointerTarget() const;

    GameBoard* Board() const { return links_.gameBoard; }
    InputHandler* Input() const { return links_.input; }
    AbilityUI* AbilityPanel() const { return links_.abilityPanel; }

    ~TutorialUI() override;

  protected:
    void OnStart() override;
    void Update() override;
    void OnBeforeRender() override;

  private:
    enum class Aim { None, World, Screen, Unit, Icon };

    engine::Routine StartStages();
    void BuildStages();
    void ShowPointer(Aim aim);
    void FollowTarget();
    void Play(engine::Animator* animator, const char* state);

    Links links_;
    std::vector<TutorialStage> tutorialStages_;
    int tutorialStageIndex_ = -1;
    bool hideAll_ = false;
    bool end_ = false;
    bool stagesBuilt_ = false;
    engine::Ref<UnitEntity> allowedSelectedUnit_;
    engine::Ref<AbilityEntity> allowedSelectedAbility_;
    engine::Ref<Cell> allowedSelectedCell_;
    Aim aim_ = Aim::None;
    engine::Vec3 aimPoint_{};
    engine::Ref<UnitEntity> aimUnit_;
    std::size_t aimIcon_ = 0;
    engine::CallHandle delayedPointer_{};
};

}  // namespace game
