/*
 * Plays a phone store against a paid-purchase ledger kept on disk. Requests do no work at once:
 * Later queues a closure with a due time, and Pump, run on the network phase, delivers it, so the
 * listener is called from a pump and not from inside the request. A purchase passes through three
 * pumps at least: one checks and records it, a later one hands it to processPurchase, and after
 * Complete another takes it off the ledger. Initialize must have succeeded before purchases or
 * hand-overs get anywhere. pending_ and nextTransaction_ are the state the ledger file mirrors, so
 * a change to them is followed by SaveLedger.
 */
#include "engine/services/Store.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/platform/Json.h"

namespace engine {
namespace {

// A ledger longer than this, or an id longer than this, is not one we wrote.
constexpr std::size_t kMaxPending = 256;
// Counted in bytes, not characters, and the limit itself still passes: 128 bytes load, 129 do not.
constexpr std::size_t kMaxIdBytes = 128;

// On failure error names the field, and out may already hold the refused text, so use out only
// after true. An empty id gives "expected 1 to 128 bytes, got 0".
bool ReadId(const nlohmann::ordered_json& entry, const char* field, std::string& out,
            std::string& error) {
    const auto it = entry.find(field);
    if (it == entry.end() || !it->is_string()) {
        error = std::string("field ") + field + ": expected a string";
        return false;
    }
    out = it->get<std::string>();
    if (out.empty() || out.size() > kMaxIdBytes) {
        error = std::string("field ") + field + ": expected 1 to " + std::to_string(kMaxIdBytes) +
                " bytes, got " + std::to_string(out.size());
        return false;
    }
    return true;
}

}  // namespace

// With no default label, a compiler can warn when an enumerator is added without a name here. The
// last return serves values outside the enum.
std::string_view ReasonName(InitializationFailureReason reason) {
    switch (reason) {
        case InitializationFailureReason::PurchasingUnavailable:
            return "PurchasingUnavailable";
        case InitializationFailureReason::NoProductsAvailable:
            return "NoProductsAvailable";
        case InitializationFailureReason::AppNotKnown:
            return "AppNotKnown";
    }
    return "Unknown";
}

std::string_view ReasonName(PurchaseFailureReason reason) {
    switch (reason) {
        case PurchaseFailureReason::PurchasingUnavailable:
            return "PurchasingUnavailable";
        case PurchaseFailureReason::ExistingPurchasePending:
            return "ExistingPurchasePending";
        case PurchaseFailureReason::ProductUnavailable:
            return "ProductUnavailable";
        case PurchaseFailureReason::SignatureInvalid:
            return "SignatureInvalid";
        case PurchaseFailureReason::UserCancelled:
            return "UserCancelled";
        case PurchaseFailureReason::PaymentDeclined:
            return "PaymentDeclined";
        case PurchaseFailureReason::DuplicateTransaction:
            return "DuplicateTransaction";
        case PurchaseFailureReason::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

StoreStandIn::StoreStandIn(Runtime& runtime)
    : runtime_(runtime), networkPhase_(runtime.NetworkPhase().Subscribe([this] { Pump(); })) {
    // The path has to be set before LoadLedger runs. Without a data folder it stays empty, loading
    // and saving both return early, and purchases last only as long as this object.
    const auto& dir = runtime.Options().dataDir;
    if (!dir.empty()) {
        ledgerPath_ = dir / kLedgerFileName;
    }
    LoadLedger();
}

StoreStandIn& StoreStandIn::Of(Runtime& runtime) {
    if (auto* store = runtime.Services().Find<StoreStandIn>()) {
        return *store;
    }
    return runtime.Services().Emplace<StoreStandIn>(runtime);
}

// The pointer leads into products_, so it goes stale when a later Initialize rebuilds that list.
// Don't keep it across pumps.
const StoreProduct* StoreStandIn::WithId(std::string_view id) const {
    for (const StoreProduct& product : products_) {
        if (product.id == id) {
            return &product;
        }
    }
    return nullptr;
}

// The due time uses the unscaled clock. Even with 0 seconds an answer queued during a pump waits
// for the next one, because Pump has already picked its batch.
void StoreStandIn::Later(std::function<void()> deliver, double seconds) {
    answers_.push_back({runtime_.Time().UnscaledTime() + seconds, std::move(deliver)});
}

void StoreStandIn::Pump() {
    const double now = runtime_.Time().UnscaledTime();
    // Only what was due before this pump; an answer's own requests wait.
    std::deque<Answer> due;
    // Due answers are moved out before one of them runs, since a running answer may call Later and
    // a push to answers_ would invalidate the iterator. They go out in request order, not sorted
    // by due time. The small margin lets a due time that rounding put just above now still count.
    for (auto it = answers_.begin(); it != answers_.end();) {
        if (it->due <= now + 1e-9) {
            due.push_back(std::move(*it));
            it = answers_.erase(it);
        } else {
            ++it;
        }
    }
    for (Answer& answer : due) {
        answer.deliver();
    }
}

void StoreStandIn::Initialize(StoreListener listener, std::vector<std::string> productIds) {
    // The new listener takes over at once, so answers already queued from earlier requests reach
    // it too.
    listener_ = std::move(listener);
    Later([this, ids = std::move(productIds)] {
        // Reachability is asked when the answer is due, not when the request was made.
        if (!Reachable()) {
            if (listener_.onInitializeFailed) {
                listener_.onInitializeFailed(InitializationFailureReason::PurchasingUnavailable);
            }
            return;
        }
        products_.clear();
        for (const std::string& id : ids) {
            const auto it = std::find_if(catalogue_.begin(), catalogue_.end(),
                                         [&id](const StoreProduct& p) { return p.id == id; });
            // An id asked for twice is taken once. Asking for a, a and x with a and b on sale
            // leaves just a in products_. These are copies, so a later SetCatalogue shows only
            // after another Initialize.
            if (it != catalogue_.end() && !WithId(id)) {
                products_.push_back(*it);
            }
        }
        if (products_.empty()) {
            if (listener_.onInitializeFailed) {
                listener_.onInitializeFailed(InitializationFailureReason::NoProductsAvailable);
            }
            return;
        }
        // Set before the callback, so that a game reading Initialized() from onInitialized sees
        // true.
        initialized_ = true;
        if (listener_.onInitialized) {
            listener_.onInitialized(*this);
        }
        // Purchases paid for before and never heard completed come again.
        for (const PendingTransaction& transaction : std::vector(pending_)) {
            Deliver(transaction);
        }
    });
}

// Set-up and network are checked on delivery, so a call made just before initialisation finishes
// can still work. When either is lacking the request is dropped without a callback; the purchases
// stay in pending_.
void StoreStandIn::HandOverPending() {
    Later([this] {
        if (!initialized_ || !Reachable()) {
            return;
        }
        for (const PendingTransaction& transaction : std::vector(pending_)) {
            Deliver(transaction);
        }
    });
}

void StoreStandIn::InitiatePurchase(const StoreProduct& product) {
    ++inFlight_;
    // The product is captured by value because the caller's reference may point into products_,
    // which can be rebuilt before the answer comes.
    Later([this, product] {
        // Lowered before any callback, so PurchaseInFlight() no longer counts this purchase when
        // onPurchaseFailed or processPurchase runs.
        --inFlight_;
        const StoreProduct* known = WithId(product.id);
        std::optional<PurchaseFailureReason> failure;
        // The first matching reason wins. With outcome set to Cancel and the same product still
        // pending, the game hears ExistingPurchasePending, not UserCancelled.
        if (!initialized_ || !Reachable()) {
            failure = PurchaseFailureReason::PurchasingUnavailable;
        } else if (known == nullptr || !known->availableToPurchase) {
            failure = PurchaseFailureReason::ProductUnavailable;
        } else if (std::any_of(pending_.begin(), pending_.end(),
                               [&](const auto& t) { return t.productId == product.id; })) {
            // A consumable is bought again only once the last one is consumed.
            failure = PurchaseFailureReason::ExistingPurchasePending;
        } else if (outcome == Outcome::Cancel) {
            failure = PurchaseFailureReason::UserCancelled;
        } else if (outcome == Outcome::Fail) {
            failure = PurchaseFailureReason::PaymentDeclined;
        }
        if (failure) {
            if (listener_.onPurchaseFailed) {
                listener_.onPurchaseFailed(known != nullptr ? *known : product, *failure);
            }
            return;
        }
        // Paid: on the ledger first, so that nothing the game does next can
        // lose it.
        // The wall clock keeps ids apart even if the ledger is ever lost.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        // With a clock of 1700000000000 ms and a counter of 5 the id is TH-1700000000000-5. The
        // counter is then 6, and SaveLedger below stores that, so a restart goes on from 6.
        PendingTransaction transaction{
            "TH-" + std::to_string(ms) + "-" + std::to_string(nextTransaction_++), product.id};
        pending_.push_back(transaction);
        SaveLedger();
        Later([this, transaction] { Deliver(transaction); }, 0.0);
    });
}

void StoreStandIn::Deliver(const PendingTransaction& transaction) {
    const StoreProduct* product = WithId(transaction.productId);
    if (product == nullptr || !listener_.processPurchase) {
        return;  // kept until a start that knows the product
    }
    // Only Complete starts the removal. After Pending the entry stays, and HandOverPending or the
    // next Initialize offers it again with the same transaction id.
    const PurchaseProcessingResult result =
        listener_.processPurchase({*product, transaction.transactionId});
    if (result != PurchaseProcessingResult::Complete) {
        return;
    }
    // The store hears of it a moment later; a restart before then leaves
    // the purchase on the ledger.
    Later(
        [this, id = transaction.transactionId] {
            // Looked up afresh by id, since the list may have changed meanwhile. If a purchase was
            // handed over twice before this ran, the second completion finds nothing and does no
            // harm.
            const auto it = std::find_if(pending_.begin(), pending_.end(),
                                         [&id](const auto& t) { return t.transactionId == id; });
            if (it != pending_.end()) {
                pending_.erase(it);
                SaveLedger();
            }
        },
        0.0);
}

void StoreStandIn::LoadLedger() {
    if (ledgerPath_.empty()) {
        return;
    }
    std::string error;
    ReadStatus status = ReadStatus::Ok;
    const auto text = ReadFile(ledgerPath_, &error, &status);
    if (!text) {
        // A missing file is the normal first start and is not logged.
        if (status != ReadStatus::NotFound) {
            runtime_.Logger().Error("Store: the purchase ledger could not be read: " + error);
        }
        return;
    }
    // Shared exit for a ledger whose content is refused. Moving the file away keeps its content
    // from being replaced by the next SaveLedger.
    const auto fail = [&](const std::string& why) {
        std::string kept;
        std::string moveError;
        if (const auto moved = MoveAside(ledgerPath_, &moveError)) {
            kept = "kept aside as " + moved->filename().string();
        } else {
            kept = "could not be kept aside (" + moveError + ")";
        }
        runtime_.Logger().Error("Store: " + ledgerPath_.string() + " " + why + "; " + kept +
                                ", starting with no pending purchases.");
        pending_.clear();
    };
    const auto json = ParseJson(*text, &error);
    if (!json || !json->is_object()) {
        fail(json ? "is not a JSON object" : "is not JSON: " + error);
        return;
    }
    const auto next = json->find("nextTransaction");
    // Zero, negative numbers and fractions are all refused; the counter starts at 1.
    if (next == json->end() || !next->is_number_unsigned() || next->get<std::uint64_t>() == 0) {
        fail("field nextTransaction: expected a positive integer");
        return;
    }
    const auto list = json->find("pending");
    if (list == json->end() || !list->is_array() || list->size() > kMaxPending) {
        fail("field pending: expected a list of at most " + std::to_string(kMaxPending) +
             " purchases");
        return;
    }
    // Filled on the side and moved into pending_ only once every entry has passed, so one bad
    // entry rejects the whole ledger instead of loading part of it.
    std::vector<PendingTransaction> loaded;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& entry = (*list)[i];
        PendingTransaction t;
        if (!entry.is_object() || !ReadId(entry, "transactionId", t.transactionId, error) ||
            !ReadId(entry, "productId", t.productId, error)) {
            fail("field pending[" + std::to_string(i) +
                 "]: " + (entry.is_object() ? error : std::string("expected an object")));
            return;
        }
        loaded.push_back(std::move(t));
    }
    pending_ = std::move(loaded);
    nextTransaction_ = next->get<std::uint64_t>();
}

void StoreStandIn::SaveLedger() {
    if (ledgerPath_.empty()) {
        return;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["nextTransaction"] = nextTransaction_;
    json["pending"] = nlohmann::ordered_json::array();
    for (const PendingTransaction& t : pending_) {
        // The JSON library reads a braced list of pairs that each start with a string as an
        // object, so this appends one object with two fields.
        json["pending"].push_back({{"transactionId", t.transactionId}, {"productId", t.productId}});
    }
    std::string error;
    // The whole ledger is rewritten on each change. A failed write is only logged: pending_ keeps
    // its entries, and the next save tries them again.
    if (!WriteFileAtomic(ledgerPath_, json.dump(2) + "\n", &error, runtime_.FileReplaceHook())) {
        runtime_.Logger().Error("Store: the purchase ledger could not be written: " + error);
    }
}

}  // namespace engine
