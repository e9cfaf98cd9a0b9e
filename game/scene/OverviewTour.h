#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/ui/Widget.h"

namespace engine {
class Button;
class Text;
}  // namespace engine

namespace game {

class BoardFlow;
struct MenuScreens;

// Object names of the tour; tests find them by path ("Overview Tour/Battle Overlay").
namespace tour_names {
inline constexpr const char* Tour = "Overview Tour";
inline constexpr const char* Overlay = "Overlay";
inline constexpr const char* Darken = "Darken";
inline constexpr const char* BattleOverlay = "Battle Overlay";
inline constexpr const char* CurrencyOverlay = "Currency Overlay";
inline constexpr const char* DailyWinsOverlay = "Daily Wins Overlay";
inline constexpr const char* PrivateMatchOverlay = "Private Match Overlay";
inline constexpr const char* ProfileOverlay = "Profile Overlay";
inline constexpr const char* Pointer = "Pointer";
inline constexpr const char* MainPanel = "Main Panel";
inline constexpr const char* SecondPanel = "Second Panel";
inline constexpr const char* Text = "Text";
}  // namespace tour_names

// The guidance's pointer and its two text panels: the pointer stands beside
// the widget it names wherever that lands in the window, the main line and
// the line under it slide in with each step.
class TourPanels : public engine::Component {
  public:
    enum class Side { Left, Right, Below, Above };

    engine::Text* pointer = nullptr;
    engine::SceneObject* mainPanel = nullptr;
    engine::Text* mainText = nullptr;
    engine::SceneObject* secondPanel = nullptr;
    engine::Text* secondText = nullptr;

    // The pointer beside the target on that side, then moved by (dx, dy)
    // canvas units, y up.
    void PointAt(const engine::Widget& target, Side side, float dx, float dy);
    void SetTexts(std::string main, std::string second);
    // Takes the pointer and both panels away; slid out unless at once.
    void HideAll(bool slide);
    const engine::Widget* PointerTarget() const { return target_.Get(); }

  protected:
    void Update() override { Place(); }
    void OnBeforeRender() override { Place(); }

  private:
    void Place();

    engine::Ref<engine::Widget> target_;
    Side side_ = Side::Below;
    float dx_ = 0.0f;
    float dy_ = 0.0f;
};

// The main-menu tour after the first egg: six short explanations over the
// darkened menu, one highlighted place at a time taking the press that goes
// on. It runs once; its end writes "OverviewLaunch".
class OverviewTour : public engine::Component {
  public:
    static constexpr const char* OverviewLaunchKey = "OverviewLaunch";
    static constexpr double StartDelay = 0.5;

    BoardFlow* gameBoard = nullptr;
    // Over the private-match toggle, the player profile, the gold display,
    // the daily-win crowns and the battle button.
    engine::Button* overlay1 = nullptr;
    engine::Button* overlay2 = nullptr;
    engine::Button* overlay3 = nullptr;
    engine::Button* overlay4 = nullptr;
    engine::Button* overlay5 = nullptr;
    TourPanels* tutorialUi = nullptr;
    // Take the menu's presses and dim it while the tour runs.
    engine::SceneObject* overlay = nullptr;
    engine::SceneObject* darken = nullptr;
    // What the last step names.
    engine::Ref<engine::Widget> skillButton;
    engine::Ref<engine::SceneObject> experienceBar;

    int Stage() const { return stage_; }
    // From the tour's start until its end.
    bool Running() const { return running_; }

    // The table: which of the five takes the press at each stage.
    void ActivateCorrectStage();
    void ProgressStage();
    void EndTutorial();

    void SelectBattleStage();
    void SelectCurrencyStage();
    void SelectDailyWinStage();
    void SelectPrivateMatchStage();
    void SelectUserProfileStage();

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnStart() override;

  private:
    void AttachHandlers();
    void DelayedStart();
    void BattleDescription();
    void Step(const engine::Widget& target, TourPanels::Side side, float dx, float dy,
              std::string main, std::string second);
    engine::Button* EnabledAt(int stage) const;

    int stage_ = 0;
    bool running_ = false;
    bool started_ = false;
    std::vector<engine::ScopedSubscription> handlers_;
};

// Builds the tour under parent (hidden until it runs), its five overlays laid
// exactly over the menu's battle button, balances, crowns, private-match
// toggle and profile.
OverviewTour& BuildOverviewTour(engine::Runtime& runtime, engine::SceneObject* parent,
                                const MenuScreens& menu);

}  // namespace game
