#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"

namespace {

TEST(EventTest, HandlersRunInSubscriptionOrderAndRaisingEmptyIsSafe) {
    engine::Event<int> event;
    event.Raise(1);
    std::vector<std::string> calls;
    event.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    event.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    event.Raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a2", "b2"}));
}

TEST(EventTest, ChangesDuringARaiseTakeEffectFromTheNextRaise) {
    engine::Event<> event;
    std::vector<std::string> calls;
    engine::EventToken second;
    // Both tokens are declared ahead of the handler because it captures them by reference; second
    // is filled in before the first Raise.
    engine::EventToken self;
    self = event.Subscribe([&] {
        calls.push_back("first");
        self.Unsubscribe();    // removing itself: still ran this time
        second.Unsubscribe();  // removing a later handler: it still runs this time
        event.Subscribe([&] { calls.push_back("added"); });
    });
    second = event.Subscribe([&] { calls.push_back("second"); });

    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    // The first Raise removed both original handlers, so only the one added during it is left.
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(EventTest, TokensAreSafeAfterTheEventAndScopedSubscriptionsLeave) {
    engine::EventToken token;
    {
        engine::Event<> event;
        token = event.Subscribe([] {});
        EXPECT_TRUE(token.Valid());
    }
    EXPECT_FALSE(token.Valid());
    EXPECT_FALSE(token.Unsubscribe());

    engine::Event<> event;
    int hits = 0;
    {
        // sub unsubscribes when the block ends, so the second Raise leaves hits at 1.
        engine::ScopedSubscription sub(event.Subscribe([&] { ++hits; }));
        event.Raise();
    }
    event.Raise();
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(event.Empty());
}

TEST(EventTest, ClearingDuringARaiseFinishesTheCurrentRaise) {
    engine::Event<> event;
    int later = 0;
    event.Subscribe([&] { event.Clear(); });
    event.Subscribe([&] { ++later; });
    event.Raise();
    // The event is empty by now, so later stays at 1.
    event.Raise();
    EXPECT_EQ(later, 1);
}

// Short lists are copied differently from long ones; the rules are the same
// for every length: the first handler clears the event and subscribes a new
// one, yet every handler of the snapshot runs once and the new one waits.
TEST(EventTest, TheSnapshotHoldsForShortAndLongLists) {
    for (const int handlers : {1, 2, 8, 9, 20}) {
        SCOPED_TRACE(handlers);
        engine::Event<> event;
        std::vector<int> calls;
        event.Subscribe([&] {
            calls.push_back(0);
            event.Clear();
            event.Subscribe([&] { calls.push_back(-1); });
        });
        for (int i = 1; i < handlers; ++i) {
            event.Subscribe([&calls, i] { calls.push_back(i); });
        }
        event.Raise();
        std::vector<int> all(static_cast<std::size_t>(handlers));
        for (int i = 0; i < handlers; ++i) {
            all[static_cast<std::size_t>(i)] = i;
        }
        EXPECT_EQ(calls, all);
        calls.clear();
        event.Raise();
        EXPECT_EQ(calls, std::vector<int>{-1});
    }
}

}  // namespace

namespace {

// Handlers that come and go reuse the places of earlier ones. A reused place
// must be the new handler's alone: what the old one held goes when it is
// unsubscribed, its token no longer reaches anything, and a raise under way
// keeps running the handlers it began with.
TEST(EventTest, AReusedPlaceBelongsToItsNewHandlerAlone) {
    engine::Event<> event;
    std::vector<std::string> calls;
    auto held = std::make_shared<int>(7);
    engine::EventToken old = event.Subscribe([held, &calls] { calls.push_back("old"); });
    const std::weak_ptr<int> watch = held;
    held.reset();
    EXPECT_TRUE(old.Unsubscribe());
    EXPECT_TRUE(watch.expired()) << "released at once, not kept with the spare place";

    engine::EventToken first = event.Subscribe([&] { calls.push_back("first"); });
    engine::EventToken second;
    engine::EventToken late;
    engine::EventToken swapper = event.Subscribe([&] {
        calls.push_back("swapper");
        // Taken out and put in again during a raise: the raise keeps its
        // snapshot, so the newcomer waits and the one removed still runs.
        second.Unsubscribe();
        late = event.Subscribe([&] { calls.push_back("late"); });
    });
    second = event.Subscribe([&] { calls.push_back("second"); });
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "swapper", "second"}));

    calls.clear();
    swapper.Unsubscribe();
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));

    calls.clear();
    engine::EventToken again = event.Subscribe([&] { calls.push_back("again"); });
    EXPECT_FALSE(old.Unsubscribe()) << "an old token does not reach the new handler";
    EXPECT_FALSE(swapper.Unsubscribe());
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late", "again"}));
    EXPECT_EQ(event.HandlerCount(), 3u);

    // Cleared handlers let go of what they hold too, and the event works on.
    auto alsoHeld = std::make_shared<int>(8);
    const std::weak_ptr<int> alsoWatch = alsoHeld;
    event.Subscribe([alsoHeld] {});
    alsoHeld.reset();
    event.Clear();
    EXPECT_TRUE(alsoWatch.expired());
    calls.clear();
    event.Subscribe([&] { calls.push_back("after"); });
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"after"}));
}

}  // namespace
