#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/Ref.h"

namespace engine {
class Runtime;
class Text;
}  // namespace engine

namespace game {

// The gold and dust balances (kept in the key store) and their menu display
// with a short "+N" notice for gains. One per Runtime.
class Currency {
  public:
    enum class CurrencyType : std::uint8_t { Gold = 0, Dust = 1, None = 2 };

    explicit Currency(engine::Runtime& runtime) : runtime_(runtime) {}
    Currency(const Currency&) = delete;
    Currency& operator=(const Currency&) = delete;

    // The Runtime's currency, created on first use.
    static Currency& Of(engine::Runtime& runtime);

    int Gold() const;
    int Dust() const;

    // Keeps the texts (any may be null) and shows the current balances.
    void Initialize(engine::Text* goldTxt, engine::Text* dustTxt, engine::Text* goldUpTxt);
    // Adds a signed amount (negative to spend) to one balance, stopping at the
    // 32-bit limits; None stores nothing. A spend larger than the balance, or
    // any change before the key store is loaded, is refused and changes
    // nothing: the answer says whether the change was applied. Throws
    // std::invalid_argument naming "currencyType" for a type outside the
    // enumeration.
    // A write the key store refuses (a key past its limits) is refused too.
    [[nodiscard]] bool AddCurrency(CurrencyType currencyType, int amount);
    // For a change saved together with others (CloudSaver::SetInts): the key
    // and the balance it would leave, or nullopt (logged) where AddCurrency
    // would refuse it. None has no key and answers nullopt.
    std::optional<std::pair<std::string, int>> Planned(CurrencyType currencyType, int amount);
    // After such a change has landed: the notice and the texts, as AddCurrency.
    void Changed(CurrencyType currencyType, int change);
    // Shows the waiting gain, if any.
    void GoldUp();

    // The change waiting to be shown (0 when none) and whether it is dust.
    int PendingAmount() const { return goldAdded_; }
    bool PendingIsDust() const { return dustAdded_; }

  private:
    void ShowBalances();

    engine::Runtime& runtime_;
    // Refs, because the menu is destroyed with every scene reload while the
    // currency lives on.
    engine::Ref<engine::Text> goldText_;
    engine::Ref<engine::Text> dustText_;
    engine::Ref<engine::Text> goldUpText_;
    int goldAdded_ = 0;
    bool dustAdded_ = false;
};

}  // namespace game
