#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/services/Store.h"

namespace engine {
class Runtime;
}

namespace game {

// Sells the five gold packs through the phone platform's store and credits
// the gold when a purchase is processed, once per transaction: a purchase the
// store hands over again (a restart before it heard the answer) is not paid
// twice. On the desktop nothing is sold. One per Runtime; the board lends it
// its readiness while it lives.
class Purchaser {
  public:
    enum class GoldPurchase : std::uint8_t { None = 0, Gold1, Gold2, Gold3, Gold4, Gold5 };

    struct Pack {
        const char* androidId;
        const char* otherId;
        int gold;
        const char* event;
    };
    static constexpr std::array<Pack, 5> Packs{{
        {"gold_1", "Gold1", 200, "Gold1Purchased"},
        {"gold_2", "Gold2", 550, "Gold2Purchased"},
        {"gold_3", "Gold3", 1100, "Gold3Purchased"},
        {"gold_4", "Gold4", 2250, "Gold4Purchased"},
        {"gold_5", "Gold5", 6000, "Gold5Purchased"},
    }};

    // Preferences: the transactions already credited on this device, newest
    // last, as a JSON list of texts. Written in the same save as the gold on
    // a phone, whose key store is kept in the preferences.
    static constexpr const char* CreditedPurchasesKey = "CreditedPurchases";
    static constexpr const char* BadCreditedPurchasesKey = "CreditedPurchases.bad";
    static constexpr std::size_t CreditedRecordLength = 64;

    // How a purchase this run asked for ended, for the store's panel.
    struct Result {
        enum class Kind { Credited, Failed, Cancelled, NotCredited };
        Kind kind = Kind::Failed;
        GoldPurchase pack = GoldPurchase::None;
        int gold = 0;
    };

    explicit Purchaser(engine::Runtime& runtime);
    Purchaser(const Purchaser&) = delete;
    Purchaser& operator=(const Purchaser&) = delete;
    ~Purchaser();

    static Purchaser& Of(engine::Runtime& runtime);

    // The board, when it is created: whether buying must wait (not in the
    // main menu, or the cloud save not yet read). Starts the store's set-up
    // when there is no store controller yet.
    void AttachBoard(std::function<bool()> dataNotReady);
    void DetachBoard();

    // An account is in: once it is the player's own (not a blank made up
    // while signed out), purchases answered Pending before are asked for again.
    void AccountLoaded();
    // Nothing when initialised already or not on a phone.
    void InitializePurchasing();
    bool IsInitialized() const { return storeController_ != nullptr; }

    // The pack's product id on this platform, chosen once per Runtime.
    const std::string& ProductIdGold(int pack) const;
    // "None" for none; throws std::invalid_argument naming "goldPurchase"
    // for a value outside the enumeration.
    static void CheckPack(GoldPurchase goldPurchase);

    void BuyGold1() { BuyGold(GoldPurchase::Gold1); }
    void BuyGold2() { BuyGold(GoldPurchase::Gold2); }
    void BuyGold3() { BuyGold(GoldPurchase::Gold3); }
    void BuyGold4() { BuyGold(GoldPurchase::Gold4); }
    void BuyGold5() { BuyGold(GoldPurchase::Gold5); }
    void BuyGold(GoldPurchase pack);
    void BuyProductId(const std::string& productId);

    // What the store asks for the pack, empty when it is not on sale.
    std::string PriceOf(GoldPurchase pack) const;
    // A purchase asked for and not yet answered.
    bool Buying() const { return buying_ != GoldPurchase::None; }

    // The store's listener.
    void OnInitialized(engine::StoreStandIn& controller);
    void OnInitializeFailed(engine::InitializationFailureReason error);
    engine::PurchaseProcessingResult ProcessPurchase(const engine::PurchaseEventArgs& args);
    void OnPurchaseFailed(const engine::StoreProduct& product,
                          engine::PurchaseFailureReason failureReason);

    // After every answer to a purchase of this run, and after a credit that
    // came from an earlier one.
    engine::Event<const Result&>& PurchaseEnded() { return purchaseEnded_; }
    // After the store's set-up succeeded or failed.
    engine::Event<>& StoreChanged() { return storeChanged_; }

    // The credited record as read from the preferences; a bad one is kept
    // aside with an error and read as empty.
    std::vector<std::string> CreditedTransactions();

  private:
    bool IsPhone() const;
    GoldPurchase PackOf(std::string_view productId) const;
    void SetCredited(const std::vector<std::string>& record);

    engine::Runtime& runtime_;
    std::array<std::string, 5> productIds_;
    engine::StoreStandIn* storeController_ = nullptr;
    bool initializing_ = false;
    std::function<bool()> dataNotReady_;
    GoldPurchase buying_ = GoldPurchase::None;
    engine::Event<const Result&> purchaseEnded_;
    engine::Event<> storeChanged_;
    // Store answers still out when we are gone check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
