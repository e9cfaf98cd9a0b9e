// The purchaser and the store stand-in below the menus: which products pay,
// what buying needs, and what becomes of records that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/platform/PrefsStore.h"
#include "engine/services/Adverts.h"
#include "engine/services/Store.h"
#include "game/economy/AdWrapper.h"
#include "game/economy/Currency.h"
#include "game/economy/Purchaser.h"
#include "game/persistence/CloudSaver.h"
#include "support/TempDir.h"

namespace {

using game::CloudSaver;
using game::Purchaser;

// An iPhone whose account is on the device from the start.
struct Phone {
    // The platform is set before Initialize, so the account starts up as an iPhone's. A test that
    // needs files left by an earlier runtime passes their directory; the others take the empty
    // default.
    explicit Phone(const std::filesystem::path& dir = {}) {
        engine::RuntimeOptions ro;
        ro.dataDir = dir;
        ro.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(ro);
        CloudSaver::Of(*rt).SetPlatform(CloudSaver::Platform::Ios);
        CloudSaver::Of(*rt).Initialize({nullptr, nullptr});
    }
    engine::PurchaseEventArgs Args(std::string productId, std::string transaction) {
        engine::PurchaseEventArgs args;
        args.purchasedProduct.id = std::move(productId);
        args.transactionId = std::move(transaction);
        return args;
    }
    std::unique_ptr<engine::Runtime> rt;
};

// A new phone for each product starts the gold and the credited record at nothing, so every case
// can use T-1 again. An id that pays nothing is still finished: gold_3 ends Complete, leaves 0
// gold and marks a buyer.
TEST(Purchaser, OnlyThePacksProductIdsPayAndEveryProcessedPurchaseMarksABuyer) {
    struct Case {
        const char* productId;
        int gold;
    };
    // Exact and case-sensitive; the Android ids are not this platform's.
    const Case cases[] = {{"Gold1", 200},  {"Gold2", 550}, {"Gold3", 1100}, {"Gold4", 2250},
                          {"Gold5", 6000}, {"gold_3", 0},  {"gold3", 0},    {"Gold6", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productId);
        Phone phone;
        Purchaser& purchaser = Purchaser::Of(*phone.rt);
        EXPECT_EQ(purchaser.ProcessPurchase(phone.Args(c.productId, "T-1")),
                  engine::PurchaseProcessingResult::Complete);
        EXPECT_EQ(game::Currency::Of(*phone.rt).Gold(), c.gold);
        EXPECT_TRUE(game::AdWrapper::Of(*phone.rt).BoughtSomething());
        // The same transaction again pays nothing more.
        purchaser.ProcessPurchase(phone.Args(c.productId, "T-1"));
        EXPECT_EQ(game::Currency::Of(*phone.rt).Gold(), c.gold);
    }
}

// The account accepts the gold in memory but cannot put it on disk (its
// damaged local copy could not be kept aside, so it is never written over):
// the purchase is not consumed and not marked, so it is handed over again.
TEST(Purchaser, GoldThatCannotReachTheDiskLeavesThePurchasePendingAndUnmarked) {
    // Declared ahead of both runtimes, so it outlives everything that uses its path.
    testsupport::TempDir dir;
    {
        // The first runtime lives only in this block, so what it saved reaches the phone below
        // through the files alone.
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        // Starting at 1 makes kMaxKeys - 1 fillers, and the account's own key takes the last
        // place. If the limit were 4, k1 to k3 and the account would fill it, leaving no key free
        // for a copy of the damaged text.
        for (std::size_t i = 1; i < engine::PrefsStore::kMaxKeys; ++i) {
            rt.Prefs().SetInt("k" + std::to_string(i), 1);
        }
        rt.Prefs().SetString(CloudSaver::CloudDataKey, "{broken");
        ASSERT_TRUE(rt.Prefs().Save());
    }
    // The constructor initialises the account, so the damaged text is met here, before a purchase
    // arrives.
    Phone phone(dir.path());
    CloudSaver& store = CloudSaver::Of(*phone.rt);
    ASSERT_TRUE(store.HasStore());
    Purchaser& purchaser = Purchaser::Of(*phone.rt);
    std::vector<Purchaser::Result> ended;
    auto token = purchaser.PurchaseEnded().Subscribe(
        [&ended](const Purchaser::Result& r) { ended.push_back(r); });
    EXPECT_EQ(purchaser.ProcessPurchase(phone.Args("Gold2", "T-9")),
              engine::PurchaseProcessingResult::Pending);
    EXPECT_EQ(game::Currency::Of(*phone.rt).Gold(), 0) << "no gold that would vanish at restart";
    // T-9 has to stay out of the record: once listed there, its next delivery would count as
    // already paid and bring no gold.
    EXPECT_FALSE(phone.rt->Prefs().HasKey(Purchaser::CreditedPurchasesKey));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended.front().kind, Purchaser::Result::Kind::Credited);
    EXPECT_EQ(phone.rt->Prefs().GetString(CloudSaver::CloudDataKey), "{broken");
}

TEST(Purchaser, BuyingWaitsForTheBoardAndTheStoreWithoutALogLineBeforeTheData) {
    Phone phone;
    Purchaser& purchaser = Purchaser::Of(*phone.rt);
    const engine::Log& log = phone.rt->Logger();
    purchaser.BuyGold3();  // no board: the data is not ready
    bool notReady = true;
    // The callback answers true while the data is not ready. It captures the local by reference,
    // so clearing the flag further down changes the answer without attaching a board again.
    purchaser.AttachBoard([&notReady] { return notReady; });
    purchaser.BuyGold3();
    EXPECT_FALSE(log.Contains(engine::Log::Level::Info, "BuyProductID"));
    EXPECT_FALSE(log.Contains(engine::Log::Level::Info, "Purchasing product"));

    notReady = false;
    // Now the data is ready and the call gets as far as the store, which is not initialised yet.
    // The refusal is logged, and the purchase is not kept for later.
    purchaser.BuyGold3();
    EXPECT_TRUE(log.Contains(engine::Log::Level::Info, "BuyProductID FAIL. Not initialized."));
    phone.rt->RunFor(1.0);
    ASSERT_TRUE(purchaser.IsInitialized());
    EXPECT_EQ(purchaser.PriceOf(Purchaser::GoldPurchase::Gold3), "$4.99");
    // Asked only once the store is initialised, so the refusal is about the unknown product and
    // not the start-up.
    purchaser.BuyProductId("Gold9");
    EXPECT_TRUE(log.Contains(engine::Log::Level::Info,
                             "BuyProductID: FAIL. Not purchasing product, either is not found or "
                             "is not available for purchase"));
    // The balance was never touched before this, so exactly 6000 also shows that none of the
    // earlier Gold3 attempts paid late.
    purchaser.BuyGold5();
    phone.rt->RunFor(1.0);
    EXPECT_EQ(game::Currency::Of(*phone.rt).Gold(), 6000);
}

// The four texts fail in different ways: no JSON at all, an object instead of a list, numbers
// instead of ids, and a list with one empty id. The last shows that one bad entry discards the
// whole list, T-1 included.
TEST(Purchaser, AnUnreadableCreditedRecordIsKeptAsideAndReadAsEmpty) {
    for (const char* bad : {"not json", R"({"a":1})", R"([1,2])", R"(["T-1",""])"}) {
        SCOPED_TRACE(bad);
        Phone phone;
        // Written before the test first asks for the Purchaser, so the bad text is there whenever
        // the record is read.
        phone.rt->Prefs().SetString(Purchaser::CreditedPurchasesKey, bad);
        Purchaser& purchaser = Purchaser::Of(*phone.rt);
        EXPECT_TRUE(purchaser.CreditedTransactions().empty());
        EXPECT_TRUE(phone.rt->Logger().Contains(engine::Log::Level::Error,
                                                "Preferences CreditedPurchases is unusable"));
        EXPECT_EQ(phone.rt->Prefs().GetString(Purchaser::BadCreditedPurchasesKey), bad);
        // A purchase is still credited, and recorded afresh.
        purchaser.ProcessPurchase(phone.Args("Gold1", "T-2"));
        EXPECT_EQ(game::Currency::Of(*phone.rt).Gold(), 200);
        EXPECT_EQ(purchaser.CreditedTransactions(), std::vector<std::string>{"T-2"});
    }
}

TEST(Purchaser, TheCreditedRecordKeepsTheNewestTransactions) {
    Phone phone;
    Purchaser& purchaser = Purchaser::Of(*phone.rt);
    // Three more purchases than the record holds push out the three oldest, T-0 to T-2. With a
    // length of 10 there would be 13 purchases, and T-3 to T-12 would remain.
    const int count = static_cast<int>(Purchaser::CreditedRecordLength) + 3;
    for (int i = 0; i < count; ++i) {
        purchaser.ProcessPurchase(phone.Args("Gold1", "T-" + std::to_string(i)));
    }
    const auto record = purchaser.CreditedTransactions();
    ASSERT_EQ(record.size(), Purchaser::CreditedRecordLength);
    EXPECT_EQ(record.front(), "T-3");
    EXPECT_EQ(record.back(), "T-" + std::to_string(count - 1));
    // Dropping an id from the record takes no gold back: all the purchases stay paid.
    EXPECT_EQ(game::Currency::Of(*phone.rt).Gold(), 200 * count);
}

// The bad ledgers are a cut-off text, a transaction counter of 0, a pending purchase with an empty
// transaction id, and a pending field that is an object instead of a list.
TEST(StoreStandIn, AnUnreadableLedgerIsKeptAsideAndTheStoreStartsEmpty) {
    const char* bad[] = {
        "{",
        R"({"nextTransaction":0,"pending":[]})",
        R"({"nextTransaction":3,"pending":[{"transactionId":"","productId":"Gold1"}]})",
        R"({"nextTransaction":3,"pending":{}})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        testsupport::TempDir dir;
        const auto ledger = dir.path() / engine::StoreStandIn::kLedgerFileName;
        // The ledger has to be on disk before the runtime and its store exist, since the store is
        // expected to have read it as soon as it is fetched.
        ASSERT_TRUE(engine::WriteFileAtomic(ledger, text));
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        engine::StoreStandIn& store = engine::StoreStandIn::Of(rt);
        EXPECT_TRUE(store.Pending().empty());
        EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Error, ledger.string()));
        EXPECT_TRUE(std::filesystem::exists(ledger.string() + ".bad"));
    }
}

}  // namespace

namespace {

// With the advert service already loaded, only the clock decides: the first
// check of a run shows nothing, and a later one waits out the full spacing.
TEST(AdWrapper, TheFirstRegularCheckOfARunOnlyStartsTheClockEvenWithAnAdvertLoaded) {
    Phone phone;
    engine::Runtime& rt = *phone.rt;
    game::AdWrapper& ads = game::AdWrapper::Of(rt);
    engine::AdvertsStandIn& service = engine::AdvertsStandIn::Of(rt);
    ads.InitializeAds();
    // Half a second beyond the load time leaves the advert ready, so an empty Showing below cannot
    // be blamed on loading.
    rt.RunFor(engine::AdvertsStandIn::kLoadSeconds + 0.5);
    ASSERT_TRUE(service.IsReady(engine::AdvertsStandIn::kDefaultPlacement));

    ads.CheckForAd();
    EXPECT_FALSE(service.Showing().has_value()) << "the first check only starts the clock";
    // The spacing is 150 s. This check comes at 149 s and must not restart the clock: the next
    // one, 1.5 s later at 150.5 s, would otherwise show nothing.
    rt.RunFor(game::AdWrapper::RegularAdsCheckTime - 1.0);
    ads.CheckForAd();
    EXPECT_FALSE(service.Showing().has_value()) << "149 s after the clock started";
    rt.RunFor(1.5);
    ads.CheckForAd();
    EXPECT_TRUE(service.Showing().has_value());
}

}  // namespace
