#include "game/economy/Currency.h"

#include <stdexcept>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/math/Color.h"
#include "engine/ui/Text.h"
#include "game/persistence/CloudSaver.h"

namespace game {
namespace {

constexpr const char* kGoldKey = "Gold";
constexpr const char* kDustKey = "Dust";
constexpr engine::Color kDustNoticeColor{1.0f, 0.0f, 1.0f};

engine::Ref<engine::Text> RefTo(engine::Text* text) {
    return text ? text->SelfRef<engine::Text>() : engine::Ref<engine::Text>{};
}

// Balances are signed 32-bit with no bounds; wrap rather than overflow.
int WrappingAdd(int a, int b) {
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void SetChildActive(engine::SceneObject& parent, std::size_t index, bool active) {
    if (index < parent.ChildCount()) {
        parent.Child(index).SetActive(active);
    }
}

}  // namespace

Currency& Currency::Of(engine::Runtime& runtime) {
    if (Currency* existing = runtime.Services().Find<Currency>()) {
        return *existing;
    }
    return runtime.Services().Emplace<Currency>(runtime);
}

int Currency::Gold() const {
    return CloudSaver::Of(runtime_).GetInt(kGoldKey);
}

int Currency::Dust() const {
    return CloudSaver::Of(runtime_).GetInt(kDustKey);
}

void Currency::Initialize(engine::Text* goldTxt, engine::Text* dustTxt, engine::Text* goldUpTxt) {
    goldText_ = RefTo(goldTxt);
    dustText_ = RefTo(dustTxt);
    goldUpText_ = RefTo(goldUpTxt);
    ShowBalances();
}

void Currency::AddCurrency(CurrencyType currencyType, int amount) {
    goldAdded_ = amount;
    dustAdded_ = currencyType == CurrencyType::Dust;
    switch (currencyType) {
        case CurrencyType::Gold:
            CloudSaver::Of(runtime_).SetInt(kGoldKey, WrappingAdd(Gold(), amount));
            break;
        case CurrencyType::Dust:
            CloudSaver::Of(runtime_).SetInt(kDustKey, WrappingAdd(Dust(), amount));
            break;
        case CurrencyType::None:
            break;
        default:
            throw std::invalid_argument("currencyType is outside the enumeration");
    }
    ShowBalances();
    if (engine::Text* gold = goldText_.Get(); gold && gold->Object().ActiveInHierarchy()) {
        GoldUp();
    }
}

void Currency::GoldUp() {
    // Spending never shows a notice.
    if (goldAdded_ <= 0) {
        return;
    }
    if (engine::Text* notice = goldUpText_.Get()) {
        engine::SceneObject& object = notice->Object();
        notice->SetColor(dustAdded_ ? kDustNoticeColor : engine::Color::Yellow());
        SetChildActive(object, 0, !dustAdded_);
        SetChildActive(object, 1, dustAdded_);
        notice->SetText("+" + std::to_string(goldAdded_));
        // Re-activating replays the notice's appearance animation.
        object.SetActive(false);
        object.SetActive(true);
    }
    dustAdded_ = false;
    goldAdded_ = 0;
}

void Currency::ShowBalances() {
    if (engine::Text* gold = goldText_.Get()) {
        gold->SetText(std::to_string(Gold()));
    }
    if (engine::Text* dust = dustText_.Get()) {
        dust->SetText(std::to_string(Dust()));
    }
}

}  // namespace game
