/*
 * Exercises the UI widgets, the rich text parser and the animator through their public calls. The
 * widget tests build a small object tree in a fresh Runtime, change properties and read the
 * result, often beside a list of events that a subscriber recorded. The rich text tests need no
 * Runtime and compare parsed runs with a table. The animator tests advance time with Tick and
 * RunTicks, 60 ticks to a second at time scale 1, so their expected times follow from tick counts.
 * Table-driven suites pair a parameterised fixture with a case struct, whose PrintTo describes the
 * case when a test fails.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/Widget.h"

namespace {

using engine::Animator;
using engine::Color;
using engine::TextRun;
using Condition = engine::Animator::Condition;

// Only the echo to stderr is turned off. Warnings still reach rt.Logger(), which the animator
// tests search.
engine::RuntimeOptions Quiet() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// ---------------------------------------------------------------- widgets

// "Victory Screen" (with a CanvasGroup) / "Panel" / "Continue" (the button).
struct ClickCase {
    const char* name;
    // Runs once the tree is built and the click counter is subscribed, so it has to reach its
    // objects by path.
    std::function<void(engine::Runtime&)> setup;
    // Expected answer of both CanClick() and Click(); the two must agree in each case.
    bool clicks;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClickCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

class UiButtonClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(UiButtonClick, ClicksOnlyWhenActiveEnabledAndInteractableUpTheChain) {
    engine::Runtime rt(Quiet());
    auto& screen = rt.CreateObject("Victory Screen");
    screen.AddComponent<engine::CanvasGroup>();
    auto& panel = rt.CreateObject("Panel", &screen);
    auto& button = rt.CreateObject("Continue", &panel).AddComponent<engine::Button>();
    int clicks = 0;
    button.OnClick().Subscribe([&clicks] { ++clicks; });

    GetParam().setup(rt);

    // The lookup is repeated after the setup, and its result is dereferenced unchecked. The
    // inactive cases therefore also rely on FindPath returning objects that are switched off.
    auto* found = rt.FindPath("Victory Screen/Panel/Continue")->GetComponent<engine::Button>();
    ASSERT_EQ(found, &button);
    EXPECT_EQ(found->CanClick(), GetParam().clicks);
    EXPECT_EQ(found->Click(), GetParam().clicks);
    // A refused click must not raise the event, and an accepted one raises it exactly once. The
    // return value of Click() alone would not show either.
    EXPECT_EQ(clicks, GetParam().clicks ? 1 : 0);
}

// Dereferences the lookup without a check, so the path must name an object that the test has
// already built.
engine::SceneObject& At(engine::Runtime& rt, const char* path) {
    return *rt.FindPath(path);
}

INSTANTIATE_TEST_SUITE_P(
    UiRules, UiButtonClick,
    ::testing::Values(
        ClickCase{"AllFine", [](engine::Runtime&) {}, true},
        ClickCase{
            "InactiveObject",
            [](engine::Runtime& rt) { At(rt, "Victory Screen/Panel/Continue").SetActive(false); },
            false},
        ClickCase{"InactiveAncestor",
                  [](engine::Runtime& rt) { At(rt, "Victory Screen/Panel").SetActive(false); },
                  false},
        ClickCase{"DisabledComponent",
                  [](engine::Runtime& rt) {
                      At(rt, "Victory Screen/Panel/Continue")
                          .GetComponent<engine::Button>()
                          ->SetEnabled(false);
                  },
                  false},
        ClickCase{"NotInteractable",
                  [](engine::Runtime& rt) {
                      At(rt, "Victory Screen/Panel/Continue")
                          .GetComponent<engine::Button>()
                          ->SetInteractable(false);
                  },
                  false},
        ClickCase{"AncestorGroupNotInteractable",
                  [](engine::Runtime& rt) {
                      At(rt, "Victory Screen")
                          .GetComponent<engine::CanvasGroup>()
                          ->SetInteractable(false);
                  },
                  false},
        ClickCase{"DisabledGroupIsIgnored",
                  [](engine::Runtime& rt) {
                      // The group is first made to block, which alone refuses the click as in the
                      // case above, and then disabled. The click going through shows that the walk
                      // up the parents skips disabled groups.
                      auto* group = At(rt, "Victory Screen").GetComponent<engine::CanvasGroup>();
                      group->SetInteractable(false);
                      group->SetEnabled(false);
                  },
                  true},
        ClickCase{"InvisibleButStillClickable",
                  [](engine::Runtime& rt) {
                      // Alpha 0 hides an image and stops it from receiving the pointer, as the
                      // nested groups test shows. Click() does not look at alpha, so code that
                      // calls it directly still gets a click.
                      At(rt, "Victory Screen").GetComponent<engine::CanvasGroup>()->SetAlpha(0.0f);
                  },
                  true}),
    [](const ::testing::TestParamInfo<ClickCase>& p) { return std::string(p.param.name); });

TEST(UiCanvasGroup, AlphaMultipliesThroughNestedGroups) {
    engine::Runtime rt(Quiet());
    auto& root = rt.CreateObject("Menu");
    auto& outer = root.AddComponent<engine::CanvasGroup>();
    auto& mid = rt.CreateObject("Panel", &root);
    auto& inner = mid.AddComponent<engine::CanvasGroup>();
    auto& image = rt.CreateObject("Banner", &mid).AddComponent<engine::Image>("banner");
    outer.SetAlpha(0.5f);
    inner.SetAlpha(0.5f);
    image.SetColor(Color::White().WithAlpha(0.8f));

    // The image's own alpha and those of both groups are multiplied: 0.8 * 0.5 * 0.5 = 0.2.
    EXPECT_FLOAT_EQ(image.EffectiveAlpha(), 0.2f);
    EXPECT_TRUE(image.Visible());

    inner.SetEnabled(false);
    // With the inner group out of the product, 0.8 * 0.5 = 0.4 is left.
    EXPECT_FLOAT_EQ(image.EffectiveAlpha(), 0.4f) << "a disabled group has no effect";

    outer.SetAlpha(-3.0f);
    // Clamping yields the bound itself, so exact comparison is right here, while the products
    // above need a float tolerance.
    EXPECT_EQ(outer.Alpha(), 0.0f);
    EXPECT_EQ(image.EffectiveAlpha(), 0.0f);
    EXPECT_FALSE(image.Visible()) << "fully faded counts as hidden";
    EXPECT_FALSE(image.ReceivesPointer());

    outer.SetAlpha(7.0f);
    EXPECT_EQ(outer.Alpha(), 1.0f);
    // NaN has no nearest bound to clamp to, so it throws where -3 and 7 were accepted. The old
    // alpha of 1 must survive the failed call.
    EXPECT_THROW(outer.SetAlpha(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
    EXPECT_EQ(outer.Alpha(), 1.0f);
}

TEST(UiCanvasGroup, PointerHitsNeedRaycastTargetAndNoClickThroughGroup) {
    engine::Runtime rt(Quiet());
    auto& root = rt.CreateObject("Hud");
    auto& group = root.AddComponent<engine::CanvasGroup>();
    auto& label = rt.CreateObject("Label", &root).AddComponent<engine::Text>("Turn 3");
    EXPECT_TRUE(label.ReceivesPointer());

    label.SetRaycastTarget(false);
    EXPECT_FALSE(label.ReceivesPointer());
    // Restored so that the next refusal can come only from the group. The same is done with the
    // group's setting before the root is switched off.
    label.SetRaycastTarget(true);

    group.SetBlocksRaycasts(false);
    EXPECT_FALSE(label.ReceivesPointer());
    EXPECT_TRUE(label.Visible()) << "click-through does not hide";

    group.SetBlocksRaycasts(true);
    root.SetActive(false);
    EXPECT_FALSE(label.ReceivesPointer());
    EXPECT_FALSE(label.Visible());
}

TEST(UiImage, FillAmountClampsAndRejectsNaN) {
    engine::Runtime rt(Quiet());
    auto& image = rt.CreateObject("Bar").AddComponent<engine::Image>();
    image.SetFillAmount(1.5f);
    EXPECT_EQ(image.FillAmount(), 1.0f);
    image.SetFillAmount(-0.25f);
    EXPECT_EQ(image.FillAmount(), 0.0f);
    // A plain EXPECT_THROW could not look at the message, which has to name the rejected property.
    try {
        image.SetFillAmount(std::nanf(""));
        FAIL() << "NaN accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("fillAmount"), std::string::npos) << e.what();
    }
    // Still the 0 from the clamped call before, so the rejected NaN was not stored.
    EXPECT_EQ(image.FillAmount(), 0.0f);
}

TEST(UiText, FontSizeBelowOneIsRejected) {
    engine::Runtime rt(Quiet());
    auto& text = rt.CreateObject("Title").AddComponent<engine::Text>("<b>Victory</b>");
    EXPECT_EQ(text.GetText(), "<b>Victory</b>") << "tags stay in the string";
    EXPECT_THROW(text.SetFontSize(0), std::invalid_argument);
    // The size that a new Text starts with is 24, and the rejected 0 leaves it in place.
    EXPECT_EQ(text.FontSize(), 24);
}

TEST(UiText, OutlineWidthOutsideZeroToEightIsRejectedNamingIt) {
    engine::Runtime rt(Quiet());
    auto& text = rt.CreateObject("Number").AddComponent<engine::Text>("3");
    EXPECT_EQ(text.OutlineWidth(), 0.0f) << "none unless asked for";
    // Sets a width and a colour that both differ from those in the loop's calls, so that a partly
    // applied change would show.
    text.SetOutline(Color::White(), 3.0f);
    // Covers a value below the range, one just above it, and the two that are not finite. NaN
    // makes every ordered comparison false, so a check of the form "below 0 or above 8" would let
    // it through.
    for (const float bad : {-1.0f, 8.5f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        try {
            text.SetOutline(Color::Black(), bad);
            FAIL() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("outlineWidth"), std::string::npos) << e.what();
        }
        EXPECT_EQ(text.OutlineWidth(), 3.0f) << "unchanged";
        // The rejected call asked for black. White here means the width is checked before the
        // colour is stored.
        EXPECT_EQ(text.OutlineColor(), Color::White());
    }
    text.SetOutline(Color::Black(), 0.0f);
    EXPECT_EQ(text.OutlineWidth(), 0.0f);
}

// ---------------------------------------------------------------- rich text

constexpr Color kBase{0.9f, 0.9f, 0.9f};

// Dereferences the parse result unchecked, so it is meant for well-formed literals only, with six
// or eight digits as in the table below.
Color Hex(const char* hex) {
    return *Color::FromHex(hex);
}

struct RichCase {
    const char* name;
    const char* input;
    // What StripRichText must return. It equals the texts of the runs joined in order, since both
    // functions have to agree on which tags count as markup.
    const char* visible;
    // Each run holds its text and colour, then optional bold and italic flags. Size has no place
    // in the expected runs: a valid size tag is removed from the text and nothing more.
    std::vector<TextRun> runs;
};
void PrintTo(const RichCase& c, std::ostream* os) {
    *os << c.name;
}

class UiRichText : public ::testing::TestWithParam<RichCase> {};

TEST_P(UiRichText, ParsesRunsAndStripsTags) {
    const RichCase& c = GetParam();
    EXPECT_EQ(engine::ParseRichText(c.input, kBase), c.runs);
    EXPECT_EQ(engine::StripRichText(c.input), c.visible);
}

// A tag that cannot be understood stays in the text as typed, and so does its closing tag. Runs
// split on style, not on tags: "red" and "#FF0000" give the same colour, so "a" and "b" merge into
// one run "ab". In "<b<b>x</b>" the first "<b" meets another bracket before it is closed and stays
// literal, while the second opens bold for "x". The names passed at the end become part of the
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    UiCases, UiRichText,
    ::testing::Values(
        RichCase{"Empty", "", "", {}},
        RichCase{"Plain", "Continue", "Continue", {{"Continue", kBase}}},
        RichCase{"HexColour",
                 "Gold: <color=#42D32B>+30</color>!",
                 "Gold: +30!",
                 {{"Gold: ", kBase}, {"+30", Hex("#42D32B")}, {"!", kBase}}},
        RichCase{"HexWithAlphaLowerCase",
                 "<COLOR=#ff000080>dim</color>",
                 "dim",
                 {{"dim", Hex("#FF000080")}}},
        RichCase{"NamedColours",
                 "<color=green>ok</color><color=Grey>-</color><color=\"orange\">!</color>",
                 "ok-!",
                 {{"ok", Hex("#008000")}, {"-", Hex("#808080")}, {"!", Hex("#FFA500")}}},
        RichCase{
            "NestedRestoresOuter",
            "<color=red>a<color=#0000FF>b</color>c</color>d",
            "abcd",
            {{"a", Hex("#FF0000")}, {"b", Hex("#0000FF")}, {"c", Hex("#FF0000")}, {"d", kBase}}},
        RichCase{"UnclosedColourRunsToTheEnd",
                 "<color=cyan>wave 3",
                 "wave 3",
                 {{"wave 3", Hex("#00FFFF")}}},
        RichCase{"BoldItalicAndSize",
                 "<b>Win</b> <size=40><i>now</i></size>",
                 "Win now",
                 {{"Win", kBase, true}, {" ", kBase}, {"now", kBase, false, true}}},
        RichCase{"SameStyleMerges",
                 "<color=red>a</color><color=#FF0000>b</color>",
                 "ab",
                 {{"ab", Hex("#FF0000")}}},
        RichCase{"UnknownColourKeptLiterally",
                 "<color=mauve>x</color>",
                 "<color=mauve>x</color>",
                 {{"<color=mauve>x</color>", kBase}}},
        RichCase{
            "ShortHexKeptLiterally", "<color=#F00>x", "<color=#F00>x", {{"<color=#F00>x", kBase}}},
        RichCase{"StrayClosingTagsKeptLiterally",
                 "a</color></b></size>",
                 "a</color></b></size>",
                 {{"a</color></b></size>", kBase}}},
        RichCase{"BadSizeKeptLiterally",
                 "<size=big>x</size>",
                 "<size=big>x</size>",
                 {{"<size=big>x</size>", kBase}}},
        RichCase{"LoneBracketsAndUnfinishedTag",
                 "3 < 5 > 2 <b<b>x</b> <i",
                 "3 < 5 > 2 <bx <i",
                 {{"3 < 5 > 2 <b", kBase}, {"x", kBase, true}, {" <i", kBase}}},
        RichCase{"UnknownTagKeptLiterally", "<u>x</u>", "<u>x</u>", {{"<u>x</u>", kBase}}},
        RichCase{"UnicodeUntouched",
                 "Sieg <color=yellow>für Ærwyn ✓ 勝利</color> 🎉",
                 "Sieg für Ærwyn ✓ 勝利 🎉",
                 {{"Sieg ", kBase}, {"für Ærwyn ✓ 勝利", Hex("#FFFF00")}, {" 🎉", kBase}}}),
    [](const ::testing::TestParamInfo<RichCase>& p) { return std::string(p.param.name); });

TEST(UiRichTextBase, BaseBoldAppliesToEveryRun) {
    // The third argument is the starting bold state. The colour tag opens a new run but must carry
    // that state over, although no bold tag appears in the input.
    EXPECT_EQ(engine::ParseRichText("a<color=red>b</color>", kBase, true),
              (std::vector<TextRun>{{"a", kBase, true}, {"b", Hex("#FF0000"), true}}));
}

// ---------------------------------------------------------------- slider, toggle

TEST(UiSlider, ClampsRoundsAndNotifiesOnlyOnChange) {
    engine::Runtime rt(Quiet());
    auto& slider = rt.CreateObject("Volume").AddComponent<engine::Slider>();
    // Set before the subscription, so nothing this call may raise can end up in the list.
    slider.SetRange(0.0f, 10.0f);
    std::vector<float> seen;
    slider.OnValueChanged().Subscribe([&seen](float v) { seen.push_back(v); });

    slider.SetValue(12.0f);  // clamped to 10
    slider.SetValue(10.0f);  // no change
    slider.SetValue(-1.0f);  // clamped to 0
    slider.SetValue(2.25f);
    // Four calls give three events, because a value is compared with the current one after
    // clamping, not before.
    EXPECT_EQ(seen, (std::vector<float>{10.0f, 0.0f, 2.25f}));
    // The position within the range: (2.25 - 0) / (10 - 0) = 0.225.
    EXPECT_FLOAT_EQ(slider.NormalizedValue(), 0.225f);

    seen.clear();
    // Switching to whole numbers changes the value at once and so notifies with 2. Then 2.4 rounds
    // to the current 2 and stays silent, while 2.6 rounds to 3 and notifies.
    slider.SetWholeNumbers(true);  // 2.25 rounds to 2 at once
    slider.SetValue(2.4f);         // still 2
    slider.SetValue(2.6f);
    EXPECT_EQ(seen, (std::vector<float>{2.0f, 3.0f}));

    seen.clear();
    // The silent setter skips the event but not the rounding: 7.7 becomes 8. The only event in
    // this part comes from the narrower range, which moves 8 to 5.
    slider.SetValueWithoutNotify(7.7f);
    EXPECT_EQ(slider.Value(), 8.0f);
    slider.SetRange(0.0f, 5.0f);  // pulls 8 down to 5
    EXPECT_EQ(seen, (std::vector<float>{5.0f}));

    EXPECT_THROW(slider.SetRange(3.0f, 1.0f), std::invalid_argument);
    EXPECT_THROW(slider.SetValue(std::nanf("")), std::invalid_argument);
    EXPECT_EQ(slider.Value(), 5.0f);
    // The range 3 to 1 was refused as a whole. A maximum of 1 here would mean that its second
    // bound had been stored before the check.
    EXPECT_EQ(slider.MaxValue(), 5.0f);
}

TEST(UiToggle, NotifiesOnlyOnChange) {
    engine::Runtime rt(Quiet());
    auto& toggle = rt.CreateObject("Music").AddComponent<engine::Toggle>(true);
    std::vector<bool> seen;
    toggle.OnValueChanged().Subscribe([&seen](bool on) { seen.push_back(on); });
    // The toggle starts on, so this call is silent. The switch to off gives the first event, the
    // silent setter turns it on again unrecorded, the next call finds it on already, and the last
    // gives the second event.
    toggle.SetIsOn(true);
    toggle.SetIsOn(false);
    toggle.SetIsOnWithoutNotify(true);
    toggle.SetIsOn(true);
    toggle.SetIsOn(false);
    EXPECT_EQ(seen, (std::vector<bool>{false, false}));
}

// ---------------------------------------------------------------- animator

struct AnimatorTest : ::testing::Test {
    // Members are initialised in the order they are declared, and panel and anim are built from
    // rt, so rt has to stay first.
    engine::Runtime rt{Quiet()};
    engine::SceneObject& panel = rt.CreateObject("Panel", &rt.CreateObject("Victory Screen"));
    // The panel is already active when the animator joins it, so the animator is enabled while it
    // has no states. Its first state is then entered on a tick, not on enable.
    Animator& anim = panel.AddComponent<Animator>();
    std::vector<std::string> entered;

    void SetUp() override {
        // Subscribed before a test adds any state, so the list also holds the very first entry.
        anim.StateEntered().Subscribe([this](const std::string& s) { entered.push_back(s); });
    }
};

TEST_F(AnimatorTest, EntersTheFirstStateOnStartUnlessADefaultIsSet) {
    anim.AddState("Hidden");
    anim.AddState("Shown", 0.5f);
    EXPECT_EQ(anim.CurrentStateName(), "") << "states came after OnEnable";
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Hidden"));
    EXPECT_EQ(entered, (std::vector<std::string>{"Hidden"}));

    engine::Animator* built = nullptr;
    // The callback adds the states and picks the default before the new object is enabled, so the
    // animator can enter "Intro" straight away. Adding them after Build would put the entry off to
    // the next tick, as with the fixture's animator.
    rt.Build("Banner", nullptr, [&built](engine::SceneObject& o) {
        built = &o.AddComponent<Animator>();
        built->AddState("Idle");
        built->AddState("Intro", 1.0f);
        built->SetDefaultState("Intro");
    });
    EXPECT_EQ(built->CurrentStateName(), "Intro") << "entered on enable, before any tick";
    EXPECT_THROW(built->SetDefaultState("Outro"), std::invalid_argument);
}

TEST_F(AnimatorTest, DeactivationKeepsTheStatePlaying) {
    anim.AddState("Hidden");
    anim.AddState("Shown");
    rt.Tick();
    anim.Play("Shown");
    // The ancestor is switched off, not the panel, so the animator is disabled through the
    // hierarchy. Enabling it again must not send it back to the first state, "Hidden".
    rt.FindPath("Victory Screen")->SetActive(false);
    rt.FindPath("Victory Screen")->SetActive(true);
    rt.Tick();
    EXPECT_EQ(anim.CurrentStateName(), "Shown");
}

TEST_F(AnimatorTest, PlayUnknownStateWarnsAndKeepsTheState) {
    anim.AddState("Idle", 1.0f);
    anim.AddState("Pulse", 1.0f);
    rt.RunTicks(10);
    const float before = anim.CurrentStateTime();
    // The time must be above zero here, or the later check that it was kept could not tell a reset
    // from no change.
    ASSERT_GT(before, 0.0f);

    // An unknown name is logged with the object's path and otherwise ignored, whereas
    // SetDefaultState throws for one.
    anim.Play("Celebrate");
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Warning, "Victory Screen/Panel"));
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Warning, "'Celebrate'"));
    EXPECT_EQ(anim.CurrentStateName(), "Idle");
    EXPECT_EQ(anim.CurrentStateTime(), before);

    anim.Play("Idle");
    EXPECT_EQ(anim.CurrentStateTime(), 0.0f) << "Play restarts even the playing state";
    EXPECT_EQ(entered, (std::vector<std::string>{"Idle", "Idle"}));
}

TEST_F(AnimatorTest, IntegerStateDrivesAnyStateTransitions) {
    anim.AddState("Hidden");
    anim.AddState("Shown");
    anim.AddState("Victory");
    // Both "*" and the empty string as source mean any state.
    anim.AddTransition("*", "Hidden", {"State", Condition::IntEquals, 0});
    anim.AddTransition("", "Shown", {"State", Condition::IntEquals, 1});
    anim.AddTransition("*", "Victory", {"State", Condition::IntEquals, 2});
    EXPECT_EQ(anim.GetInteger(Animator::kStateParameter), 0) << "unset reads as 0";
    rt.Tick();
    // State reads as 0, so the transition to "Hidden" already holds when that state is entered. It
    // is still recorded only once, because an any-state transition does not re-enter its own
    // target.
    EXPECT_TRUE(anim.IsInState("Hidden"));

    anim.SetInteger("State", 2);
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Victory"));
    anim.SetInteger("State", 1);
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Shown"));
    EXPECT_EQ(entered, (std::vector<std::string>{"Hidden", "Victory", "Shown"}));
}

TEST_F(AnimatorTest, AnyStateTransitionDoesNotRestartThePlayingState) {
    anim.AddState("Idle");
    anim.AddState("Shown", 1.0f);
    anim.AddState("Done");
    anim.AddTransition("*", "Shown", {"State", Condition::IntEquals, 1});
    anim.AddTransition("Shown", "Done", {}, /*exitAfterLength=*/true);
    anim.SetInteger("State", 1);
    rt.Tick();
    ASSERT_TRUE(anim.IsInState("Shown"));

    // The any-state condition stays true throughout. If it restarted "Shown" on each tick, the
    // time would stay near 0 instead of reaching 30 / 60 = 0.5 s.
    rt.RunTicks(30);
    EXPECT_TRUE(anim.IsInState("Shown"));
    EXPECT_NEAR(anim.CurrentStateTime(), 0.5f, 1e-4f) << "time kept running";
    EXPECT_NEAR(anim.NormalizedTime(), 0.5f, 1e-4f);
    EXPECT_EQ(entered, (std::vector<std::string>{"Idle", "Shown"}));

    // These ticks complete the length of 1 s. The exit transition was added after the any-state
    // one, which still matches but must not use up the turn when its target is already playing.
    rt.RunTicks(30);
    EXPECT_TRUE(anim.IsInState("Done")) << "later transitions still get their turn";
}

TEST_F(AnimatorTest, FinishedFiresAfterTheLengthInScaledTime) {
    anim.AddState("Intro", 0.5f);
    anim.AddState("Idle", 0.0f, true);
    anim.AddTransition("Intro", "Idle", {"", Condition::Finished});
    rt.SetTimeScale(0.5f);

    // At scale 0.5 a tick adds 1/120 s, so 59 ticks fall just short of the length and the 60th
    // reaches 0.5 s.
    rt.RunTicks(59);  // 0.49 s of scaled time
    EXPECT_TRUE(anim.IsInState("Intro"));
    EXPECT_LT(anim.NormalizedTime(), 1.0f);
    rt.Tick();  // 0.5 s
    EXPECT_TRUE(anim.IsInState("Idle"));
    // A state starts from zero when it is entered by a transition too; nothing of the finished
    // state's time carries over.
    EXPECT_EQ(anim.CurrentStateTime(), 0.0f);
}

// Transitions are tried again only after something they read changes; each
// such change must still be seen on the next Update.
TEST_F(AnimatorTest, ConditionsThatComeTrueLaterStillFireOnTheNextUpdate) {
    anim.AddState("Intro", 0.5f);
    anim.AddState("Victory");
    anim.AddState("Idle");
    // Needs both the condition and the end of the state. The length runs out first here, after 30
    // of the 40 ticks, so the later change of State has to bring the transition up again.
    anim.AddTransition("Intro", "Victory", {{"State", Condition::IntEquals, 1}},
                       /*exitAfterLength=*/true);
    rt.RunTicks(40);
    ASSERT_TRUE(anim.IsInState("Intro")) << "finished, but State is still 0";
    anim.SetInteger("State", 1);
    anim.SetInteger("State", 0);
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Intro")) << "set and set back before the Update";
    anim.SetInteger("State", 1);
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Victory"));

    rt.RunTicks(5);
    // "Go" was never set and reads as false, so the condition holds from the start. Only adding
    // the transition can prompt the animator to try it, as no parameter changes.
    anim.AddTransition("Victory", "Idle", {"Go", Condition::BoolFalse});
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Idle")) << "a transition added later is tried";
    EXPECT_EQ(entered, (std::vector<std::string>{"Intro", "Victory", "Idle"}));
}

// Reads two animators' times from its own place in the Update walk.
class TimeProbe : public engine::Component {
  public:
    std::function<void()> onUpdate;

  protected:
    void Update() override {
        // The test clears the callback to stop the reads for a while, and calling an empty
        // std::function would throw.
        if (onUpdate) {
            onUpdate();
        }
    }
};

// Compares floats by bit pattern, which also tells 0 from -0. Repeated float additions round at
// each step, so a time worked out as count times step would in general differ in its last bits.
std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// An animator with nothing to try sleeps out of the Update walk and adds up
// its time when read. It must read, to the bit, what an animator kept awake
// reads: through changes of the time scale (pause included, read or unread,
// more of them than the runtime keeps), speed, unscaled time, a disabled
// spell, and reads and wakes from before and after its place in the walk.
TEST(AnimatorSleep, ASleepingAnimatorReadsJustAsOneKeptAwake) {
    // Creation order is the order in the Update walk, and the test depends on it: one probe reads
    // before both animators have updated and the other after both.
    engine::Runtime rt(Quiet());
    auto& early = rt.CreateObject("Early").AddComponent<TimeProbe>();
    // Awake throughout: a transition waits for the end of a state that never ends.
    auto& awake = rt.CreateObject("Awake").AddComponent<Animator>();
    auto& sleeper = rt.CreateObject("Sleeper").AddComponent<Animator>();
    auto& late = rt.CreateObject("Late").AddComponent<TimeProbe>();
    for (Animator* a : {&awake, &sleeper}) {
        a->AddState("Long", 1e6f);
        a->AddState("Other", 1e6f);
        a->AddTransition("Long", "Other", {"Go", Condition::IntEquals, 1});
    }
    // These two extra transitions only give the awake animator something to wait for. Neither can
    // fire: the states last a million seconds, far beyond the ticks run here, and "Never" is never
    // set.
    awake.AddTransition("Other", "Long", {}, /*exitAfterLength=*/true);
    awake.AddTransition("Long", "Other", std::vector<Condition>{{"Never", Condition::IntEquals, 1}},
                        true);

    int reads = 0;
    // An ASSERT inside a lambda returns from the lambda alone, so the test goes on after a
    // mismatch and later reads may report it again.
    const auto same = [&](const char* where) {
        SCOPED_TRACE(where);
        ++reads;
        ASSERT_EQ(awake.CurrentStateName(), sleeper.CurrentStateName());
        ASSERT_EQ(Bits(awake.CurrentStateTime()), Bits(sleeper.CurrentStateTime()))
            << "tick " << rt.TickCount();
        ASSERT_EQ(Bits(awake.NormalizedTime()), Bits(sleeper.NormalizedTime()));
    };
    early.onUpdate = [&] { same("before both in the walk"); };
    late.onUpdate = [&] { same("after both in the walk"); };

    rt.RunTicks(3);
    // The three are both probes and the awake animator.
    EXPECT_EQ(rt.UpdateReceiverCount(), 3u) << "the sleeper left the walk";
    const std::vector<float> scales = {1.0f, 0.5f, 0.0f, 0.37f, 1.0f, 2.5f, 1.0f};
    for (std::size_t i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(i);
        rt.SetTimeScale(scales[i]);
        rt.RunTicks(17 + 3 * i);
        same("between ticks");
    }
    // Unread for a while: the changes of step must be caught without a read.
    early.onUpdate = nullptr;
    late.onUpdate = nullptr;
    for (const float scale : {0.5f, 3.0f, 0.0f, 1.0f}) {
        rt.SetTimeScale(scale);
        rt.RunTicks(7);
    }
    same("after an unread spell");
    // More changes of step than the runtime keeps: it wakes the sleeper first.
    for (int i = 0; i < 5000; ++i) {
        rt.SetTimeScale(i % 2 == 0 ? 0.75f : 1.25f);
        rt.Tick();
    }
    same("after many changes of step");
    early.onUpdate = [&] { same("before both in the walk"); };
    late.onUpdate = [&] { same("after both in the walk"); };
    for (Animator* a : {&awake, &sleeper}) {
        a->SetSpeed(1.75f);
    }
    rt.RunTicks(9);
    for (Animator* a : {&awake, &sleeper}) {
        // From here the time scale must not matter, so the change to 0.25 below should leave both
        // animators at their pace. It counts again once the flag is cleared.
        a->SetUsesUnscaledTime(true);
    }
    rt.SetTimeScale(0.25f);
    rt.RunTicks(11);
    for (Animator* a : {&awake, &sleeper}) {
        a->SetUsesUnscaledTime(false);
        a->Object().SetActive(false);
    }
    rt.RunTicks(13);
    for (Animator* a : {&awake, &sleeper}) {
        a->Object().SetActive(true);
    }
    rt.RunTicks(13);
    same("after a disabled spell");

    // A parameter set from the walk's start, and from its end, wakes it in
    // time for the transition to fire on the same tick as the awake one's.
    early.onUpdate = [&] {
        same("before, waking");
        awake.SetInteger("Go", 1);
        sleeper.SetInteger("Go", 1);
    };
    rt.Tick();
    EXPECT_TRUE(sleeper.IsInState("Other"));
    early.onUpdate = [&] { same("before both in the walk"); };
    rt.RunTicks(5);
    // Runs after both have updated, so "Long" starts too late for this tick. "Go" is still 1, so
    // the next Update takes both back to "Other", where the sleeper again has nothing to try.
    late.onUpdate = [&] {
        same("after, waking");
        awake.Play("Long");
        sleeper.Play("Long");
    };
    rt.Tick();
    late.onUpdate = [&] { same("after both in the walk"); };
    rt.RunTicks(20);
    same("at the end");
    // Guards against probes that never run, which would let the comparisons pass unseen. The loop
    // over the scales alone makes 182 ticks with two reads each.
    EXPECT_GT(reads, 300);
    EXPECT_EQ(rt.UpdateReceiverCount(), 3u) << "asleep again";
}

TEST_F(AnimatorTest, SpeedAndUnscaledTimeChangeHowFastAStateRuns) {
    anim.AddState("Intro", 1.0f);
    rt.SetTimeScale(0.0f);
    rt.RunTicks(6);
    EXPECT_EQ(anim.CurrentStateTime(), 0.0f) << "paused game, scaled animator";

    anim.SetUsesUnscaledTime(true);
    anim.SetSpeed(2.0f);
    rt.RunTicks(6);
    // Six ticks at double speed: 6 / 60 * 2 = 0.2 s, with the time scale still at 0.
    EXPECT_NEAR(anim.CurrentStateTime(), 0.2f, 1e-5f);
    EXPECT_THROW(anim.SetSpeed(-1.0f), std::invalid_argument);
}

TEST_F(AnimatorTest, OneTransitionPerUpdateAndTheFirstMatchWins) {
    anim.AddState("A");
    anim.AddState("B");
    anim.AddState("C");
    anim.AddState("D");
    anim.AddTransition("A", "B", std::vector<Condition>{});
    // An empty condition list holds at once, so both transitions out of "A" match on the same
    // Update. The one added first wins, and "D" is never entered.
    anim.AddTransition("A", "D", std::vector<Condition>{});
    anim.AddTransition("B", "C", std::vector<Condition>{});
    rt.Tick();  // enters A; its first Update moves on once
    EXPECT_TRUE(anim.IsInState("B"));
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("C"));
    EXPECT_EQ(entered, (std::vector<std::string>{"A", "B", "C"}));
}

struct ConditionCase {
    Condition::Kind kind;
    // The right-hand side of the comparison. The bool kinds take no value, so their cases pass 0.
    int value;
    bool fires;
};
void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << "kind " << static_cast<int>(c.kind) << " value " << c.value;
}

class AnimatorCondition : public ::testing::TestWithParam<ConditionCase> {};

// The parameters are Level = 3 and Ready = true.
TEST_P(AnimatorCondition, ComparesAgainstTheParameters) {
    engine::Runtime rt(Quiet());
    auto& anim = rt.CreateObject("Chest").AddComponent<Animator>();
    anim.AddState("Closed");
    anim.AddState("Open");
    // Selects the parameter whose type suits the kind under test, so that one test body serves the
    // whole table.
    const bool isBool =
        GetParam().kind == Condition::BoolTrue || GetParam().kind == Condition::BoolFalse;
    anim.AddTransition("Closed", "Open",
                       {isBool ? "Ready" : "Level", GetParam().kind, GetParam().value});
    anim.SetInteger("Level", 3);
    anim.SetBool("Ready", true);
    rt.RunTicks(2);
    EXPECT_EQ(anim.IsInState("Open"), GetParam().fires);
}

// The parameter stands on the left: IntGreater with 2 asks whether 3 > 2. Both orderings are
// strict, which the cases with value 3 pin down.
INSTANTIATE_TEST_SUITE_P(AnimatorKinds, AnimatorCondition,
                         ::testing::Values(ConditionCase{Condition::IntEquals, 3, true},
                                           ConditionCase{Condition::IntEquals, 2, false},
                                           ConditionCase{Condition::IntNotEquals, 3, false},
                                           ConditionCase{Condition::IntNotEquals, 4, true},
                                           ConditionCase{Condition::IntGreater, 2, true},
                                           ConditionCase{Condition::IntGreater, 3, false},
                                           ConditionCase{Condition::IntLess, 4, true},
                                           ConditionCase{Condition::IntLess, 3, false},
                                           ConditionCase{Condition::BoolTrue, 0, true},
                                           ConditionCase{Condition::BoolFalse, 0, false}));

TEST_F(AnimatorTest, AllConditionsMustHoldAndTriggersAreConsumed) {
    anim.AddState("Idle");
    anim.AddState("Hit", 0.1f);
    anim.AddTransition(
        "Idle", "Hit",
        std::vector<Condition>{{"Hurt", Condition::Trigger}, {"Alive", Condition::BoolTrue}});
    anim.AddTransition("Hit", "Idle", {}, true);

    anim.SetTrigger("Hurt");
    rt.RunTicks(3);
    // The trigger must survive Updates in which another condition fails. It is used up when the
    // transition fires, not when it is looked at.
    EXPECT_TRUE(anim.IsInState("Idle")) << "not alive, so the trigger waits";

    anim.SetBool("Alive", true);
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Hit"));
    // "Hit" lasts 0.1 s, about 6 ticks, so 12 leave time to return to "Idle" and be hit again.
    // "Alive" is still true, so a trigger left set would take the animator back to "Hit".
    rt.RunTicks(12);
    EXPECT_TRUE(anim.IsInState("Idle")) << "the trigger was used up";

    anim.SetTrigger("Hurt");
    // Withdrawn before an Update has seen it, so nothing fires although "Alive" holds.
    anim.ResetTrigger("Hurt");
    rt.Tick();
    EXPECT_TRUE(anim.IsInState("Idle"));
}

TEST_F(AnimatorTest, BuildingMistakesThrow) {
    anim.AddState("Idle");
    EXPECT_THROW(anim.AddState("Idle"), std::invalid_argument);
    // The name "*" is reserved, because as a transition's source it stands for any state.
    EXPECT_THROW(anim.AddState("*"), std::invalid_argument);
    EXPECT_THROW(anim.AddState("Bad", -1.0f), std::invalid_argument);
    // Both ends are checked when the transition is added, so a state has to be added before a
    // transition names it.
    EXPECT_THROW(anim.AddTransition("Idle", "Idel", {"State", Condition::IntEquals, 1}),
                 std::invalid_argument);
    EXPECT_THROW(anim.AddTransition("Ilde", "Idle", {"State", Condition::IntEquals, 1}),
                 std::invalid_argument);
}

}  // namespace
