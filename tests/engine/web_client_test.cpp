/*
 * Runs the web client against a local HTTP server and checks what each callback is told. Get only
 * hands a request over; the answer comes back through the callback during a later runtime tick, so
 * the tests keep ticking until their results are filled in. The cases cover good and failed
 * answers, address parsing, time-outs, ordering, the limits on requests and body size, and the end
 * of the runtime. Results land in locals captured by reference, which have to outlive the requests
 * that write to them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/platform/WebClient.h"
#include "support/TestHttpServer.h"

namespace {

using engine::WebClient;
using engine::WebResult;
using testsupport::TestHttpServer;
using testsupport::TickUntil;
using Clock = std::chrono::steady_clock;

// Steady time is used, so a change to the system clock cannot upset the time limits below.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Member order matters here: web is looked up in rt, so rt has to be built first. Members go in
// reverse order, so the runtime and its client end while the server is still there.
struct WebClientTest : ::testing::Test {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without a
    // server.
    void SetUp() override { ASSERT_TRUE(server.Running()); }

    // Records the answer and whether it came inside a tick.
    WebClient::Callback Keep(std::optional<WebResult>& into) {
        // Captures the optional by reference and copies the result into it. The optional must
        // therefore live until the answer has come.
        return [this, &into](const WebResult& result) {
            into = result;
            answeredInTick = rt.InTick();
        };
    }

    TestHttpServer server;
    engine::Runtime rt{enginetest::QuietOptions()};
    WebClient& web = WebClient::Of(rt);
    bool answeredInTick = false;
};

TEST_F(WebClientTest, AnswerArrivesAtATickBoundaryNeverInsideGet) {
    server.Serve("/hello", 200, R"({"greeting":"hi"})");
    std::optional<WebResult> result;
    web.Get(server.Url("/hello"), Keep(result));
    // No tick has run yet, so a filled result here would mean that Get called back directly. The
    // request counts as pending until its callback has run.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(web.Pending(), 1u);

    ASSERT_TRUE(TickUntil(rt, [&] { return result.has_value(); }));
    EXPECT_TRUE(answeredInTick);
    EXPECT_TRUE(result->ok) << result->error;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, R"({"greeting":"hi"})");
    EXPECT_TRUE(result->error.empty());
    EXPECT_EQ(web.Pending(), 0u);
}

TEST_F(WebClientTest, ServerErrorIsAFailedResultWithItsStatusAndBody) {
    server.Serve("/broken", 500, "oops");
    std::optional<WebResult> result;
    web.Get(server.Url("/broken"), Keep(result));
    ASSERT_TRUE(TickUntil(rt, [&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->status, 500);
    EXPECT_EQ(result->body, "oops");
    // An HTTP failure still carries the server's status and body; the error text names the status
    // as well.
    EXPECT_NE(result->error.find("500"), std::string::npos) << result->error;
}

TEST_F(WebClientTest, AddressesOtherThanPlainHttpFailAtTheNextTick) {
    // Each entry breaks one address: a missing host, another scheme, a user part, a space, a
    // fragment, an overlong path. Ports 0 and 99999 fall outside 1 to 65535, and 80a has a letter
    // after its digits.
    const std::vector<std::string> bad = {
        "",
        "https://127.0.0.1/config.json",
        "garbage",
        "http://",
        "http:///path",
        "ftp://127.0.0.1/x",
        "http://user@127.0.0.1/x",
        "http://127.0.0.1:0/x",
        "http://127.0.0.1:99999/x",
        "http://127.0.0.1:80a/x",
        "http://127.0.0.1/a b",
        "http://127.0.0.1/x#part",
        "http://exa_mple.com/",
        "http://127.0.0.1/" + std::string(3000, 'a'),
    };
    for (const std::string& url : bad) {
        SCOPED_TRACE(url.substr(0, 60));
        std::optional<WebResult> result;
        web.Get(url, Keep(result));
        EXPECT_FALSE(result.has_value());
        // One tick is enough, since a refused address waits for no network. Status 0 marks a
        // failure without any HTTP answer.
        rt.Tick();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(answeredInTick);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->status, 0);
        EXPECT_NE(result->error.find("bad address"), std::string::npos) << result->error;
    }
    EXPECT_EQ(server.Hits("/config.json") + server.Hits("/x"), 0);
}

TEST(WebAddress, PlainHttpAddressesAreTakenApart) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    };
    // The cases cover the defaults: without a port it is 80, and without a path it is a single
    // slash. A query stays part of the path, so the last address gives port 8080 and /a?b=c.
    const Case cases[] = {
        {"http://127.0.0.1:47600/config.json", "127.0.0.1", 47600, "/config.json"},
        {"http://worldtimeapi.org/api/timezone/America/Los_Angeles", "worldtimeapi.org", 80,
         "/api/timezone/America/Los_Angeles"},
        {"http://example.com", "example.com", 80, "/"},
        {"http://example.com:8080/a?b=c", "example.com", 8080, "/a?b=c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        const auto address = engine::ParseWebAddress(c.url, &error);
        ASSERT_TRUE(address.has_value()) << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->path, c.path);
    }
}

TEST_F(WebClientTest, ASilentServerDoesNotStallTheTicksAndTimesOut) {
    ASSERT_TRUE(web.SetTimeout(0.5));
    server.Hang("/silent");
    std::optional<WebResult> result;
    const auto start = Clock::now();
    web.Get(server.Url("/silent"), Keep(result));

    // A second start time leaves the cost of Get out of the measurement. Thirty ticks must fit in
    // 0.1 s, which a tick blocked on the silent server until the 0.5 s time-out could not do.
    const auto ticksStart = Clock::now();
    rt.RunTicks(30);
    EXPECT_LT(SecondsSince(ticksStart), 0.1);
    EXPECT_FALSE(result.has_value());

    ASSERT_TRUE(TickUntil(
        rt, [&] { return result.has_value(); }, 5.0));
    // The lower bound sits 0.05 s under the time-out, so an answer that fails at once does not
    // pass for a time-out.
    EXPECT_GE(SecondsSince(start), 0.45);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_FALSE(result->ok);
    EXPECT_FALSE(result->error.empty());
    EXPECT_NE(result->error.find("/silent"), std::string::npos) << result->error;
}

TEST_F(WebClientTest, AServerThatDripsItsAnswerIsCutOffAndLaterAnswersAreNotHeldUp) {
    // Each byte comes well inside the read time-out; the whole answer would
    // take 6 s.
    ASSERT_TRUE(web.SetTimeout(0.5));
    server.Drip("/drip", std::string(60, 'a'), std::chrono::milliseconds(100));
    server.Serve("/fast", 200, "fast");
    std::optional<WebResult> dripped;
    std::optional<WebResult> fast;
    const auto start = Clock::now();
    web.Get(server.Url("/drip"), Keep(dripped));
    // This request is queued behind the dripping one, and answers keep request order, so it can be
    // delivered only once the first is cut off.
    web.Get(server.Url("/fast"), [&](const WebResult& r) { fast = r; });

    ASSERT_TRUE(TickUntil(
        rt, [&] { return dripped && fast; }, 10.0));
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_FALSE(dripped->ok);
    EXPECT_NE(dripped->error.find("/drip"), std::string::npos) << dripped->error;
    // The 0.5 s time-out covers a single read, while the message names 1 s for the whole answer.
    // At 100 ms a byte, about ten of the sixty bytes arrive before the cut.
    EXPECT_NE(dripped->error.find("no complete answer within 1 s"), std::string::npos)
        << dripped->error;
    EXPECT_TRUE(fast->ok) << fast->error;
}

TEST_F(WebClientTest, AnswersComeInTheOrderOfTheirRequests) {
    // The first answer is held back 200 ms, and the third address is refused without a connection.
    // Both later results could be ready earlier, yet must wait their turn.
    server.Serve("/slow", 200, "first", std::chrono::milliseconds(200));
    server.Serve("/fast", 200, "second");
    std::vector<std::string> order;
    web.Get(server.Url("/slow"), [&](const WebResult& r) { order.push_back(r.body); });
    web.Get(server.Url("/fast"), [&](const WebResult& r) { order.push_back(r.body); });
    web.Get("https://refused/", [&](const WebResult&) { order.push_back("third"); });
    ASSERT_TRUE(TickUntil(rt, [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(WebClientTest, OnlyAFewRequestsAreOutAtOnce) {
    ASSERT_TRUE(web.SetTimeout(0.5));
    server.Hang("/silent");
    std::vector<WebResult> results;
    // The loop runs to kMaxInFlight inclusive and so sends one request more than may be out at
    // once.
    for (std::size_t i = 0; i <= WebClient::kMaxInFlight; ++i) {
        web.Get(server.Url("/silent"), [&](const WebResult& r) { results.push_back(r); });
    }
    ASSERT_TRUE(TickUntil(
        rt, [&] { return results.size() == WebClient::kMaxInFlight + 1; }, 5.0));
    for (const WebResult& r : results) {
        EXPECT_FALSE(r.ok);
    }
    // Answers keep request order, so the last result belongs to the extra request. The hit count
    // shows that it never reached the server.
    EXPECT_NE(results.back().error.find("refused"), std::string::npos) << results.back().error;
    EXPECT_EQ(server.Hits("/silent"), static_cast<int>(WebClient::kMaxInFlight));
}

TEST_F(WebClientTest, BodiesOverTheCapAreErrors) {
    // The cap is inclusive: a body of exactly kMaxBodyBytes passes, and one more byte fails with
    // an empty body instead of a shortened one.
    const std::string atCap(WebClient::kMaxBodyBytes, 'a');
    server.Serve("/at-cap", 200, atCap);
    server.Serve("/over-cap", 200, atCap + "b");
    std::optional<WebResult> at;
    std::optional<WebResult> over;
    web.Get(server.Url("/at-cap"), [&](const WebResult& r) { at = r; });
    web.Get(server.Url("/over-cap"), [&](const WebResult& r) { over = r; });
    ASSERT_TRUE(TickUntil(rt, [&] { return at && over; }));
    EXPECT_TRUE(at->ok) << at->error;
    EXPECT_EQ(at->body.size(), WebClient::kMaxBodyBytes);
    EXPECT_FALSE(over->ok);
    EXPECT_TRUE(over->body.empty());
    EXPECT_NE(over->error.find("larger than"), std::string::npos) << over->error;
}

TEST_F(WebClientTest, TimeOutsThatAreNotSecondsAreRefused) {
    // NaN is in the list because every ordered comparison with it is false, so a range check has
    // to be written to reject it. After each refusal the default time-out must still stand.
    for (double bad : {0.0, -1.0, 61.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(web.SetTimeout(bad));
        EXPECT_DOUBLE_EQ(web.Timeout(), WebClient::kDefaultTimeoutSeconds);
    }
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Warning, "Web time-out"));
}

TEST(WebClientLifetime, EndingTheRuntimeWithARequestOutDropsItPromptly) {
    TestHttpServer server;
    ASSERT_TRUE(server.Running());
    server.Hang("/silent");
    bool answered = false;
    // Held by pointer so that the test can end the runtime while the request is still out.
    auto rt = std::make_unique<engine::Runtime>(enginetest::QuietOptions());
    WebClient& web = WebClient::Of(*rt);
    ASSERT_TRUE(web.SetTimeout(1.0));
    web.Get(server.Url("/silent"), [&](const WebResult&) { answered = true; });
    // Waiting for the server's hit proves that the request is really in flight before the runtime
    // goes.
    ASSERT_TRUE(TickUntil(
        *rt, [&] { return server.Hits("/silent") == 1; }, 5.0));

    const auto start = Clock::now();
    rt.reset();
    // The limit leaves room for the 1 s time-out to run out during shutdown, but for little more.
    // The callback must not run even then.
    EXPECT_LT(SecondsSince(start), 1.5);
    EXPECT_FALSE(answered);
}

}  // namespace
