#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"

namespace engine {

class Runtime;

enum class StoreProductType { Consumable, NonConsumable, Subscription };

struct StoreProduct {
    std::string id;
    StoreProductType type = StoreProductType::Consumable;
    std::string title;
    // As the store shows it to the player, currency sign included.
    std::string localizedPrice;
    bool availableToPurchase = true;
};

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailureReason {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown,
};
std::string_view ReasonName(InitializationFailureReason reason);
std::string_view ReasonName(PurchaseFailureReason reason);

// What the game answers for a purchase it was handed: Complete lets the store
// consume it; Pending keeps it, to be handed over again at the next start.
enum class PurchaseProcessingResult { Complete, Pending };

struct PurchaseEventArgs {
    StoreProduct purchasedProduct;
    std::string transactionId;
};

class StoreStandIn;

// The game's side of the store. Every call comes at a tick boundary.
struct StoreListener {
    std::function<void(StoreStandIn& controller)> onInitialized;
    std::function<void(InitializationFailureReason)> onInitializeFailed;
    std::function<PurchaseProcessingResult(const PurchaseEventArgs&)> processPurchase;
    std::function<void(const StoreProduct&, PurchaseFailureReason)> onPurchaseFailed;
};

// The phone platform's store for consumable products, which is not part of
// this program. It sells the products of its catalogue; a purchase completes,
// fails or is cancelled by the player as a setting says. A paid purchase is
// kept in a ledger in the data folder until the game has answered Complete
// and the store has heard it, so a purchase cut off by a restart is handed
// over again when the store next starts, as the real one does. Answers come
// a moment after each request, on the Runtime's network phase.
class StoreStandIn {
  public:
    enum class Outcome { Complete, Fail, Cancel };
    static constexpr const char* kLedgerFileName = "store-purchases.json";
    // How long the store takes to answer, in seconds of run time.
    static constexpr double kAnswerSeconds = 0.4;

    struct PendingTransaction {
        std::string transactionId;
        std::string productId;
        bool operator==(const PendingTransaction&) const = default;
    };

    explicit StoreStandIn(Runtime& runtime);
    StoreStandIn(const StoreStandIn&) = delete;
    StoreStandIn& operator=(const StoreStandIn&) = delete;

    // The Runtime's store, created on first use with an empty catalogue.
    static StoreStandIn& Of(Runtime& runtime);

    // How the next purchases end.
    Outcome outcome = Outcome::Complete;
    // Whether the device reaches the store; reachable when unset.
    std::function<bool()> networkReachable;

    // What the store has on sale (its console's product list).
    void SetCatalogue(std::vector<StoreProduct> products) { catalogue_ = std::move(products); }

    // Asks for the products by id. Answers OnInitialized (then hands over
    // every purchase the ledger still holds) or OnInitializeFailed: without
    // the network, or when none of the ids is on sale.
    void Initialize(StoreListener listener, std::vector<std::string> productIds);
    bool Initialized() const { return initialized_; }

    // The products the game asked for that the store has; null for an id it
    // does not have.
    const std::vector<StoreProduct>& Products() const { return products_; }
    const StoreProduct* WithId(std::string_view id) const;

    // Starts a purchase; the result comes through the listener.
    void InitiatePurchase(const StoreProduct& product);
    bool PurchaseInFlight() const { return inFlight_ > 0; }

    // Hands every paid purchase not yet completed over again, a moment
    // later, as the platform's store does when asked to restore them: for a
    // game that answered Pending and is now ready. Nothing before set-up.
    void HandOverPending();

    // Paid purchases the store has not yet heard completed.
    const std::vector<PendingTransaction>& Pending() const { return pending_; }

  private:
    struct Answer {
        double due;
        std::function<void()> deliver;
    };

    void Later(std::function<void()> deliver, double seconds = kAnswerSeconds);
    void Pump();
    void Deliver(const PendingTransaction& transaction);
    bool Reachable() const { return !networkReachable || networkReachable(); }
    void LoadLedger();
    void SaveLedger();

    Runtime& runtime_;
    std::filesystem::path ledgerPath_;
    std::vector<StoreProduct> catalogue_;
    std::vector<StoreProduct> products_;
    StoreListener listener_;
    bool initialized_ = false;
    int inFlight_ = 0;
    std::vector<PendingTransaction> pending_;
    std::uint64_t nextTransaction_ = 1;
    std::deque<Answer> answers_;
    ScopedSubscription networkPhase_;
};

}  // namespace engine
