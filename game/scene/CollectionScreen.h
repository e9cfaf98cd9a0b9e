#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"
#include "engine/ui/Widget.h"
#include "game/scene/CollectionLayout.h"

namespace engine {
class Animator;
class Button;
class Image;
class ScrollArea;
class Text;
}  // namespace engine

namespace game {

class BoardFlow;
class GameBoard;
class PatternPreview;
class Unit;

// The collection screen: every unit of the catalogue as a turning model on
// its plinth in a scrolling grid with the copies owned, the six army slots,
// and the selected unit's name, description, health and abilities with the
// reach preview of each. The player fills a slot by selecting a unit and
// then a slot of its tier, and crafts copies with dust. Built fresh each time
// the screen opens; leaving it reloads the scene.
//
// The models are drawn by the scene pass under the interface, placed each
// frame where their cells are on screen; the grid's panel masks what scrolls
// out of its area.
class CollectionScroll : public engine::Component {
  public:
    static constexpr const char* kObjectName = "Collection Scroll";
    // A press that travels further than this (window pixels) scrolls and
    // never selects.
    static constexpr float kDragThreshold = 10.0f;
    static constexpr double kAutoScrollSeconds = 0.5;
    // Degrees a second the models turn on their plinths.
    static constexpr float kTurnSpeed = 30.0f;

    // One army slot: where its model stands, its prefs key and the model
    // shown in it.
    struct Slot {
        int number = 0;
        std::string slotName;
        engine::Ref<engine::Button> button;
        engine::Ref<engine::Animator> highlight;
        engine::Ref<engine::SceneObject> model;
        const Unit* unit = nullptr;
        double popStart = -1.0;
        // How tall the model stands at scale 1, its held item included.
        float top = 0.0f;
    };

    // Builds the screen into the flow's collection screen (already shown),
    // with the board in the Collection state.
    static CollectionScroll& Open(BoardFlow& flow);
    static CollectionScroll* Find(engine::Runtime& runtime);

    // The slot buttons 1 to 6: with a unit of the grid selected, put it there.
    void SelectSlot(int slot);
    // Places the unit's model in the slot; saving also stores the choice and
    // rebuilds the army. Needs a free copy when saving and the slot's tier.
    void SelectSlot(int slot, const Unit& unit, bool save);
    void Craft();
    // 0 shows the unit itself; 1 to 3 its abilities.
    void PreviewAbility(int abilityId);
    engine::SceneObject* SelectedUnit() const { return selected_.Get(); }
    void SetSelectedUnit(engine::SceneObject* model);
    engine::Text* NameTxt() const { return nameText_.Get(); }
    void SetDefaultDescription();
    void ScrollToEnd();

    // Pointer input in engine screen points (origin bottom-left); under is the
    // widget the interface has at the press, null for none.
    void PointerDown(engine::Vec3 screen, const engine::Widget* under);
    void PointerMove(engine::Vec3 screen);
    void PointerUp(engine::Vec3 screen);
    // Whether a press here is the screen's (not a control's).
    bool TakesPress(const engine::Widget* under) const;

    // What the screen shows, for the flow's checks and the window tests.
    const Unit* UnitOf(const engine::SceneObject* model) const;
    engine::SceneObject* GridModel(const Unit& unit) const;
    engine::SceneObject* SlotModel(int slot) const;
    const Unit* SlotUnit(int slot) const;
    bool IsSlotModel(const engine::SceneObject* model) const;
    engine::Text* QuantityLabel(const Unit& unit) const;
    engine::Text* NameLabel(const Unit& unit) const;
    // The plate of a unit's grid cell, which its model stands on.
    engine::Image* GridCellImage(const Unit& unit) const;
    bool HasMark(const Unit& unit) const;
    engine::Button* CraftButton() const { return craftButton_.Get(); }
    engine::Text* CraftText() const { return craftText_.Get(); }
    engine::Button* SlotButton(int slot) const;
    engine::Animator* SlotHighlight(int slot) const;
    engine::ScrollArea* Scroll() const { return scroll_.Get(); }
    PatternPreview* Preview() const { return preview_.Get(); }
    engine::Button* AbilityButton(int abilityId) const;
    int LastAbilityId() const { return lastAbilityId_; }
    engine::Text* DescriptionText() const { return descriptionText_.Get(); }
    engine::Text* HealthText() const { return healthText_.Get(); }
    engine::SceneObject* HealthPanel() const { return healthPanel_.Get(); }
    engine::Text* GuideText() const { return guideText_.Get(); }
    engine::Text* GuideSecondText() const { return guideSecond_.Get(); }
    engine::SceneObject* Guide() const { return guide_.Get(); }
    bool AutoScrolling() const { return autoScrolling_; }
    // Where a model stands on screen (engine screen points), and the
    // interface's canvas rect of a grid unit's cell.
    engine::Vec3 ScreenPointOf(const engine::SceneObject& model) const;
    engine::UiRect GridCellRect(const Unit& unit) const;
    // Every model shown, grid first.
    std::vector<engine::SceneObject*> Models() const;
    // How the screen is arranged for the window it opened on.
    const collection_layout::Arrangement& Arrangement() const { return arrangement_; }

  protected:
    void Update() override;
    void OnDestroy() override;
    void OnBeforeRender() override;

  private:
    struct GridEntry {
        const Unit* unit = nullptr;
        engine::Ref<engine::Image> cell;
        engine::Ref<engine::Image> frame;
        engine::Ref<engine::SceneObject> model;
        engine::Ref<engine::Text> name;
        engine::Ref<engine::Text> quantity;
        engine::Ref<engine::SceneObject> mark;
        double popStart = -1.0;
        // How tall the model stands at scale 1, its held item included.
        float top = 0.0f;
    };

    void Build(BoardFlow& flow);
    void BuildGrid(engine::SceneObject& content);
    void BuildInfo(engine::SceneObject& content);
    void BuildArmy(engine::SceneObject& content);
    void BuildReach(engine::SceneObject& content);
    void BuildGuide(engine::SceneObject& content);
    // Square and upright windows: the screen drawn as large as its area fits.
    void FitArea(engine::SceneObject& content);
    engine::SceneObject& MakeModel(const Unit& unit, engine::SceneObject* parent,
                                   engine::Vec3 colliderCentre);
    void ShowQuantity(const GridEntry& entry);
    void Shade(engine::SceneObject* model, bool highlighted);
    void HighlightSlots(const Unit* unit);
    void SetAbilityButtons(const Unit& unit);
    void ResetAbilityButtons();
    void ShowCraftButton(const GridEntry* entry);
    void StartAutoScroll(float target, std::function<void()> done = {});
    void StepAutoScroll();
    void EndSlotStep();
    enum class GuideTarget { Grid = 0, Slot = 1, Exit = 2 };
    // target is a canvas rect in the panel of that kind.
    void PointAt(GuideTarget where, engine::UiRect target, const std::string& text,
                 const std::string& second);
    int GridIndex(const Unit& unit) const;
    void PlaceModels();
    GridEntry* EntryOf(const engine::SceneObject* model);
    const GridEntry* EntryOf(const engine::SceneObject* model) const;
    const GridEntry* EntryOf(const Unit& unit) const;
    engine::SceneObject* ModelUnderPointer(engine::Vec3 screen) const;
    bool Guiding() const;
    // The guidance waits for the Warlord to go into a Pawn slot.
    bool InSlotStep() const;
    bool IsWarlord(const engine::SceneObject* model) const;
    engine::Vec3 WorldAt(float windowX, float windowY) const;
    float WorldPerPixel() const;

    collection_layout::Arrangement arrangement_;
    // The balances' move on narrow windows before an upright screen moved
    // them under its title, given back when the screen goes.
    engine::Ref<engine::Widget> balances_;
    engine::Widget::NarrowShift balancesShift_;
    BoardFlow* flow_ = nullptr;
    GameBoard* board_ = nullptr;
    std::vector<GridEntry> grid_;
    std::vector<Slot> slots_;
    // Model to its unit, grid and slot models alike.
    std::vector<std::pair<engine::Ref<engine::SceneObject>, const Unit*>> unitsDictionary_;
    engine::Ref<engine::SceneObject> selected_;
    engine::Ref<engine::ScrollArea> scroll_;
    engine::Ref<engine::SceneObject> scrollContent_;
    engine::Ref<engine::Text> nameText_;
    engine::Ref<engine::Text> descriptionText_;
    engine::Ref<engine::Text> secondLine_;
    engine::Ref<engine::SceneObject> healthPanel_;
    engine::Ref<engine::Text> healthText_;
    engine::Ref<engine::Button> craftButton_;
    engine::Ref<engine::Text> craftText_;
    std::vector<engine::Ref<engine::Button>> abilityButtons_;
    engine::Ref<PatternPreview> preview_;
    engine::Ref<engine::SceneObject> guide_;
    engine::Ref<engine::Text> guideText_;
    engine::Ref<engine::Text> guideSecond_;
    std::array<engine::Ref<engine::Text>, 3> guideArrows_{};
    engine::Ref<engine::SceneObject> armyPanel_;
    int lastAbilityId_ = 0;
    bool tutorialCheck_ = false;
    bool allowSound_ = false;
    bool slotStepDone_ = false;
    // The running automatic scroll.
    bool autoScrolling_ = false;
    float autoScrollFrom_ = 0.0f;
    float autoScrollTargetValue_ = 0.0f;
    double autoScrollElapsed_ = 0.0;
    std::function<void()> autoScrollDone_;
    // The press being followed.
    bool pressing_ = false;
    bool dragging_ = false;
    bool pressOnGrid_ = false;
    engine::Vec3 pressPoint_;
    float pressOffset_ = 0.0f;
    float turn_ = 0.0f;
};

}  // namespace game
