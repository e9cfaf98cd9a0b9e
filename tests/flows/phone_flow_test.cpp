// The phone paths of the flow: sign-in through the platform's stand-in, which
// succeeds or fails on demand, and what the menu allows before the data is in
// and after.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/services/Adverts.h"
#include "engine/services/Analytics.h"
#include "engine/services/SavedGames.h"
#include "engine/services/SignIn.h"
#include "engine/services/Store.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/economy/AdWrapper.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/economy/Purchaser.h"
#include "game/scene/OnlinePlay.h"
#include "game/scene/StoreScreen.h"
#include "game/turn/StateManager.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using game::CloudSaver;
using State = game::GameBoard::GameState;

// A returning player whose phone keeps a local copy of the account, with
// these values besides the gold.
void MarkReturningPhonePlayer(const testsupport::TempDir& dir, int gold,
                              const std::vector<std::pair<std::string, int>>& more = {}) {
    // This runtime lives only for the length of the helper and writes the preferences to disk, so
    // the helper has to run before a FlowDriver is built on the same directory. A driver already
    // open would not have started from these values.
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    // With these flags set, the flow treats the first launch, the first notification, the menu
    // tour and the first-egg guidance as done. The advert test below deletes one of them again to
    // bring the tour or the guidance back.
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey, BoardFlow::FirstEggKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    // The copy has the shape {"CloudKeyValues":[{"Key":"Gold","Value":250}, ...]}. Starting from
    // an explicit array makes each push_back append one object, since a braced list of
    // string-keyed pairs turns into a JSON object.
    nlohmann::json values = nlohmann::json::array();
    values.push_back({{"Key", "Gold"}, {"Value", gold}});
    // Extra values are appended as they come, with no check for a repeated key, so callers should
    // not pass "Gold" here as well.
    for (const auto& [key, value] : more) {
        values.push_back({{"Key", key}, {"Value", value}});
    }
    rt.Prefs().SetString(std::string(CloudSaver::CloudDataKey),
                         nlohmann::json{{"CloudKeyValues", values}}.dump());
    // A fatal assertion returns from this helper only; the calling test carries on, and its own
    // checks on the gold then show the missing data.
    ASSERT_TRUE(rt.Prefs().Save());
}

// Each platform is taken through a sign-in that succeeds and one that fails. Both must end with
// the menu open and 250 gold; what differs is the log and whether the cloud counts as synced.
TEST(PhoneSignIn, TheMenuWaitsForTheDataAndAFailedSignInLosesNothing) {
    struct Case {
        const char* name;
        CloudSaver::Platform platform;
        bool signInFails;
    };
    const Case cases[] = {
        {"android", CloudSaver::Platform::Android, false},
        {"ios", CloudSaver::Platform::Ios, false},
        {"android, sign-in fails", CloudSaver::Platform::Android, true},
        {"ios, sign-in fails", CloudSaver::Platform::Ios, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own directory, so no preferences or cloud data leak from one to the
        // next. It is declared before the driver and therefore outlives it.
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 250);
        FlowDriver::Options options;
        options.dataDir = dir.path();
        options.platform = c.platform;
        FlowDriver d(options);
        // The switch is set between building the driver and Launch because the launch itself asks
        // the platform to sign in; the indicator is already up when Launch returns.
        engine::SignInStandIn::Of(d.Rt()).failOnDemand = c.signInFails;
        d.Launch();
        ASSERT_EQ(d.State(), State::MainMenu);
        const game::MenuScreens& menu = d.Flow().Objects().menu;

        // While the platform answers: the indicator, and no collection.
        EXPECT_TRUE(menu.signingInIndicator.Get()->ActiveInHierarchy());
        EXPECT_TRUE(d.Flow().DataNotReady());
        // Half the answer time keeps the request open. The collection is then asked for through
        // the flow directly, not through its button, so the check covers the flow's own refusal.
        d.Run(engine::SignInStandIn::kAnswerSeconds * 0.5);
        d.Flow().EnableCollectionUi();
        EXPECT_EQ(d.State(), State::MainMenu) << "the collection waits for the data";
        EXPECT_FALSE(menu.collectionScreen.Get()->ActiveInHierarchy());

        // Together with the half already run this passes the full answer time, as long as
        // kAnswerSeconds stays below 2 s: half of it plus 1 s must exceed the whole.
        d.Run(1.0);
        EXPECT_FALSE(menu.signingInIndicator.Get()->ActiveInHierarchy());
        const engine::Log& log = d.Rt().Logger();
        if (c.signInFails) {
            EXPECT_TRUE(log.Contains(engine::Log::Level::Info, "Failed to authenticate"));
            EXPECT_TRUE(
                log.Contains(engine::Log::Level::Info, "Couldn't authenticate! Going offline..."));
        } else {
            EXPECT_TRUE(log.Contains(engine::Log::Level::Info, "Authentication successful"));
            // Only a successful sign-in is expected to sync. The failing cases reach the open menu
            // without it, on the copy stored in the preferences.
            EXPECT_TRUE(CloudSaver::Of(d.Rt()).CloudDataSynced());
        }
        // Signed in or playing on the phone's own copy, the menu is open.
        EXPECT_FALSE(d.Flow().DataNotReady());
        ASSERT_TRUE(d.Click(menu.collectionButton));
        EXPECT_EQ(d.State(), State::Collection);
        // The account on the phone is what it was, signed in or not.
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);
    }
}

// The first sign-in is made to fail, the platform is then set to accept, and the app is paused and
// resumed. From the menu this must start a new sign-in; from a match it must not disturb the
// player.
TEST(PhoneSignIn, ComingBackToTheMenuSignedOutAsksThePlatformAgain) {
    struct Case {
        const char* name;
        bool inMatch;
        bool asks;
    };
    for (const Case& c : {Case{"in the menu", false, true}, Case{"in a match", true, false}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 250);
        FlowDriver::Options options;
        options.dataDir = dir.path();
        options.platform = CloudSaver::Platform::Android;
        FlowDriver d(options);
        engine::SignInStandIn& service = engine::SignInStandIn::Of(d.Rt());
        service.failOnDemand = true;
        d.Launch();
        d.Run(engine::SignInStandIn::kAnswerSeconds + 1.0);
        ASSERT_FALSE(service.SignedIn());
        // From here a request would succeed, so SignedIn() at the end tells whether one was made
        // at all.
        service.failOnDemand = false;
        if (c.inMatch) {
            ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
            d.Run(0.5);
            ASSERT_NE(d.State(), State::MainMenu);
        }
        // The pair imitates the app going to the background and coming back. No time runs between
        // the resume and the next check, so the indicator has to be switched on by the resume call
        // itself.
        game::OnlinePlay::Find(d.Rt())->AppPaused(true);
        game::OnlinePlay::Find(d.Rt())->AppPaused(false);
        EXPECT_EQ(d.Flow().Objects().menu.signingInIndicator.Get()->ActiveSelf(), c.asks);
        // The wait is longer than an answer takes, so a player still signed out in the match case
        // means that nothing was asked, not that the answer is late.
        d.Run(engine::SignInStandIn::kAnswerSeconds + 1.0);
        EXPECT_EQ(service.SignedIn(), c.asks);
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);
    }
}

}  // namespace

namespace {

using GoldPurchase = game::Purchaser::GoldPurchase;
namespace store_names = game::store_names;

// Paths name scene objects from the root down, separated by slashes; Click, Find and Shown on the
// driver all take them in this form.
const std::string kStoreButton = "Main Menu/Store Button";
const std::string kPanel = "Store/Store Panel";
// Packs are numbered from 1 to 5, the same numbers the desktop test casts to GoldPurchase.
std::string PackPath(int pack) {
    return kPanel + "/" + store_names::PackButton(pack);
}

FlowDriver::Options PhoneOptions(const testsupport::TempDir& dir, CloudSaver::Platform platform,
                                 bool network = true) {
    FlowDriver::Options options;
    options.dataDir = dir.path();
    options.platform = platform;
    // The network state is set in both cases, so the outcome does not hang on whether the machine
    // running the tests is online.
    options.services.networkOverride = network;
    return options;
}

// Every line of analytics.jsonl with this event name, in order.
std::vector<nlohmann::json> Events(const testsupport::TempDir& dir, const std::string& name) {
    // The file is read afresh on each call and holds the events of all runs in the directory,
    // which lets a test count payments across restarts. If it does not exist, the loop never
    // starts and the result is empty.
    std::vector<nlohmann::json> out;
    std::ifstream file(dir.path() / engine::Analytics::kFileName);
    std::string line;
    while (std::getline(file, line)) {
        // With the last argument false, a broken line gives a discarded value instead of an
        // exception. It is reported as a non-fatal failure, since a function that returns a value
        // cannot use the ASSERT macros, and the remaining lines are still read.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << "not JSON: " << line;
        if (!json.is_discarded() && json.value("event", "") == name) {
            out.push_back(json);
        }
    }
    return out;
}

std::string StatusText(FlowDriver& d) {
    // A missing status object reads as an empty text, so the comparison in the test fails with a
    // readable message instead of dereferencing null.
    engine::SceneObject* status = d.Find(kPanel + "/" + store_names::Status);
    return status != nullptr ? status->GetComponent<engine::Text>()->GetText() : "";
}

int Stored(FlowDriver& d, const char* key) {
    // This goes through the account's key-value data, not the preferences, so it sees what would
    // travel with the account.
    return CloudSaver::Of(d.Rt()).GetInt(key);
}

// One pack is bought under each answer the store can give. The status line, the gold, the stored
// buyer mark, the analytics and the log have to agree on the outcome, and no purchase may be left
// pending afterwards.
TEST(PhoneStore, APurchaseCompletesFailsOrIsCancelledAsTheStoreSays) {
    using Outcome = engine::StoreStandIn::Outcome;
    struct Case {
        const char* name;
        CloudSaver::Platform platform;
        Outcome outcome;
        const char* productId;
        int gold;
        const char* status;
        const char* failureLog;
    };
    // The same third pack has a different product id on each platform, gold_3 on Android and Gold3
    // on iOS. A gold value of 0 marks a case where nothing is credited, and the checks below
    // branch on it; only those cases carry a failure log.
    const Case cases[] = {
        {"android, completed", CloudSaver::Platform::Android, Outcome::Complete, "gold_3", 1100,
         "+1100 Gold added. Thank you!", nullptr},
        {"ios, completed", CloudSaver::Platform::Ios, Outcome::Complete, "Gold3", 1100,
         "+1100 Gold added. Thank you!", nullptr},
        {"android, failed", CloudSaver::Platform::Android, Outcome::Fail, "gold_3", 0,
         "The purchase failed. No money was taken.",
         "OnPurchaseFailed: FAIL. Product: 'gold_3', PurchaseFailureReason: PaymentDeclined"},
        {"ios, cancelled", CloudSaver::Platform::Ios, Outcome::Cancel, "Gold3", 0,
         "The purchase was cancelled.",
         "OnPurchaseFailed: FAIL. Product: 'Gold3', PurchaseFailureReason: UserCancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 250);
        FlowDriver d(PhoneOptions(dir, c.platform));
        engine::StoreStandIn::Of(d.Rt()).outcome = c.outcome;
        d.Launch();
        // The store has to be initialised before the panel is used, which the log check confirms;
        // otherwise the clicks below would fail for another reason.
        d.Run(1.5);
        const engine::Log& log = d.Rt().Logger();
        ASSERT_TRUE(log.Contains(engine::Log::Level::Info, "OnInitialized: PASS"));

        ASSERT_TRUE(d.Click(kStoreButton));
        ASSERT_TRUE(d.Shown(kPanel));
        EXPECT_EQ(StatusText(d), "Choose a gold pack.");
        EXPECT_EQ(d.Find(PackPath(3) + "/Label")->GetComponent<engine::Text>()->GetText(), "$4.99");
        ASSERT_TRUE(d.Click(PackPath(3)));
        EXPECT_TRUE(
            log.Contains(engine::Log::Level::Info,
                         std::string("Purchasing product asychronously: '") + c.productId + "'"));
        // The step is short enough that the store has not answered yet. During that time the other
        // packs must refuse a click, so a second purchase cannot start on top of the first.
        d.Run(0.05);
        EXPECT_FALSE(d.Click(PackPath(1))) << "one purchase at a time";
        EXPECT_EQ(StatusText(d), "Waiting for the store...");

        d.Run(1.0);
        // Completed, this is 250 + 1100 = 1350; failed or cancelled, it stays at 250.
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250 + c.gold);
        EXPECT_EQ(StatusText(d), c.status);
        EXPECT_EQ(Stored(d, game::AdWrapper::BoughtSomethingKey), c.gold > 0 ? 1 : 0);
        const auto bought = Events(dir, "Gold3Purchased");
        // The size check is fatal because bought[0] is read right after it.
        ASSERT_EQ(bought.size(), c.gold > 0 ? 1u : 0u);
        if (c.gold > 0) {
            EXPECT_EQ(bought[0].value("CurrentGold", -1), 250) << "the balance before the credit";
            EXPECT_TRUE(
                log.Contains(engine::Log::Level::Info,
                             std::string("ProcessPurchase: PASS. Product: '") + c.productId + "'"));
        } else {
            EXPECT_TRUE(log.Contains(engine::Log::Level::Info, c.failureLog));
        }
        EXPECT_TRUE(engine::StoreStandIn::Of(d.Rt()).Pending().empty());
        // The pack can be bought again once the answer is in.
        EXPECT_TRUE(d.Click(PackPath(1)));
    }
}

// The game is closed at two different moments between payment and confirmation, then started twice
// more. Whichever moment it was, the total must be 250 + 550 = 800 and stay there.
TEST(PhoneStore, APurchaseHandedOverAgainAfterARestartIsPaidOnce) {
    struct Case {
        const char* name;
        // Closed after the gold was credited but before the store heard so,
        // or after the store took the payment but before the game had it.
        bool creditedBeforeTheRestart;
    };
    for (const Case c : {Case{"credited, the store did not hear it", true},
                         Case{"paid, the game closed before it was credited", false}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 250);
        // All three drivers of a case share these options and so the same directory, which is how
        // preferences, cloud data and the unfinished purchase survive the restarts.
        const auto options = PhoneOptions(dir, CloudSaver::Platform::Android);
        {
            FlowDriver d(options);
            d.Launch();
            d.Run(1.5);
            ASSERT_TRUE(d.Click(kStoreButton));
            ASSERT_TRUE(d.Click(PackPath(2)));
            engine::StoreStandIn& store = engine::StoreStandIn::Of(d.Rt());
            if (c.creditedBeforeTheRestart) {
                // RunUntil stops as soon as the gold reads 800, while the store still lists the
                // purchase. A fixed, longer run could let the confirmation through and lose the
                // moment under test.
                ASSERT_TRUE(
                    d.Rt().RunUntil([&] { return game::Currency::Of(d.Rt()).Gold() == 800; }, 2.0));
            } else {
                // Here the run stops at the first sign of a pending purchase, which must come
                // before the credit; the gold is still 250.
                ASSERT_TRUE(d.Rt().RunUntil([&] { return !store.Pending().empty(); }, 2.0));
                EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);
            }
            ASSERT_EQ(store.Pending().size(), 1u) << "the store still holds the purchase";
        }  // the game is closed here

        // The first start has to settle the purchase, by paying it or by recognising it as paid.
        // The second shows that the settled state was saved and nothing is handed over a third
        // time.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "the next start" : "the one after");
            FlowDriver d(options);
            d.Launch();
            d.Run(2.0);
            EXPECT_TRUE(engine::StoreStandIn::Of(d.Rt()).Pending().empty());
            EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 800) << "550 gold, paid once";
            // The count spans every run in this directory, so the event must have been written
            // exactly once, whether before the restart or after it.
            EXPECT_EQ(Events(dir, "Gold2Purchased").size(), 1u);
            if (run == 0 && c.creditedBeforeTheRestart) {
                EXPECT_TRUE(d.Rt().Logger().Contains(engine::Log::Level::Info,
                                                     "was credited before; it is not paid again"));
            }
        }
    }
}

// A purchase handed over before the account is in (there is no copy on the
// device and the cloud has not answered yet) stays pending; once the account
// is read, the store hands it over again in the same run.
TEST(PhoneStore, APurchaseLeftPendingBeforeTheAccountLoadedIsPaidOnceTheAccountIsIn) {
    // The first run does two jobs: it leaves a paid but uncredited purchase with the store, and it
    // puts the 250 gold into the cloud. The helper wrote only the device's copy, which is deleted
    // further down.
    testsupport::TempDir dir;
    MarkReturningPhonePlayer(dir, 250);
    const auto options = PhoneOptions(dir, CloudSaver::Platform::Android);
    {
        FlowDriver d(options);
        d.Launch();
        d.Run(1.5);
        ASSERT_TRUE(d.Click(kStoreButton));
        ASSERT_TRUE(d.Click(PackPath(2)));
        engine::StoreStandIn& store = engine::StoreStandIn::Of(d.Rt());
        ASSERT_TRUE(d.Rt().RunUntil([&] { return !store.Pending().empty(); }, 2.0));
        ASSERT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);
    }  // closed after the store took the payment, before the game had it
    {
        // The account now lives only in the cloud.
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        // The driver above is already closed, so its shutdown cannot write the copy back after
        // this deletion.
        rt.Prefs().DeleteKey(std::string(CloudSaver::CloudDataKey));
        ASSERT_TRUE(rt.Prefs().Save());
    }
    FlowDriver d(options);
    // The cloud read is slow to answer: the store hands the purchase over first.
    auto& cloud = d.Rt().Services().Emplace<engine::SavedGamesStandIn>(
        d.Rt(), dir.path() / CloudSaver::DefaultCloudFolder);
    // Answers are held before Launch so that the read made at start-up is caught. The service is
    // built on the default cloud folder, where the first run left the account.
    cloud.HoldAnswers(true);
    d.Launch();
    d.Run(2.0);
    // No account data exists at all at this point, not even a blank one. The purchase must neither
    // be credited nor confirmed, since confirming it would make the store forget it.
    ASSERT_FALSE(CloudSaver::Of(d.Rt()).HasStore());
    ASSERT_EQ(engine::StoreStandIn::Of(d.Rt()).Pending().size(), 1u);
    EXPECT_TRUE(d.Rt().Logger().Contains(engine::Log::Level::Warning, "stays pending"));

    // Once the answers flow, the 250 gold arrives first and the store's repeated hand-over adds
    // 550, without a restart in between.
    cloud.HoldAnswers(false);
    d.Run(3.0);
    ASSERT_TRUE(CloudSaver::Of(d.Rt()).CloudDataSynced());
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 800) << "550 gold, in this run";
    EXPECT_TRUE(engine::StoreStandIn::Of(d.Rt()).Pending().empty());
    EXPECT_EQ(Events(dir, "Gold2Purchased").size(), 1u);
}

// Signed out with no copy of the account on the phone, the game plays on a
// blank one. A purchase credited there would be lost at the next cloud read,
// which keeps the higher gold: it waits until the player's own account is in.
TEST(PhoneStore, APurchaseWaitsWhileThePhonePlaysOnABlankAccount) {
    // The set-up is the same as in the test before, but here the cloud is out of reach because the
    // sign-in fails, not because the answer is slow.
    testsupport::TempDir dir;
    MarkReturningPhonePlayer(dir, 250);
    const auto options = PhoneOptions(dir, CloudSaver::Platform::Android);
    {
        FlowDriver d(options);
        d.Launch();
        d.Run(1.5);
        ASSERT_TRUE(d.Click(kStoreButton));
        ASSERT_TRUE(d.Click(PackPath(2)));
        engine::StoreStandIn& store = engine::StoreStandIn::Of(d.Rt());
        ASSERT_TRUE(d.Rt().RunUntil([&] { return !store.Pending().empty(); }, 2.0));
    }  // closed after the store took the payment, before the game had it
    {
        // The account now lives only in the cloud.
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        rt.Prefs().DeleteKey(std::string(CloudSaver::CloudDataKey));
        ASSERT_TRUE(rt.Prefs().Save());
    }
    // Signed out twice: the second start finds the blank copy the first one
    // made, which is no more the account than it was then.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "signed out, no copy" : "signed out, the blank copy");
        FlowDriver d(options);
        engine::SignInStandIn::Of(d.Rt()).failOnDemand = true;
        d.Launch();
        d.Run(2.0);
        // The two answers differ on purpose: there is data to play on, but it is not the player's
        // own account. Crediting has to depend on HoldsAccount, because HasStore is already true
        // for the blank copy.
        ASSERT_TRUE(CloudSaver::Of(d.Rt()).HasStore());
        ASSERT_FALSE(CloudSaver::Of(d.Rt()).HoldsAccount());
        EXPECT_EQ(engine::StoreStandIn::Of(d.Rt()).Pending().size(), 1u);
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 0);
        EXPECT_TRUE(Events(dir, "Gold2Purchased").empty());
        EXPECT_TRUE(d.Rt().Logger().Contains(engine::Log::Level::Warning, "stays pending"));
        // Only the second run signs in, so the first one leaves its blank copy behind for the
        // second to find.
        if (run == 1) {
            // Signed in at last, in the same run: the cloud's gold and the pack.
            engine::SignInStandIn::Of(d.Rt()).failOnDemand = false;
            // The call asks the platform again, as a resume would; the failure switch has to be
            // cleared before it.
            d.Flow().SignInAfterResume();
            ASSERT_TRUE(
                d.Rt().RunUntil([&] { return CloudSaver::Of(d.Rt()).CloudDataSynced(); }, 3.0));
            // RunUntil returns at the moment of the sync, so the store still needs a little time
            // to hand the purchase over again.
            d.Run(1.0);
            EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 800) << "250 kept, 550 added";
            EXPECT_TRUE(engine::StoreStandIn::Of(d.Rt()).Pending().empty());
        }
    }
    // One more start, with sign-in working from the beginning, shows that the credit was kept and
    // is not repeated.
    FlowDriver d(options);
    d.Launch();
    d.Run(2.0);
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 800) << "paid once";
    EXPECT_EQ(Events(dir, "Gold2Purchased").size(), 1u);
}

// The network is off from the start. Purchases and rewarded adverts must then give up without
// changing the 250 gold, and the adverts service must never become initialised.
TEST(PhoneStore, WithoutTheNetworkThereIsNoStoreAndNoAdvert) {
    testsupport::TempDir dir;
    MarkReturningPhonePlayer(dir, 250);
    FlowDriver d(PhoneOptions(dir, CloudSaver::Platform::Android, false));
    d.Launch();
    d.Run(1.5);
    EXPECT_FALSE(game::Purchaser::Of(d.Rt()).IsInitialized());
    ASSERT_TRUE(d.Click(kStoreButton));
    EXPECT_EQ(StatusText(d), "The store needs a network connection.");
    for (int pack = 1; pack <= 5; ++pack) {
        EXPECT_FALSE(d.Click(PackPath(pack))) << pack;
    }
    // Calling the flow directly goes round the disabled buttons, so the refusal has to hold below
    // the screen as well; no purchase line may reach the log.
    d.Flow().AddGold(GoldPurchase::Gold5);
    d.Run(1.0);
    const engine::Log& log = d.Rt().Logger();
    EXPECT_FALSE(log.Contains(engine::Log::Level::Info, "Purchasing product"));
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);

    // A rewarded advert is waited for and never comes; nothing is paid.
    game::AdWrapper::Of(d.Rt()).ShowRewardedAd();
    // Half a second past the limit, the wait must have been dropped. Without that end an advert
    // arriving much later could still open over whatever the player is doing.
    d.Run(game::AdWrapper::RewardedReadySeconds + 0.5);
    EXPECT_FALSE(game::AdWrapper::Of(d.Rt()).WaitingForRewardedAd());
    EXPECT_TRUE(log.Contains(engine::Log::Level::Info, "The rewarded ad was not ready in time"));
    EXPECT_FALSE(engine::AdvertsStandIn::Of(d.Rt()).IsInitialized());
    EXPECT_TRUE(Events(dir, "RewardedAdPressed").empty());
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);
}

// No platform is set in the options, so the driver's default applies. The panel opens with an
// explanation, every pack refuses, and no store or adverts service is created.
TEST(DesktopStore, TheStoreOpensButSellsNothing) {
    testsupport::TempDir dir;
    {
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        // No account copy is written here, which is why the gold is expected to be 0 at the end.
        for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                                BoardFlow::OverviewLaunchKey}) {
            rt.Prefs().SetInt(key, 1);
        }
        ASSERT_TRUE(rt.Prefs().Save());
    }
    FlowDriver::Options options;
    options.dataDir = dir.path();
    FlowDriver d(options);
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(kStoreButton));
    ASSERT_TRUE(d.Shown(kPanel));
    EXPECT_EQ(StatusText(d), "Gold packs are sold in the phone game.");
    for (int pack = 1; pack <= 5; ++pack) {
        EXPECT_FALSE(d.Click(PackPath(pack))) << pack;
        d.Flow().AddGold(static_cast<GoldPurchase>(pack));
    }
    d.Run(1.0);
    // Find reports an absent service as null, so it can show that none was registered.
    EXPECT_EQ(d.Rt().Services().Find<engine::StoreStandIn>(), nullptr) << "no store is asked";
    EXPECT_EQ(d.Rt().Services().Find<engine::AdvertsStandIn>(), nullptr) << "nor adverts";
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 0);
    // These are the values just outside the valid range of 1 to 5. The flow must reject them with
    // an exception even where nothing is sold; try and catch are used so that the message, the
    // argument's name, can be compared too.
    for (auto bad : {GoldPurchase::None, static_cast<GoldPurchase>(6)}) {
        try {
            d.Flow().AddGold(bad);
            ADD_FAILURE() << "no argument error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "goldPurchase");
        }
    }
    ASSERT_TRUE(d.Click(kPanel + "/" + store_names::Close));
    EXPECT_FALSE(d.Shown(kPanel));
}

// A won match offline, its victory screen up.
void WinAMatch(FlowDriver& d) {
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(1.0);
    ASSERT_NE(d.Match(), nullptr);
    // The match is ended directly, without playing it out; the 2 s after it give the victory
    // screen time to appear, which the advert button needs.
    d.Match()->Match().EndMatch(game::UnitTeam::Yellow, game::StateManager::WinCondition::Regicide);
    d.Run(2.0);
}

// The advert is started from the victory screen and plays over the menu. Only a finished one pays,
// and the amount depends on how many daily wins were already claimed.
TEST(PhoneAdverts, ARewardedAdvertPaysByHowItEndsAndByTheDayWins) {
    using Outcome = engine::AdvertsStandIn::Outcome;
    struct Case {
        const char* name;
        Outcome outcome;
        int winsBefore;
        int gold;
        int winsAfter;
        engine::Log::Level level;
        const char* log;
    };
    // A finished advert pays 60 gold and raises the count while fewer than three wins are claimed:
    // 2 before gives 100 + 60 = 160 gold and a count of 3. With 3 before, it pays 20 and the count
    // stays. Skipped and failed adverts change neither.
    const Case cases[] = {
        {"finished, first win of the day", Outcome::Finish, 0, 60, 1, engine::Log::Level::Info,
         "The ad was successfully shown."},
        {"finished, the third win", Outcome::Finish, 2, 60, 3, engine::Log::Level::Info,
         "The ad was successfully shown."},
        {"finished, all three used", Outcome::Finish, 3, 20, 3, engine::Log::Level::Info,
         "The ad was successfully shown."},
        {"skipped", Outcome::Skip, 0, 0, 0, engine::Log::Level::Info,
         "The ad was skipped before reaching the end."},
        {"failed", Outcome::Fail, 1, 0, 1, engine::Log::Level::Error, "The ad failed to be shown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 100,
                                 {{game::DailyRewards::DailyWinClaimedKey, c.winsBefore}});
        FlowDriver d(PhoneOptions(dir, CloudSaver::Platform::Android));
        engine::AdvertsStandIn::Of(d.Rt()).outcome = c.outcome;
        d.Launch();
        d.Run(1.5);
        WinAMatch(d);
        ASSERT_TRUE(d.Click(d.Flow().Objects().match.adRewardButton));
        // The wait has an upper limit of 11 s, not a fixed length, so the gold can be checked
        // while the advert is still on screen and must not have been paid.
        ASSERT_TRUE(d.Rt().RunUntil([&] { return d.Shown("Store/Advert"); }, 11.0))
            << "the advert plays over the menu";
        EXPECT_EQ(d.State(), State::MainMenu);
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 100) << "nothing before it ends";
        ASSERT_TRUE(d.Rt().RunUntil([&] { return !d.Shown("Store/Advert"); }, 5.0));
        d.Run(0.1);

        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 100 + c.gold);
        EXPECT_EQ(game::DailyRewards::Of(d.Rt()).DailyWinsClaimed(), c.winsAfter);
        EXPECT_TRUE(d.Rt().Logger().Contains(c.level, c.log));
        const auto pressed = Events(dir, "RewardedAdPressed");
        ASSERT_EQ(pressed.size(), 1u);
        // The event carries the balance at the time of the press, 100, not the one after the
        // reward.
        EXPECT_EQ(pressed[0].value("CurrentGold", -1), 100);
        EXPECT_EQ(Events(dir, "RewardedAdComplete").size(), c.outcome == Outcome::Finish ? 1u : 0u);
        // The claim event follows the count, not the advert: the case with all three wins used
        // finishes and pays, yet logs no claim.
        EXPECT_EQ(Events(dir, "DailyWinClaimed").size(), c.winsAfter != c.winsBefore ? 1u : 0u);
    }
}

TEST(PhoneAdverts, RegularAdvertsComeAtMostEvery150SecondsForThoseWhoHaveNotBought) {
    struct Case {
        const char* name;
        bool bought;
        bool tourDone;
        bool firstEggDone;
        bool rewardedFirst;
        bool advertAfterWait;
    };
    const Case cases[] = {
        {"a player who has bought nothing", false, true, true, false, true},
        {"a buyer", true, true, true, false, false},
        {"during the menu tour", false, false, true, false, false},
        {"during the first-egg guidance", false, true, false, false, false},
        {"after a rewarded advert the clock starts again", false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 0, {{game::AdWrapper::BoughtSomethingKey, c.bought ? 1 : 0}});
        // At most one of the two flags is false in a case, so a single key is deleted: the
        // first-egg key when the tour is done, the tour key otherwise.
        if (!c.tourDone || !c.firstEggDone) {
            engine::RuntimeOptions ro;
            ro.dataDir = dir.path();
            ro.logToStderr = false;
            engine::Runtime rt(ro);
            rt.Prefs().DeleteKey(c.tourDone ? BoardFlow::FirstEggKey
                                            : BoardFlow::OverviewLaunchKey);
            ASSERT_TRUE(rt.Prefs().Save());
        }
        FlowDriver d(PhoneOptions(dir, CloudSaver::Platform::Android));
        d.Launch();
        d.Run(1.5);  // the first check of the run only starts the clock
        EXPECT_FALSE(d.Shown("Store/Advert"));
        EXPECT_EQ(d.Board().MenuTutorialInProgress, !c.firstEggDone);
        // Here 61.5 s have passed before the rewarded advert. If it did not restart the clock, the
        // reload 147 s later would come at 208.5 s and show an advert, failing the next check.
        if (c.rewardedFirst) {
            d.Run(60.0);
            game::AdWrapper::Of(d.Rt()).ShowRewardedAd();
        }
        // Every return to the menu (a match's end, leaving the collection)
        // reloads the board, which checks for an advert.
        const auto backToTheMenu = [&d] {
            d.Rt().LoadScene(BoardFlow::SceneName);
            d.Run(1.0);
        };
        // Without a rewarded advert the reload comes 148.5 s into the run, still inside the pause.
        d.Run(147.0);
        backToTheMenu();
        EXPECT_FALSE(d.Shown("Store/Advert")) << "149 s at most since the clock started";
        // This brings the second reload to 1.5 + 147 + 1 + 2.5 = 152 s into the run, or 150.5 s
        // after a rewarded advert was asked for. Buyers and players under guidance must still see
        // nothing.
        d.Run(2.5);
        backToTheMenu();
        EXPECT_EQ(d.Shown("Store/Advert"), c.advertAfterWait) << "over 150 s";
        if (c.advertAfterWait) {
            // The next one is 150 s away again.
            d.Run(engine::AdvertsStandIn::kPlaySeconds + 1.0);
            backToTheMenu();
            EXPECT_FALSE(d.Shown("Store/Advert"));
        }
    }
}

}  // namespace
