/*
 * Checks the order of component callbacks and the upkeep of the object tree in a Runtime. Recorder
 * components write entries such as "a1.create" into a shared journal, and a test clears it, acts,
 * ticks and compares the exact sequence. Creating and enabling show up at once, starting and
 * updating wait for a tick, and destruction waits for the end of a tick or for FlushDestroyed. The
 * later tests use the same runtime for scenes, templates and callback errors, then look at lookups
 * by name and path and at two runtimes side by side.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

using enginetest::Recorder;
using Journal = std::vector<std::string>;

namespace {

// Members are destroyed in reverse order of declaration, so journal must stay declared before rt.
struct LifecycleTest : ::testing::Test {
    Journal journal;  // outlives the runtime, whose teardown still writes to it
    engine::Runtime rt{enginetest::QuietOptions()};
};

TEST_F(LifecycleTest, CreateEnableStartUpdateDisableDestroyInOrder) {
    auto& a = rt.CreateObject("A");
    a.AddComponent<Recorder>(journal, "a1");
    a.AddComponent<Recorder>(journal, "a2");
    EXPECT_EQ(journal, (Journal{"a1.create", "a1.enable", "a2.create", "a2.enable"}));

    journal.clear();
    rt.Tick();
    // Starts for both components come before the first update, rather than start and update per
    // component.
    EXPECT_EQ(journal, (Journal{"a1.start", "a2.start", "a1.update", "a2.update"}));

    journal.clear();
    a.Destroy();
    EXPECT_TRUE(journal.empty()) << "destruction waits for the end of the tick";
    rt.Tick();
    // Disabling finishes for the whole object before the first OnDestroy, so a component being
    // destroyed finds its siblings already disabled.
    EXPECT_EQ(journal, (Journal{"a1.disable", "a2.disable", "a1.destroy", "a2.destroy"}))
        << "a destroyed object no longer updates";
    EXPECT_EQ(rt.Find("A"), nullptr);
}

TEST_F(LifecycleTest, UpdateRunsInCreationOrderAcrossObjects) {
    auto& parent = rt.CreateObject("P");
    auto& child = rt.CreateObject("C", &parent);
    // The child's component is added first on purpose: updates follow the order in which
    // components were created, not the order of the objects or the tree.
    child.AddComponent<Recorder>(journal, "child");
    parent.AddComponent<Recorder>(journal, "parent");
    journal.clear();
    rt.Tick();
    EXPECT_EQ(journal, (Journal{"child.start", "parent.start", "child.update", "parent.update"}));
}

TEST_F(LifecycleTest, DeactivatingAParentDisablesTheSubtreeAndStartWaitsForActivation) {
    auto& root = rt.CreateObject("Root");
    auto& child = rt.CreateObject("Child", &root);
    root.AddComponent<Recorder>(journal, "root");
    auto& rec = child.AddComponent<Recorder>(journal, "child");
    journal.clear();

    root.SetActive(false);
    EXPECT_FALSE(child.ActiveInHierarchy());
    // A parent's state changes only ActiveInHierarchy; the child's own flag survives and decides
    // what happens when the parent comes back.
    EXPECT_TRUE(child.ActiveSelf());
    EXPECT_EQ(journal, (Journal{"root.disable", "child.disable"}));

    journal.clear();
    rt.Tick();
    EXPECT_TRUE(journal.empty()) << "inactive components neither start nor update";

    // The child is already disabled through its parent, so this writes no entry. It only clears
    // the child's own flag, which is why activating the root next enables the root alone.
    child.SetActive(false);
    root.SetActive(true);
    EXPECT_EQ(journal, (Journal{"root.enable"}));
    child.SetActive(true);
    rt.Tick();
    EXPECT_EQ(journal, (Journal{"root.enable", "child.enable", "root.start", "child.start",
                                "root.update", "child.update"}));
    // The tick spent inactive did not count, so only the last one did.
    EXPECT_EQ(rec.updates, 1);
}

TEST_F(LifecycleTest, DisablingAComponentStopsItsUpdatesOnly) {
    auto& a = rt.CreateObject("A");
    auto& first = a.AddComponent<Recorder>(journal, "first");
    auto& second = a.AddComponent<Recorder>(journal, "second");
    rt.Tick();
    first.SetEnabled(false);
    first.SetEnabled(false);  // no second OnDisable
    // One tick before the disabling and three after it give 1 update for first and 1 + 3 = 4 for
    // second.
    rt.RunTicks(3);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(second.updates, 4);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "first.disable"), 1);
    EXPECT_FALSE(first.IsActiveAndEnabled());
}

TEST_F(LifecycleTest, TemplateCopyDefersCreateUntilTheTreeIsBuilt) {
    // OnCreate of the root's component must already see the child built after it.
    struct Probe : engine::Component {
        bool sawChild = false;
        // The probe is added before Body exists, so sawChild can be true only if OnCreate is held
        // back until the builder returns.
        void OnCreate() override { sawChild = Object().FindChild("Body") != nullptr; }
    };
    rt.RegisterTemplate("Unit", [&](engine::SceneObject& root) {
        root.AddComponent<Probe>();
        root.AddComponent<Recorder>(journal, "unit");
        auto& body = rt.CreateObject("Body", &root);
        body.AddComponent<Recorder>(journal, "body");
        EXPECT_TRUE(journal.empty()) << "nothing is created mid-build";
    });
    auto& copy = rt.Instantiate("Unit");
    EXPECT_TRUE(copy.GetComponent<Probe>()->sawChild);
    EXPECT_EQ(journal, (Journal{"unit.create", "unit.enable", "body.create", "body.enable"}));
    // The builder expects an empty journal while it runs, so the entries of the first copy must go
    // before the second one is built.
    journal.clear();
    auto& second = rt.Instantiate("Unit");
    EXPECT_NE(&copy, &second);
    EXPECT_EQ(second.Name(), "Unit");
    EXPECT_THROW(rt.Instantiate("Nope"), std::invalid_argument);
}

TEST_F(LifecycleTest, SceneReloadKeepsMarkedObjectsAndDestroysTheRest) {
    int builds = 0;
    rt.RegisterScene("Game Board", [&](engine::Runtime& r) {
        ++builds;
        auto& board = r.CreateObject("Board");
        // The build number goes into the name, so entries of the old board and the rebuilt one can
        // be told apart.
        board.AddComponent<Recorder>(journal, "board" + std::to_string(builds));
    });
    // Outside a tick the scene is built at once; Find("Board") below relies on that, as no tick
    // has run yet.
    ASSERT_TRUE(rt.LoadScene("Game Board"));
    auto& music = rt.CreateObject("Music");
    music.AddComponent<Recorder>(journal, "music");
    auto& inner = rt.CreateObject("Inner", rt.Find("Board"));
    inner.AddComponent<Recorder>(journal, "inner");
    music.KeepAcrossLoads();
    rt.Tick();
    journal.clear();

    // A reload requested mid-tick happens at its end.
    struct Reloader : engine::Component {
        void Update() override { GetRuntime().LoadScene("Game Board"); }
    };
    // The reloader sits on the board, so it is destroyed by the reload it asks for and does not
    // ask again in the next tick.
    auto& trigger = rt.Find("Board")->AddComponent<Reloader>();
    (void)trigger;
    rt.Tick();
    EXPECT_EQ(builds, 2);
    // The old tree is disabled and destroyed in full before the new one is created. Music has no
    // entry because it was kept, and inner goes down with its parent.
    EXPECT_EQ(journal, (Journal{"board1.disable", "inner.disable", "board1.destroy",
                                "inner.destroy", "board2.create", "board2.enable"}));
    ASSERT_NE(rt.Find("Music"), nullptr);
    EXPECT_EQ(rt.Find("Inner"), nullptr);
    // The two roots are Music and the new Board.
    EXPECT_EQ(rt.RootObjects().size(), 2u);
    EXPECT_EQ(rt.SceneName(), "Game Board");
    EXPECT_FALSE(rt.LoadScene("Missing"));
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Error, "Missing"));
}

TEST_F(LifecycleTest, BackgroundLoadReportsProgressThenBuilds) {
    int builds = 0;
    rt.RegisterScene("Game Board", [&](engine::Runtime&) { ++builds; });
    auto op = rt.LoadSceneAsync("Game Board");
    // While activation is held back, progress stops at 0.9 and the scene is not built, however
    // many ticks pass; once it is allowed, the next tick builds it.
    op->allowActivation = false;
    rt.RunTicks(3);
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_EQ(builds, 0);
    op->allowActivation = true;
    rt.Tick();
    EXPECT_TRUE(op->done);
    EXPECT_EQ(builds, 1);
    // An unknown scene still returns an operation, with failed already set before a tick runs.
    EXPECT_TRUE(rt.LoadSceneAsync("Elsewhere")->failed);
}

TEST_F(LifecycleTest, DestroyFromOnDestroyAndComponentDestroy) {
    struct Chain : engine::Component {
        engine::SceneObject* next = nullptr;
        void OnDestroy() override {
            // next stays null unless a test sets it, and the chain then ends here.
            if (next) {
                next->Destroy();
            }
        }
    };
    auto& a = rt.CreateObject("A");
    auto& b = rt.CreateObject("B");
    b.AddComponent<Recorder>(journal, "b");
    a.AddComponent<Chain>().next = &b;
    auto& c = rt.CreateObject("C");
    auto& lone = c.AddComponent<Recorder>(journal, "lone");
    c.AddComponent<Recorder>(journal, "stays");
    journal.clear();

    a.Destroy();
    lone.Destroy();
    // lone was added first but is already marked, so the lookup passes over it and finds the
    // second Recorder.
    EXPECT_EQ(c.GetComponent<Recorder>()->IsDestroyed(), false)
        << "lookups skip components already destroyed";
    // b is marked only while a is being destroyed, yet this same flush removes it too. Its entries
    // therefore come after those of lone, which was marked beforehand.
    rt.FlushDestroyed();
    EXPECT_EQ(rt.Find("B"), nullptr);
    // Destroying a component leaves its object alive with the remaining one.
    EXPECT_EQ(c.ComponentCount(), 1u);
    EXPECT_EQ(journal, (Journal{"lone.disable", "lone.destroy", "b.disable", "b.destroy"}));
}

TEST_F(LifecycleTest, ExceptionsInCallbacksAreLoggedAndTheTickGoesOn) {
    struct Throws : engine::Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    auto& a = rt.CreateObject("Faulty");
    a.AddComponent<Throws>();
    // Added after the throwing component, so it updates later in the same tick and shows that the
    // exception did not end the loop.
    auto& after = a.AddComponent<Recorder>(journal, "after");
    rt.Tick();
    EXPECT_EQ(after.updates, 1);
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Error, "Update of 'Faulty' failed: boom"));
}

TEST(ObjectTreeTest, FindByNameAndPathAndChildByIndex) {
    engine::Runtime rt{enginetest::QuietOptions()};
    auto& screen = rt.CreateObject("Victory Screen");
    auto& cont = rt.CreateObject("Continue", &screen);
    auto& reward = rt.CreateObject("Reward", &cont);
    // A second "Reward" at the root makes the name ambiguous. Find goes down into the screen's
    // subtree first and meets the nested one, while FindPath starts at the roots and so returns
    // this one.
    auto& other = rt.CreateObject("Reward");
    screen.SetActive(false);

    EXPECT_EQ(rt.FindPath("Victory Screen/Continue/Reward"), &reward);
    EXPECT_EQ(rt.Find("Reward"), &reward) << "depth first, inactive objects included";
    EXPECT_EQ(rt.FindPath("Reward"), &other);
    EXPECT_EQ(rt.FindPath("Victory Screen/Nope"), nullptr);
    EXPECT_EQ(&screen.Child(0), &cont);
    EXPECT_THROW(screen.Child(1), std::out_of_range);
    EXPECT_EQ(reward.Path(), "Victory Screen/Continue/Reward");
    EXPECT_THROW(reward.SetLayer(32), std::invalid_argument);
    // reward lies below screen, so this would close a loop in the tree.
    EXPECT_THROW(screen.SetParent(&reward), std::invalid_argument);

    reward.SetLayer(9);
    // The mask has the single bit of the layer: 1 << 9 = 512.
    EXPECT_EQ(reward.LayerMask(), 512u);
    // The reference does not keep the object alive; it turns false once the tick has removed it.
    auto ref = reward.SelfRef();
    reward.Destroy();
    EXPECT_TRUE(ref) << "still there until the end of the tick";
    rt.Tick();
    EXPECT_FALSE(ref);
    EXPECT_EQ(cont.ChildCount(), 0u);
}

TEST(ObjectTreeTest, TwoRuntimesAreIndependent) {
    engine::Runtime host{enginetest::QuietOptions()};
    engine::Runtime client{enginetest::QuietOptions()};
    host.CreateObject("Board");
    host.SetTimeScale(0.5f);
    // Equal seeds make the generators comparable: the first draws must match, and one extra draw
    // on the host must then set the states apart.
    host.Rng().InitState(7);
    client.Rng().InitState(7);
    host.Prefs().SetInt("Level", 3);
    host.RunTicks(10);
    client.RunTicks(4);

    EXPECT_EQ(client.Find("Board"), nullptr);
    // The host's time scale of 0.5 does not affect the frame count, which goes up by one per tick.
    EXPECT_EQ(host.Time().FrameCount(), 10u);
    EXPECT_EQ(client.Time().FrameCount(), 4u);
    EXPECT_FLOAT_EQ(client.Time().TimeScale(), 1.0f);
    EXPECT_FALSE(client.Prefs().HasKey("Level"));
    EXPECT_EQ(host.Rng().NextUInt(), client.Rng().NextUInt());
    host.Rng().NextUInt();
    EXPECT_NE(host.Rng().GetState(), client.Rng().GetState());
    // A parent must belong to the same runtime as the new object.
    EXPECT_THROW(host.CreateObject("X", &client.CreateObject("Elsewhere")), std::invalid_argument);

    struct Counter {
        int value = 0;
    };
    host.Services().Emplace<Counter>().value = 5;
    // Find reports an absent service as null, while Get throws.
    EXPECT_EQ(client.Services().Find<Counter>(), nullptr);
    EXPECT_THROW(client.Services().Get<Counter>(), std::logic_error);
}

}  // namespace
