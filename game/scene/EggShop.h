#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/ui/Widget.h"
#include "game/economy/LotteryManager.h"

namespace engine {
class Animator;
class Button;
class Image;
class SceneObject;
class Text;
}  // namespace engine

namespace game {

class BoardFlow;
class EggShop;

// One of the shop's four places: the egg on its tile, its price, the "new"
// badge, and (while selected) the kind's description and the button that
// breaks it.
class EggHolder : public engine::Component {
  public:
    EggShop* shop = nullptr;
    engine::Button* tile = nullptr;
    engine::Image* background = nullptr;
    engine::Image* frame = nullptr;
    engine::Image* eggImage = nullptr;
    engine::Text* priceText = nullptr;
    engine::SceneObject* newBadge = nullptr;
    engine::Button* buyButton = nullptr;
    engine::Text* buyText = nullptr;
    engine::Text* descriptionText = nullptr;

    // The egg shown here; none when the place is empty.
    std::optional<int> eggId;
    bool selected = false;

    void Show(const LotteryManager::HeldEgg& egg, bool isNew);
    void Clear();
    // A released press on the tile.
    void Pressed();
    void Select();
    void Deselect();
    void BuyEgg();
};

// The main menu's egg shop: its four places over the shop's eggs, breaking
// an egg with its travel, crack and reveal, and the first-egg guidance up to
// the collection button. The account side is the LotteryManager.
class Unit;

class EggShop : public engine::Component {
  public:
    static constexpr int kHolders = LotteryManager::MaxDailyEggs;

    std::array<EggHolder*, kHolders> EggHolders{};
    // The reveal over the whole menu while an egg breaks.
    engine::SceneObject* revealRoot = nullptr;
    engine::Animator* revealFade = nullptr;
    engine::Button* revealPress = nullptr;
    engine::Image* travellingEgg = nullptr;
    engine::Animator* travellingEggAnimator = nullptr;
    engine::SceneObject* burst = nullptr;
    // Where the hatched unit's own model turns: the stand is the window it
    // fills, the frame dims all around it while the model shows (the models
    // are drawn under the interface, so the dim cannot lie over them).
    engine::Image* unitStand = nullptr;
    engine::SceneObject* unitFrame = nullptr;
    engine::SceneObject* revealPanel = nullptr;
    engine::Image* ribbon = nullptr;
    engine::Text* tierText = nullptr;
    engine::Text* unitNameText = nullptr;
    engine::SceneObject* dustPart = nullptr;
    engine::Text* dustText = nullptr;
    engine::SceneObject* revealTexts = nullptr;
    engine::Text* revealLine1 = nullptr;
    engine::Text* revealLine2 = nullptr;
    // The guidance's pointer: a short panel of two lines beside what it names.
    engine::SceneObject* pointer = nullptr;
    engine::Text* pointerText = nullptr;
    engine::Text* pointerSecondText = nullptr;
    // The collection's new-units mark on the menu's collection button, and
    // the guidance's arrow beside it.
    engine::SceneObject* collectionNotification = nullptr;
    engine::SceneObject* collectionArrow = nullptr;

    // Where the shop sends a player short of gold; nothing happens without one.
    std::function<void()> openGoldShop;
    // While the main-menu tour runs the eggs ignore presses; no tour, no lock.
    std::function<bool()> tourInProgress;

    static EggShop* Find(engine::Runtime& runtime);

    LotteryManager& Lottery();
    bool IsBuyingEgg() const { return isBuyingEgg_; }
    bool Filled() const { return filled_; }
    LotteryManager::Fill LastFill() const { return fill_; }
    // The first-egg guidance runs (the board's MenuTutorialInProgress).
    bool InGuidance() const;
    // The first-egg guidance's step at the buy button of the chosen egg.
    void PointAtBuyButton(const EggHolder& holder);
    // The hatched unit's model while the reveal shows it, else null.
    engine::SceneObject* RevealedModel() const { return revealedModel_.Get(); }
    // What the last broken egg gave.
    const std::optional<LotteryManager::Hatch>& LastHatch() const { return lastHatch_; }

    // The shop's start-up: runs when it is created and again when the storage
    // notice is closed. The eggs come once the account can be read and the
    // day's check has answered.
    void StartUp();
    void BuyEgg(EggHolder& holder);
    void DeselectAll();
    // Adds a random egg (a match reward) when there is room and shows it.
    void AddRandomEgg();
    void RefreshHolders();
    // The press the guidance waits for after the reveal.
    void PressedToGoOn() {
        if (watchingForPress_) {
            clicked_ = true;
        }
    }
    void RefreshCollectionNotification();
    // Shows the unit's model turning in the reveal's window, as a hatch does.
    void ShowUnitModel(const Unit& unit);

  protected:
    void OnStart() override;
    void Update() override;
    void OnBeforeRender() override;

  private:
    engine::Routine OnEggBreak(int eggId, engine::UiRect from);
    void FinishBreak();
    void HideUnitModel();
    void PlaceUnitModel();
    void Fill();
    void ShowPointer(engine::UiRect rect, std::string text, std::string second);
    void HidePointer();
    BoardFlow* Flow() const;

    std::optional<LotteryManager> lottery_;
    bool isBuyingEgg_ = false;
    bool waitingToFill_ = false;
    bool filled_ = false;
    bool clicked_ = false;
    bool watchingForPress_ = false;
    LotteryManager::Fill fill_ = LotteryManager::Fill::Nothing;
    std::optional<LotteryManager::Hatch> lastHatch_;
    engine::RoutineHandle currentProcess_;
    engine::Ref<engine::SceneObject> revealedModel_;
    float turn_ = 0.0f;
    // How tall the revealed model stands at scale 1, its held item included.
    float revealTop_ = 0.0f;
};

// Builds the egg shop under parent, hidden, with its reveal ("Egg Reveal")
// drawn over the menu; the new-units mark and the guidance's arrow go on the
// menu's collection button. The flow shows the shop in the main menu.
EggShop& BuildEggShop(engine::Runtime& runtime, engine::SceneObject* parent,
                      engine::SceneObject* collectionButton);

}  // namespace game
