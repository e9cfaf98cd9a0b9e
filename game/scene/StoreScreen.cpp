/*
 * Puts the gold store and the advert screen on the canvas and repaints them from the current state
 * of the purchaser, the board's flow and the advert service. BuildStoreScreen makes the widgets
 * and stores references to them in the component. Attach must come after that, because it reads
 * those references to subscribe the buttons, and it also listens to the purchaser. Presses and
 * purchase results end in Refresh, which works out prices, button states and the status line
 * afresh, so no copy of the store's state is kept apart from the last result's text.
 */
#include "game/scene/StoreScreen.h"

#include <cmath>
#include <string>
#include <type_traits>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/services/Adverts.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/MenuLayout.h"

namespace game {

namespace {

using namespace store_layout;
namespace palette = menu_layout::palette;
using GoldPurchase = Purchaser::GoldPurchase;

constexpr const char* kBuyText = "Buy";

// A component is shown or hidden through the object that owns it, while a scene object is switched
// directly. An empty reference is skipped, so a screen with missing widgets still works.
template <class T>
void SetShown(const engine::Ref<T>& ref, bool shown) {
    if constexpr (std::is_same_v<T, engine::SceneObject>) {
        if (engine::SceneObject* o = ref.Get()) {
            o->SetActive(shown);
        }
    } else if (T* c = ref.Get()) {
        c->Object().SetActive(shown);
    }
}

std::string ResultLine(const Purchaser::Result& result) {
    switch (result.kind) {
        case Purchaser::Result::Kind::Credited:
            return "+" + std::to_string(result.gold) + " Gold added. Thank you!";
        case Purchaser::Result::Kind::Cancelled:
            return "The purchase was cancelled.";
        case Purchaser::Result::Kind::Failed:
            return "The purchase failed. No money was taken.";
        case Purchaser::Result::Kind::NotCredited:
            return "The purchase is kept until your account is loaded.";
    }
    // Reached only by a kind outside the four above; StatusLine treats the empty text as no
    // result.
    return {};
}

}  // namespace

std::string store_names::PackButton(int pack) {
    return "Gold " + std::to_string(pack);
}

// Call it once, after the widgets are in place: tokens_ is only added to, so a second call would
// make each press act twice. The flow is kept as a plain pointer and must outlive the presses.
void StoreScreen::Attach(BoardFlow& flow) {
    flow_ = &flow;
    const auto on = [this](engine::Button* button, std::function<void()> action) {
        if (button != nullptr) {
            tokens_.emplace_back(button->OnClick().Subscribe(std::move(action)));
        }
    };
    on(openButton.Get(), [this] {
        flow_->Board().PlayButtonClickedSound();
        Open();
    });
    on(closeButton.Get(), [this] {
        flow_->Board().PlayButtonClickedSound();
        Close();
    });
    for (int k = 0; k < 5; ++k) {
        // k is captured by value because the loop variable is gone by the time of a press. Packs
        // count from 1, so button 0 buys pack 1.
        on(packButtons[static_cast<std::size_t>(k)].Get(), [this, k] {
            flow_->Board().PlayButtonClickedSound();
            // Cleared before AddGold, not after, so a result that arrives during the call is not
            // wiped.
            lastResult_.clear();
            flow_->AddGold(static_cast<GoldPurchase>(k + 1));
            Refresh();
        });
    }
    Purchaser& purchaser = Purchaser::Of(GetRuntime());
    // The result is kept as text and stays on the status line until the next pack press or the
    // next Open.
    tokens_.emplace_back(purchaser.PurchaseEnded().Subscribe([this](const Purchaser::Result& r) {
        lastResult_ = ResultLine(r);
        Refresh();
    }));
    tokens_.emplace_back(purchaser.StoreChanged().Subscribe([this] { Refresh(); }));
    Refresh();
}

// Clearing the last result means that one which arrived while the panel was closed is not shown
// later. Refresh fills the panel at once instead of waiting for the next Update.
void StoreScreen::Open() {
    lastResult_.clear();
    SetShown(panel, true);
    Refresh();
}

// Only hides the panel. A running purchase goes on, and its end still reaches the handler set in
// Attach.
void StoreScreen::Close() {
    SetShown(panel, false);
}

bool StoreScreen::IsOpen() const {
    const engine::SceneObject* p = panel.Get();
    // Asks about the whole hierarchy, so a panel under an inactive parent counts as closed even if
    // its own flag is set.
    return p != nullptr && p->ActiveInHierarchy();
}

bool StoreScreen::CanBuy() const {
    engine::Runtime& rt = const_cast<StoreScreen*>(this)->GetRuntime();
    const Purchaser* purchaser = rt.Services().Find<Purchaser>();
    // The order matters: flow_ and purchaser are tested for null before they are used further
    // along the chain.
    return flow_ != nullptr && flow_->IsPhone() && InternetReachable(rt) && purchaser != nullptr &&
           purchaser->IsInitialized() && !purchaser->Buying() && !flow_->DataNotReady();
}

// The first condition that holds wins, so the order of the tests is the order of importance:
// without a network, even a fresh purchase result is hidden behind the network line.
std::string StoreScreen::StatusLine() const {
    engine::Runtime& rt = const_cast<StoreScreen*>(this)->GetRuntime();
    const Purchaser* purchaser = rt.Services().Find<Purchaser>();
    if (flow_ == nullptr || !flow_->IsPhone()) {
        return "Gold packs are sold in the phone game.";
    }
    if (!InternetReachable(rt)) {
        return "The store needs a network connection.";
    }
    if (purchaser != nullptr && purchaser->Buying()) {
        return "Waiting for the store...";
    }
    // Stands before the two tests below so that the end of a purchase stays readable while the
    // account is loading or the store is unavailable.
    if (!lastResult_.empty()) {
        return lastResult_;
    }
    if (purchaser == nullptr || !purchaser->IsInitialized()) {
        return "The store is not available just now.";
    }
    if (flow_->DataNotReady()) {
        return "Your account is still loading.";
    }
    return "Choose a gold pack.";
}

void StoreScreen::Refresh() {
    engine::Runtime& rt = GetRuntime();
    const Purchaser* purchaser = rt.Services().Find<Purchaser>();
    const bool canBuy = CanBuy();
    for (int k = 0; k < 5; ++k) {
        const auto pack = static_cast<GoldPurchase>(k + 1);
        // An empty price, which is also what a missing purchaser gives, shows "Buy" and locks that
        // one button; packs with a price stay open to purchase.
        const std::string price = purchaser != nullptr ? purchaser->PriceOf(pack) : std::string();
        if (engine::Text* text = priceTexts[static_cast<std::size_t>(k)].Get()) {
            text->SetText(price.empty() ? kBuyText : price);
        }
        if (engine::Button* button = packButtons[static_cast<std::size_t>(k)].Get()) {
            button->SetInteractable(canBuy && !price.empty());
        }
    }
    if (engine::Text* status = statusText.Get()) {
        status->SetText(StatusLine());
    }
}

// The component sits on the store's root, not on the panel, so the advert is followed while the
// store is closed. An open panel is repainted here because Attach subscribes to nothing that
// reports a change of network or account state.
void StoreScreen::Update() {
    if (IsOpen()) {
        Refresh();
    }
    // The advert service exists only once a phone has asked for adverts.
    const auto* service = GetRuntime().Services().Find<engine::AdvertsStandIn>();
    const bool playing = service != nullptr && service->Showing().has_value();
    SetShown(advert, playing);
    if (playing) {
        if (engine::Text* line = advertLine.Get()) {
            // Rounded up, so 4.2 seconds left reads as 5 and the last fraction of a second as 1,
            // not 0.
            const int seconds = static_cast<int>(std::ceil(service->SecondsLeft()));
            line->SetText("The game goes on in " + std::to_string(seconds) + " s.");
        }
    }
}

void StoreScreen::OnDestroy() {
    // The handlers hold a plain pointer to this component, so their subscriptions must end with
    // it.
    tokens_.clear();
}

StoreScreen& BuildStoreScreen(engine::Runtime& rt, engine::SceneObject* parent,
                              engine::SceneObject& mainMenu) {
    using layout::AddButton;
    using layout::AddImage;
    using layout::AddText;
    namespace names = store_names;

    auto& root = rt.CreateObject(names::Store, parent);
    auto& screen = root.AddComponent<StoreScreen>();

    // This button hangs under the main menu and is shown or hidden with it; the panel belongs to
    // the store's own root.
    auto& open = AddButton(rt, &mainMenu, names::StoreButton, kStoreButton, palette::ConfirmButton,
                           {}, {}, kStoreText, kStoreButton, kStoreButtonStyle);
    // It drops with the balances on a narrow window.
    open.SetNarrowShift(menu_layout::kBalancesNarrow);
    screen.openButton = open.SelfRef<engine::Button>();

    auto& dim = AddImage(rt, &root, names::StorePanel, menu_layout::kFullCanvas, palette::Dim);
    // The dimmed backdrop takes the pointer, so the menu beneath cannot be pressed while the store
    // is open.
    dim.SetRaycastTarget(true);
    engine::SceneObject* panel = &dim.Object();
    AddImage(rt, panel, "Panel", kPanel, palette::PanelSolid).SetRaycastTarget(true);
    AddText(rt, panel, "Header", kHeader, menu_layout::kHeaderStyle, kHeaderText);
    // Rows are 56 high with a gap of 10, so the last one starts at 168 + 4 * 66 = 432 and ends at
    // 488, just above the status line at 500. A sixth row would run into it.
    for (int k = 0; k < 5; ++k) {
        // Row k shows Packs[k], but its press buys GoldPurchase k + 1, so the table and the enum
        // must keep the same order.
        const Purchaser::Pack& pack = Purchaser::Packs[static_cast<std::size_t>(k)];
        AddImage(rt, panel, "Gold Icon " + std::to_string(k + 1), PackIcon(k), palette::Text,
                 "gold");
        AddText(rt, panel, "Pack " + std::to_string(k + 1), PackLabel(k), kPackStyle,
                std::to_string(pack.gold) + " Gold");
        auto& buy = AddButton(rt, panel, names::PackButton(k + 1), PackButton(k),
                              palette::ConfirmButton, {}, {}, kBuyText, PackButton(k), kPriceStyle);
        screen.packButtons[static_cast<std::size_t>(k)] = buy.SelfRef<engine::Button>();
        // The button's own label becomes the price text, found by its name. If it is not found,
        // the reference stays empty and Refresh passes over it.
        if (engine::SceneObject* label = buy.Object().FindChild("Label")) {
            if (auto* text = label->GetComponent<engine::Text>()) {
                screen.priceTexts[static_cast<std::size_t>(k)] = text->SelfRef<engine::Text>();
            }
        }
    }
    screen.statusText =
        AddText(rt, panel, names::Status, kStatus, kStatusStyle).SelfRef<engine::Text>();
    screen.closeButton = AddButton(rt, panel, names::Close, kClose, palette::MenuButton, {}, {},
                                   menu_layout::kCloseText, kClose, menu_layout::kButtonStyle)
                             .SelfRef<engine::Button>();
    panel->SetActive(false);
    screen.panel = panel->SelfRef();

    // Placed under the root, not the panel, so it can appear while the store is closed.
    auto& advert = AddImage(rt, &root, names::Advert, menu_layout::kFullCanvas, palette::Backing);
    advert.SetRaycastTarget(true);
    AddText(rt, &advert.Object(), "Title", kAdvertTitle, kAdvertTitleStyle, "Advert");
    screen.advertLine = AddText(rt, &advert.Object(), "Line", kAdvertLine, kAdvertLineStyle)
                            .SelfRef<engine::Text>();
    advert.Object().SetActive(false);
    screen.advert = advert.Object().SelfRef();
    return screen;
}

}  // namespace game
