/*
 * Drives a text field and a scroll area from code and checks both the resulting values and the
 * notifications they raise. Each fixture subscribes to the widget's events in SetUp and records
 * what arrives, so a test can compare the whole sequence at its end. That sequence also shows
 * which calls were silent: refused input, values that did not change and setters that do not
 * notify.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollArea.h"
#include "tests/engine/TestSupport.h"

namespace {

using engine::InputField;
using Content = engine::InputField::ContentType;

struct FieldTest : ::testing::Test {
    engine::Runtime rt{enginetest::QuietOptions()};
    engine::SceneObject& form = rt.CreateObject("Form");
    InputField& field = rt.CreateObject("Name", &form).AddComponent<InputField>();
    std::vector<std::string> changes;
    std::vector<std::string> ends;

    // Subscribing here, before the test body runs, means the lists hold all that the body causes.
    void SetUp() override {
        field.OnValueChanged().Subscribe([this](const std::string& s) { changes.push_back(s); });
        field.OnEndEdit().Subscribe([this](const std::string& s) { ends.push_back(s); });
    }
};

// ------------------------------------------------------------ content types

struct TypedCase {
    const char* name;
    Content content;
    const char* typed;
    const char* kept;
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of raw
// bytes.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldContent : public FieldTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(FieldContent, KeepsOnlyWhatTheContentTypeAllows) {
    const TypedCase& c = GetParam();
    field.SetContentType(c.content);
    // Typing is refused without focus, so a failure here would make the text check meaningless.
    ASSERT_TRUE(field.Focus());
    field.Type(c.typed);
    EXPECT_EQ(field.GetText(), c.kept);
    // Set from code, the same rules hold.
    InputField other;
    // This field belongs to no scene object and is never focused; SetText needs neither.
    other.SetContentType(c.content);
    other.SetText(c.typed);
    EXPECT_EQ(other.GetText(), c.kept);
}

// Characters that do not fit are dropped one by one and the rest is kept. In "--5-6" the first
// minus stays, the second is no longer at the start and the third follows a digit, which leaves
// "-56". In "a\xc3(b\xff" the byte c3 opens a two-byte character, but "(" cannot continue it, so
// the byte goes and the bracket stays. The case names become test names and must therefore be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    UiInputField, FieldContent,
    ::testing::Values(
        TypedCase{"StandardKeepsPrintable", Content::Standard, "Hi there, 42!", "Hi there, 42!"},
        TypedCase{"StandardDropsControls", Content::Standard,
                  "a\nb\tc\x7f"
                  "d",
                  "abcd"},
        TypedCase{"StandardKeepsAccents", Content::Standard, "h\xc3\xa9llo", "h\xc3\xa9llo"},
        TypedCase{"StandardDropsBrokenUtf8", Content::Standard, "a\xc3(b\xff", "a(b"},
        TypedCase{"IntegerDigits", Content::IntegerNumber, "12a3.4", "1234"},
        TypedCase{"IntegerLeadingMinus", Content::IntegerNumber, "--5-6", "-56"},
        TypedCase{"IntegerMinusOnlyFirst", Content::IntegerNumber, "7-1", "71"},
        TypedCase{"AlphanumericAscii", Content::Alphanumeric, "ab_1 \xc3\xa9Z9!", "ab1Z9"}),
    [](const ::testing::TestParamInfo<TypedCase>& param) { return std::string(param.param.name); });

// --------------------------------------------------------------- limits

TEST_F(FieldTest, TheLimitCountsCharactersAndStopsTyping) {
    field.SetCharacterLimit(3);
    ASSERT_TRUE(field.Focus());
    // True because part of the input fitted: two accented letters and the x fill the three places.
    EXPECT_TRUE(field.Type("\xc3\xa9\xc3\xa9xyz"));  // "ééxyz"
    EXPECT_EQ(field.GetText(), "\xc3\xa9\xc3\xa9x");
    EXPECT_EQ(field.Length(), 3u);
    EXPECT_FALSE(field.Type("q")) << "full";

    EXPECT_TRUE(field.Backspace());
    EXPECT_TRUE(field.Backspace());
    EXPECT_EQ(field.GetText(), "\xc3\xa9") << "a two-byte character goes whole";
    EXPECT_TRUE(field.Type("ab"));
    EXPECT_EQ(field.GetText(),
              "\xc3\xa9"
              "ab");

    field.SetCharacterLimit(1);
    EXPECT_EQ(field.GetText(), "\xc3\xa9") << "a lower limit cuts the text";
    // Lifting the limit does not bring back what was cut. One character is left, and the 11 typed
    // next make 12.
    field.SetCharacterLimit(0);
    EXPECT_TRUE(field.Type("long enough"));
    EXPECT_EQ(field.Length(), 12u) << "0 is no limit";
    EXPECT_THROW(field.SetCharacterLimit(-1), std::invalid_argument);

    // One entry per call that changed the text, however many characters it typed. The refused "q",
    // the limit of 0 and the rejected -1 add none.
    EXPECT_EQ(changes,
              (std::vector<std::string>{"\xc3\xa9\xc3\xa9x", "\xc3\xa9\xc3\xa9", "\xc3\xa9",
                                        "\xc3\xa9"
                                        "ab",
                                        "\xc3\xa9", "\xc3\xa9long enough"}));
}

TEST_F(FieldTest, BackspaceOnEmptyTextAndUnchangedSetsDoNotNotify) {
    ASSERT_TRUE(field.Focus());
    EXPECT_FALSE(field.Backspace());
    field.SetText("same");
    field.SetText("same");
    field.SetTextWithoutNotify("quiet");
    EXPECT_EQ(field.GetText(), "quiet");
    // Changing the content type filters the existing text again, but "quiet" passes whole and so
    // raises nothing.
    field.SetContentType(Content::Alphanumeric);  // nothing to drop
    EXPECT_EQ(changes, (std::vector<std::string>{"same"}));
    EXPECT_THROW(field.SetFontSize(0), std::invalid_argument);
}

// ---------------------------------------------------------------- editing

TEST_F(FieldTest, TypingNeedsFocusAndEnterEndsTheEdit) {
    EXPECT_FALSE(field.Type("ignored"));
    EXPECT_EQ(field.GetText(), "");

    ASSERT_TRUE(field.Focus());
    EXPECT_TRUE(field.Type("Ann"));
    // Submit both raises the end event with the final text and gives up the focus.
    field.Submit();
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"Ann"}));
    EXPECT_FALSE(field.Type("e")) << "editing is over";

    field.EndEdit();
    EXPECT_EQ(ends.size(), 1u) << "ending an edit that is not going on raises nothing";
    EXPECT_EQ(changes, (std::vector<std::string>{"Ann"}));
}

TEST_F(FieldTest, ALockedFieldOrGroupCannotBeFocusedOrTypedInto) {
    field.SetInteractable(false);
    EXPECT_FALSE(field.Focus());
    field.SetInteractable(true);
    auto& group = form.AddComponent<engine::CanvasGroup>();
    group.SetInteractable(false);
    EXPECT_FALSE(field.Focus());
    group.SetInteractable(true);
    ASSERT_TRUE(field.Focus());
    // The lock is looked up on each call, so a group locked after Focus still stops typing.
    group.SetInteractable(false);
    EXPECT_FALSE(field.Type("x")) << "locked while focused";
    form.SetActive(false);
    EXPECT_FALSE(field.Focus());
    EXPECT_TRUE(changes.empty());
}

// ------------------------------------------------------------ scroll area

struct ScrollTest : ::testing::Test {
    engine::Runtime rt{enginetest::QuietOptions()};
    engine::ScrollArea& area = rt.CreateObject("List").AddComponent<engine::ScrollArea>();
    std::vector<float> moves;

    // A viewport 200 high over content 500 high leaves 300 to scroll. Subscribing last keeps the
    // sizing calls out of the recorded moves.
    void SetUp() override {
        area.SetRect({100, 100, 400, 200});
        area.SetContentHeight(500.0f);
        area.OnValueChanged().Subscribe([this](float v) { moves.push_back(v); });
    }
};

TEST_F(ScrollTest, TheOffsetStaysBetweenTopAndTheContentsEnd) {
    EXPECT_EQ(area.MaxScrollOffset(), 300.0f);
    area.SetScrollOffset(1000.0f);
    EXPECT_EQ(area.ScrollOffset(), 300.0f);
    area.SetScrollOffset(350.0f);  // still clamped to the end: no change
    area.SetScrollOffset(-5.0f);
    EXPECT_EQ(area.ScrollOffset(), 0.0f);
    area.ScrollBy(120.0f);
    EXPECT_EQ(area.ScrollOffset(), 120.0f);
    EXPECT_THROW(area.SetScrollOffset(std::nanf("")), std::invalid_argument);
    EXPECT_EQ(moves, (std::vector<float>{300.0f, 0.0f, 120.0f}));
}

// The furthest offset is content height less viewport height, but not below 0. Content of 300
// gives 300 - 200 = 100, a viewport of 750 over 800 gives 50, and content of 100 would give -650
// and so gives 0.
TEST_F(ScrollTest, ShorterContentOrATallerViewportPullTheOffsetIn) {
    area.SetScrollOffset(250.0f);
    area.SetContentHeight(300.0f);
    EXPECT_EQ(area.ScrollOffset(), 100.0f);
    area.SetContentHeight(800.0f);
    EXPECT_EQ(area.ScrollOffset(), 100.0f) << "growing content does not jump back";
    area.SetRect({100, 100, 400, 750});
    EXPECT_EQ(area.ScrollOffset(), 50.0f);
    area.SetContentHeight(100.0f);
    EXPECT_EQ(area.MaxScrollOffset(), 0.0f);
    EXPECT_EQ(area.ScrollOffset(), 0.0f) << "content that fits does not scroll";
    EXPECT_THROW(area.SetContentHeight(-1.0f), std::invalid_argument);
    EXPECT_THROW(area.SetContentHeight(INFINITY), std::invalid_argument);
    // The 50 is missing because SetRect pulls the offset in without a notification, while a new
    // content height does notify.
    EXPECT_EQ(moves, (std::vector<float>{250.0f, 100.0f, 0.0f}));
}

TEST_F(ScrollTest, WheelNotchesMoveBySensitivityWhileInteractable) {
    // A notch moves the offset by 50 the opposite way: -2 adds 100, then 0.5 takes off 25 and
    // leaves 75.
    area.SetScrollSensitivity(50.0f);
    EXPECT_TRUE(area.Scroll(-2.0f)) << "towards the user shows what is below";
    EXPECT_EQ(area.ScrollOffset(), 100.0f);
    EXPECT_TRUE(area.Scroll(0.5f));
    EXPECT_EQ(area.ScrollOffset(), 75.0f);
    area.SetScrollOffset(0.0f);
    // The result tells whether the offset moved, so a wheel turn against the end returns false.
    EXPECT_FALSE(area.Scroll(1.0f)) << "already at the top";
    area.SetInteractable(false);
    EXPECT_FALSE(area.Scroll(-1.0f));
    EXPECT_EQ(area.ScrollOffset(), 0.0f);
    EXPECT_THROW(area.SetScrollSensitivity(0.0f), std::invalid_argument);
}

}  // namespace
