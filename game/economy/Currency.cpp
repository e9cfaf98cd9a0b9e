/*
 * Keeps the gold and dust balances in the key store and mirrors them in menu texts that can
 * disappear. A change has two halves: Planned checks it and works out the resulting balance
 * without writing, and Changed refreshes the texts and offers the gain for display once the write
 * has landed. AddCurrency joins both halves around a single write, while a caller saving several
 * keys at once does its own write between them. The latest change waits in goldAdded_ and
 * dustAdded_ until GoldUp shows it or another change replaces it.
 */
#include "game/economy/Currency.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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

// A null text becomes an empty Ref, so the display code needs one test for both a text never given
// and one since destroyed.
engine::Ref<engine::Text> RefTo(engine::Text* text) {
    return text ? text->SelfRef<engine::Text>() : engine::Ref<engine::Text>{};
}

// Balances are signed 32-bit: a gain past the top stops there.
int SaturatingAdd(int a, int b) {
    // Summed in 64 bits because int overflow is undefined: 2147483647 plus 5 is cut back to
    // 2147483647.
    const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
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

namespace {

const char* KeyOf(Currency::CurrencyType currencyType) {
    switch (currencyType) {
        case Currency::CurrencyType::Gold:
            return kGoldKey;
        case Currency::CurrencyType::Dust:
            return kDustKey;
        case Currency::CurrencyType::None:
            return nullptr;
    }
    // The switch has no default, so this is reached by a value cast from outside the enumerators.
    throw std::invalid_argument("currencyType is outside the enumeration");
}

}  // namespace

std::optional<std::pair<std::string, int>> Currency::Planned(CurrencyType currencyType,
                                                             int amount) {
    const char* key = KeyOf(currencyType);
    if (key == nullptr) {
        return std::nullopt;
    }
    CloudSaver& store = CloudSaver::Of(runtime_);
    // Without the store the write would be dropped: answering that it was
    // applied would have a caller hand out goods or announce a lost gain.
    if (!store.HasStore()) {
        std::string line = "Changing ";
        line.append(key).append(" by ").append(std::to_string(amount));
        line.append(" refused: the key store is not loaded.");
        runtime_.Logger().Warning(line);
        return std::nullopt;
    }
    const int balance = store.GetInt(key);
    // A gain skips this test. For a balance of 50 and an amount of -80 the sum is -30, so the
    // spend is refused; spending exactly 50 leaves 0 and passes.
    if (amount < 0 && std::int64_t{balance} + amount < 0) {
        // Negated in 64 bits, since the lowest int has no positive counterpart.
        runtime_.Logger().Warning("Spending " + std::to_string(-std::int64_t{amount}) + " " +
                                  (currencyType == CurrencyType::Gold ? "gold" : "dust") +
                                  " refused: the balance is " + std::to_string(balance) + ".");
        return std::nullopt;
    }
    return std::make_pair(std::string(key), SaturatingAdd(balance, amount));
}

bool Currency::AddCurrency(CurrencyType currencyType, int amount) {
    const char* key = KeyOf(currencyType);
    int change = amount;
    // None skips the store but still reaches Changed, so its amount becomes the pending change.
    if (key != nullptr) {
        const auto planned = Planned(currencyType, amount);
        if (!planned) {
            return false;
        }
        CloudSaver& store = CloudSaver::Of(runtime_);
        // Must be read before the write, or the difference taken afterwards would be 0.
        const int balance = store.GetInt(key);
        // A refused write keeps the old balance: nothing was paid or earned.
        if (!store.SetInt(key, planned->second)) {
            return false;
        }
        // A gain cut at the top shows what was really added.
        change = planned->second - balance;
    }
    Changed(currencyType, change);
    return true;
}

void Currency::Changed(CurrencyType currencyType, int change) {
    goldAdded_ = change;
    dustAdded_ = currencyType == CurrencyType::Dust;
    ShowBalances();
    // The gold text stands for the menu: while it is gone or hidden, the change stays pending for
    // a later GoldUp.
    if (engine::Text* gold = goldText_.Get(); gold && gold->Object().ActiveInHierarchy()) {
        GoldUp();
    }
}

// Uses up a pending gain: both fields are cleared even if the notice text no longer exists, so a
// second call shows nothing.
void Currency::GoldUp() {
    // Spending never shows a notice.
    if (goldAdded_ <= 0) {
        return;
    }
    if (engine::Text* notice = goldUpText_.Get()) {
        engine::SceneObject& object = notice->Object();
        notice->SetColor(dustAdded_ ? kDustNoticeColor : engine::Color::Yellow());
        // Child 0 goes with gold and child 1 with dust; both are set each time because the
        // previous notice may have left the other one on.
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
