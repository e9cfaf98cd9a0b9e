/*
 * Turns store purchases into gold on the account. Attaching a board starts the store's set-up, and
 * the listener built there routes the store's answers back into this object. A buy request passes
 * a row of guards, marks its pack in buying_ and goes to the store; the answer returns through
 * ProcessPurchase or OnPurchaseFailed, which clear that mark and raise purchaseEnded_.
 * ProcessPurchase ties the gold to a record of transaction ids in the preferences, and undoes both
 * when the gold cannot be kept, so that a Pending purchase can be tried again later.
 */
#include "game/economy/Purchaser.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"
#include "engine/services/Analytics.h"
#include "game/economy/AdWrapper.h"
#include "game/economy/Currency.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"

namespace game {
namespace {

// What the store's console lists for the packs: the five products on sale,
// with their prices.
constexpr std::array<const char*, 5> kTestPrices{"$0.99", "$2.49", "$4.99", "$9.99", "$24.99"};

constexpr std::size_t kMaxTransactionBytes = 128;

}  // namespace

// Fixes the ids by index, so productIds_[i] belongs to Packs[i] from here on; PackOf,
// ProductIdGold and the price list rely on that pairing. Every platform but Android, the desktop
// included, takes otherId.
Purchaser::Purchaser(engine::Runtime& runtime) : runtime_(runtime) {
    const bool android = CloudSaver::Of(runtime).GetPlatform() == CloudSaver::Platform::Android;
    for (std::size_t i = 0; i < Packs.size(); ++i) {
        productIds_[i] = android ? Packs[i].androidId : Packs[i].otherId;
    }
}

Purchaser::~Purchaser() {
    *alive_ = false;
}

Purchaser& Purchaser::Of(engine::Runtime& runtime) {
    if (auto* purchaser = runtime.Services().Find<Purchaser>()) {
        return *purchaser;
    }
    return runtime.Services().Emplace<Purchaser>(runtime);
}

bool Purchaser::IsPhone() const {
    return CloudSaver::Of(runtime_).GetPlatform() != CloudSaver::Platform::Desktop;
}

// A failed set-up leaves storeController_ null, so attaching a board again also retries it.
void Purchaser::AttachBoard(std::function<bool()> dataNotReady) {
    dataNotReady_ = std::move(dataNotReady);
    if (storeController_ == nullptr) {
        InitializePurchasing();
    }
}

// With the function empty, BuyProductId turns requests away until a board attaches again.
void Purchaser::DetachBoard() {
    dataNotReady_ = {};
}

// Packs count from 1 here and from 0 in the array: pack 1 reads productIds_[0], pack 5 reads
// productIds_[4], and 0 or 6 throws.
const std::string& Purchaser::ProductIdGold(int pack) const {
    if (pack < 1 || pack > static_cast<int>(productIds_.size())) {
        throw std::invalid_argument("pack");
    }
    return productIds_[static_cast<std::size_t>(pack - 1)];
}

// The enumeration has a fixed byte type, so a cast can carry values such as 6 that name no pack.
// None passes, and callers handle it themselves.
void Purchaser::CheckPack(GoldPurchase goldPurchase) {
    if (static_cast<std::uint8_t>(goldPurchase) > static_cast<std::uint8_t>(GoldPurchase::Gold5)) {
        throw std::invalid_argument("goldPurchase");
    }
}

void Purchaser::InitializePurchasing() {
    if (IsInitialized() || initializing_ || !IsPhone()) {
        return;
    }
    engine::StoreStandIn& store = engine::StoreStandIn::Of(runtime_);
    if (store.Initialized()) {
        // Set up by an earlier purchaser of this Runtime.
        storeController_ = &store;
        return;
    }
    // Captures the Runtime's address and not this, so the check does not depend on how long this
    // purchaser lives.
    store.networkReachable = [rt = &runtime_] { return InternetReachable(*rt); };
    std::vector<engine::StoreProduct> catalogue;
    for (std::size_t i = 0; i < productIds_.size(); ++i) {
        // Packs, productIds_ and kTestPrices are matched by index: on Android the first entry is
        // gold_1, "200 Gold", "$0.99". Reordering one list alone would sell a pack at another's
        // price.
        catalogue.push_back({productIds_[i], engine::StoreProductType::Consumable,
                             std::to_string(Packs[i].gold) + " Gold", kTestPrices[i], true});
    }
    store.SetCatalogue(std::move(catalogue));

    // Set before Initialize, since a listener called from inside it clears the flag; set
    // afterwards, the flag would stay up and block later attempts.
    initializing_ = true;
    // A weak pointer expires together with the alive_ member. A shared one held by the listener
    // would keep the flag alive and defeat the check.
    std::weak_ptr<bool> alive = alive_;
    engine::StoreListener listener;
    listener.onInitialized = [this, alive](engine::StoreStandIn& controller) {
        if (!alive.expired()) {
            OnInitialized(controller);
        }
    };
    listener.onInitializeFailed = [this, alive](engine::InitializationFailureReason reason) {
        if (!alive.expired()) {
            OnInitializeFailed(reason);
        }
    };
    listener.processPurchase = [this, alive](const engine::PurchaseEventArgs& args) {
        // Gone, nothing was credited: the store keeps it for the next start.
        return alive.expired() ? engine::PurchaseProcessingResult::Pending : ProcessPurchase(args);
    };
    listener.onPurchaseFailed = [this, alive](const engine::StoreProduct& product,
                                              engine::PurchaseFailureReason reason) {
        if (!alive.expired()) {
            OnPurchaseFailed(product, reason);
        }
    };
    store.Initialize(std::move(listener), {productIds_.begin(), productIds_.end()});
}

void Purchaser::OnInitialized(engine::StoreStandIn& controller) {
    initializing_ = false;
    runtime_.Logger().Info("OnInitialized: PASS");
    // Assigned before the event is raised, so handlers that ask IsInitialized or PriceOf already
    // see the store.
    storeController_ = &controller;
    storeChanged_.Raise();
}

void Purchaser::OnInitializeFailed(engine::InitializationFailureReason error) {
    initializing_ = false;
    runtime_.Logger().Info("OnInitializeFailed InitializationFailureReason:" +
                           std::string(engine::ReasonName(error)));
    storeChanged_.Raise();
}

// An out-of-range value throws, while None and the desktop are quietly ignored.
void Purchaser::BuyGold(GoldPurchase pack) {
    CheckPack(pack);
    if (pack == GoldPurchase::None || !IsPhone()) {
        return;
    }
    BuyProductId(ProductIdGold(static_cast<int>(pack)));
}

void Purchaser::BuyProductId(const std::string& productId) {
    // No attached board counts as not ready. The request ends here without a log line or a
    // purchaseEnded_ event.
    if (!dataNotReady_ || dataNotReady_()) {
        return;
    }
    if (!IsInitialized()) {
        runtime_.Logger().Info("BuyProductID FAIL. Not initialized.");
        return;
    }
    const engine::StoreProduct* product = storeController_->WithId(productId);
    if (product == nullptr || !product->availableToPurchase) {
        runtime_.Logger().Info(
            "BuyProductID: FAIL. Not purchasing product, either is not found or is not available "
            "for purchase");
        return;
    }
    if (Buying()) {
        return;  // one purchase at a time, as the store's own sheet allows
    }
    runtime_.Logger().Info("Purchasing product asychronously: '" + product->id + "'");
    // Marked before the store is asked, because ProcessPurchase compares against it if the answer
    // comes during the call. Marked later, it would outlast its own answer and hold back further
    // buying.
    buying_ = PackOf(product->id);
    storeController_->InitiatePurchase(*product);
}

// The reverse of ProductIdGold: a match at index 2 gives Gold3, and an id that is no pack gives
// None.
Purchaser::GoldPurchase Purchaser::PackOf(std::string_view productId) const {
    for (std::size_t i = 0; i < productIds_.size(); ++i) {
        if (productIds_[i] == productId) {
            return static_cast<GoldPurchase>(i + 1);
        }
    }
    return GoldPurchase::None;
}

std::string Purchaser::PriceOf(GoldPurchase pack) const {
    CheckPack(pack);
    if (pack == GoldPurchase::None || !IsInitialized()) {
        return {};
    }
    const engine::StoreProduct* product =
        storeController_->WithId(ProductIdGold(static_cast<int>(pack)));
    return product != nullptr && product->availableToPurchase ? product->localizedPrice
                                                              : std::string();
}

std::vector<std::string> Purchaser::CreditedTransactions() {
    engine::PrefsStore& prefs = runtime_.Prefs();
    if (!prefs.HasKey(CreditedPurchasesKey)) {
        return {};
    }
    const std::string text = prefs.GetString(CreditedPurchasesKey);
    std::string error;
    std::vector<std::string> record;
    if (const auto json = engine::ParseJson(text, &error)) {
        if (!json->is_array() || json->size() > CreditedRecordLength) {
            error = "expected a list of at most " + std::to_string(CreditedRecordLength) +
                    " transaction ids";
        } else {
            // Stops at the first bad entry. One such entry discards the whole record, including
            // the ids already read, because only an empty error returns it.
            for (std::size_t i = 0; i < json->size() && error.empty(); ++i) {
                const auto& id = (*json)[i];
                if (!id.is_string() || id.get<std::string>().empty() ||
                    id.get<std::string>().size() > kMaxTransactionBytes) {
                    error = "entry " + std::to_string(i) + ": expected a transaction id of 1 to " +
                            std::to_string(kMaxTransactionBytes) + " bytes";
                } else {
                    record.push_back(id.get<std::string>());
                }
            }
        }
    }
    if (error.empty()) {
        return record;
    }
    // The copy is made before the key is deleted, so the unusable text is not lost first. With the
    // key gone, the next read returns early and does not report the same damage again.
    const std::string kept = prefs.KeepAside(BadCreditedPurchasesKey, text);
    prefs.DeleteKey(CreditedPurchasesKey);
    prefs.Save();
    runtime_.Logger().Error(
        "Preferences " + std::string(CreditedPurchasesKey) + " is unusable (" + error + "); " +
        (kept.empty() ? std::string("it could not be kept aside") : "kept aside under " + kept) +
        ", so purchases handed over again may be credited again.");
    return {};
}

// Changes the preferences without calling Save, which lets ProcessPurchase put the gold into the
// same save. The order is kept, oldest first.
void Purchaser::SetCredited(const std::vector<std::string>& record) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& id : record) {
        list.push_back(id);
    }
    runtime_.Prefs().SetString(CreditedPurchasesKey, list.dump());
}

// The account check matters because ProcessPurchase would answer Pending again without the
// player's own account.
void Purchaser::AccountLoaded() {
    if (storeController_ != nullptr && !storeController_->Pending().empty() &&
        CloudSaver::Of(runtime_).HoldsAccount()) {
        storeController_->HandOverPending();
    }
}

engine::PurchaseProcessingResult Purchaser::ProcessPurchase(const engine::PurchaseEventArgs& args) {
    const std::string& id = args.purchasedProduct.id;
    const std::string& transaction = args.transactionId;
    // Worked out before buying_ is cleared. The test for None keeps an unknown product from
    // matching when no purchase is under way, as both sides would be None.
    const bool ours = PackOf(id) == buying_ && buying_ != GoldPurchase::None;
    if (ours) {
        buying_ = GoldPurchase::None;
    }
    Result result;
    result.pack = PackOf(id);
    result.kind = Result::Kind::NotCredited;

    std::vector<std::string> record = CreditedTransactions();
    // A purchase without a transaction id cannot be recognised as a repeat, and it is not added to
    // the record below either.
    const bool creditedBefore = !transaction.empty() && std::find(record.begin(), record.end(),
                                                                  transaction) != record.end();
    CloudSaver& store = CloudSaver::Of(runtime_);
    if (creditedBefore) {
        runtime_.Logger().Info("ProcessPurchase: transaction '" + engine::ShortText(transaction) +
                               "' was credited before; it is not paid again.");
    } else if (result.pack != GoldPurchase::None) {
        const std::size_t index = static_cast<std::size_t>(result.pack) - 1;
        runtime_.Logger().Info("ProcessPurchase: PASS. Product: '" + id + "'");
        if (!store.HoldsAccount()) {
            // Nothing to credit to yet, or only a blank the phone made up while
            // signed out, whose gold the cloud copy's would replace: the store
            // keeps the purchase until the player's own account is in.
            runtime_.Logger().Warning(std::string("ProcessPurchase: ") +
                                      (store.HasStore() ? "the player's account is not loaded yet"
                                                        : "the key store is not loaded") +
                                      "; '" + id + "' stays pending.");
            purchaseEnded_.Raise(result);
            return engine::PurchaseProcessingResult::Pending;
        }
        Currency& currency = Currency::Of(runtime_);
        // Kept for three uses: restoring the balance after a failed write, the analytics entry and
        // the amount reported in the result.
        const int before = currency.Gold();
        // The record joins the gold in one save: on a phone the key store's
        // copy lives in the same preferences, so the credit and its mark
        // land together or not at all.
        const std::string previous = runtime_.Prefs().GetString(CreditedPurchasesKey);
        // Tells a missing key from one holding empty text, so undoing can delete the key instead
        // of leaving an empty value. It must be read before SetCredited writes.
        const bool hadRecord = runtime_.Prefs().HasKey(CreditedPurchasesKey);
        if (!transaction.empty()) {
            record.push_back(transaction);
            // Drops the oldest ids: with 64 held, the new one makes 65 and the first is erased. A
            // longer list would be refused as unusable at the next read.
            if (record.size() > CreditedRecordLength) {
                record.erase(record.begin(),
                             record.end() - static_cast<std::ptrdiff_t>(CreditedRecordLength));
            }
            SetCredited(record);
        }
        const auto undoRecord = [&] {
            if (hadRecord) {
                runtime_.Prefs().SetString(CreditedPurchasesKey, previous);
            } else {
                runtime_.Prefs().DeleteKey(CreditedPurchasesKey);
            }
        };
        if (!currency.AddCurrency(Currency::CurrencyType::Gold, Packs[index].gold)) {
            // Without this the transaction would stay marked as credited, and the next hand-over
            // would be answered Complete with no gold paid.
            undoRecord();
            runtime_.Logger().Warning("ProcessPurchase: the gold of '" + id +
                                      "' was refused; the purchase stays pending.");
            purchaseEnded_.Raise(result);
            return engine::PurchaseProcessingResult::Pending;
        }
        // Accepted in memory is not yet on disk: a purchase consumed now, with
        // its gold lost at the next start, would be paid for and never had.
        if (!store.WriteProblem().empty()) {
            // Read before the balance is put back, so listeners get the true difference: from 300,
            // a 550 pack gives 850, and the change announced is -550.
            const int credited = currency.Gold();
            static_cast<void>(store.SetIntLocal("Gold", before));
            currency.Changed(Currency::CurrencyType::Gold, before - credited);
            undoRecord();
            runtime_.Logger().Warning("ProcessPurchase: the gold of '" + id +
                                      "' could not be saved (" + store.WriteProblem() +
                                      "); the purchase stays pending.");
            purchaseEnded_.Raise(result);
            return engine::PurchaseProcessingResult::Pending;
        }
        runtime_.Prefs().Save();
        engine::Analytics::Of(runtime_).Record(Packs[index].event, {{"CurrentGold", before}});
        result.kind = Result::Kind::Credited;
        // Measured from the balance, not copied from the pack: 300 before and 850 after reports
        // 550.
        result.gold = currency.Gold() - before;
    }
    if (IsPhone()) {
        AdWrapper::Of(runtime_).BuySomething();
    }
    // A repeat from an earlier run ends silently, while one this run is waiting for is still
    // reported, as NotCredited, so the waiting panel gets its answer.
    if (ours || result.kind == Result::Kind::Credited) {
        purchaseEnded_.Raise(result);
    }
    return engine::PurchaseProcessingResult::Complete;
}

void Purchaser::OnPurchaseFailed(const engine::StoreProduct& product,
                                 engine::PurchaseFailureReason failureReason) {
    runtime_.Logger().Info(
        "OnPurchaseFailed: FAIL. Product: '" + product.id +
        "', PurchaseFailureReason: " + std::string(engine::ReasonName(failureReason)));
    Result result;
    result.pack = PackOf(product.id);
    result.kind = failureReason == engine::PurchaseFailureReason::UserCancelled
                      ? Result::Kind::Cancelled
                      : Result::Kind::Failed;
    // A failure of another pack leaves the current request marked. Clearing comes before the
    // event, so a handler sees Buying() as false for the pack that failed.
    if (result.pack == buying_) {
        buying_ = GoldPurchase::None;
    }
    purchaseEnded_.Raise(result);
}

}  // namespace game
