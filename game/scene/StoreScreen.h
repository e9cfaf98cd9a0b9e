#pragma once

#include <array>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "game/economy/Purchaser.h"
#include "game/turn/MatchLayout.h"

namespace engine {
class Button;
class Text;
}  // namespace engine

namespace game {

class BoardFlow;

// Where the store sits on the 1280 x 720 canvas: its button under the
// balances (in the band the gain notice shares, right of it), the panel in
// the middle over a dimmed menu, one row per gold pack.
namespace store_layout {
using engine::UiRect;
using layout::Align;
using layout::TextStyle;

inline constexpr UiRect kStoreButton{1154, 184, 110, 32};
inline constexpr TextStyle kStoreButtonStyle{20, Align::Center, true};
inline constexpr const char* kStoreText = "Store";

inline constexpr UiRect kPanel{390, 96, 500, 528};
inline constexpr UiRect kHeader{390, 106, 500, 52};
inline constexpr const char* kHeaderText = "Store";
inline constexpr float kRowTop = 168.0f;
inline constexpr float kRowHeight = 56.0f;
inline constexpr float kRowGap = 10.0f;
constexpr float RowY(int k) {
    return kRowTop + static_cast<float>(k) * (kRowHeight + kRowGap);
}
constexpr UiRect PackIcon(int k) {
    return {420, RowY(k) + 12, 32, 32};
}
constexpr UiRect PackLabel(int k) {
    return {464, RowY(k), 200, kRowHeight};
}
constexpr UiRect PackButton(int k) {
    return {676, RowY(k) + 4, 184, kRowHeight - 8};
}
inline constexpr TextStyle kPackStyle{26, Align::Left, true, layout::palette::Gold};
inline constexpr TextStyle kPriceStyle{24, Align::Center, true};
inline constexpr UiRect kStatus{410, 500, 460, 48};
inline constexpr TextStyle kStatusStyle{19, Align::Center, false, layout::palette::Muted};
inline constexpr UiRect kClose{560, 558, 160, 52};

// Over everything while an advert plays.
inline constexpr UiRect kAdvertTitle{240, 260, 800, 90};
inline constexpr UiRect kAdvertLine{240, 360, 800, 50};
inline constexpr TextStyle kAdvertTitleStyle{56, Align::Center, true, layout::palette::Gold};
inline constexpr TextStyle kAdvertLineStyle{24, Align::Center, false};
}  // namespace store_layout

// Object names; tests find them by path ("Store/Store Panel/Gold 3").
namespace store_names {
inline constexpr const char* Store = "Store";
inline constexpr const char* StoreButton = "Store Button";
inline constexpr const char* StorePanel = "Store Panel";
inline constexpr const char* Status = "Status";
inline constexpr const char* Close = "Close";
inline constexpr const char* Advert = "Advert";
// "Gold 1" to "Gold 5".
std::string PackButton(int pack);
}  // namespace store_names

// The store's panel and the advert screen, kept in step with the purchaser
// and the advert service: the five packs with their prices, a line saying
// what the store can do just now (nothing on the desktop or without the
// network) and how the last purchase ended.
class StoreScreen : public engine::Component {
  public:
    engine::Ref<engine::Button> openButton;
    engine::Ref<engine::SceneObject> panel;
    std::array<engine::Ref<engine::Button>, 5> packButtons;
    std::array<engine::Ref<engine::Text>, 5> priceTexts;
    engine::Ref<engine::Text> statusText;
    engine::Ref<engine::Button> closeButton;
    engine::Ref<engine::SceneObject> advert;
    engine::Ref<engine::Text> advertLine;

    // The board's flow buys through AddGold and plays the button sounds.
    void Attach(BoardFlow& flow);
    void Open();
    void Close();
    bool IsOpen() const;

    // The line the panel shows now, and whether a pack can be bought.
    std::string StatusLine() const;
    bool CanBuy() const;

  protected:
    void Update() override;
    void OnDestroy() override;

  private:
    void Refresh();

    BoardFlow* flow_ = nullptr;
    std::string lastResult_;
    std::vector<engine::ScopedSubscription> tokens_;
};

// Builds "Store" under parent: the button in the main menu goes under
// mainMenu, the panel and the advert screen under the store's own object.
StoreScreen& BuildStoreScreen(engine::Runtime& runtime, engine::SceneObject* parent,
                              engine::SceneObject& mainMenu);

}  // namespace game
