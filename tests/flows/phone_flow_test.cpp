// The phone paths of the flow: sign-in through the platform's stand-in, which
// succeeds or fails on demand, and what the menu allows before the data is in
// and after.
#include <gtest/gtest.h>

#include <string>

#include "engine/services/SignIn.h"
#include "flows/FlowDriver.h"
#include "game/economy/Currency.h"
#include "game/online/OnlinePlay.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using game::CloudSaver;
using State = game::GameBoard::GameState;

// A returning player whose phone keeps a local copy of the account.
void MarkReturningPhonePlayer(const testsupport::TempDir& dir, int gold) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    rt.Prefs().SetString(
        std::string(CloudSaver::CloudDataKey),
        R"({"CloudKeyValues":[{"Key":"Gold","Value":)" + std::to_string(gold) + "}]}");
    ASSERT_TRUE(rt.Prefs().Save());
}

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
        testsupport::TempDir dir;
        MarkReturningPhonePlayer(dir, 250);
        FlowDriver::Options options;
        options.dataDir = dir.path();
        options.platform = c.platform;
        FlowDriver d(options);
        engine::SignInStandIn::Of(d.Rt()).failOnDemand = c.signInFails;
        d.Launch();
        ASSERT_EQ(d.State(), State::MainMenu);
        const game::MenuScreens& menu = d.Flow().Objects().menu;

        // While the platform answers: the indicator, and no collection.
        EXPECT_TRUE(menu.signingInIndicator.Get()->ActiveInHierarchy());
        EXPECT_TRUE(d.Flow().DataNotReady());
        d.Run(engine::SignInStandIn::kAnswerSeconds * 0.5);
        d.Flow().EnableCollectionUi();
        EXPECT_EQ(d.State(), State::MainMenu) << "the collection waits for the data";
        EXPECT_FALSE(menu.collectionScreen.Get()->ActiveInHierarchy());

        d.Run(1.0);
        EXPECT_FALSE(menu.signingInIndicator.Get()->ActiveInHierarchy());
        const engine::Log& log = d.Rt().Logger();
        if (c.signInFails) {
            EXPECT_TRUE(log.Contains(engine::Log::Level::Info, "Failed to authenticate"));
            EXPECT_TRUE(
                log.Contains(engine::Log::Level::Info, "Couldn't authenticate! Going offline..."));
        } else {
            EXPECT_TRUE(log.Contains(engine::Log::Level::Info, "Authentication successful"));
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
        service.failOnDemand = false;
        if (c.inMatch) {
            ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
            d.Run(0.5);
            ASSERT_NE(d.State(), State::MainMenu);
        }
        game::OnlinePlay::Find(d.Rt())->AppPaused(true);
        game::OnlinePlay::Find(d.Rt())->AppPaused(false);
        EXPECT_EQ(d.Flow().Objects().menu.signingInIndicator.Get()->ActiveSelf(), c.asks);
        d.Run(engine::SignInStandIn::kAnswerSeconds + 1.0);
        EXPECT_EQ(service.SignedIn(), c.asks);
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 250);
    }
}

}  // namespace
