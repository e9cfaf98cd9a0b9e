// Which components a tick visits, and the rules a tick keeps when components
// are added, enabled, disabled or destroyed while it runs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "TestSupport.h"
#include "engine/core/Camera.h"

using Journal = std::vector<std::string>;

namespace {

// Each Update runs the step it was given for that tick, then notes itself.
class Scripted : public engine::Component {
  public:
    // Keeps a reference to the journal, which must therefore outlive the component; the tests
    // declare the journal before the runtime for this reason.
    Scripted(Journal& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
    // Runs in one Update only and is then cleared; onStart below is not cleared.
    std::function<void()> onUpdate;
    std::function<void()> onStart;

  private:
    void OnStart() override {
        // The start is noted before the hook runs, so anything the hook adds to the journal
        // follows it.
        journal_.push_back(tag_ + ".start");
        if (onStart) {
            onStart();
        }
    }
    void Update() override {
        if (onUpdate) {
            // The step is moved out and the member cleared before the call, so a step may set a
            // new onUpdate for the next tick without it being wiped afterwards. The explicit clear
            // is needed because a moved-from std::function may still hold something.
            auto step = std::move(onUpdate);
            onUpdate = nullptr;
            step();
        }
        // Noted after the step has run, so an entry made by the step itself would stand before
        // this one.
        journal_.push_back(tag_ + ".update");
    }
    Journal& journal_;
    std::string tag_;
};

// Overrides nothing.
class Plain : public engine::Component {};

// Takes its Update from a base class.
class Inherits : public Scripted {
  public:
    using Scripted::Scripted;
};

// Declares only FixedUpdate, out of reach of other classes.
class FixedOnly : public engine::Component {
  public:
    // Counts physics steps, which run at their own rate and not once per tick.
    int steps = 0;

  private:
    // Being private does not hide the override from virtual dispatch, but it does keep outside
    // code from naming it, so finding overrides must not depend on access to the method.
    void FixedUpdate() override { ++steps; }
};

// Members are destroyed in reverse order, so the runtime and its components go before the journal
// they refer to.
struct DispatchTest : ::testing::Test {
    Journal journal;
    engine::Runtime rt{enginetest::QuietOptions()};
};

TEST_F(DispatchTest, OnlyClassesThatOverrideUpdateAreVisited) {
    auto& object = rt.CreateObject("Many");
    for (int i = 0; i < 50; ++i) {
        object.AddComponent<Plain>();
    }
    auto& fixed = object.AddComponent<FixedOnly>();
    // The count is already right before the first tick: 50 plain components and one with only
    // FixedUpdate add nothing to it.
    EXPECT_EQ(rt.UpdateReceiverCount(), 0u) << "neither a plain component nor a fixed-only one";
    object.AddComponent<Scripted>(journal, "own");
    object.AddComponent<Inherits>(journal, "inherited");
    EXPECT_EQ(rt.UpdateReceiverCount(), 2u);

    // A tenth of a second gives six ticks but five physics steps, so the two counts below cannot
    // be mistaken for each other.
    rt.RunFor(0.1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "inherited.update"),
              std::count(journal.begin(), journal.end(), "own.update"))
        << "an Update taken from a base class runs as often as a class's own";
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "own.update"), 6);
    EXPECT_EQ(fixed.steps, 5) << "a private FixedUpdate still runs on each physics step";

    // Destroying marks the components, and the tick that follows takes them off the list.
    object.Destroy();
    rt.Tick();
    EXPECT_EQ(rt.UpdateReceiverCount(), 0u) << "destroyed components leave the list";
}

// Order a, b, c, d by creation; a acts on the others during its Update.
struct MidTickCase {
    const char* name;
    // Called once, from inside a's Update in the second tick, with the components in the order a,
    // b, c, d.
    std::function<void(engine::Runtime&, std::vector<Scripted*>&, Journal&)> act;
    // The whole journal of the tick in which act runs. The one below is that of the tick after it,
    // where act no longer runs and only its effects show.
    Journal sameTick;
    Journal nextTick;
};

// The rules the cases pin down: a component disabled or destroyed ahead of the walk loses its
// turn, one that is enabled again in time keeps it, and one that has not started yet waits for the
// next tick, where all starts come before the first update.
TEST(Dispatch, ChangesDuringATickKeepTheSnapshotRules) {
    const MidTickCase cases[] = {
        {"b disabled before its turn is skipped until enabled again",
         [](engine::Runtime&, std::vector<Scripted*>& s, Journal&) { s[1]->SetEnabled(false); },
         {"a.update", "c.update"},
         {"a.update", "c.update"}},
        {"b disabled and enabled again before its turn still updates",
         [](engine::Runtime&, std::vector<Scripted*>& s, Journal&) {
             s[1]->SetEnabled(false);
             s[1]->SetEnabled(true);
         },
         {"a.update", "b.update", "c.update"},
         {"a.update", "b.update", "c.update"}},
        {"c destroyed before its turn is not visited and is gone by the next tick",
         [](engine::Runtime&, std::vector<Scripted*>& s, Journal&) { s[2]->Destroy(); },
         {"a.update", "b.update"},
         {"a.update", "b.update"}},
        {"a component added during Update starts and updates from the next tick",
         [](engine::Runtime& rt, std::vector<Scripted*>&, Journal& journal) {
             // The new object comes last in creation order, so its update follows c's, while its
             // start is noted before a's update.
             rt.CreateObject("Late").AddComponent<Scripted>(journal, "late");
         },
         {"a.update", "b.update", "c.update"},
         {"late.start", "a.update", "b.update", "c.update", "late.update"}},
        {"a never-started component enabled during Update starts on the next tick",
         [](engine::Runtime&, std::vector<Scripted*>& s, Journal&) { s[3]->SetEnabled(true); },
         {"a.update", "b.update", "c.update"},
         {"d.start", "a.update", "b.update", "c.update", "d.update"}},
    };
    for (const MidTickCase& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        engine::Runtime rt{enginetest::QuietOptions()};
        std::vector<Scripted*> s;
        for (const char* tag : {"a", "b", "c", "d"}) {
            auto& object = rt.CreateObject(tag);
            // A plain component on every object shows that components without an Update do not
            // disturb the order of the others.
            object.AddComponent<Plain>();
            s.push_back(&object.AddComponent<Scripted>(journal, tag));
        }
        // Disabled before the first tick, so d has never started; the last case needs this to show
        // that enabling it brings the start first.
        s[3]->SetEnabled(false);
        rt.Tick();
        ASSERT_EQ(journal,
                  (Journal{"a.start", "b.start", "c.start", "a.update", "b.update", "c.update"}));
        journal.clear();
        // Captures by reference, which is sound because the step is used up in the next tick,
        // while the case, the list and the journal are all still in scope.
        s[0]->onUpdate = [&] { c.act(rt, s, journal); };
        rt.Tick();
        EXPECT_EQ(journal, c.sameTick);
        journal.clear();
        rt.Tick();
        EXPECT_EQ(journal, c.nextTick);
    }
}

TEST_F(DispatchTest, AComponentAddedByAnOnStartWaitsForTheNextTick) {
    auto& first = rt.CreateObject("First").AddComponent<Scripted>(journal, "first");
    // The child is created while the starts of this tick are being run, even before Second has had
    // its own. It must not join them, or the order of starts would depend on who creates whom.
    first.onStart = [this] { rt.CreateObject("Child").AddComponent<Scripted>(journal, "child"); };
    rt.CreateObject("Second").AddComponent<Scripted>(journal, "second");
    rt.Tick();
    EXPECT_EQ(journal, (Journal{"first.start", "second.start", "first.update", "second.update"}));
    journal.clear();
    rt.Tick();
    EXPECT_EQ(journal, (Journal{"child.start", "first.update", "second.update", "child.update"}));
}

// Components disabled in an earlier tick and enabled again during the walk:
// one behind the walk waits for the next tick, one ahead of it updates now.
TEST_F(DispatchTest, ComponentsEnabledAgainDuringTheWalkTakeTheirPlaceInOrder) {
    std::vector<Scripted*> s;
    for (const char* tag : {"p", "a", "b", "c", "d"}) {
        s.push_back(&rt.CreateObject(tag).AddComponent<Scripted>(journal, tag));
    }
    // Lets all five start now, so that enabling them later gives updates only and no start
    // entries.
    rt.Tick();
    // Switches off p, b and d, leaving a and c as the only ones that can act during the walk.
    for (const int off : {0, 2, 4}) {
        s[static_cast<std::size_t>(off)]->SetEnabled(false);
    }
    journal.clear();
    rt.Tick();
    ASSERT_EQ(journal, (Journal{"a.update", "c.update"}));
    // When a runs, b is still ahead and updates in this tick, while p's place has already been
    // passed and it has to wait. Then c does the same for d, the last in order.
    s[1]->onUpdate = [&] {
        s[2]->SetEnabled(true);
        s[0]->SetEnabled(true);
    };
    s[3]->onUpdate = [&] { s[4]->SetEnabled(true); };
    journal.clear();
    rt.Tick();
    EXPECT_EQ(journal, (Journal{"a.update", "b.update", "c.update", "d.update"}));
    journal.clear();
    rt.Tick();
    EXPECT_EQ(journal, (Journal{"p.update", "a.update", "b.update", "c.update", "d.update"}));
}

// One guard around the walk must still give every component its turn, with
// each failure logged under its own object.
TEST_F(DispatchTest, SeveralThrowsInOneTickAreEachLoggedAndTheRestStillRun) {
    // Fails in both callbacks. The call is counted before the throw, so the count shows that
    // Update was entered on each tick.
    struct Throws : engine::Component {
        int calls = 0;
        void OnStart() override { throw std::runtime_error("no start"); }
        void Update() override {
            ++calls;
            throw std::runtime_error("boom");
        }
    };
    auto& first = rt.CreateObject("First").AddComponent<Throws>();
    rt.CreateObject("Between").AddComponent<Scripted>(journal, "between");
    auto& second = rt.CreateObject("Second").AddComponent<Throws>();
    rt.CreateObject("Last").AddComponent<Scripted>(journal, "last");
    // The second tick shows that an exception does not disable the component and that a failed
    // OnStart is not tried again.
    rt.RunTicks(2);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 2);
    EXPECT_EQ(journal, (Journal{"between.start", "last.start", "between.update", "last.update",
                                "between.update", "last.update"}))
        << "a failed OnStart still counts as started";
    for (const char* line :
         {"OnStart of 'First' failed: no start", "Update of 'First' failed: boom",
          "OnStart of 'Second' failed: no start", "Update of 'Second' failed: boom"}) {
        EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Error, line)) << line;
    }
}

// Look-ups by type follow creation and destruction without a fresh search.
TEST_F(DispatchTest, LookupsByTypeSeeComponentsAddedAndDestroyedAfterTheFirstLookup) {
    // A look-up before any camera exists: the empty answer must not be remembered once cameras are
    // added.
    EXPECT_EQ(engine::FindMainCamera(rt), nullptr);
    auto& off = rt.CreateObject("Off").AddComponent<engine::Camera>();
    off.SetEnabled(false);
    auto& main = rt.CreateObject("Main").AddComponent<engine::Camera>();
    rt.CreateObject("Spare").AddComponent<engine::Camera>();
    EXPECT_EQ(engine::FindMainCamera(rt), &main) << "the first active and enabled one";
    // FindComponent takes the first one created even if it is disabled, whereas FindMainCamera
    // passes over disabled ones.
    EXPECT_EQ(rt.FindComponent<engine::Camera>(), &off);
    EXPECT_EQ(rt.FindComponents<engine::Camera>().size(), 3u);
    off.SetEnabled(true);
    EXPECT_EQ(engine::FindMainCamera(rt), &off);
    // Destroys the whole object, while further down only the component of Main is destroyed; both
    // must drop out of the look-ups.
    off.Object().Destroy();
    EXPECT_EQ(engine::FindMainCamera(rt), &main) << "destroyed ones are left out at once";
    rt.Tick();
    EXPECT_EQ(rt.FindComponents<engine::Camera>().size(), 2u);
    main.Destroy();
    rt.Tick();
    EXPECT_EQ(engine::FindMainCamera(rt)->Object().Name(), "Spare");
    EXPECT_EQ(rt.FindComponent<Plain>(), nullptr);
}

// Look-ups by type on an object remember per pair of classes whether one is
// the other; every kind of class relation must still come out as a cast would.
struct Talks {
    virtual ~Talks() = default;
    virtual std::string Say() const = 0;
};
// Component and Talks are two separate bases, so a pointer to one cannot simply be reused as a
// pointer to the other; the look-up has to adjust it.
struct Speaker : engine::Component, Talks {
    std::string Say() const override { return "speaker"; }
};
struct LoudSpeaker final : Speaker {
    std::string Say() const override { return "loud"; }
};
// With a virtual base the language forbids a static_cast from Component down to this class, so the
// look-up needs a cast made at run time.
struct Shared : virtual engine::Component {};
struct SharedChild : Shared {};
// Every number makes a class of its own, an easy way to get hundreds of distinct types.
template <int N>
struct Numbered : engine::Component {};

template <int... N>
void AddNumbered(engine::SceneObject& object, std::integer_sequence<int, N...>) {
    (object.AddComponent<Numbered<N>>(), ...);
}
// Counts the numbers whose class is found on the object. A sum over an empty pack does not
// compile, so at least one number is needed.
template <int... N>
int CountNumbered(const engine::SceneObject& object, std::integer_sequence<int, N...>) {
    return ((object.GetComponent<Numbered<N>>() != nullptr ? 1 : 0) + ...);
}

TEST(ObjectLookup, ComponentsByTypeMatchCastsForEveryKindOfClass) {
    engine::Runtime rt{enginetest::QuietOptions()};
    auto& a = rt.CreateObject("A");
    // Added first, so it is the answer when any Component is asked for.
    auto& plain = a.AddComponent<Plain>();
    auto& loud = a.AddComponent<LoudSpeaker>();
    auto& speaker = a.AddComponent<Speaker>();
    auto& shared = a.AddComponent<SharedChild>();
    // The second round asks the same questions again, so a wrong answer that was stored in the
    // first round shows up here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first look-up" : "remembered");
        EXPECT_EQ(a.GetComponent<engine::Component>(), &plain);
        EXPECT_EQ(a.GetComponent<Speaker>(), &loud) << "a subclass counts, in order added";
        EXPECT_EQ(a.GetComponent<LoudSpeaker>(), &loud);
        ASSERT_NE(a.GetComponent<Talks>(), nullptr) << "an interface beside Component";
        EXPECT_EQ(a.GetComponent<Talks>()->Say(), "loud");
        EXPECT_EQ(a.GetComponents<Talks>().size(), 2u);
        EXPECT_EQ(a.GetComponents<Talks>()[1]->Say(), "speaker");
        EXPECT_EQ(a.GetComponent<Shared>(), &shared) << "through a virtual base";
        EXPECT_EQ(a.GetComponent<FixedOnly>(), nullptr);
    }
    // No tick runs between the two calls and the check, so destroyed components must be passed
    // over even while they are still attached.
    speaker.Destroy();
    loud.Destroy();
    EXPECT_EQ(a.GetComponent<Talks>(), nullptr) << "destroyed ones are left out";

    // More pairs than the cache has room for: each look-up is still right.
    auto& many = rt.CreateObject("Many");
    AddNumbered(many, std::make_integer_sequence<int, 300>{});
    auto& few = rt.CreateObject("Few");
    AddNumbered(few, std::make_integer_sequence<int, 150>{});
    // Few holds only the classes 0 to 149 but is asked for all 300, so 150 look-ups must find
    // nothing. An entry mixed up with that of another pair would change one of the two counts.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(CountNumbered(many, std::make_integer_sequence<int, 300>{}), 300);
        EXPECT_EQ(CountNumbered(few, std::make_integer_sequence<int, 300>{}), 150);
    }
}

}  // namespace
