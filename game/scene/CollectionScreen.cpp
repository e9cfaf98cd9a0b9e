/*
 * Runs the screen where the player browses the collection's units, reads their abilities, crafts
 * copies and fills the army's slots. Build lays out the widgets and creates 3D models that stand
 * in the world in front of the camera, and PlaceModels keeps them lined up with their canvas cells
 * and slots. Pointer input ends in SetSelectedUnit, the hub that refreshes the text, the buttons,
 * the highlights and the shading around selected_. SelectSlot and Craft act on that selection.
 * While the board's tutorial flag is set, the guidance limits what may be chosen and points at the
 * next step.
 */
#include "game/scene/CollectionScreen.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Quat.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/CanvasRoom.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/economy/Crafting.h"
#include "game/economy/Currency.h"
#include "game/presentation/PatternPreview.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/CollectionLayout.h"
#include "game/units/Ability.h"
#include "game/units/MathFunctions.h"
#include "game/units/Unit.h"
#include "game/units/UnitBodies.h"

namespace game {

namespace {

using namespace collection_layout;
using layout::AddButton;
using layout::AddImage;
using layout::AddLooks;
using layout::AddText;
using layout::StateLook;
using Kind = engine::UiMotion::Kind;

// Compared with a unit's Name() to recognise the one unit the guidance lets the player place, so
// it must match the collection's spelling exactly.
constexpr const char* kWarlord = "Warlord";
// How deep in front of the camera the models stand; nothing else of the
// menu's scene is that close.
constexpr float kModelDepth = 4.0f;
// A unit's build is about this tall at scale 1, base to head.
constexpr float kModelUnits = 1.6f;
// Length of the short swell a model plays after it is placed in a slot or crafted; PlaceModels
// turns popStart and this into a scale.
constexpr double kPopSeconds = 0.3;

// The first field of each look is the state name that HighlightSlots, ResetAbilityButtons,
// PreviewAbility, Replay and BuildGuide pass to Play as a plain string. Renaming a state here
// means changing those calls too.
constexpr std::array<StateLook, 2> kSlotLooks{{
    {"Off", 0.0f, false, Kind::Rest},
    {"On", 0.9f, true, Kind::Pulse, 0.05f},
}};
constexpr std::array<StateLook, 2> kAbilityLooks{{
    {"Default", 0.0f, false, Kind::Rest},
    {"Select", 0.9f, true, Kind::Pulse, 0.06f},
}};
constexpr std::array<StateLook, 2> kTextLooks{{
    {"Default", 0.0f, false, Kind::Rest},
    {"Fade", 0.25f, false, Kind::FadeIn},
}};
constexpr std::array<StateLook, 1> kArrowLooks{{
    {"Point", 0.8f, true, Kind::Pulse, 0.2f},
}};

// None shares the Pawn colour, so a unit without a tier still gets a visible plate and label.
engine::Color TierColor(UnitTier tier) {
    switch (tier) {
        case UnitTier::King:
            return palette::King;
        case UnitTier::Knight:
            return palette::Knight;
        case UnitTier::Pawn:
        case UnitTier::None:
            break;
    }
    return palette::Pawn;
}

// Unlike TierColor, None gives an empty string here, so such a unit shows no tier caption.
const char* TierName(UnitTier tier) {
    switch (tier) {
        case UnitTier::King:
            return "King";
        case UnitTier::Knight:
            return "Knight";
        case UnitTier::Pawn:
            return "Pawn";
        case UnitTier::None:
            break;
    }
    return "";
}

engine::Color Faded(engine::Color c, float alpha) {
    return {c.r, c.g, c.b, alpha};
}

// The colour an ability button takes from its action type: Move and None
// read as a move.
engine::Color ButtonTint(engine::Runtime& rt, ActionType type) {
    // There is no default case on purpose of the throw below: a value that matches none of the
    // listed action types ends there instead of taking some arbitrary colour.
    switch (type) {
        case ActionType::Move:
        case ActionType::None:
            return Faded(GameBoard::ActionColor(rt, ActionType::Move), 0.85f);
        case ActionType::Attack:
        case ActionType::Assist:
        case ActionType::LightMove:
        case ActionType::CrowdControl:
            return Faded(GameBoard::ActionColor(rt, type), 0.85f);
    }
    throw std::invalid_argument("actionType is outside its enumeration");
}

// The fraction of a slot's height that a model of this tier takes up; PlaceModels scales it
// further. None stands as tall as a Pawn.
float SlotHeight(UnitTier tier) {
    switch (tier) {
        case UnitTier::King:
            return kKingHeight;
        case UnitTier::Knight:
            return kKnightHeight;
        case UnitTier::Pawn:
        case UnitTier::None:
            break;
    }
    return kPawnHeight;
}

void SetShown(engine::SceneObject* object, bool shown) {
    if (object != nullptr) {
        object->SetActive(shown);
    }
}

void Replay(engine::Text* text) {
    if (text == nullptr) {
        return;
    }
    // Passing through Default first means Fade is entered from another state even if the text is
    // already in Fade, as when one unit is chosen right after another.
    if (auto* animator = text->Object().GetComponent<engine::Animator>()) {
        animator->Play("Default");
        animator->Play("Fade");
    }
}

// Walks up the parents from the object, so an object counts as inside itself. A null object or a
// null root gives false, because the loop stops before it could compare null with null.
bool IsInside(const engine::SceneObject* object, const engine::SceneObject* root) {
    for (const engine::SceneObject* at = object; at != nullptr; at = at->Parent()) {
        if (at == root) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- building

CollectionScroll& CollectionScroll::Open(BoardFlow& flow) {
    // Creates the screen's object under the menu's "Content" child, or under the screen itself if
    // there is no such child. A scene without a collection screen is an error and throws. The
    // component has to be attached before Build runs, since Build asks it for its object and its
    // runtime.
    engine::Runtime& rt = flow.GetRuntime();
    engine::SceneObject* screen = flow.Objects().menu.collectionScreen.Get();
    if (screen == nullptr) {
        throw std::logic_error("the scene has no collection screen");
    }
    engine::SceneObject* holder = screen->FindChild("Content");
    if (holder == nullptr) {
        holder = screen;
    }
    auto& object = rt.CreateObject(kObjectName, holder);
    auto& scroll = object.AddComponent<CollectionScroll>();
    scroll.Build(flow);
    return scroll;
}

// Returns the first collection whose object is active in the hierarchy, so one that sits on a
// hidden screen is passed over. Null means no collection is on show.
CollectionScroll* CollectionScroll::Find(engine::Runtime& runtime) {
    for (CollectionScroll* scroll : runtime.FindComponents<CollectionScroll>()) {
        if (scroll->Object().ActiveInHierarchy()) {
            return scroll;
        }
    }
    return nullptr;
}

// The order matters. The arrangement comes first because the builders take their rects from it,
// BuildGuide needs the holders made by BuildGrid and BuildArmy, and the army can only be filled
// once the slots and the info texts exist.
void CollectionScroll::Build(BoardFlow& flow) {
    engine::Runtime& rt = GetRuntime();
    flow_ = &flow;
    board_ = &flow.Board();
    // Step 1: the state, the default text and an empty grid.
    if (board_->CurrentGameState != GameBoard::GameState::Collection) {
        board_->EnterState(GameBoard::GameState::Collection);
    }
    engine::SceneObject& content = Object();
    // On a window narrower than the three columns, the whole screen, its way
    // back included, is drawn smaller until they fit side by side.
    engine::SceneObject& screen = flow.Objects().menu.collectionScreen.Get() != nullptr
                                      ? *flow.Objects().menu.collectionScreen.Get()
                                      : content;
    // Chosen from the window's size at the moment of building. The widgets and the later moves of
    // buttons and arrows use this same arrangement, so they agree with each other.
    arrangement_ =
        ArrangementFor(static_cast<float>(rt.ScreenWidth()), static_cast<float>(rt.ScreenHeight()));
    auto* room = screen.GetComponent<engine::CanvasRoom>();
    if (room == nullptr) {
        room = &screen.AddComponent<engine::CanvasRoom>(engine::kReferenceCanvasWidth, 0.0f);
    }
    // A room left from an earlier opening is reused, so it has to be switched both ways: on for
    // the wide shape, off for the others, where FitArea does the fitting instead.
    room->SetEnabled(arrangement_.shape == Shape::Wide);
    if (arrangement_.shape != Shape::Wide) {
        FitArea(content);
    }
    // The grid and the chosen unit's text move as one column, so the grid's
    // masks stay flush with it on any window.
    auto& column = AddImage(rt, &content, "Left Column", arrangement_.Moved(kLeftColumn),
                            engine::Color::Clear());
    BuildGrid(column.Object());
    BuildInfo(column.Object());
    BuildArmy(content);
    BuildReach(content);
    BuildGuide(content);
    AddText(rt, &content, "Title", arrangement_.title, kTitleStyle, kTitleText);
    SetDefaultDescription();
    // A slot accepts a click only while a grid model is chosen, and nothing is chosen yet.
    // SetSelectedUnit switches the buttons on again.
    for (const Slot& slot : slots_) {
        if (engine::Button* button = slot.button.Get()) {
            button->SetInteractable(false);
        }
    }

    // Step 3: the army as it stands, without saving.
    const Collection& collection = Collection::Of(rt);
    // Slots count from 1. A number missing from the army, or mapped to null, leaves its slot
    // empty. Passing false for save skips the free-copy check and the writing of preferences,
    // because this only shows what is already stored.
    for (int n = 1; n <= Collection::kSlotCount; ++n) {
        const auto it = collection.MyUnits().find(n);
        if (it != collection.MyUnits().end() && it->second != nullptr) {
            SelectSlot(n, *it->second, false);
        }
    }
    // Step 4.
    SetSelectedUnit(nullptr);
    // Set after the army is filled, so neither the guidance's limits in SetSelectedUnit nor the
    // placing sound apply to the models put in during the build.
    tutorialCheck_ = true;
    allowSound_ = true;
    PlaceModels();

    if (Guiding()) {
        if (engine::ScrollArea* area = scroll_.Get()) {
            area->SetInteractable(false);
        }
        // The balances are hidden during the guidance, whose text takes that part of the screen.
        SetShown(flow.Objects().menu.currencyPanel.Get(), false);
        const Unit* warlord = collection.FindUnit(kWarlord);
        // Runs the grid to its end and only then points at the Warlord's cell, because the arrow
        // would otherwise refer to a cell that is still moving. The callback asks Guiding() again
        // since the guidance may have ended meanwhile. Without a scroll area StartAutoScroll
        // returns at once and the callback is not kept.
        StartAutoScroll(scroll_.Get() != nullptr ? scroll_->MaxScrollOffset() : 0.0f,
                        [this, warlord] {
                            if (warlord != nullptr && Guiding()) {
                                PointAt(GuideTarget::Grid, arrangement_.Cell(GridIndex(*warlord)),
                                        flow_->TapText() + " on the unit you just unlocked.", "");
                            }
                        });
    }
}

// Used for the shapes that are not wide. It centres the screen on the window, shrinks it if the
// window is too small for the area, and on an upright window moves the currency panel to the foot.
void CollectionScroll::FitArea(engine::SceneObject& content) {
    engine::Runtime& rt = GetRuntime();
    // A small clear anchor at the canvas's middle makes the whole screen one
    // panel that keeps to the window's middle, so the area's own layout
    // holds on the window as authored.
    // The holder spans the canvas, so the way back keeps to its corner and
    // the anchor below, not what the holder holds, places the screen.
    if (engine::SceneObject* holder = content.Parent();
        holder != nullptr && engine::FirstLaidOutWidget(*holder) == nullptr) {
        auto& span = holder->AddComponent<engine::Image>();
        span.SetRect({0.0f, 0.0f, engine::kReferenceCanvasWidth, engine::kReferenceCanvasHeight});
        span.SetColor(engine::Color::Clear());
        span.SetRaycastTarget(false);
    }
    auto& anchor = content.AddComponent<engine::Image>();
    // A square of 16 units centred on the canvas: starting 8 units before the middle in both
    // directions leaves 8 units on the far side.
    anchor.SetRect({engine::kReferenceCanvasWidth * 0.5f - 8.0f,
                    engine::kReferenceCanvasHeight * 0.5f - 8.0f, 16.0f, 16.0f});
    anchor.SetColor(engine::Color::Clear());
    anchor.SetRaycastTarget(false);
    // As large as the window lets the whole area show.
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(rt);
    // The tighter direction decides. A window of 1080 by 1920 and an area of 540 by 1200 give
    // ratios of 2.0 and 1.6, so wanted is 1.6.
    const float wanted = std::min(mapping.WindowWidth() / arrangement_.areaWidth,
                                  mapping.WindowHeight() / arrangement_.areaHeight);
    if (wanted < mapping.Scale()) {
        // Only shrinks, never enlarges. With a wanted scale of 1.6 and a current one of 1.8, a
        // window 1080 wide asks for 1080 / 1.6 = 675 canvas units of width, which brings the scale
        // down to the wanted one.
        content.AddComponent<engine::CanvasRoom>(mapping.WindowWidth() / wanted, 0.0f);
    }
    // Upright, the balances go to the foot, clear of the grid's masks.
    if (arrangement_.shape == Shape::Upright) {
        if (engine::SceneObject* balances = flow_->Objects().menu.currencyPanel.Get()) {
            if (engine::Widget* widget =
                    const_cast<engine::Widget*>(engine::FirstLaidOutWidget(*balances))) {
                // The currency panel belongs to the menu and not to this object, so its former
                // shift is remembered here for OnDestroy to put back.
                balances_ = widget->SelfRef<engine::Widget>();
                balancesShift_ = widget->GetNarrowShift();
                // They keep to the window's top at the window's scale, as
                // the area does on an upright window: at the foot, in the
                // guidance's band (the guidance hides them).
                const float under = arrangement_.guide.y -
                                    OnArea(arrangement_.areaWidth, arrangement_.areaHeight, {}).y;
                // Subtracting the widget's own y turns a wanted position into a shift. If under is
                // 800 and the widget's rect starts at 16, the shift is 784 and the panel's top
                // lands at 800. The sideways shift is kept as it was.
                widget->SetNarrowShift(
                    {engine::kReferenceCanvasWidth, balancesShift_.dx, under - widget->Rect().y});
            }
        }
    }
}

// Undoes the move made in FitArea. Where the balances were not moved, balances_ holds nothing and
// this does nothing.
void CollectionScroll::OnDestroy() {
    if (engine::Widget* widget = balances_.Get()) {
        widget->SetNarrowShift(balancesShift_);
    }
}

// Builds one cell and one model for each unit, in the order of AllUnits. The position in that list
// is at once the cell's index and the index in grid_, and other methods recover it by subtracting
// grid_.data() from an entry's address. Entries must therefore not be reordered or added on their
// own later.
void CollectionScroll::BuildGrid(engine::SceneObject& content) {
    engine::Runtime& rt = GetRuntime();
    const Collection& collection = Collection::Of(rt);
    auto& panel = rt.CreateObject("Grid Panel", &content);
    // Masks over everything above and below the grid's area: a model that
    // scrolls out of the area goes under them.
    const UiRect grid = arrangement_.Grid();
    const float left = grid.x - 8.0f;
    const float width = grid.width + 16.0f;
    // Both masks catch the pointer. They lie outside the scroll area, so TakesPress refuses a
    // press on them and a model hidden behind a mask can't be chosen. They reach 8 units past the
    // grid on either side.
    AddImage(rt, &panel, "Mask Above", {left, grid.y - kMaskReach, width, kMaskReach},
             palette::Mask)
        .SetRaycastTarget(true);
    AddImage(rt, &panel, "Mask Below", {left, grid.y + grid.height, width, arrangement_.maskBelow},
             palette::Mask)
        .SetRaycastTarget(true);

    auto& areaObject = rt.CreateObject("Scroll Area", &panel);
    auto& area = areaObject.AddComponent<engine::ScrollArea>();
    area.SetRect(grid);
    area.SetScrollSensitivity(kCellHeight * 0.5f);
    scroll_ = area.SelfRef<engine::ScrollArea>();
    auto& gridContent = rt.CreateObject("Content", &areaObject);
    scrollContent_ = gridContent.SelfRef();

    const auto& units = collection.AllUnits();
    // Rounds up to whole rows: with three columns, seven units give (7 + 2) / 3 = 3 rows. An empty
    // collection still gets the height of one row below.
    const int rows = (static_cast<int>(units.size()) + kColumns - 1) / kColumns;
    area.SetContentHeight(kCellHeight * static_cast<float>(std::max(rows, 1)));

    // Reserved for the whole collection, so the entries stay where they are while the loop adds to
    // them.
    grid_.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = *units[i];
        const UiRect rect = arrangement_.Cell(static_cast<int>(i));
        auto& cellObject = rt.CreateObject(unit.Name(), &gridContent);
        auto& cell = cellObject.AddComponent<engine::Image>();
        cell.SetRect(CellPlate(rect));
        cell.SetColor(Faded(TierColor(unit.Tier()), 0.10f));
        cell.SetRaycastTarget(false);
        GridEntry entry;
        entry.unit = &unit;
        entry.cell = cell.SelfRef<engine::Image>();
        entry.frame = AddImage(rt, &cellObject, "Selected", CellPlate(rect), palette::Selected)
                          .SelfRef<engine::Image>();
        // The frame is built hidden; SetSelectedUnit shows it on the chosen cell and hides it on
        // the former one.
        entry.frame.Get()->Object().SetActive(false);
        entry.name = AddText(rt, &cellObject, "Name", CellName(rect), kCellNameStyle, unit.Name())
                         .SelfRef<engine::Text>();
        auto& tier =
            AddText(rt, &cellObject, "Tier", CellTier(rect), kTierStyle, TierName(unit.Tier()));
        tier.SetColor(TierColor(unit.Tier()));
        entry.quantity = AddText(rt, &cellObject, "Quantity", CellCount(rect), kCountStyle)
                             .SelfRef<engine::Text>();
        auto& markObject = rt.CreateObject("Exclamation", &cellObject);
        auto& mark = markObject.AddComponent<engine::Image>();
        mark.SetRect(CellMark(rect));
        mark.SetColor(palette::Mark);
        mark.SetRaycastTarget(false);
        AddText(rt, &markObject, "Text", CellMark(rect), kMarkStyle, "!");
        entry.mark = markObject.SelfRef();
        const auto& fresh = Collection::Of(rt).NewlyAddedUnits();
        // The mark shows on units the collection lists as newly added, compared by address.
        // Choosing the unit in the grid takes it off that list and hides the mark.
        markObject.SetActive(std::find(fresh.begin(), fresh.end(), &unit) != fresh.end());

        // The model is a child of the column and not of its cell, because it stands in the world
        // and is not laid out by the canvas. PlaceModels moves it to wherever the cell is drawn.
        auto& holder = MakeModel(unit, &content, {0.0f, 0.5f, 0.0f});
        holder.SetName(unit.Name() + " (Grid)");
        entry.model = holder.SelfRef();
        // Child 1 is the "Turn" object that MakeModel creates after the plinth. The figure's
        // height is taken now, and PlaceModels uses it to shrink units that are taller than usual.
        entry.top = FigureTop(holder.Child(1), holder);
        // This has to come before ShowQuantity, which shades the model through UnitOf. A model not
        // yet in the dictionary would be shaded as one the player doesn't own.
        unitsDictionary_.emplace_back(holder.SelfRef(), &unit);
        grid_.push_back(std::move(entry));
        ShowQuantity(grid_.back());
    }

    // One craft button, moved onto the selected unit's cell.
    auto& craft = AddButton(rt, &gridContent, "Craft", CellCraft(arrangement_.Cell(0)),
                            palette::CraftButton, "dust", {}, "", {});
    craftText_ = AddText(rt, &craft.Object(), "Label", CellCraft(arrangement_.Cell(0)), kCraftStyle)
                     .SelfRef<engine::Text>();
    craftButton_ = craft.SelfRef<engine::Button>();
    craft.OnClick().Subscribe([this] { Craft(); });
    // Hidden until a grid unit with room for another copy is chosen; ShowCraftButton then moves
    // it, its icon and its label to that cell.
    craft.Object().SetActive(false);
}

void CollectionScroll::BuildInfo(engine::SceneObject& content) {
    engine::Runtime& rt = GetRuntime();
    // Carries a rect authored for the left column over to the chosen arrangement, so the texts
    // move together with the grid above them.
    const auto at = [this](UiRect r) { return arrangement_.Moved(r); };
    auto& panel = AddImage(rt, &content, "Unit Panel", at(kInfo), palette::Panel);
    // The panel catches presses, so TakesPress refuses them. Without that, tapping the text would
    // count as tapping empty space and clear the very selection being read.
    panel.SetRaycastTarget(true);
    engine::SceneObject* body = &panel.Object();
    nameText_ = AddText(rt, body, "Name", at(kNameText), kNameStyle).SelfRef<engine::Text>();
    AddLooks(nameText_.Get()->Object(), kTextLooks);
    auto& health = AddImage(rt, body, "Health", at(kHealthPanel), layout::palette::AbilityButton);
    AddImage(rt, &health.Object(), "Heart", at(kHeart), layout::palette::Heart, "heart");
    healthText_ = AddText(rt, &health.Object(), "Text", at(kHealthText), kHealthStyle)
                      .SelfRef<engine::Text>();
    healthPanel_ = health.Object().SelfRef();
    // Health only means something for a chosen unit, so the panel stays hidden while the default
    // text shows.
    health.Object().SetActive(false);
    descriptionText_ = AddText(rt, body, "Description", at(kDescription), kDescriptionStyle)
                           .SelfRef<engine::Text>();
    AddLooks(descriptionText_.Get()->Object(), kTextLooks);
    secondLine_ =
        AddText(rt, body, "Second Line", at(kSecondLine), kSecondLineStyle).SelfRef<engine::Text>();
}

// Creates the slots in ascending order, so slot n sits at index n - 1 of slots_. SelectSlot,
// SlotModel and the other look-ups rely on that offset.
void CollectionScroll::BuildArmy(engine::SceneObject& content) {
    engine::Runtime& rt = GetRuntime();
    // No panel behind the slots: the models stand there, drawn under the
    // interface. The slots' faint plates frame them.
    // Its clear bounds make the slots move as one panel.
    auto& army = AddImage(rt, &content, "Army", arrangement_.army, engine::Color::Clear()).Object();
    armyPanel_ = army.SelfRef();
    AddImage(rt, &army, "Header", arrangement_.armyHeader, palette::Panel);
    AddText(rt, &army, "Header Text", arrangement_.armyHeader, kArmyHeaderStyle, kArmyText);
    slots_.reserve(Collection::kSlotCount);
    for (int n = 1; n <= Collection::kSlotCount; ++n) {
        const UnitTier tier = Collection::SlotTier(n);
        const UiRect rect = arrangement_.slots[static_cast<std::size_t>(n - 1)];
        auto& button = AddButton(rt, &army, "Slot " + std::to_string(n), rect,
                                 Faded(TierColor(tier), 0.12f), {}, {}, "", {});
        auto& label = AddImage(rt, &button.Object(), "Plate", SlotLabel(rect), palette::Panel);
        AddText(rt, &label.Object(), "Label", SlotLabel(rect), kSlotLabelStyle,
                std::to_string(n) + " \u00b7 " + TierName(tier))
            .SetColor(TierColor(tier));
        Slot slot;
        slot.number = n;
        // The preference key under which SelectSlot stores the name of the unit placed in this
        // slot.
        slot.slotName = std::string(Collection::kSlotKeys[static_cast<std::size_t>(n - 1)]);
        slot.button = button.SelfRef<engine::Button>();
        slot.highlight = AddLooks(button.Object(), kSlotLooks).SelfRef<engine::Animator>();
        // Captures the number and not the Slot, which is moved into the vector just below and
        // would leave a reference to a local behind.
        button.OnClick().Subscribe([this, n] { SelectSlot(n); });
        slots_.push_back(std::move(slot));
    }
}

// Makes four buttons up front and hides them. Button 0 stands for the unit itself and buttons 1 to
// 3 for its further abilities; SetAbilityButtons later lays out and fills as many as the chosen
// unit needs.
void CollectionScroll::BuildReach(engine::SceneObject& content) {
    engine::Runtime& rt = GetRuntime();
    auto& panel = AddImage(rt, &content, "Reach Panel", arrangement_.reach, palette::Panel);
    panel.SetRaycastTarget(true);
    engine::SceneObject* body = &panel.Object();
    AddText(rt, body, "Header", arrangement_.reachHeader, kReachHeaderStyle, kReachText);
    for (int id = 0; id < 4; ++id) {
        const UiRect rect = arrangement_.AbilityButton(id, 4);
        auto& button = AddButton(rt, body, id == 0 ? "Unit" : "Ability " + std::to_string(id), rect,
                                 layout::palette::AbilityButton, id == 0 ? "star" : "move",
                                 AbilityIcon(rect), id == 0 ? kUnitButtonText : " ",
                                 AbilityLabel(rect), arrangement_.abilityLabelStyle);
        AddLooks(button.Object(), kAbilityLooks);
        button.OnClick().Subscribe([this, id] {
            if (board_ != nullptr) {
                board_->PlayButtonClickedSound();
            }
            PreviewAbility(id);
        });
        button.Object().SetActive(false);
        abilityButtons_.push_back(button.SelfRef<engine::Button>());
    }
    preview_ = PatternPreview::Build(rt, *body, arrangement_.preview).SelfRef<PatternPreview>();
    AddText(rt, body, "Legend", arrangement_.legend, kLegendStyle, kLegendText);
}

void CollectionScroll::BuildGuide(engine::SceneObject& content) {
    engine::Runtime& rt = GetRuntime();
    auto& guide = rt.CreateObject("Tutorial Pointer", &content);
    auto& panel = AddImage(rt, &guide, "Panel", arrangement_.guide, layout::palette::BannerStrip);
    guideText_ = AddText(rt, &panel.Object(), "Text", arrangement_.guideText, kGuideStyle)
                     .SelfRef<engine::Text>();
    guideSecond_ =
        AddText(rt, &panel.Object(), "Second", arrangement_.guideSecond, kGuideSecondStyle)
            .SelfRef<engine::Text>();
    // One arrow in each panel it may point into, so it moves with its target
    // on any window: the grid's content (it scrolls), the army, the way back.
    engine::SceneObject* holders[] = {scrollContent_.Get(), armyPanel_.Get(), &content};
    for (std::size_t k = 0; k < guideArrows_.size(); ++k) {
        engine::SceneObject* holder = holders[k] != nullptr ? holders[k] : &content;
        auto& arrow = AddText(rt, holder, "Guide Arrow", {0, 0, kArrowSize, kArrowSize},
                              kArrowStyle, "\u2193");
        AddLooks(arrow.Object(), kArrowLooks).Play("Point");
        arrow.Object().SetActive(false);
        guideArrows_[k] = arrow.SelfRef<engine::Text>();
    }
    guide_ = guide.SelfRef();
    guide.SetActive(false);
}

// Builds a holder with two children in a fixed order: the plinth first, then "Turn" with the
// unit's body below it. Callers reach the figure as Child(1), so the order must stay. The holder
// comes back inactive and unplaced, and PlaceModels shows it.
engine::SceneObject& CollectionScroll::MakeModel(const Unit& unit, engine::SceneObject* parent,
                                                 engine::Vec3 colliderCentre) {
    engine::Runtime& rt = GetRuntime();
    auto& holder = rt.CreateObject(unit.Name(), parent);
    auto& plinth = rt.CreateObject("Plinth", &holder);
    plinth.AddComponent<engine::MeshRenderer>(engine::MeshShape::Cylinder,
                                              engine::Vec3{1.0f, 0.14f, 1.0f}, palette::Plinth);
    // Lowered by half of its height of 0.14, so the plinth's top lies at the holder's origin,
    // where the unit's feet are.
    plinth.GetTransform().SetLocalPosition({0.0f, -0.07f, 0.0f});
    auto& turn = rt.CreateObject("Turn", &holder);
    engine::SceneObject& body = unit.BuildShowcase(rt, &turn, UnitTeam::Yellow);
    // ModelUnderPointer casts its ray against the unit layer only, so a body outside this layer
    // could not be tapped.
    body.SetLayer(GameBoard::UnitLayer);
    // The collider is reshaped for tapping: a sphere of radius 1 around the centre the caller
    // gives, 0.5 up for grid models and 0.75 up for slot models.
    if (auto* sphere = body.GetComponent<engine::SphereCollider>()) {
        sphere->SetCenter(colliderCentre);
        sphere->SetRadius(1.0f);
    }
    holder.SetActive(false);
    return holder;
}

// ---------------------------------------------------------------- selection

void CollectionScroll::ShowQuantity(const GridEntry& entry) {
    engine::Text* label = entry.quantity.Get();
    if (label == nullptr || entry.unit == nullptr) {
        return;
    }
    const int copies = crafting::Copies(GetRuntime(), *entry.unit);
    label->SetText(std::to_string(copies) + "/" + std::to_string(entry.unit->MaxQuantity()));
    label->SetColor(copies <= 0 ? palette::Missing : layout::palette::Text);
    if (engine::Text* name = entry.name.Get()) {
        name->SetColor(copies <= 0 ? palette::UnownedName : kCellNameStyle.color);
    }
    Shade(entry.model.Get(), false);
}

void CollectionScroll::Shade(engine::SceneObject* model, bool highlighted) {
    if (model == nullptr) {
        return;
    }
    const Unit* unit = UnitOf(model);
    const bool owned = unit != nullptr && crafting::Copies(GetRuntime(), *unit) > 0;
    // Owned models get 1.0, or 1.25 when highlighted; unowned ones get 0.5, or 1.0 when
    // highlighted. A model that UnitOf doesn't know is treated as unowned.
    const float power = owned ? (highlighted ? 1.25f : 1.0f) : (highlighted ? 1.0f : 0.5f);
    // A unit not yet owned stands in the dark, still there to be chosen and read.
    const engine::Color tint = owned         ? engine::Color::Clear()
                               : highlighted ? palette::UnownedModelSelected
                                             : palette::UnownedModel;
    // Inactive ones too: a grid model is shaded as it is built, before it shows.
    for (engine::MeshRenderer* mesh : model->GetComponentsInChildren<engine::MeshRenderer>(true)) {
        mesh->GetMaterial().saturationPower = power;
        mesh->GetMaterial().colorTint = tint;
    }
}

// Makes a model the selection, or clears it on null. It first undoes the old selection's frame,
// highlights and shade, then applies the guidance's limits, and last fills the panel for the new
// one. Both grid and slot models may be passed, but only a grid model can be placed in a slot or
// crafted.
void CollectionScroll::SetSelectedUnit(engine::SceneObject* model) {
    engine::Runtime& rt = GetRuntime();
    engine::SceneObject* old = selected_.Get();
    // Step 1: the guidance holds on to the Warlord once it is chosen.
    if (tutorialCheck_ && InSlotStep() && IsWarlord(old)) {
        // Leaves all as it is, so the chosen Warlord stays selected whatever else is tapped.
        // SelectSlot and EndSlotStep set slotStepDone_ before they clear the selection, or they
        // would be stopped here too.
        return;
    }
    // Step 2.
    if (GridEntry* entry = EntryOf(old)) {
        SetShown(entry->frame.Get() != nullptr ? &entry->frame.Get()->Object() : nullptr, false);
    }
    HighlightSlots(nullptr);
    if (old != model) {
        Shade(old, false);
    }
    // Step 3.
    selected_ = model != nullptr ? model->SelfRef() : engine::Ref<engine::SceneObject>{};
    // Tells a model in the grid from one standing in the army. The slots accept clicks only for a
    // grid model; otherwise TakesPress lets a press on a slot through, so the model standing there
    // can be chosen.
    const bool gridModel = model != nullptr && EntryOf(model) != nullptr;
    for (const Slot& slot : slots_) {
        if (engine::Button* button = slot.button.Get()) {
            button->SetInteractable(gridModel);
        }
    }
    ResetAbilityButtons();
    // Step 4.
    if (tutorialCheck_ && InSlotStep()) {
        // During this step any choice other than the Warlord's grid model is dropped at once and
        // the slots are locked again.
        if (!(gridModel && IsWarlord(model))) {
            selected_ = {};
            for (const Slot& slot : slots_) {
                if (engine::Button* button = slot.button.Get()) {
                    button->SetInteractable(false);
                }
            }
            return;
        }
        // Index 1 is slot 2, the same slot that SelectSlot checks for when it ends the step
        // without a free copy. The method then goes on, so the Warlord's details are shown as for
        // other units.
        PointAt(GuideTarget::Slot, arrangement_.slots[1],
                flow_->TapText() +
                    " the matching green <color=#42D32B>Pawn</color> slot to use your unit.",
                "You can have up to 3 of each <color=#42D32B>Pawn</color> unit.");
    }
    // Step 5.
    const Unit* unit = model != nullptr ? UnitOf(model) : nullptr;
    // Nothing is chosen, so the panel returns to its default text and the craft button and the
    // reach preview go away.
    if (unit == nullptr) {
        selected_ = {};
        SetShown(healthPanel_.Get(), false);
        SetDefaultDescription();
        ShowCraftButton(nullptr);
        if (PatternPreview* preview = preview_.Get(); preview != nullptr && preview->Shown()) {
            preview->FadeOut();
        }
        return;
    }
    // Step 6.
    SetShown(healthPanel_.Get(), true);
    if (engine::Text* health = healthText_.Get()) {
        health->SetText(std::to_string(unit->BaseHealth()));
    }
    if (!gridModel) {
        // A unit chosen in the army is looked up in the grid and its row is scrolled to the top.
        // With three columns, index 7 is in row 7 / 3 = 2, so the target is two cell heights;
        // StartAutoScroll limits it to what the grid can scroll.
        if (const GridEntry* entry = EntryOf(*unit); entry != nullptr && scroll_.Get() != nullptr) {
            const auto index = static_cast<int>(entry - grid_.data());
            StartAutoScroll(kCellHeight * static_cast<float>(index / kColumns));
        }
    } else {
        // This is a reference to the collection's own list, so looking at a unit here also ends
        // its being new the next time the screen is built.
        auto& fresh = Collection::Of(rt).NewlyAddedUnits();
        fresh.erase(std::remove(fresh.begin(), fresh.end(), unit), fresh.end());
        if (GridEntry* entry = EntryOf(model)) {
            SetShown(entry->mark.Get(), false);
        }
    }
    // Step 7.
    if (engine::Text* name = nameText_.Get()) {
        name->SetText(unit->Name());
        Replay(name);
    }
    if (engine::Text* description = descriptionText_.Get()) {
        description->SetText(unit->Description());
        Replay(description);
    }
    if (engine::Text* second = secondLine_.Get()) {
        second->SetText("");
    }
    SetAbilityButtons(*unit);
    if (GridEntry* entry = EntryOf(model)) {
        SetShown(entry->frame.Get() != nullptr ? &entry->frame.Get()->Object() : nullptr, true);
    }
    // The slots light up only if a copy is left to place, the same test that SelectSlot makes
    // before it accepts the unit.
    if (gridModel && crafting::HasFreeCopy(rt, Collection::Of(rt), *unit)) {
        HighlightSlots(unit);
    }
    // Cleared first so that an ability remembered from the previous unit can't be taken for a
    // second press on this one.
    lastAbilityId_ = 0;
    PreviewAbility(0);
    ShowCraftButton(nullptr);
    Shade(model, true);
    // Step 8.
    if (gridModel && crafting::Copies(rt, *unit) < unit->MaxQuantity()) {
        // The button was hidden just above, so it appears only for a grid unit that is still below
        // its maximum number of copies.
        ShowCraftButton(EntryOf(model));
    }
}

// Lights the slots that would take this unit and turns the others off. Null turns off the whole
// row, since no slot then passes the test.
void CollectionScroll::HighlightSlots(const Unit* unit) {
    for (const Slot& slot : slots_) {
        engine::Animator* animator = slot.highlight.Get();
        if (animator == nullptr) {
            continue;
        }
        const bool on = unit != nullptr && crafting::SlotTakes(slot.number, *unit);
        animator->Play(on ? "On" : "Off");
    }
}

// Null hides the button. Otherwise the entry must be an element of grid_ itself, because its
// address is what gives the cell's index.
void CollectionScroll::ShowCraftButton(const GridEntry* entry) {
    engine::Button* button = craftButton_.Get();
    if (button == nullptr) {
        return;
    }
    if (entry == nullptr || entry->unit == nullptr) {
        button->Object().SetActive(false);
        return;
    }
    const auto index = static_cast<int>(entry - grid_.data());
    const UiRect rect = CellCraft(arrangement_.Cell(index));
    button->SetRect(rect);
    const int price = entry->unit->CraftValue();
    if (auto* icon = button->Object().FindChild("Icon")) {
        if (auto* image = icon->GetComponent<engine::Image>()) {
            image->SetRect({rect.x + 8, rect.y + 3, 24, 24});
        }
    }
    if (engine::Text* text = craftText_.Get()) {
        // Starts right of the icon and ends 4 units before the button's edge: a button 100 wide
        // gives a label from 30 to 96.
        text->SetRect({rect.x + 30, rect.y, rect.width - 34, rect.height});
        text->SetText(std::to_string(price));
        // A price above the player's dust is only coloured as missing; the button stays in place,
        // and crafting::Craft decides when it is pressed.
        text->SetColor(Currency::Of(GetRuntime()).Dust() < price ? palette::Missing
                                                                 : layout::palette::Text);
    }
    button->Object().SetActive(true);
}

// Puts back the text shown while no unit is chosen. The ability buttons are hidden too, as they
// would have no unit to describe.
void CollectionScroll::SetDefaultDescription() {
    if (engine::Text* name = nameText_.Get()) {
        name->SetText(kDefaultTitle);
    }
    if (engine::Text* description = descriptionText_.Get()) {
        description->SetText(kDefaultDescription);
    }
    if (engine::Text* second = secondLine_.Get()) {
        second->SetText(kDefaultSecondLine);
    }
    for (const auto& ref : abilityButtons_) {
        SetShown(ref.Get() != nullptr ? &ref.Get()->Object() : nullptr, false);
    }
}

// Fits the four buttons to the unit's abilities. A count outside 2 to 4 is logged but still shown
// as far as it goes: none leaves just the unit's own button, and five shows the first four.
void CollectionScroll::SetAbilityButtons(const Unit& unit) {
    engine::Runtime& rt = GetRuntime();
    const auto& abilities = unit.Abilities();
    const int count = static_cast<int>(abilities.size());
    if (count < 2 || count > 4) {
        rt.Logger().Error("Ability count is an unintended value " + std::to_string(count));
    }
    const int shown = std::clamp(count, 1, 4);
    for (int id = 0; id < static_cast<int>(abilityButtons_.size()); ++id) {
        engine::Button* button = abilityButtons_[static_cast<std::size_t>(id)].Get();
        if (button == nullptr) {
            continue;
        }
        const Ability* ability = id < count ? abilities[static_cast<std::size_t>(id)] : nullptr;
        // Button 0 always shows, even without an ability behind it. From 1 on a null ability hides
        // its button, which is why the code below may use ability without a check when id is above
        // 0.
        const bool show = id < shown && (id == 0 || ability != nullptr);
        button->Object().SetActive(show);
        if (!show) {
            continue;
        }
        // Placed by the number of buttons shown, so two buttons are arranged as a pair and not as
        // the first two of four.
        const UiRect rect = arrangement_.AbilityButton(id, shown);
        button->SetRect(rect);
        const ActionType type = ability != nullptr ? ability->ActionType() : ActionType::None;
        button->SetColor(id == 0 ? layout::palette::AbilityButton : ButtonTint(rt, type));
        if (auto* icon = button->Object().FindChild("Icon")) {
            if (auto* image = icon->GetComponent<engine::Image>()) {
                image->SetRect(AbilityIcon(rect));
                if (id > 0) {
                    image->SetSprite(ability->Icon());
                }
            }
        }
        if (auto* label = button->Object().FindChild("Label")) {
            if (auto* text = label->GetComponent<engine::Text>()) {
                text->SetRect(AbilityLabel(rect));
                text->SetText(id == 0 ? kUnitButtonText : ability->Data().name);
            }
        }
    }
}

void CollectionScroll::ResetAbilityButtons() {
    for (const auto& ref : abilityButtons_) {
        if (engine::Button* button = ref.Get()) {
            if (auto* animator = button->Object().GetComponent<engine::Animator>()) {
                animator->Play("Default");
            }
        }
    }
}

// Shows one ability's text and reach, or the unit's own text with the reach of its first ability
// for id 0. It works as a toggle. With 0 showing, pressing 2 shows ability 2; pressing 2 again
// turns the id into 0 and the unit's text returns; a third press shows ability 2 once more.
void CollectionScroll::PreviewAbility(int abilityId) {
    ResetAbilityButtons();
    if (abilityId == lastAbilityId_ && abilityId != 0) {
        abilityId = 0;
    }
    const Unit* unit = UnitOf(selected_.Get());
    if (unit == nullptr) {
        return;
    }
    const auto& abilities = unit->Abilities();
    if (abilityId < 0 || abilityId > 3 || abilityId >= static_cast<int>(abilities.size())) {
        // An id without an ability behind it changes no text and leaves lastAbilityId_ as it was.
        return;
    }
    const Ability* ability = abilities[static_cast<std::size_t>(abilityId)];
    engine::Text* name = nameText_.Get();
    engine::Text* description = descriptionText_.Get();
    if (ability != nullptr && name != nullptr && ability->Data().name == name->GetText() &&
        abilityId != 0) {
        name->SetText(unit->Name());
        if (description != nullptr) {
            description->SetText(unit->Description());
        }
        lastAbilityId_ = 0;
        return;
    }
    if (abilityId == 0 || ability == nullptr) {
        if (name != nullptr) {
            name->SetText(unit->Name());
        }
        if (description != nullptr) {
            description->SetText(unit->Description());
        }
    } else {
        if (name != nullptr) {
            name->SetText(ability->Data().name);
        }
        if (description != nullptr) {
            description->SetText(ability->Data().entity.description);
        }
        if (engine::Button* button = AbilityButton(abilityId)) {
            if (auto* animator = button->Object().GetComponent<engine::Animator>()) {
                animator->Play("Select");
            }
        }
    }
    lastAbilityId_ = abilityId;
    if (PatternPreview* preview = preview_.Get()) {
        // The reach is drawn for id 0 as well, from the first ability. If that entry is null, an
        // older pattern must not stay on show, so the preview fades out.
        if (ability != nullptr) {
            preview->ShowPreview(ability->TargetableArea(), ability->ActionType());
        } else {
            preview->FadeOut();
        }
    }
}

// ---------------------------------------------------------------- slots and crafting

void CollectionScroll::SelectSlot(int slot) {
    const engine::SceneObject* model = selected_.Get();
    if (model == nullptr || EntryOf(model) == nullptr) {
        return;
    }
    if (InSlotStep() && (slot < 1 || slot > 3)) {
        return;
    }
    if (const Unit* unit = UnitOf(model)) {
        SelectSlot(slot, *unit, true);
    }
}

// Puts a unit into a slot. With save it is the player's own choice: a free copy is required and
// the result is stored. Without save it only shows an army that is already stored. A slot number
// out of range or a unit the slot doesn't take changes nothing.
void CollectionScroll::SelectSlot(int slot, const Unit& unit, bool save) {
    engine::Runtime& rt = GetRuntime();
    if (slot < 1 || slot > static_cast<int>(slots_.size())) {
        return;
    }
    Collection& collection = Collection::Of(rt);
    // Step 1.
    if (save && !crafting::HasFreeCopy(rt, collection, unit)) {
        // With no copy left to place, a press on slot 2 still completes the guided step, so the
        // player isn't held in it.
        if (slot == 2 && InSlotStep()) {
            EndSlotStep();
        }
        return;
    }
    // Step 2.
    if (!crafting::SlotTakes(slot, unit)) {
        return;
    }
    // Step 3.
    if (allowSound_ && board_ != nullptr) {
        board_->PlayReturnSound();
    }
    // Step 4.
    Slot& target = slots_[static_cast<std::size_t>(slot - 1)];
    if (engine::SceneObject* old = target.model.Get()) {
        // The old model leaves the dictionary before it is destroyed, while its reference still
        // leads to it and can be compared.
        std::erase_if(unitsDictionary_,
                      [old](const auto& pair) { return pair.first.Get() == old; });
        old->Destroy();
    }
    engine::SceneObject& model = MakeModel(unit, &Object(), {0.0f, 0.75f, 0.0f});
    model.SetName(unit.Name() + " (Slot " + std::to_string(slot) + ")");
    target.model = model.SelfRef();
    target.top = FigureTop(model.Child(1), model);
    target.unit = &unit;
    // Starts the swell that PlaceModels plays on the new model.
    target.popStart = rt.Time().UnscaledTime();
    unitsDictionary_.emplace_back(model.SelfRef(), &unit);
    // MakeModel returns a hidden model with no position, so it is placed straight away and not
    // left for the next Update.
    PlaceModels();
    // Step 5.
    if (!save) {
        SetSelectedUnit(nullptr);
        return;
    }
    // Step 6.
    rt.Prefs().SetString(target.slotName, unit.Name());
    // A failed write is only logged: the value set above stays in the preferences in memory, and
    // the placing goes on.
    if (!rt.Prefs().Save()) {
        rt.Logger().Warning("The army slots could not be saved now; they are kept for this run");
    }
    collection.SetMyCollection();
    // The guidance's hold on the Warlord ends with its placing.
    const bool slotStep = InSlotStep();
    // Done before the selection is cleared, since SetSelectedUnit would otherwise refuse to let go
    // of the Warlord. The local slotStep keeps the earlier answer, because InSlotStep() is false
    // from here on.
    slotStepDone_ = slotStepDone_ || slotStep;
    SetSelectedUnit(nullptr);
    // Step 7.
    if (slotStep) {
        EndSlotStep();
    }
}

// Finishes the guidance: it frees the selection, points at the way out, lowers the board's
// tutorial flag and records that in the preferences. slotStepDone_ is set first so that
// SetSelectedUnit accepts the clearing.
void CollectionScroll::EndSlotStep() {
    engine::Runtime& rt = GetRuntime();
    slotStepDone_ = true;
    if (selected_.Get() != nullptr) {
        SetSelectedUnit(nullptr);
    }
    engine::Button* exit = flow_->Objects().menu.collectionBackButton.Get();
    PointAt(GuideTarget::Exit, exit != nullptr ? exit->Rect() : UiRect{16, 16, 140, 56},
            flow_->TapText() + " here to exit when you're ready.",
            "Come back as you unlock more units!");
    // Guiding() reads this flag, so from the next Update the exit button accepts clicks again.
    board_->MenuTutorialInProgress = false;
    rt.Prefs().SetInt(BoardFlow::FirstEggKey, 1);
    if (!rt.Prefs().Save()) {
        rt.Logger().Warning("\"First Egg\" could not be saved now; it is kept for this run");
    }
    if (engine::ScrollArea* area = scroll_.Get()) {
        area->SetInteractable(true);
    }
}

// Crafts one more copy of the chosen grid unit. A slot model has no grid entry, so nothing happens
// for it, and if the crafting is refused the screen stays as it is.
void CollectionScroll::Craft() {
    engine::Runtime& rt = GetRuntime();
    engine::SceneObject* model = selected_.Get();
    GridEntry* entry = EntryOf(model);
    if (entry == nullptr || entry->unit == nullptr) {
        return;
    }
    if (crafting::Craft(rt, *entry->unit) != crafting::CraftResult::Crafted) {
        return;
    }
    ShowQuantity(*entry);
    // Lets the grid model swell briefly as a sign that the copy was made.
    entry->popStart = rt.Time().UnscaledTime();
    if (board_ != nullptr) {
        board_->PlayButtonClickedSound2();
    }
    // Selected again, so the panel, the slots and the button follow the new count.
    const bool hold = tutorialCheck_;
    // The check is off for this one call, so the guidance neither rejects the unit nor points at
    // the slot again just because the panel is refreshed. It gets its former value back
    // afterwards.
    tutorialCheck_ = false;
    selected_ = {};
    SetSelectedUnit(model);
    tutorialCheck_ = hold;
}

// ---------------------------------------------------------------- scrolling

void CollectionScroll::ScrollToEnd() {
    if (engine::ScrollArea* area = scroll_.Get()) {
        StartAutoScroll(area->MaxScrollOffset());
    }
}

// Starts a glide from the current offset, so a new target in the middle of a glide causes no jump.
// It replaces the running glide together with its callback, which is then not called. The target
// is kept between 0 and the furthest scroll.
void CollectionScroll::StartAutoScroll(float target, std::function<void()> done) {
    engine::ScrollArea* area = scroll_.Get();
    if (area == nullptr) {
        return;
    }
    autoScrolling_ = true;
    autoScrollFrom_ = area->ScrollOffset();
    autoScrollTargetValue_ = std::clamp(target, 0.0f, area->MaxScrollOffset());
    autoScrollElapsed_ = 0.0;
    autoScrollDone_ = std::move(done);
}

void CollectionScroll::StepAutoScroll() {
    engine::ScrollArea* area = scroll_.Get();
    if (!autoScrolling_ || area == nullptr) {
        return;
    }
    // Counts in unscaled time, so the glide keeps its pace when the game's time is slowed or
    // stopped.
    autoScrollElapsed_ += GetRuntime().Time().UnscaledDeltaTime();
    const auto t = static_cast<float>(std::min(1.0, autoScrollElapsed_ / kAutoScrollSeconds));
    // Blends between the two offsets: from 100 to 300 with an eased value of 0.5 gives 200.
    area->SetScrollOffset(autoScrollFrom_ +
                          (autoScrollTargetValue_ - autoScrollFrom_) * SmootherStep(t));
    if (t >= 1.0f) {
        autoScrolling_ = false;
        // The callback is moved out and its field cleared before the call, so it may start another
        // glide of its own without having that one's callback wiped.
        if (auto done = std::move(autoScrollDone_)) {
            autoScrollDone_ = {};
            done();
        }
    }
}

// ---------------------------------------------------------------- input

bool CollectionScroll::TakesPress(const engine::Widget* under) const {
    if (under == nullptr) {
        return true;
    }
    const engine::SceneObject* object = &under->Object();
    const engine::ScrollArea* area = scroll_.Get();
    if (area != nullptr && IsInside(object, &area->Object())) {
        // The grid itself, or what lies on a cell; a control on it is its own.
        const auto* button = dynamic_cast<const engine::Button*>(under);
        return button == nullptr || !button->CanClick();
    }
    for (const Slot& slot : slots_) {
        const engine::Button* button = slot.button.Get();
        if (button != nullptr && IsInside(object, &button->Object())) {
            // A slot that takes no unit now lets the press through to its model.
            return !button->CanClick();
        }
    }
    return false;
}

// Only records where and on what the press began; choosing waits for the release, when it is known
// whether the pointer was dragged.
void CollectionScroll::PointerDown(engine::Vec3 screen, const engine::Widget* under) {
    pressing_ = TakesPress(under);
    dragging_ = false;
    pressPoint_ = screen;
    const engine::ScrollArea* area = scroll_.Get();
    // On the grid: inside its area, with nothing over it but the grid's own.
    pressOnGrid_ = false;
    if (pressing_ && area != nullptr &&
        (under == nullptr || IsInside(&under->Object(), &area->Object()))) {
        const engine::CanvasMapping::Placed placed =
            engine::PlacedInWindow(*area, engine::CanvasMapping::Of(GetRuntime()));
        const float x = screen.x;
        // Screen y grows upwards while the placed rect counts down from the window's top, so y is
        // flipped: in a window 720 high, a screen y of 700 becomes 20.
        const float y = static_cast<float>(GetRuntime().ScreenHeight()) - screen.y;
        pressOnGrid_ = x >= placed.x0 && x < placed.x1 && y >= placed.y0 && y < placed.y1;
    }
    if (!pressing_) {
        return;
    }
    // A press stops a running glide so that it doesn't fight the player's hand. During the
    // guidance the glide must reach its end, because its callback brings up the first hint.
    if (!Guiding()) {
        autoScrolling_ = false;
        autoScrollDone_ = {};
    }
    pressOffset_ = area != nullptr ? area->ScrollOffset() : 0.0f;
}

void CollectionScroll::PointerMove(engine::Vec3 screen) {
    if (!pressing_) {
        return;
    }
    const float dx = screen.x - pressPoint_.x;
    const float dy = screen.y - pressPoint_.y;
    // The distance is taken in window pixels from where the press began: 3 across and 4 up make 5.
    // Once past the threshold the press stays a drag even if the pointer returns, so it will not
    // select on release.
    if (std::sqrt(dx * dx + dy * dy) > kDragThreshold) {
        dragging_ = true;
    }
    engine::ScrollArea* area = scroll_.Get();
    if (!dragging_ || !pressOnGrid_ || area == nullptr || !area->CanInteract()) {
        return;
    }
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(GetRuntime());
    const engine::CanvasMapping::Placed placed = engine::PlacedInWindow(*area, mapping);
    // Window pixels per canvas unit. An area 600 units high drawn over 900 pixels gives 1.5, so
    // pulling up by 30 pixels scrolls 20 units. The offset is counted from the one at the press,
    // so small steps don't add up errors.
    const float perCanvas = (placed.y1 - placed.y0) / std::max(area->Rect().height, 1.0f);
    // Screen y grows upwards: pulling the content up shows what is below.
    area->SetScrollOffset(pressOffset_ + dy / std::max(perCanvas, 1e-3f));
}

void CollectionScroll::PointerUp(engine::Vec3 screen) {
    if (!pressing_) {
        return;
    }
    pressing_ = false;
    PointerMove(screen);
    if (dragging_) {
        dragging_ = false;
        return;
    }
    // A press that was never a drag is a tap. Tapping another model chooses it; tapping the chosen
    // one again, or a spot without a model, clears the selection.
    engine::SceneObject* hit = ModelUnderPointer(screen);
    if (hit != nullptr && hit != selected_.Get()) {
        SetSelectedUnit(hit);
    } else {
        SetSelectedUnit(nullptr);
    }
}

engine::SceneObject* CollectionScroll::ModelUnderPointer(engine::Vec3 screen) const {
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    if (camera == nullptr) {
        return nullptr;
    }
    const engine::Ray ray = camera->ScreenPointToRay(screen);
    const auto hits =
        GetRuntime().Physics().RaycastAll(ray, camera->FarClip(), GameBoard::UnitLayerMask);
    for (const auto& hit : hits) {
        // The ray hits a collider on the body, deep below the holder, so the walk goes up until it
        // meets an object in the dictionary. Colliders of units that are not part of this screen
        // lead to no entry and are passed over.
        for (engine::SceneObject* at = hit.collider != nullptr ? &hit.collider->Object() : nullptr;
             at != nullptr; at = at->Parent()) {
            if (UnitOf(at) != nullptr) {
                return at;
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- guidance

bool CollectionScroll::Guiding() const {
    return board_ != nullptr && board_->MenuTutorialInProgress;
}

// The part of the guidance that lasts until the Warlord is placed. It limits what may be chosen
// and which slots respond.
bool CollectionScroll::InSlotStep() const {
    return Guiding() && !slotStepDone_;
}

// True only for the Warlord's model in the grid; one standing in a slot has no grid entry and
// doesn't count.
bool CollectionScroll::IsWarlord(const engine::SceneObject* model) const {
    const GridEntry* entry = EntryOf(model);
    return entry != nullptr && entry->unit != nullptr && entry->unit->Name() == kWarlord;
}

// Shows the guide's text and one arrow at the target, whose rect is in canvas units. The other
// arrows are hidden, and an empty second line is hidden as well.
void CollectionScroll::PointAt(GuideTarget where, UiRect target, const std::string& text,
                               const std::string& second) {
    engine::SceneObject* guide = guide_.Get();
    if (guide == nullptr) {
        return;
    }
    if (engine::Text* main = guideText_.Get()) {
        main->SetText(text);
    }
    if (engine::Text* line = guideSecond_.Get()) {
        line->SetText(second);
        line->Object().SetActive(!second.empty());
    }
    for (std::size_t k = 0; k < guideArrows_.size(); ++k) {
        engine::Text* arrow = guideArrows_[k].Get();
        if (arrow == nullptr) {
            continue;
        }
        const bool shown = k == static_cast<std::size_t>(where);
        arrow->Object().SetActive(shown);
        if (!shown) {
            continue;
        }
        // Under the way back, which sits at the top edge; inside the top of
        // a cell or a slot, over the model it points at.
        const bool below = where == GuideTarget::Exit;
        // Centres the arrow on the target: a target at 100 that is 80 wide, with an arrow of 40,
        // gives 100 + 40 - 20 = 120.
        const float x = target.x + target.width * 0.5f - kArrowSize * 0.5f;
        const float y = below ? target.y + target.height + 4.0f : target.y + 24.0f;
        arrow->SetRect({x, y, kArrowSize, kArrowSize});
        arrow->SetText(below ? "\u2191" : "\u2193");
    }
    guide->SetActive(true);
}

// ---------------------------------------------------------------- models on screen

float CollectionScroll::WorldPerPixel() const {
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    const float height = static_cast<float>(std::max(GetRuntime().ScreenHeight(), 1));
    return camera != nullptr ? 2.0f * camera->OrthographicSize() / height : 0.0f;
}

// Takes a point counted from the window's top, as the canvas mapping gives it, and flips y for the
// camera. The result lies kModelDepth in front of the camera.
engine::Vec3 CollectionScroll::WorldAt(float windowX, float windowY) const {
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    if (camera == nullptr) {
        return {};
    }
    const float height = static_cast<float>(GetRuntime().ScreenHeight());
    return camera->ScreenToWorldPoint({windowX, height - windowY, kModelDepth});
}

// Stands each model on its cell or slot as the canvas is drawn at this moment, following
// scrolling, window size, selection and the running swells. It can be called at any time and as
// often as needed, since it works from the current state; without a camera or a scroll area it
// leaves the models alone.
void CollectionScroll::PlaceModels() {
    engine::Runtime& rt = GetRuntime();
    const engine::Camera* camera = engine::FindMainCamera(rt);
    engine::ScrollArea* area = scroll_.Get();
    if (camera == nullptr || area == nullptr) {
        return;
    }
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(rt);
    // Starts from the camera's rotation, so the models face the view wherever the menu's camera
    // looks, and tips them by 18 degrees.
    const engine::Quat facing =
        camera->GetTransform().Rotation() * engine::Quat::Euler(-18.0f, 0.0f, 0.0f);
    const engine::Quat turned = engine::Quat::Euler(0.0f, 180.0f + 25.0f + turn_, 0.0f);
    const float perPixel = WorldPerPixel();
    const double now = rt.Time().UnscaledTime();
    const auto pop = [now](double start) {
        // A negative start means there is no swell to play. Otherwise the scale starts at 0.6, is
        // 0.6 + 0.2 + 0.25 = 1.05 halfway, and settles at 1.0.
        if (start < 0.0 || now - start >= kPopSeconds) {
            return 1.0f;
        }
        const auto t = static_cast<float>((now - start) / kPopSeconds);
        return 0.6f + 0.4f * t + 0.25f * std::sin(t * 3.14159265f);
    };
    // A unit whose item stands taller than the usual build is drawn smaller,
    // so that it stays in its cell.
    const auto stand = [&](engine::SceneObject& model, float x, float feet, float pixels,
                           float scale, float top) {
        model.GetTransform().SetPosition(WorldAt(x, feet));
        model.GetTransform().SetRotation(facing);
        // Turns a height in pixels into a scale. With 160 pixels at 0.01 units each, a usual unit
        // of 1.6 gets 1.6 / 1.6 = 1.0, while a figure 3.2 tall gets 0.5 and so takes up the same
        // height.
        const float size = pixels * perPixel / std::max(kModelUnits, top) * scale;
        model.GetTransform().SetLocalScale({size, size, size});
        if (model.ChildCount() > 1) {
            // Only the inner "Turn" child spins, so the holder keeps its tilt towards the camera
            // while the unit goes round.
            model.Child(1).GetTransform().SetLocalRotation(turned);
        }
    };

    const engine::CanvasMapping::Placed view = engine::PlacedInWindow(*area, mapping);
    const float perCanvas = (view.y1 - view.y0) / std::max(area->Rect().height, 1.0f);
    // The cells are placed as if the grid were not scrolled, so the offset is turned into pixels
    // here and subtracted: 50 units at 1.5 pixels each move a cell up by 75.
    const float scrolled = area->ScrollOffset() * perCanvas;
    const bool visible = Object().ActiveInHierarchy();
    for (GridEntry& entry : grid_) {
        engine::SceneObject* model = entry.model.Get();
        engine::Image* cell = entry.cell.Get();
        if (model == nullptr || cell == nullptr) {
            continue;
        }
        const engine::CanvasMapping::Placed placed = engine::PlacedInWindow(*cell, mapping);
        const float top = placed.y0 - scrolled;
        const float bottom = placed.y1 - scrolled;
        // Only what shows in the area stands; the masks cover the overhang.
        const bool inView = visible && bottom > view.y0 && top < view.y1;
        // Models out of view are switched off and skipped. One that is partly in view stays on,
        // and the masks hide what sticks out.
        model->SetActive(inView);
        if (!inView) {
            continue;
        }
        const float height = bottom - top;
        const bool chosen = model == selected_.Get();
        stand(*model, (placed.x0 + placed.x1) * 0.5f, top + height * kGridFeet,
              height * kGridModelHeight, pop(entry.popStart) * (chosen ? 1.12f : 1.0f), entry.top);
    }
    // Slots don't scroll, so their models show whenever the screen does. Empty slots have no model
    // and are skipped.
    for (Slot& slot : slots_) {
        engine::SceneObject* model = slot.model.Get();
        engine::Button* button = slot.button.Get();
        if (model == nullptr || button == nullptr || slot.unit == nullptr) {
            continue;
        }
        model->SetActive(visible);
        const engine::CanvasMapping::Placed placed = engine::PlacedInWindow(*button, mapping);
        const float height = placed.y1 - placed.y0;
        const bool chosen = model == selected_.Get();
        stand(*model, (placed.x0 + placed.x1) * 0.5f, placed.y0 + height * kSlotFeet,
              height * SlotHeight(slot.unit->Tier()) * 0.62f,
              pop(slot.popStart) * (chosen ? 1.08f : 1.0f), slot.top);
    }
}

void CollectionScroll::Update() {
    // Kept below 360 so the angle stays small and exact however long the screen is open; unscaled
    // time keeps the models turning while the game is paused.
    turn_ = std::fmod(turn_ + kTurnSpeed * GetRuntime().Time().UnscaledDeltaTime(), 360.0f);
    // During the guidance neither the grid nor the way out reacts.
    const bool guiding = Guiding();
    if (engine::ScrollArea* area = scroll_.Get()) {
        // Set anew at each update, so the grid and the exit follow the guidance's flag without
        // being told when it changes.
        area->SetInteractable(!guiding);
    }
    if (flow_ != nullptr) {
        if (engine::Button* exit = flow_->Objects().menu.collectionBackButton.Get()) {
            exit->SetInteractable(!guiding);
        }
    }
    // The glide moves before the models are placed, so they stand by this frame's offset and not
    // the last one's.
    StepAutoScroll();
    PlaceModels();
}

void CollectionScroll::OnBeforeRender() {
    // Places the models once more, so a scroll or a choice made after Update is already drawn in
    // the right spot.
    PlaceModels();
}

// ---------------------------------------------------------------- look-ups

const Unit* CollectionScroll::UnitOf(const engine::SceneObject* model) const {
    if (model == nullptr) {
        return nullptr;
    }
    for (const auto& [ref, unit] : unitsDictionary_) {
        if (ref.Get() == model) {
            return unit;
        }
    }
    return nullptr;
}

// Reuses the const search below. Casting the const away is fine here, as this overload is only
// called on an object that is not const itself.
CollectionScroll::GridEntry* CollectionScroll::EntryOf(const engine::SceneObject* model) {
    return const_cast<GridEntry*>(std::as_const(*this).EntryOf(model));
}

const CollectionScroll::GridEntry* CollectionScroll::EntryOf(
    const engine::SceneObject* model) const {
    if (model == nullptr) {
        return nullptr;
    }
    for (const GridEntry& entry : grid_) {
        if (entry.model.Get() == model) {
            return &entry;
        }
    }
    return nullptr;
}

// Compares addresses, not names, so the unit must be the very object that the collection's
// AllUnits lists.
const CollectionScroll::GridEntry* CollectionScroll::EntryOf(const Unit& unit) const {
    for (const GridEntry& entry : grid_) {
        if (entry.unit == &unit) {
            return &entry;
        }
    }
    return nullptr;
}

engine::SceneObject* CollectionScroll::GridModel(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    return entry != nullptr ? entry->model.Get() : nullptr;
}

engine::SceneObject* CollectionScroll::SlotModel(int slot) const {
    if (slot < 1 || slot > static_cast<int>(slots_.size())) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(slot - 1)].model.Get();
}

const Unit* CollectionScroll::SlotUnit(int slot) const {
    if (slot < 1 || slot > static_cast<int>(slots_.size())) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(slot - 1)].unit;
}

// A model known to the dictionary but absent from the grid can only be standing in the army, as
// those are the two places that register models.
bool CollectionScroll::IsSlotModel(const engine::SceneObject* model) const {
    return model != nullptr && UnitOf(model) != nullptr && EntryOf(model) == nullptr;
}

engine::Image* CollectionScroll::GridCellImage(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    return entry != nullptr ? entry->cell.Get() : nullptr;
}

engine::Text* CollectionScroll::NameLabel(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    return entry != nullptr ? entry->name.Get() : nullptr;
}

engine::Text* CollectionScroll::QuantityLabel(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    return entry != nullptr ? entry->quantity.Get() : nullptr;
}

bool CollectionScroll::HasMark(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    // Reads the mark's own switch, so the answer is the same while the whole screen is hidden.
    return entry != nullptr && entry->mark.Get() != nullptr && entry->mark.Get()->ActiveSelf();
}

engine::Button* CollectionScroll::SlotButton(int slot) const {
    if (slot < 1 || slot > static_cast<int>(slots_.size())) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(slot - 1)].button.Get();
}

engine::Animator* CollectionScroll::SlotHighlight(int slot) const {
    if (slot < 1 || slot > static_cast<int>(slots_.size())) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(slot - 1)].highlight.Get();
}

engine::Button* CollectionScroll::AbilityButton(int abilityId) const {
    if (abilityId < 0 || abilityId >= static_cast<int>(abilityButtons_.size())) {
        return nullptr;
    }
    return abilityButtons_[static_cast<std::size_t>(abilityId)].Get();
}

engine::Vec3 CollectionScroll::ScreenPointOf(const engine::SceneObject& model) const {
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    if (camera == nullptr) {
        return {};
    }
    // The middle of the model's body, not its feet.
    const float lift = model.GetTransform().LocalScale().y * kModelUnits * 0.45f;
    const engine::Vec3 centre = model.GetTransform().Position() +
                                model.GetTransform().Rotation() * engine::Vec3{0, lift, 0};
    return camera->WorldToScreenPoint(centre);
}

// An unknown unit gives 0, the same as the first unit in the grid, so callers who need to tell
// them apart should use EntryOf.
int CollectionScroll::GridIndex(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    return entry != nullptr ? static_cast<int>(entry - grid_.data()) : 0;
}

engine::UiRect CollectionScroll::GridCellRect(const Unit& unit) const {
    const GridEntry* entry = EntryOf(unit);
    if (entry == nullptr) {
        return {};
    }
    const auto index = static_cast<int>(entry - grid_.data());
    UiRect rect = arrangement_.Cell(index);
    if (const engine::ScrollArea* area = scroll_.Get()) {
        // Subtracts the scroll, so the rect tells where the cell shows now; it may lie outside the
        // visible area. An unknown unit gives an empty rect.
        rect.y -= area->ScrollOffset();
    }
    return rect;
}

// Lists the grid's models in cell order and then the army's in slot order. Empty slots are left
// out, so a position in the list is not a slot number.
std::vector<engine::SceneObject*> CollectionScroll::Models() const {
    std::vector<engine::SceneObject*> out;
    for (const GridEntry& entry : grid_) {
        if (engine::SceneObject* model = entry.model.Get()) {
            out.push_back(model);
        }
    }
    for (const Slot& slot : slots_) {
        if (engine::SceneObject* model = slot.model.Get()) {
            out.push_back(model);
        }
    }
    return out;
}

}  // namespace game
