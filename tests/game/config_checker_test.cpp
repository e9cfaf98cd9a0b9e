/*
 * Runs ConfigChecker against a local HTTP server and checks when a fetched currentVersion turns on
 * the update notice. Each test builds a Runtime, adjusts its ServiceSettings, links a checker to
 * an inactive notice object and then ticks the runtime to let the check proceed. The outcome is
 * read from the notice's active state and from the log, which separates a version that was read
 * from a config that was not. Further tests cover a missing network and a checker destroyed before
 * its answer is handled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/platform/WebClient.h"
#include "game/persistence/ServiceSettings.h"
#include "game/presentation/ConfigChecker.h"
#include "support/TestHttpServer.h"

namespace {

using engine::Log;
using game::ConfigChecker;
using testsupport::TestHttpServer;
using testsupport::TickUntil;

constexpr const char* kConfigPath = "/config.json";
// Starts with a separator because the reason comes before it in the logged line, as in "the
// network is unreachable : Couldn't access the Config...".
constexpr const char* kCouldNotRead = " : Couldn't access the Config...";

TEST(ConfigChecker, ANewerVersionShowsTheNoticeAndAnythingElseShowsNothing) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool shown;
        const char* logged;  // a line at info or warning level that must appear
    };
    // The cases are laid out around 1.22 as the running version and compare as decimal numbers,
    // not as dotted parts: 1.3 is newer although 3 is less than 22, 1.2 is older, and 1.220 is
    // equal.
    const Case cases[] = {
        {"newer", 200, R"({"currentVersion":"1.3"})", true, "Latest version: 1.3"},
        {"same", 200, R"({"currentVersion":"1.22"})", false, "Latest version: 1.22"},
        {"older", 200, R"({"currentVersion":"1.2"})", false, "Latest version: 1.2"},
        {"trailing zero is the same", 200, R"({"currentVersion":"1.220"})", false,
         "Latest version: 1.220"},
        {"next major", 200, R"({"currentVersion":"2"})", true, "Latest version: 2"},
        {"not a decimal", 200, R"({"currentVersion":"1.22.1"})", false, "is not a decimal number"},
        {"words", 200, R"({"currentVersion":"latest"})", false, "is not a decimal number"},
        {"missing document", 404, "", false, kCouldNotRead},
        {"bad JSON", 200, R"({"currentVersion":)", false, kCouldNotRead},
        {"not an object", 200, R"(["1.3"])", false, kCouldNotRead},
        {"no version", 200, R"({"version":"1.3"})", false, kCouldNotRead},
        {"number version", 200, R"({"currentVersion":1.3})", false, kCouldNotRead},
        {"empty version", 200, R"({"currentVersion":""})", false, kCouldNotRead},
        {"absurdly long version", 200, R"({"currentVersion":")" + std::string(100, '9') + R"("})",
         false, kCouldNotRead},
    };
    TestHttpServer server;
    ASSERT_TRUE(server.Running());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve(kConfigPath, c.status, c.body);
        engine::RuntimeOptions options;
        options.logToStderr = false;
        // A new runtime for each case keeps log lines of earlier cases from satisfying the checks
        // below, while the server is shared and only its reply changes.
        engine::Runtime rt(options);
        auto& settings = game::ServiceSettings::Of(rt);
        settings.configUrl = server.Url(kConfigPath);
        // Fixes the reachability answer, so the result does not depend on the connection of the
        // machine running the test.
        settings.networkOverride = true;

        auto& notice = rt.CreateObject("Update Notification");
        // Starts inactive, so an active notice afterwards can only be the checker's doing.
        notice.SetActive(false);
        auto& checker = rt.CreateObject("Config Checker").AddComponent<ConfigChecker>();
        checker.updateNotification = notice.SelfRef();
        // The reply arrives over later ticks. Checked also becomes true for failed requests and
        // bad documents, so the wait ends in every case.
        ASSERT_TRUE(TickUntil(rt, [&] { return checker.Checked(); }));

        EXPECT_EQ(notice.ActiveSelf(), c.shown);
        EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, c.logged) ||
                    rt.Logger().Contains(Log::Level::Warning, c.logged));
        // Only an unreadable config counts as failed. "1.22.1" and "latest" do not: the text was
        // read and is logged as the latest version before it is rejected as a number.
        const bool failed = std::string(c.logged) == kCouldNotRead;
        EXPECT_EQ(rt.Logger().Contains(Log::Level::Info, kCouldNotRead), failed);
        EXPECT_EQ(rt.Logger().Contains(Log::Level::Info, "Latest version: "), !failed);
    }
}

TEST(ConfigChecker, WithoutTheNetworkItLogsAndShowsNothing) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    game::ServiceSettings::Of(rt).networkOverride = false;
    auto& notice = rt.CreateObject("Update Notification");
    notice.SetActive(false);
    auto& checker = rt.CreateObject("Config Checker").AddComponent<ConfigChecker>();
    checker.updateNotification = notice.SelfRef();
    // One tick is enough, since without a network there is no reply to wait for.
    rt.Tick();
    EXPECT_TRUE(checker.Checked());
    EXPECT_FALSE(notice.ActiveSelf());
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info,
                                     std::string("the network is unreachable") + kCouldNotRead));
}

TEST(ConfigChecker, AnAnswerAfterTheCheckerIsGoneIsDropped) {
    TestHttpServer server;
    ASSERT_TRUE(server.Running());
    // The reply is held back 100 ms to leave time for the checker to be destroyed first. 9.0 is
    // newer than the running version, so handling the reply would show the notice.
    server.Serve(kConfigPath, 200, R"({"currentVersion":"9.0"})", std::chrono::milliseconds(100));
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    auto& settings = game::ServiceSettings::Of(rt);
    settings.configUrl = server.Url(kConfigPath);
    settings.networkOverride = true;
    auto& notice = rt.CreateObject("Update Notification");
    notice.SetActive(false);
    auto& holder = rt.CreateObject("Config Checker");
    holder.AddComponent<ConfigChecker>().updateNotification = notice.SelfRef();
    holder.Destroy();
    rt.Tick();
    // Waits on the client's pending count because the checker is gone and can no longer be asked.
    // Once it reaches 0, a late reply can no longer change the checks below.
    ASSERT_TRUE(TickUntil(rt, [&] { return engine::WebClient::Of(rt).Pending() == 0; }));
    EXPECT_FALSE(notice.ActiveSelf());
    EXPECT_FALSE(rt.Logger().Contains(Log::Level::Info, "Latest version"));
}

}  // namespace
