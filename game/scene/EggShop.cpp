/*
 * Runs the menu's egg shop: a row of tiles showing the eggs the LotteryManager holds, and the
 * reveal that plays when one is broken. StartUp asks for a fill, which Update repeats until the
 * account is readable; RefreshHolders then copies the egg list into the tiles. A press on a tile
 * selects it, its buy button leads to EggShop::BuyEgg, and the OnEggBreak routine moves the egg,
 * breaks it in the lottery, shows the result and ends in FinishBreak. The guidance flag on the
 * board changes selection, price check and texts along the way. BuildEggShop wires all the parts
 * before any of this runs.
 */
#include "game/scene/EggShop.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Quat.h"
#include "engine/services/SignIn.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/CanvasRoom.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/persistence/ServiceSettings.h"
#include "game/scene/BoardFlow.h"
#include "game/turn/MatchHooks.h"
#include "game/turn/MatchLayout.h"
#include "game/units/MathFunctions.h"
#include "game/units/Unit.h"
#include "game/units/UnitBodies.h"

namespace game {

namespace {

using engine::UiRect;
using layout::Align;
using layout::Kind;
using layout::StateLook;
using layout::TextStyle;
namespace palette = layout::palette;

// The right-hand column under the day's crowns: a row of four places, the
// chosen egg's description and its button under them.
constexpr UiRect kShopPanel{856, 232, 408, 404};
// Title and tiles share one column, 12 in from each side of the panel: four tiles of 90 with three
// gaps of 8 take 384, the title's width, from 868 to 1252. Changing a tile's width or gap means
// changing the other, or the row leaves the panel.
constexpr UiRect kShopTitle{868, 236, 384, 40};
constexpr float kHolderTop = 280.0f;
constexpr float kHolderWidth = 90.0f;
constexpr float kHolderGap = 8.0f;
constexpr float kHolderHeight = 124.0f;
// Every tile uses these same two places for its own description and button, which is why only one
// tile may be open at a time outside the guidance. Both are centred on x 1060, the middle of the
// panel.
constexpr UiRect kDescription{872, 412, 376, 76};
constexpr UiRect kBuyButton{946, 496, 228, 56};
// Under the row, inside the panel: the guidance's first words.
constexpr UiRect kEggPointer{864, 560, 392, 72};
// Where the broken egg was, once the reveal is over; the arrow beside the
// collection button does the pointing.
constexpr UiRect kCollectionPointer{864, 290, 392, 96};
// On the collection button (a child of it, so it moves with the column):
// the new-units mark at its corner and the guidance's arrow at its right.
constexpr UiRect kCollectionBadge{762, 360, 28, 28};
constexpr UiRect kCollectionArrow{796, 376, 52, 48};

// A window too narrow for the menu's column and the shop side by side draws
// the shop smaller until they fit; a tall one that is narrow puts the shop,
// whole, under the column instead.
constexpr float kShopRowWidth = 1280.0f;
constexpr float kShopStackedHeight = 1280.0f;
constexpr engine::Widget::NarrowShift kShopNarrow{1279.0f, -140.0f, 276.0f};

// Everything the reveal shows, egg to button.
constexpr UiRect kStage{290, 130, 700, 542};
// The reveal's parts are centred on x 640, for example the egg at 560 + 160 / 2 and the ribbon at
// 400 + 480 / 2. A part that is moved or widened needs both numbers changed to stay in line.
constexpr UiRect kEggCentre{560, 150, 160, 180};
constexpr UiRect kBurst{520, 130, 240, 220};
// The hatched unit's window, where the burst was.
constexpr UiRect kUnitStand{530, 128, 220, 224};
// The dim frame's sides reach this far past the window, off any screen.
constexpr float kFrameReach = 6000.0f;
// In front of the camera, as the collection's models stand; the window's
// backdrop behind the model, nearer than anything of the menu's scene.
constexpr float kModelDepth = 4.0f;
constexpr float kModelUnits = 1.6f;
constexpr float kTurnSpeed = 40.0f;
constexpr engine::Color kStandBackdrop{0.07f, 0.08f, 0.11f, 1.0f};
constexpr UiRect kRibbon{400, 360, 480, 96};
// Tier and name lie in the same ribbon as the dust icon and amount below, so OnEggBreak shows
// either the one pair or the other.
constexpr UiRect kTierText{400, 364, 480, 34};
constexpr UiRect kUnitName{400, 400, 480, 50};
constexpr UiRect kDustIcon{560, 372, 56, 56};
constexpr UiRect kDustAmount{624, 360, 200, 80};
constexpr UiRect kRevealLine1{290, 480, 700, 60};
constexpr UiRect kRevealLine2{290, 540, 700, 60};
constexpr UiRect kContinue{540, 616, 200, 56};

constexpr TextStyle kShopTitleStyle{26, Align::Center, true, palette::Gold};
constexpr TextStyle kPriceStyle{20, Align::Center, true, palette::Gold};
constexpr TextStyle kBadgeStyle{15, Align::Center, true};
constexpr TextStyle kDescriptionStyle{20, Align::Center, false};
constexpr TextStyle kBuyStyle{22, Align::Center, true};
constexpr TextStyle kPointerStyle{18, Align::Center, true, palette::Gold};
constexpr TextStyle kPointerSecondStyle{16, Align::Center, false};
constexpr TextStyle kTierStyle{26, Align::Center, true};
constexpr TextStyle kUnitNameStyle{36, Align::Center, true};
constexpr TextStyle kDustStyle{44, Align::Left, true, {0.82f, 0.7f, 1.0f, 1.0f}};
constexpr TextStyle kRevealStyle{24, Align::Center, true};
constexpr TextStyle kContinueStyle{24, Align::Center, true};
constexpr TextStyle kArrowStyle{34, Align::Center, true, palette::Gold};

constexpr engine::Color kTile{0.14f, 0.16f, 0.22f, 1.0f};
constexpr engine::Color kBuy{0.16f, 0.46f, 0.32f, 1.0f};
constexpr engine::Color kSelectedFrame{1.0f, 0.85f, 0.3f, 1.0f};
constexpr engine::Color kBadge{0.9f, 0.2f, 0.2f, 1.0f};
constexpr engine::Color kShortOfGold{1.0f, 0.3f, 0.3f, 1.0f};

// Ribbon and tier-text colours of the reveal.
struct TierLook {
    const char* name;
    engine::Color ribbon;
    engine::Color text;
};
TierLook LookOf(UnitTier tier) {
    // Any tier other than King or Knight gets the Pawn look, so a new tier would be announced as a
    // Pawn until it has a case here.
    switch (tier) {
        case UnitTier::King:
            return {"King", {0.7433962f, 0.4887556f, 0.1180491f, 1.0f}, engine::Color::Yellow()};
        case UnitTier::Knight:
            return {
                "Knight", {0.1682093f, 0.4829491f, 0.7924528f, 1.0f}, {0.82f, 0.92f, 1.0f, 1.0f}};
        default:
            return {"Pawn", {0.1811588f, 0.5566038f, 0.3040793f, 1.0f}, {0.5f, 1.0f, 0.55f, 1.0f}};
    }
}

// The code starts these states by name through Play, so a name changed in one of these tables has
// to be changed at its callers too.
constexpr std::array<StateLook, 3> kFadeLooks{{
    {"Idle", 0.0f, false, Kind::Rest},
    {"Fade In", 0.25f, false, Kind::FadeIn},
    {"Fade Out", 0.25f, false, Kind::FadeOut},
}};
// Shared by the tiles' eggs and the travelling egg: a tile plays "Animate Egg" when it is
// selected, the travelling egg plays "Idle" and then "Break Egg".
constexpr std::array<StateLook, 3> kEggLooks{{
    {"Idle", 0.0f, false, Kind::Rest},
    {"Animate Egg", 0.4f, false, Kind::Pop},
    {"Break Egg", 1.0f, false, Kind::Shake, 10.0f},
}};
constexpr std::array<StateLook, 1> kPopLooks{{
    {"Pop", 0.3f, false, Kind::Pop},
}};
constexpr std::array<StateLook, 1> kArrowLooks{{
    {"Point", 0.8f, true, Kind::Pulse, 0.2f},
}};

// The canvas rect, in the frame of the to object's panel, that shows where
// rect shows in the frame of the from object's panel: the shop and the reveal
// keep to different edges of a window that is not the canvas's shape.
UiRect Reframe(engine::Runtime& rt, const UiRect& rect, const engine::SceneObject& from,
               const engine::SceneObject& to) {
    // Goes by way of the window: rect is first placed there with the source's anchors, then the
    // target's mapping is undone. If the target's origin lies at window x 100 with a unit of 2, a
    // rect placed from 300 to 460 comes back as x 100 and width 80.
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(rt);
    const engine::CanvasMapping::Placed placed = mapping.Map(rect, engine::CanvasMapping::Of(from));
    const engine::CanvasMapping::Anchors target = engine::CanvasMapping::Of(to);
    // Any rect of the target's frame tells its origin and unit.
    const UiRect probe{0.0f, 0.0f, 100.0f, 100.0f};
    const engine::CanvasMapping::Placed frame = mapping.Map(probe, target);
    // Written as a negated comparison so that NaN is caught as well as zero and negative units.
    // The divisions below would be meaningless then, so rect is returned as it came.
    if (!(frame.unit > 0.0f)) {
        return rect;
    }
    return {(placed.x0 - frame.x0) / frame.unit, (placed.y0 - frame.y0) / frame.unit,
            (placed.x1 - placed.x0) / frame.unit, (placed.y1 - placed.y0) / frame.unit};
}

// i counts from 0: tile 2 starts at 856 + 12 + 2 * 98 = 1064.
UiRect HolderRect(int i) {
    return {kShopPanel.x + 12.0f + static_cast<float>(i) * (kHolderWidth + kHolderGap), kHolderTop,
            kHolderWidth, kHolderHeight};
}

// Centres a 64 wide egg in the 90 wide tile, 13 on each side. It ends 88 below the tile's top,
// exactly where BuildEggShop starts the price. BuyEgg uses the same rect as the start of the egg's
// journey.
UiRect EggRect(const UiRect& tile) {
    return {tile.x + 13.0f, tile.y + 24.0f, 64.0f, 64.0f};
}

std::string SpriteOf(EggType type) {
    // Only the rainbow kind has a sprite of its own; the other kinds share "egg" and are told
    // apart by the tint from ShellOf. Both functions ask KindOf first, so sprite and tint follow
    // the same entry.
    return KindOf(type).type == EggType::Rainbow ? "rainbow_egg" : "egg";
}

// The glyph's tint: the shell's colour by kind.
engine::Color ShellOf(EggType type) {
    switch (KindOf(type).type) {
        case EggType::Blue:
            return {0.55f, 0.7f, 1.0f, 1.0f};
        case EggType::Gold:
            return {1.0f, 0.82f, 0.3f, 1.0f};
        default:
            return engine::Color::White();
    }
}

// t is not clamped here; the caller keeps it between 0 and 1. Halfway from x 881 to x 560 gives
// 720.5.
UiRect Lerp(const UiRect& a, const UiRect& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
            a.height + (b.height - a.height) * t};
}

void SetActive(engine::SceneObject* object, bool active) {
    if (object != nullptr) {
        object->SetActive(active);
    }
}

// The label fills the button's whole rect. A caller that must change the label later passes text
// and receives the Text component found among the button's children, as the buy buttons do for
// their price and colour.
engine::Button& LabelledButton(engine::Runtime& rt, engine::SceneObject* parent, const char* name,
                               UiRect rect, engine::Color color, const std::string& label,
                               const TextStyle& style, engine::Text** text = nullptr) {
    auto& button = layout::AddButton(rt, parent, name, rect, color, {}, {}, label, rect, style);
    if (text != nullptr) {
        *text = button.Object().GetComponentInChildren<engine::Text>();
    }
    return button;
}

}  // namespace

// ---------------------------------------------------------------- holder

void EggHolder::Show(const LotteryManager::HeldEgg& egg, bool isNew) {
    const EggKind& kind = KindOf(egg.type);
    // Clear and BuyEgg both switch the holder off, so showing an egg has to switch it on again.
    Object().SetActive(true);
    eggId = egg.id;
    if (auto* eggComponent = eggImage->Object().GetComponent<Egg>()) {
        eggComponent->eggType = egg.type;
        eggComponent->eggId = egg.id;
    }
    eggImage->SetSprite(SpriteOf(egg.type));
    eggImage->SetColor(ShellOf(egg.type));
    background->SetColor(kind.background);
    priceText->SetText(std::to_string(kind.price));
    descriptionText->SetText(kind.description);
    buyText->SetText("Break for " + std::to_string(kind.price));
    newBadge->SetActive(isNew);
    // A tile that is still selected keeps its frame, button and description open through a
    // refresh. For the others Deselect hides those parts, which Clear leaves as they were.
    if (!selected) {
        Deselect();
    }
}

void EggHolder::Clear() {
    // With no id, Pressed and BuyEgg ignore the holder. Dropping the selection as well makes the
    // next Show close the parts left open here.
    eggId.reset();
    selected = false;
    Object().SetActive(false);
}

void EggHolder::Pressed() {
    // Presses are ignored while an egg is being broken, since the routine's final refresh would
    // rewrite the tiles under a new selection.
    if (!eggId || shop->IsBuyingEgg()) {
        return;
    }
    if (shop->tourInProgress && shop->tourInProgress()) {
        return;
    }
    // Outside the guidance a press toggles the tile and closes any other open one. During it a
    // press can only select: a second press on the chosen egg selects it again, so the player
    // cannot close the button the pointer is explaining.
    const bool guidance = shop->InGuidance();
    if (!guidance) {
        for (EggHolder* other : shop->EggHolders) {
            if (other != nullptr && other != this && other->selected) {
                other->Deselect();
            }
        }
    }
    if (selected && !guidance) {
        Deselect();
    } else {
        Select();
    }
}

void EggHolder::Select() {
    selected = true;
    frame->Object().SetActive(true);
    buyButton->Object().SetActive(true);
    descriptionText->Object().SetActive(true);
    if (auto* animator = buyButton->Object().GetComponent<engine::Animator>()) {
        animator->Play("Fade In");
    }
    if (auto* animator = eggImage->Object().GetComponent<engine::Animator>()) {
        animator->Play("Animate Egg");
    }
    // The badge goes at once, and MarkSeen tells the lottery, because the next Show sets the badge
    // from IsNew and not from what the tile displayed before.
    newBadge->SetActive(false);
    LotteryManager& lottery = shop->Lottery();
    if (eggId) {
        lottery.MarkSeen(*eggId);
    }
    if (shop->InGuidance()) {
        // The buy text keeps its colour: the first egg is free.
        shop->PointAtBuyButton(*this);
        return;
    }
    // The red price is only a hint. The button stays pressable, and EggShop::BuyEgg checks the
    // gold again and offers the gold shop if it falls short.
    const bool enough = eggId && lottery.CanAfford(*eggId);
    buyText->SetColor(enough ? palette::Text : kShortOfGold);
}

// Needs frame, buyButton and descriptionText to be assigned, so the builder calls it only after
// creating all three. The "New" badge is left alone, since closing a tile does not decide whether
// its egg was seen.
void EggHolder::Deselect() {
    selected = false;
    frame->Object().SetActive(false);
    buyButton->Object().SetActive(false);
    descriptionText->Object().SetActive(false);
}

void EggHolder::BuyEgg() {
    shop->BuyEgg(*this);
}

// ---------------------------------------------------------------- shop

EggShop* EggShop::Find(engine::Runtime& runtime) {
    // Gives null both when there is no BoardFlow and when its reference to the shop is empty, so
    // callers have to check the result.
    BoardFlow* flow = BoardFlow::Find(runtime);
    return flow != nullptr ? flow->Objects().menu.eggShop.Get() : nullptr;
}

LotteryManager& EggShop::Lottery() {
    // Created on first use and then kept, so all calls work on the same egg list and seen marks.
    if (!lottery_) {
        lottery_.emplace(GetRuntime());
    }
    return *lottery_;
}

BoardFlow* EggShop::Flow() const {
    return BoardFlow::Find(GetRuntime());
}

bool EggShop::InGuidance() const {
    // Without a BoardFlow this counts as no guidance, and the ordinary price check applies.
    const BoardFlow* flow = Flow();
    return flow != nullptr && flow->Board().MenuTutorialInProgress;
}

void EggShop::OnStart() {
    StartUp();
}

void EggShop::StartUp() {
    const engine::PrefsStore& prefs = GetRuntime().Prefs();
    // Both keys must exist first. Leaving here does not ask Update to try again, because
    // waitingToFill_ is set to true only past this check; StartUp itself has to be called once
    // more.
    if (!prefs.HasKey(BoardFlow::FirstLaunchKey) ||
        !prefs.HasKey(BoardFlow::FirstNotificationKey)) {
        return;
    }
    watchingForPress_ = false;
    clicked_ = false;
    RefreshCollectionNotification();
    // Set before the first attempt so that Update repeats Fill every tick for as long as Fill
    // finds the account or the day not ready.
    waitingToFill_ = true;
    Fill();
}

void EggShop::Update() {
    if (waitingToFill_) {
        Fill();
    }
    // Unscaled time keeps the model turning at the same speed whatever the game's time scale. At
    // 40 degrees a second a full turn takes 9 seconds, and fmod keeps the angle below 360: 359
    // plus 2 becomes 1.
    turn_ = std::fmod(turn_ + kTurnSpeed * GetRuntime().Time().UnscaledDeltaTime(), 360.0f);
    PlaceUnitModel();
}

void EggShop::OnBeforeRender() {
    // Placed again just before drawing, so a camera or window change made after Update in the same
    // frame does not leave the model beside its window.
    PlaceUnitModel();
}

void EggShop::ShowUnitModel(const Unit& unit) {
    engine::Runtime& rt = GetRuntime();
    // Removes an earlier model first, so at most one exists. It also restores the full dim, which
    // is why the dim is cleared only further down.
    HideUnitModel();
    auto& holder = rt.CreateObject("Revealed " + unit.Name());
    // The order of creation matters: PlaceUnitModel takes the backdrop as child 0 and the model as
    // child 1 of the holder, and the turning object as child 0 of the model.
    auto& backdrop = rt.CreateObject("Backdrop", &holder);
    backdrop
        .AddComponent<engine::MeshRenderer>(engine::MeshShape::Box, engine::Vec3{1.0f, 1.0f, 0.02f},
                                            kStandBackdrop)
        .SetCastsShadows(false);
    auto& model = rt.CreateObject("Model", &holder);
    auto& turn = rt.CreateObject("Turn", &model);
    unit.BuildShowcase(rt, &turn, UnitTeam::Yellow);
    // Measured once, before the model is scaled and placed; PlaceUnitModel divides by it to choose
    // the scale.
    revealTop_ = FigureTop(turn, model);
    revealedModel_ = holder.SelfRef();
    turn_ = 0.0f;
    // The window shows the model undimmed; the frame dims the rest.
    if (auto* dim = revealRoot->GetComponent<engine::Image>()) {
        dim->SetColor(engine::Color::Clear());
    }
    SetActive(unitFrame, true);
    PlaceUnitModel();
}

void EggShop::HideUnitModel() {
    // Every step copes with there being no model, since FinishBreak also calls this after a dust
    // result or a refused break. The full dim returns as the four-sided frame goes, so the two
    // never darken the screen together.
    if (engine::SceneObject* model = revealedModel_.Get()) {
        model->Destroy();
    }
    revealedModel_ = {};
    if (auto* dim = revealRoot != nullptr ? revealRoot->GetComponent<engine::Image>() : nullptr) {
        dim->SetColor(palette::Dim);
    }
    SetActive(unitFrame, false);
}

void EggShop::PlaceUnitModel() {
    engine::SceneObject* holder = revealedModel_.Get();
    engine::Runtime& rt = GetRuntime();
    const engine::Camera* camera = engine::FindMainCamera(rt);
    // Called every tick and before each drawing, mostly with nothing to place, so a missing model,
    // camera or stand just ends the call.
    if (holder == nullptr || camera == nullptr || unitStand == nullptr) {
        return;
    }
    const engine::CanvasMapping::Placed placed =
        engine::PlacedInWindow(*unitStand, engine::CanvasMapping::Of(rt));
    // At least 1, so that a window reported with no height does not lead to a division by zero.
    const float screenHeight = static_cast<float>(std::max(rt.ScreenHeight(), 1));
    // The orthographic size is half the height the camera sees, so this is world units per pixel.
    // With a size of 5 and a window 1000 pixels high it is 0.01, and a stand 220 pixels wide
    // becomes 2.2 units.
    const float perPixel = 2.0f * camera->OrthographicSize() / screenHeight;
    const float width = (placed.x1 - placed.x0) * perPixel;
    const float height = (placed.y1 - placed.y0) * perPixel;
    const float centreX = (placed.x0 + placed.x1) * 0.5f;
    // Window positions count down from the top while the camera's screen points count up from the
    // bottom, hence the flip: 300 from the top of a 720 high window is passed as 420.
    const auto worldAt = [&](float windowY, float depth) {
        return camera->ScreenToWorldPoint({centreX, screenHeight - windowY, depth});
    };
    const engine::Quat facing = camera->GetTransform().Rotation();
    engine::SceneObject& backdrop = holder->Child(0);
    // Behind the model by more than its own depth.
    backdrop.GetTransform().SetPosition(
        worldAt((placed.y0 + placed.y1) * 0.5f, kModelDepth + std::max(width, height)));
    backdrop.GetTransform().SetRotation(facing);
    // The backdrop is a box of 1 by 1, so its scale is its size in world units; leaving z at 1
    // keeps it thin.
    backdrop.GetTransform().SetLocalScale({width, height, 1.0f});

    engine::SceneObject& model = holder->Child(1);
    // The feet stand 86% down the window and a figure may take 80% of its height, which leaves 6%
    // free above. A figure 1.6 tall fills that space exactly, one 2.0 tall is shrunk to fill it
    // too, and one 1.2 tall is not enlarged and takes 60%.
    const float feet = placed.y0 + (placed.y1 - placed.y0) * 0.86f;
    model.GetTransform().SetPosition(worldAt(feet, kModelDepth));
    model.GetTransform().SetRotation(facing * engine::Quat::Euler(-18.0f, 0.0f, 0.0f));
    // A unit whose item stands taller than the usual build is drawn smaller,
    // so that it stays in the window.
    const float size =
        (placed.y1 - placed.y0) * 0.8f * perPixel / std::max(kModelUnits, revealTop_);
    model.GetTransform().SetLocalScale({size, size, size});
    // The spin is on the child, so the tilt and scale set on the model stay fixed towards the
    // camera while the figure turns. A turn_ of 0 gives a starting angle of 205 degrees.
    model.Child(0).GetTransform().SetLocalRotation(
        engine::Quat::Euler(0.0f, 180.0f + 25.0f + turn_, 0.0f));
}

void EggShop::Fill() {
    engine::Runtime& rt = GetRuntime();
    BoardFlow* flow = Flow();
    // The account must be readable and the day known before the day's egg is given.
    if (flow == nullptr || !flow->AccountReady() || DailyRewards::Of(rt).CheckPending()) {
        return;
    }
    // Cleared before the lottery starts, so one StartUp leads to a single pass beyond this point
    // and Update stops calling.
    waitingToFill_ = false;
    const engine::PrefsStore& prefs = rt.Prefs();
    // A reference to the flag inside the service, not a copy, so the service has to be created
    // first when it is missing.
    bool& reward = rt.Services().Find<MatchRewards>() != nullptr
                       ? rt.Services().Find<MatchRewards>()->RewardNewEgg
                       : rt.Services().Emplace<MatchRewards>().RewardNewEgg;
    fill_ = Lottery().StartUp(true, prefs.HasKey(BoardFlow::FirstEggKey), InternetReachable(rt),
                              reward);
    filled_ = true;
    RefreshHolders();
    // From here on InGuidance is true, which makes the coming press, selection and purchase follow
    // the guidance's path, including the free egg.
    if (fill_ == LotteryManager::Fill::Guidance) {
        flow->Board().MenuTutorialInProgress = true;
        ShowPointer(kEggPointer, flow->TapText() + " on the egg to get a reward!",
                    "Eggs contain army units to help build your collection.");
    }
}

// Pairs tiles and eggs by position: tiles past the end of the list are cleared, and eggs past the
// last tile are not shown.
void EggShop::RefreshHolders() {
    const auto& eggs = Lottery().EggList();
    for (int i = 0; i < kHolders; ++i) {
        EggHolder* holder = EggHolders[static_cast<std::size_t>(i)];
        if (holder == nullptr) {
            continue;
        }
        if (static_cast<std::size_t>(i) < eggs.size()) {
            const auto& egg = eggs[static_cast<std::size_t>(i)];
            // A selection belongs to an egg, not to a place. If a selected tile held egg 7 and the
            // list now puts egg 9 there, the selection is dropped and Show closes the tile, so the
            // new egg does not appear chosen.
            if (holder->eggId != egg.id) {
                holder->selected = false;
            }
            holder->Show(egg, Lottery().IsNew(egg.id));
        } else {
            holder->Clear();
        }
    }
}

void EggShop::RefreshCollectionNotification() {
    // The mark follows the collection's list of new units, so this has to be called again whenever
    // that list may have changed, as OnEggBreak does after a hatch.
    SetActive(collectionNotification, !Collection::Of(GetRuntime()).NewlyAddedUnits().empty());
}

void EggShop::AddRandomEgg() {
    engine::Runtime& rt = GetRuntime();
    bool& reward = rt.Services().Find<MatchRewards>() != nullptr
                       ? rt.Services().Find<MatchRewards>()->RewardNewEgg
                       : rt.Services().Emplace<MatchRewards>().RewardNewEgg;
    // Raised before the call below, which is handed this flag and would otherwise get whatever
    // value the service last held.
    reward = true;
    Lottery().AddRandomEgg(reward);
    RefreshHolders();
}

void EggShop::DeselectAll() {
    // The guidance needs its chosen egg and buy button to stay open, so this request is ignored
    // until it ends.
    if (InGuidance()) {
        return;
    }
    for (EggHolder* holder : EggHolders) {
        if (holder != nullptr && holder->selected) {
            holder->Deselect();
        }
    }
    if (BoardFlow* flow = Flow()) {
        flow->SlideMenu(false);
    }
}

void EggShop::BuyEgg(EggHolder& holder) {
    BoardFlow* flow = Flow();
    // isBuyingEgg_ stays set until FinishBreak, so a second press cannot start another routine
    // over the same reveal parts.
    if (flow == nullptr || flow->DataNotReady() || isBuyingEgg_ || !holder.eggId) {
        return;
    }
    const bool guidance = InGuidance();
    // The guidance's egg is free and skips this check. Otherwise a player short of gold is sent to
    // the gold shop, if that hook is set, and the tile stays as it was.
    if (!guidance && !Lottery().CanAfford(*holder.eggId)) {
        if (openGoldShop) {
            openGoldShop();
        }
        return;
    }
    // Copied because the holder's own id can change or be reset by a refresh while the routine is
    // still running.
    const int eggId = *holder.eggId;
    const LotteryManager::HeldEgg* egg = Lottery().Find(eggId);
    if (egg == nullptr) {
        return;
    }
    // Comes after the last early return, so a purchase that does not start leaves the pointer on
    // screen.
    HidePointer();
    // From where the egg sits on screen, in the reveal's own frame.
    const UiRect from = Reframe(GetRuntime(), EggRect(holder.tile->Rect()), holder.tile->Object(),
                                travellingEgg->Object());
    travellingEgg->SetSprite(SpriteOf(egg->type));
    travellingEgg->SetColor(ShellOf(egg->type));
    holder.Deselect();
    // The tile vanishes as its egg sets off. The refresh in FinishBreak shows it again if the list
    // still has an egg for that place, which is how a refused egg returns.
    holder.Object().SetActive(false);

    isBuyingEgg_ = true;
    lastHatch_.reset();
    revealRoot->SetActive(true);
    revealFade->Play("Fade In");
    // Parts left over from an earlier reveal are switched off, so that only the egg shows over the
    // dim at first.
    SetActive(revealPanel, false);
    SetActive(revealTexts, false);
    SetActive(burst, false);
    SetActive(&revealPress->Object(), false);
    SetActive(&travellingEgg->Object(), true);
    travellingEgg->SetRect(from);
    travellingEggAnimator->Play("Idle");
    flow->SlideMenu(true);
    // No gold has been spent yet: the lottery breaks the egg only after the journey, inside the
    // routine.
    currentProcess_ = StartRoutine(OnEggBreak(eggId, from));
}

// Runs across many ticks: journey, break, result, and in the guidance a wait for the player and a
// pointer to the collection. Both parameters are copies because the routine goes on after BuyEgg
// has returned. Every way out passes through FinishBreak, which clears isBuyingEgg_; a new exit
// that skipped it would leave the shop refusing presses.
engine::Routine EggShop::OnEggBreak(int eggId, UiRect from) {
    engine::Runtime& rt = GetRuntime();
    // The egg travels to the middle of the screen.
    double elapsed = 0.0;
    while (elapsed < LotteryManager::EggTravelTime) {
        co_await engine::NextTick{};
        elapsed += rt.Time().DeltaTime();
        // The last tick usually overshoots, so t is held at 1: an elapsed time of 1.02 travel
        // times still ends with the egg exactly at kEggCentre.
        const float t = static_cast<float>(std::min(1.0, elapsed / LotteryManager::EggTravelTime));
        travellingEgg->SetRect(Lerp(from, kEggCentre, SmootherStep(t)));
    }
    travellingEggAnimator->Play("Break Egg");
    co_await engine::WaitSeconds{LotteryManager::BreakDelay};

    // Read once before the break and kept, so the later steps follow the same path even if the
    // flag changes during the waits.
    const bool guidance = InGuidance();
    lastHatch_ = Lottery().BreakEgg(eggId, guidance);
    if (!lastHatch_) {
        // Refused (the gold fell short meanwhile, or the account would not
        // take the change): the player is told, and the egg goes back.
        SetActive(&travellingEgg->Object(), false);
        SetActive(revealTexts, true);
        revealLine1->SetText("The egg could not be broken.");
        revealLine2->SetText(Lottery().BreakProblem());
        SetActive(&revealPress->Object(), true);
        watchingForPress_ = true;
        // Cleared before waiting, so that an earlier press cannot end the wait at once.
        clicked_ = false;
        co_await engine::WaitUntil{[this] { return clicked_; }};
        FinishBreak();
        watchingForPress_ = false;
        clicked_ = false;
        co_return;
    }
    SetActive(&travellingEgg->Object(), false);
    // Refers into lastHatch_, which the next BuyEgg resets. isBuyingEgg_ prevents that until
    // FinishBreak, so hatch must not be read after it.
    const LotteryManager::Hatch& hatch = *lastHatch_;
    // Dust has no unit to show: the burst stands for it.
    SetActive(burst, hatch.asDust);
    if (auto* animator = burst->GetComponent<engine::Animator>()) {
        animator->Play("Pop");
    }
    if (!hatch.asDust) {
        ShowUnitModel(*hatch.unit);
    }
    // The unit's tier and name are read for dust too, so hatch.unit has to be set in both cases;
    // for dust the texts are filled in but hidden.
    const TierLook look = LookOf(hatch.unit->Tier());
    SetActive(revealPanel, true);
    ribbon->SetColor(hatch.asDust ? engine::Color{0.4f, 0.25f, 0.55f, 1.0f} : look.ribbon);
    SetActive(&tierText->Object(), !hatch.asDust);
    SetActive(&unitNameText->Object(), !hatch.asDust);
    SetActive(dustPart, hatch.asDust);
    tierText->SetText(look.name);
    tierText->SetColor(look.text);
    unitNameText->SetText(hatch.unit->Name());
    dustText->SetText("+" + std::to_string(hatch.dust));
    RefreshCollectionNotification();
    // Outside the guidance this pause is all the time the result gets, and the reveal then closes
    // without a press.
    co_await engine::WaitSeconds{LotteryManager::ShowDelay};

    if (guidance) {
        SetActive(revealTexts, true);
        revealLine1->SetText("You get gold and eggs by winning battles. Use gold to break eggs!");
        revealLine2->SetText(
            "Eggs will expire at the end of the day, so don't let them sit for too long!");
        SetActive(&revealPress->Object(), true);
        watchingForPress_ = true;
        clicked_ = false;
        co_await engine::WaitUntil{[this] { return clicked_; }};
    }
    FinishBreak();
    watchingForPress_ = false;
    clicked_ = false;
    if (!guidance) {
        co_return;
    }
    // The guidance goes on to the collection: nothing else in the menu until then.
    BoardFlow* flow = Flow();
    if (flow != nullptr) {
        // Either button may be absent. This routine does not make them pressable again.
        for (engine::Button* button :
             {flow->Objects().menu.battleButton.Get(), flow->Objects().menu.skillButton.Get()}) {
            if (button != nullptr) {
                button->SetInteractable(false);
            }
        }
    }
    co_await engine::WaitSeconds{0.5};
    if (flow != nullptr) {
        ShowPointer(kCollectionPointer,
                    "New units go to your Collection. " + flow->TapText() +
                        " the collection button to see!",
                    "");
        SetActive(collectionArrow, true);
    }
    // The egg's part is over, but "First Egg" waits for the collection's slot
    // step: a player who leaves before it meets the guidance again (and
    // "FreebieEgg" keeps the Warlord from paying out twice).
}

// Closes the reveal after a hatch and after a refused break alike, so it switches off every part
// without asking which ones were shown.
void EggShop::FinishBreak() {
    HideUnitModel();
    revealFade->Play("Fade Out");
    SetActive(revealPanel, false);
    SetActive(revealTexts, false);
    SetActive(burst, false);
    SetActive(&revealPress->Object(), false);
    SetActive(&travellingEgg->Object(), false);
    revealRoot->SetActive(false);
    isBuyingEgg_ = false;
    if (BoardFlow* flow = Flow()) {
        flow->SlideMenu(false);
    }
    // Comes last, so that the tiles show the list as the break left it, including the tile BuyEgg
    // hid.
    RefreshHolders();
}

void EggShop::ShowPointer(UiRect rect, std::string text, std::string second) {
    if (pointer == nullptr) {
        return;
    }
    pointer->SetActive(true);
    if (auto* panel = pointer->GetComponent<engine::Image>()) {
        panel->SetRect(rect);
    }
    // Decided before second is moved from below, as its contents can no longer be relied on after
    // that.
    const bool twoLines = !second.empty();
    // With two texts the first takes the upper 45% and the second starts at 47%: in a pointer 72
    // high that is 32.4 for the first and an offset of about 34 for the second. A single text gets
    // the full height less 4.
    pointerText->SetRect({rect.x + 6, rect.y + 2, rect.width - 12,
                          twoLines ? rect.height * 0.45f : rect.height - 4});
    pointerSecondText->SetRect(
        {rect.x + 6, rect.y + rect.height * 0.47f, rect.width - 12, rect.height * 0.5f});
    pointerText->SetText(std::move(text));
    pointerSecondText->SetText(std::move(second));
    pointerSecondText->Object().SetActive(twoLines);
}

// Called by EggHolder::Select during the guidance. It reuses the one pointer, so the words Fill
// put there are replaced, while the size stays that of kEggPointer.
void EggShop::PointAtBuyButton(const EggHolder& holder) {
    BoardFlow* flow = Flow();
    if (flow == nullptr || pointer == nullptr) {
        return;
    }
    // Beside the button, a little below it, in the pointer's own frame.
    const UiRect buy =
        Reframe(GetRuntime(), holder.buyButton->Rect(), holder.buyButton->Object(), *pointer);
    const UiRect rect{buy.x + buy.width + 12.0f, buy.y + buy.height * 0.5f, kEggPointer.width,
                      kEggPointer.height};
    ShowPointer(rect,
                flow->TapText() + " the button to unlock the egg. The first one is on the house!",
                "");
}

void EggShop::HidePointer() {
    // The arrow belongs to the last step of the guidance but goes with the pointer, so no caller
    // has to know which of them is showing.
    SetActive(pointer, false);
    SetActive(collectionArrow, false);
}

// ---------------------------------------------------------------- building

EggShop& BuildEggShop(engine::Runtime& rt, engine::SceneObject* parent,
                      engine::SceneObject* collectionButton) {
    // Builds the shop under parent and the reveal beside it, both switched off. Switching the shop
    // on or off therefore does not touch the reveal, which has its own root.
    auto& panel = layout::AddImage(rt, parent, "Egg Shop", kShopPanel, palette::Panel);
    panel.SetRaycastTarget(true);
    panel.SetNarrowShift(kShopNarrow);
    engine::SceneObject& root = panel.Object();
    root.AddComponent<engine::CanvasRoom>(kShopRowWidth, kShopStackedHeight);
    auto& shop = root.AddComponent<EggShop>();
    layout::AddText(rt, &root, "Title", kShopTitle, kShopTitleStyle, "Eggs");

    for (int i = 0; i < EggShop::kHolders; ++i) {
        const UiRect rect = HolderRect(i);
        auto& object = rt.CreateObject("Holder " + std::to_string(i + 1), &root);
        auto& holder = object.AddComponent<EggHolder>();
        holder.shop = &shop;
        auto& tile = layout::AddButton(rt, &object, "Tile", rect, kTile, {}, {}, {}, rect);
        holder.tile = &tile;
        holder.background =
            &layout::AddImage(rt, &tile.Object(), "Background",
                              {rect.x + 3, rect.y + 3, rect.width - 6, 82}, palette::Panel);
        holder.frame =
            &layout::AddImage(rt, &tile.Object(), "Frame", rect, kSelectedFrame, "frame");
        holder.frame->Object().SetActive(false);
        auto& egg = layout::AddImage(rt, &tile.Object(), "Egg", EggRect(rect),
                                     engine::Color::White(), "egg");
        egg.Object().AddComponent<Egg>();
        layout::AddLooks(egg.Object(), kEggLooks);
        holder.eggImage = &egg;
        holder.priceText = &layout::AddText(rt, &tile.Object(), "Price",
                                            {rect.x, rect.y + 88, rect.width, 34}, kPriceStyle);
        auto& badge =
            layout::AddImage(rt, &tile.Object(), "New", {rect.x + 50, rect.y + 4, 36, 20}, kBadge);
        layout::AddText(rt, &badge.Object(), "Text", badge.Rect(), kBadgeStyle, "New");
        holder.newBadge = &badge.Object();
        // Capturing holder by reference means the component itself, not the loop's local name, so
        // the handler still works after this iteration. The button is a child of the holder's
        // object and does not need it beyond that object's life.
        tile.OnClick().Subscribe([&holder] { holder.Pressed(); });

        holder.descriptionText =
            &layout::AddText(rt, &object, "Description", kDescription, kDescriptionStyle);
        engine::Text* buyText = nullptr;
        // "Break" is only a first label; Show replaces it with the egg's price through buyText.
        auto& buy =
            LabelledButton(rt, &object, "Buy", kBuyButton, kBuy, "Break", kBuyStyle, &buyText);
        layout::AddLooks(buy.Object(), kFadeLooks);
        holder.buyButton = &buy;
        holder.buyText = buyText;
        buy.OnClick().Subscribe([&holder] { holder.BuyEgg(); });
        holder.Deselect();
        object.SetActive(false);
        shop.EggHolders[static_cast<std::size_t>(i)] = &holder;
    }

    // Without a collection button neither the mark nor the arrow is made; the code that switches
    // them goes through SetActive, which skips null.
    if (collectionButton != nullptr) {
        auto& badge = layout::AddImage(rt, collectionButton, "Collection Notification",
                                       kCollectionBadge, kBadge);
        // Lets a press on the mark reach the collection button it lies on.
        badge.SetRaycastTarget(false);
        layout::AddText(rt, &badge.Object(), "Text", kCollectionBadge, kBadgeStyle, "!");
        badge.Object().SetActive(false);
        shop.collectionNotification = &badge.Object();
        auto& arrow = layout::AddText(rt, collectionButton, "Guide Arrow", kCollectionArrow,
                                      kArrowStyle, "\u2190");
        layout::AddLooks(arrow.Object(), kArrowLooks).Play("Point");
        arrow.Object().SetActive(false);
        shop.collectionArrow = &arrow.Object();
    }

    auto& pointer = layout::AddImage(rt, &root, "Pointer", kEggPointer, palette::PanelSolid);
    shop.pointerText = &layout::AddText(rt, &pointer.Object(), "Text", kEggPointer, kPointerStyle);
    shop.pointerSecondText =
        &layout::AddText(rt, &pointer.Object(), "Second Text", kEggPointer, kPointerSecondStyle);
    pointer.Object().SetActive(false);
    shop.pointer = &pointer.Object();

    // The reveal: the screen darkens, the egg travels, cracks and gives way
    // to what it held. It lies over the whole menu, so it is not the shop's
    // child; its stage (a fixed, unseen frame) keeps what it shows together.
    auto& dim = layout::AddImage(rt, parent, "Egg Reveal", layout::kFullCanvas, palette::Dim);
    // Catches presses while the reveal is open, so they do not reach the menu beneath it.
    dim.SetRaycastTarget(true);
    shop.revealRoot = &dim.Object();
    shop.revealFade = &layout::AddLooks(dim.Object(), kFadeLooks);
    auto& stage = layout::AddImage(rt, &dim.Object(), "Stage", kStage, engine::Color::Clear());
    stage.SetRaycastTarget(false);
    engine::SceneObject& reveal = stage.Object();
    auto& stand = layout::AddImage(rt, &reveal, "Unit Stand", kUnitStand, engine::Color::Clear());
    stand.SetRaycastTarget(false);
    shop.unitStand = &stand;
    auto& frame = rt.CreateObject("Frame", &stand.Object());
    const UiRect w = kUnitStand;
    // Four strips leave a hole the size of the stand. "Above" and "Below" run the full width, 220
    // + 2 * 6000 = 12220, while "Left" and "Right" are only as high as the stand, so no two
    // overlap and darken a corner twice.
    for (const auto& [name, rect] :
         {std::pair{"Above", UiRect{w.x - kFrameReach, w.y - kFrameReach, w.width + 2 * kFrameReach,
                                    kFrameReach}},
          std::pair{"Below", UiRect{w.x - kFrameReach, w.y + w.height, w.width + 2 * kFrameReach,
                                    kFrameReach}},
          std::pair{"Left", UiRect{w.x - kFrameReach, w.y, kFrameReach, w.height}},
          std::pair{"Right", UiRect{w.x + w.width, w.y, kFrameReach, w.height}}}) {
        layout::AddImage(rt, &frame, name, rect, palette::Dim).SetRaycastTarget(false);
    }
    frame.SetActive(false);
    shop.unitFrame = &frame;
    auto& burst = layout::AddImage(rt, &reveal, "Burst", kBurst, palette::Gold, "star");
    layout::AddLooks(burst.Object(), kPopLooks);
    shop.burst = &burst.Object();
    auto& travelling =
        layout::AddImage(rt, &reveal, "Egg", kEggCentre, engine::Color::White(), "egg");
    shop.travellingEgg = &travelling;
    shop.travellingEggAnimator = &layout::AddLooks(travelling.Object(), kEggLooks);

    auto& ribbon = layout::AddImage(rt, &reveal, "Reveal Items", kRibbon, palette::PanelSolid);
    shop.ribbon = &ribbon;
    shop.revealPanel = &ribbon.Object();
    shop.tierText = &layout::AddText(rt, &ribbon.Object(), "Tier", kTierText, kTierStyle);
    shop.unitNameText =
        &layout::AddText(rt, &ribbon.Object(), "Unit Name", kUnitName, kUnitNameStyle);
    // The dust parts get an object of their own, so one switch shows or hides icon and amount
    // together.
    auto& dust = rt.CreateObject("Dust", &ribbon.Object());
    layout::AddImage(rt, &dust, "Icon", kDustIcon, engine::Color::White(), "dust");
    shop.dustText = &layout::AddText(rt, &dust, "Amount", kDustAmount, kDustStyle);
    shop.dustPart = &dust;

    auto& texts = rt.CreateObject("Guidance", &reveal);
    shop.revealLine1 = &layout::AddText(rt, &texts, "Line 1", kRevealLine1, kRevealStyle);
    shop.revealLine2 = &layout::AddText(rt, &texts, "Line 2", kRevealLine2, kRevealStyle);
    shop.revealTexts = &texts;
    auto& press =
        LabelledButton(rt, &reveal, "Continue", kContinue, kBuy, "Continue", kContinueStyle);
    // The same button serves the refusal message and the guidance's text; in both the routine
    // waits until clicked_ is set.
    press.OnClick().Subscribe([&shop] { shop.PressedToGoOn(); });
    shop.revealPress = &press;
    dim.Object().SetActive(false);

    root.SetActive(false);
    return shop;
}

}  // namespace game
