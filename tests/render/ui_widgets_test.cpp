// Draws widgets into a hidden offscreen window the size of the reference
// canvas (so canvas points are window pixels) and drives them through SDL's
// event queue like a real mouse and keyboard.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/Icons.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiMotion.h"
#include "game/scene/SkillSprites.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"

namespace {

using engine::Color;
using engine::Vec3;
using engine::render::Pixels;
using Kind = engine::UiMotion::Kind;

// Channels run from 0 to 1, since At divides the captured bytes by 255. Alpha is dropped.
struct Rgb {
    float r, g, b;
};

// Sum of the three channel differences, not a Euclidean length, so it runs from 0 to 3. Mid grey
// against white gives 0.5 + 0.5 + 0.5 = 1.5. Keep that scale in mind when reading the thresholds
// below.
float Distance(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The 0.12 is one budget shared by the three channels: a pixel off by 0.1 in one channel passes,
// one off by 0.05 in each (0.15) does not. The colour's alpha plays no part.
bool IsPure(Rgb p, Color c) {
    return Distance(p, {c.r, c.g, c.b}) < 0.12f;
}

// Canvas rect in pixels, edges included on the left and top.
struct Box {
    // Count leaves x1 and y1 out, so a box is x1 - x0 pixels wide. The bounds found in the
    // wrapping test use the same struct but store the last bright pixel itself in x1 and y1.
    int x0, y0, x1, y1;
};

class UiWidgetsTest : public ::testing::Test {
  protected:
    // The tests write their positions as literals for this size, and one canvas point has to stay
    // one pixel for them to hold.
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    // A failed ASSERT here makes gtest skip the test body, so the tests use front_ and rt_ without
    // checking them. TearDown still runs and then resets pointers that may be null, which does
    // nothing.
    void SetUp() override {
        // SDL reads this variable when its video subsystem starts, so it has to be set before the
        // window is opened. A driver already chosen in the environment is kept, along with
        // DISPLAY.
        if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            unsetenv("DISPLAY");
        }
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt_ = std::make_unique<engine::Runtime>(options);
        engine::render::FrontEndOptions frontOptions;
        // Filled by position: the three booleans take their meaning from the field order of the
        // window options, so reordering those fields changes this window without a compile error.
        frontOptions.window = {"ui widgets", kWidth, kHeight, false, false, true};
        std::string error;
        front_ = engine::render::FrontEnd::Open(frontOptions, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
        // The callbacks capture the fixture, which outlives front_. A tap that a widget takes does
        // not raise the count, so the tests read taps_ to tell whether a press went through to the
        // board.
        front_->onTap = [this](Vec3) { ++taps_; };
        front_->onKey = [this](engine::render::HotKey) { ++keys_; };
    }

    void TearDown() override {
        rt_.reset();
        front_.reset();
    }

    // Creation order matters: where widgets overlap without a canvas order, the one made later is
    // drawn and hit first. Names need not be unique; the outline test makes three objects called
    // "Word".
    engine::SceneObject& Object(const char* name, engine::SceneObject* parent = nullptr) {
        return rt_->CreateObject(name, parent);
    }

    // The extra arguments go to the widget's constructor, which runs before the rect and colour
    // are set, although they come last in the call. The rect is x, y, width, height in canvas
    // points and is not relative to the parent object: the dialog's and the list's children are
    // placed by their position on the canvas.
    template <class T, class... Args>
    T& Add(engine::SceneObject& object, engine::UiRect rect, Color color, Args&&... args) {
        T& widget = object.AddComponent<T>(std::forward<Args>(args)...);
        widget.SetRect(rect);
        widget.SetColor(color);
        return widget;
    }

    // An animator with one state of `seconds` and its motion.
    engine::Animator& Animate(engine::SceneObject& object, const char* state,
                              engine::UiMotion::Motion motion, bool loop = false) {
        auto& animator = object.AddComponent<engine::Animator>();
        // "Rest" gets no motion, so the widget stands at its own rect until a test plays the other
        // state.
        animator.AddState("Rest");
        animator.AddState(state, motion.seconds, loop);
        // The state's name is the link between the two components, so the animator and the motion
        // have to be given the same string.
        object.AddComponent<engine::UiMotion>().Set(state, motion);
        return animator;
    }

    // Pumps events and ticks, then draws; the capture is the frame just drawn.
    Pixels Frame(int ticks = 1) {
        // Everything queued before the call is pumped ahead of the first tick; later ticks run
        // with whatever has arrived since. The tests count on 60 ticks a second: 15 ticks are 0.25
        // s, halfway through a motion of 0.5 s.
        for (int i = 0; i < ticks; ++i) {
            front_->PumpEvents(*rt_);
            rt_->Tick();
        }
        front_->Render(*rt_, engine::Clock::kTickSeconds);
        // Read before presenting, because the content of a GL back buffer is undefined once the
        // buffers are swapped.
        Pixels pixels = front_->Capture();
        front_->Present();
        return pixels;
    }

    // Takes canvas coordinates with y going down, while the captured rows start at the bottom of
    // the frame. With 720 rows, canvas y 250 reads row 469. There is no bounds check here, so
    // callers keep x and y inside the frame.
    static Rgb At(const Pixels& pixels, int x, int y) {
        const std::uint8_t* p = pixels.At(x, pixels.height - 1 - y);
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }

    // Runs the predicate on each pixel's Rgb over the half-open box; an empty box gives 0 and a
    // box of 64 by 64 at most 4096.
    template <class Pred>
    static int Count(const Pixels& pixels, Box box, Pred pred) {
        int count = 0;
        for (int y = box.y0; y < box.y1; ++y) {
            for (int x = box.x0; x < box.x1; ++x) {
                count += pred(At(pixels, x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    // SDL stamps its own window events with this id, so the handmade ones carry it as well.
    Uint32 WindowId() const { return SDL_GetWindowID(front_->GetWindow().Handle()); }

    // The Push helpers just queue a copy of the event; a widget reacts once Frame pumps the queue.
    // Pushing does not change SDL's own mouse state, so whatever handles the event has to work
    // from its fields.
    void PushButton(Uint32 type, int x, int y) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = WindowId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
    // The button mask in the event stays 0 even during a drag. What makes a move a drag is the
    // press queued before it and the release queued after it.
    void PushMove(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = WindowId();
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
    }
    // Both halves land in the same pump at the same point, so one Frame is enough for the whole
    // click.
    void PushClick(int x, int y) {
        PushButton(SDL_MOUSEBUTTONDOWN, x, y);
        PushButton(SDL_MOUSEBUTTONUP, x, y);
    }
    // With the normal direction a negative count turns the wheel towards the user, which scrolls
    // down. The pointer's place travels in the event itself, so a test can turn the wheel
    // somewhere without a PushMove first.
    void PushWheel(int x, int y, int notches) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = WindowId();
        event.wheel.y = notches;
        event.wheel.preciseY = static_cast<float>(notches);
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        event.wheel.mouseX = x;
        event.wheel.mouseY = y;
        SDL_PushEvent(&event);
    }
    void PushText(const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = WindowId();
        // Copies at most one byte less than the buffer; the zeroed event supplies the terminator.
        // Longer text would be cut, possibly inside a UTF-8 sequence, so keep each piece short.
        std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
    }
    // Sends a press without a release and sets just the keycode; scancode and modifiers stay 0. It
    // makes no text either, unlike a real key, so typing a character takes PushText.
    void PushKey(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = WindowId();
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }

    // Declared before rt_ so that, as in TearDown, the runtime is destroyed first and the window
    // outlives the scene.
    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<engine::Runtime> rt_;
    // Both counters add up over a whole test, so later expectations include earlier taps and keys.
    // gtest builds a new fixture for each test, which starts them at 0 again.
    int taps_ = 0;
    int keys_ = 0;
};

// ---------------------------------------------------------------- motions

TEST_F(UiWidgetsTest, APanelSlidingInIsDrawnAtItsOffsetHalfwayAndAtRestAtTheEnd) {
    auto& panel = Object("Panel");
    Add<engine::Image>(panel, {400, 200, 200, 100}, Color::Red());
    // The slide starts 300 px left of the rect and covers that way in 0.5 s.
    auto& animator = Animate(panel, "In", {Kind::SlideIn, 0.5f, -300.0f, 0.0f});
    Frame();
    animator.Play("In");

    // Halfway: 150 px left of rest, so x 250..450.
    Pixels pixels = Frame(15);
    // Probes 10 px inside each edge of the shifted panel, which leaves a little room for timing.
    // The next probe, x 500, is inside the rest rect (400..600) but outside 250..450.
    EXPECT_TRUE(IsPure(At(pixels, 260, 250), Color::Red()));
    EXPECT_TRUE(IsPure(At(pixels, 440, 250), Color::Red()));
    EXPECT_FALSE(IsPure(At(pixels, 500, 250), Color::Red())) << "the rest place is still empty";
    // Pointer hits follow what was drawn: the rest place lets a tap through.
    PushClick(500, 250);
    // This one lands on the moved panel and is taken by it, so of the two clicks just the one at
    // 500 becomes a tap.
    PushClick(300, 250);
    Frame(1);
    EXPECT_EQ(taps_, 1);

    // Now 15 + 1 + 20 = 36 ticks, or 0.6 s, have passed since Play, beyond the motion's 0.5 s.
    pixels = Frame(20);
    EXPECT_FALSE(IsPure(At(pixels, 260, 250), Color::Red()));
    EXPECT_TRUE(IsPure(At(pixels, 410, 250), Color::Red()));
    EXPECT_TRUE(IsPure(At(pixels, 590, 250), Color::Red()));
}

TEST_F(UiWidgetsTest, AFadeOutGroupFadesAndIsGoneAtItsEnd) {
    auto& dialog = Object("Dialog");
    // The motion sits on the parent, which has no widget of its own; the fade has to reach the
    // image and the button below it.
    auto& animator = Animate(dialog, "Out", {Kind::FadeOut, 0.5f, 0.0f, 0.0f});
    Add<engine::Image>(Object("Back", &dialog), {300, 200, 400, 200}, Color::Green());
    auto& ok = Add<engine::Button>(Object("Ok", &dialog), {450, 320, 100, 50}, Color::Blue());
    int clicks = 0;
    ok.OnClick().Subscribe([&clicks] { ++clicks; });

    Pixels pixels = Frame();
    // Taken outside the dialog (x 300..700, y 200..400), so it stays valid as the reference while
    // the dialog fades.
    const Rgb background = At(pixels, 100, 600);
    EXPECT_TRUE(IsPure(At(pixels, 320, 220), Color::Green()));

    animator.Play("Out");
    pixels = Frame(15);
    const Rgb half = At(pixels, 320, 220);
    // At half opacity the green face mixes evenly with what is behind: its green is the mean of
    // the background's and 1, its red half of the background's.
    EXPECT_NEAR(half.g, (background.g + 1.0f) * 0.5f, 0.06f);
    EXPECT_NEAR(half.r, background.r * 0.5f, 0.06f);

    // 35 ticks in all, about 0.58 s, so the fade of 0.5 s is over.
    pixels = Frame(20);
    EXPECT_LT(Distance(At(pixels, 320, 220), background), 0.02f);
    EXPECT_LT(Distance(At(pixels, 500, 345), background), 0.02f);
    PushClick(500, 345);
    Frame();
    EXPECT_EQ(clicks, 0) << "a faded-out button takes no clicks";
    // The click at the button's centre passes through the faded image behind it too, and so
    // reaches the board.
    EXPECT_EQ(taps_, 1);
}

// ------------------------------------------------------------------ icons

TEST_F(UiWidgetsTest, EveryContentAndStatusIconIsDrawnAndDistinct) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    const game::Definitions* definitions = game::Definitions::Load(*rt_, assets);
    ASSERT_NE(definitions, nullptr);
    // Status icons show the ability's icon, so the abilities cover them.
    std::set<std::string> names;
    // A set keeps one entry for an icon that several abilities share; otherwise the pairwise
    // comparison below would match an icon with itself. Its sorted order also gives the same
    // layout on each run with the same content.
    for (const auto& [id, ability] : definitions->GetContent().abilities) {
        names.insert(ability.icon);
    }
    for (const char* glyph :
         {"heart", "undo", "pass", "exit", "flag", "gold", "dust", "clock", "ping"}) {
        names.insert(glyph);
    }
    // The skill book's kinds stand apart from the abilities too.
    const game::SkillSprites skills;
    // Walks the enum by number, so the kinds have to be consecutive from 0, with Max after the
    // last of them.
    for (int k = 0; k < static_cast<int>(game::SkillType::Max); ++k) {
        names.insert(skills.GetSprite(static_cast<game::SkillType>(k)).value_or(""));
    }
    names.insert(game::kSkillBookSprite);
    // Guards against content that loads but is nearly empty, where the comparisons would pass with
    // little to compare.
    ASSERT_GE(names.size(), 40u);

    constexpr int kCell = 64;
    constexpr int kStep = 80;
    std::vector<std::string> order(names.begin(), names.end());
    std::vector<Box> boxes;
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(engine::render::HasIcon(order[i])) << "no glyph for '" << order[i] << "'";
        // Fifteen cells a row, 16 px apart: entry 17 goes to column 2 of row 1, at (180, 100). Six
        // rows end at y 484, so up to 90 icons fit above the two extra images at y 500.
        const int x = 20 + static_cast<int>(i % 15) * kStep;
        const int y = 20 + static_cast<int>(i / 15) * kStep;
        Add<engine::Image>(Object(order[i].c_str()),
                           {static_cast<float>(x), static_cast<float>(y), kCell, kCell},
                           Color::White(), order[i]);
        boxes.push_back({x, y, x + kCell, y + kCell});
    }
    // An unknown name is a plain rect of the widget's colour, like no sprite.
    Add<engine::Image>(Object("Unknown"), {20, 500, 64, 64}, Color::Yellow(),
                       std::string("no_such_icon"));
    // Fill amount crops a glyph from the right, as it does a bar.
    auto& half =
        Add<engine::Image>(Object("Half"), {120, 500, 64, 64}, Color::White(), std::string("gold"));
    half.SetFillAmount(0.5f);

    const Pixels pixels = Frame();
    // The cells start at 20, so this corner shows the bare background.
    const Rgb background = At(pixels, 5, 5);
    std::vector<std::vector<bool>> masks;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Flattened row by row, so the same index is the same spot in each icon's cell and two
        // masks can be compared entry by entry.
        std::vector<bool> mask;
        int covered = 0;
        for (int y = boxes[i].y0; y < boxes[i].y1; ++y) {
            for (int x = boxes[i].x0; x < boxes[i].x1; ++x) {
                const bool on = Distance(At(pixels, x, y), background) > 0.3f;
                mask.push_back(on);
                covered += on ? 1 : 0;
            }
        }
        // Of the 4096 pixels in a cell more than 409 and fewer than 3686 must be covered.
        EXPECT_GT(covered, kCell * kCell / 10) << "'" << order[i] << "' is (nearly) empty";
        EXPECT_LT(covered, kCell * kCell * 9 / 10) << "'" << order[i] << "' is a plain block";
        masks.push_back(std::move(mask));
    }
    for (std::size_t a = 0; a < masks.size(); ++a) {
        for (std::size_t b = a + 1; b < masks.size(); ++b) {
            int differ = 0;
            int either = 0;
            for (std::size_t k = 0; k < masks[a].size(); ++k) {
                differ += masks[a][k] != masks[b][k] ? 1 : 0;
                either += masks[a][k] || masks[b][k] ? 1 : 0;
            }
            // The share of the two glyphs' combined area on which they differ. Two glyphs of 1000
            // px sharing 800 differ on 400 of 1200, or 0.33, and pass; sharing 900 they differ on
            // 200 of 1100, or 0.18, and fail. Two blank masks give 0 / 0, a NaN, which fails the
            // comparison as well.
            EXPECT_GT(static_cast<float>(differ) / static_cast<float>(either), 0.25f)
                << "'" << order[a] << "' and '" << order[b] << "' look alike";
        }
    }
    EXPECT_EQ(Count(pixels, {20, 500, 84, 564}, [](Rgb p) { return IsPure(p, Color::Yellow()); }),
              64 * 64);
    const auto drawn = [&](Rgb p) { return Distance(p, background) > 0.3f; };
    EXPECT_GT(Count(pixels, {120, 500, 152, 564}, drawn), 400);
    // The glyph at half fill ends at x 152. That column is in neither count, as the cut may fall
    // partly on it.
    EXPECT_EQ(Count(pixels, {153, 500, 184, 564}, drawn), 0);
}

// ---------------------------------------------------------------- texts

TEST_F(UiWidgetsTest, TextsWrapInsideTheirRectFollowAlignmentAndCastAShadow) {
    const char* sentence = "Every unit may move once a turn and then strike at what is in reach";
    const Color grey{0.5f, 0.5f, 0.5f};
    // Mid grey lies between the white letters and their dark shadow, so a brightness threshold on
    // either side tells the two apart.
    Add<engine::Image>(Object("Back"), {80, 80, 1000, 260}, grey);
    auto& left = Add<engine::Text>(Object("Left"), {100, 100, 300, 220}, Color::White(),
                                   std::string(sentence));
    auto& right = Add<engine::Text>(Object("Right"), {600, 100, 300, 220}, Color::White(),
                                    std::string(sentence));
    right.SetAlignment(engine::Text::Alignment::Right);
    for (engine::Text* text : {&left, &right}) {
        text->SetFontSize(24);
    }
    const Pixels pixels = Frame();
    const auto bright = [](Rgb p) { return p.r > 0.9f && p.g > 0.9f && p.b > 0.9f; };

    // Bounds of the bright (text) pixels in a region.
    const auto bounds = [&](Box area) {
        // Starts inside out, so the first bright pixel sets all four sides. With no bright pixel
        // it stays that way, and the left region's x0 of 580 then fails the check against 104.
        Box found{area.x1, area.y1, area.x0, area.y0};
        for (int y = area.y0; y < area.y1; ++y) {
            for (int x = area.x0; x < area.x1; ++x) {
                if (bright(At(pixels, x, y))) {
                    found = {std::min(found.x0, x), std::min(found.y0, y), std::max(found.x1, x),
                             std::max(found.y1, y)};
                }
            }
        }
        return found;
    };
    // Each region is wider than its text's rect, so letters running out of the rect would be found
    // and fail the edge checks.
    const Box l = bounds({80, 80, 580, 340});
    const Box r = bounds({580, 80, 1080, 340});
    EXPECT_GE(l.x0, 100);
    EXPECT_LE(l.x0, 104) << "left aligned";
    EXPECT_LE(l.x1, 400) << "wrapped inside the rect";
    EXPECT_GE(r.x1, 894) << "right aligned";
    EXPECT_LE(r.x1, 900);
    EXPECT_GE(r.x0, 600);
    // Several lines, centred as a block in the rect's height.
    EXPECT_GT(l.y1 - l.y0, 24 * 2 * 1.15) << "at least three lines";
    // The rect spans y 100..320, so its middle is 210.
    EXPECT_NEAR((l.y0 + l.y1) * 0.5, 210.0, 12.0);
    const int shadow = Count(pixels, {100, 100, 400, 320}, [](Rgb p) { return p.r < 0.3f; });
    EXPECT_GT(shadow, 200) << "a dark shadow under the letters";
}

TEST_F(UiWidgetsTest, AnOutlinedTextIsRingedInItsOutlineColourOnEverySide) {
    Add<engine::Image>(Object("Back"), {80, 80, 1100, 400}, Color{0.5f, 0.5f, 0.5f});
    struct Case {
        float width;
        engine::UiRect rect;
    };
    const Case cases[] = {
        {1.0f, {100, 100, 300, 80}},
        {2.0f, {450, 100, 300, 80}},
        {4.0f, {800, 100, 300, 80}},
    };
    for (const Case& c : cases) {
        auto& text = Add<engine::Text>(Object("Word"), c.rect, Color::White(), std::string("HOLD"));
        text.SetFontSize(48);
        // Half outline over white is about (0.95, 0.53, 0.53) and over the grey (0.70, 0.28,
        // 0.28). In both, red leads by about 0.43, over the 0.25 that ringed asks for, while plain
        // white, grey or shadow has no lead at all.
        text.SetOutline(Color{0.9f, 0.05f, 0.05f}, c.width);
    }
    const Pixels pixels = Frame();
    const auto bright = [](Rgb p) { return p.r > 0.9f && p.g > 0.9f && p.b > 0.9f; };
    // Red over white or grey: the ring, also where a glyph's soft edge lies on it.
    const auto ringed = [](Rgb p) { return p.r - p.g > 0.25f && p.r - p.b > 0.25f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Box box{static_cast<int>(c.rect.x), static_cast<int>(c.rect.y),
                      static_cast<int>(c.rect.x + c.rect.width),
                      static_cast<int>(c.rect.y + c.rect.height)};
        // One pixel more than the width, for the soft pixel between the bright letter and its
        // ring: a width of 4 searches 5 px.
        const int reach = static_cast<int>(c.width) + 1;
        // Beyond the first and last bright pixel of each row and column,
        // within the outline's width, some pixel is the ring's.
        const auto ringedNear = [&](int x, int y, int dx, int dy) {
            // Starts at 1 because the pixel at step 0 is the bright letter itself.
            for (int step = 1; step <= reach; ++step) {
                if (ringed(At(pixels, x + dx * step, y + dy * step))) {
                    return true;
                }
            }
            return false;
        };
        int lines = 0;
        int closed = 0;
        for (int y = box.y0; y < box.y1; ++y) {
            // -1 means no bright pixel yet. Rows that stay so hold no letter and do not count as
            // lines.
            int first = -1;
            int last = -1;
            for (int x = box.x0; x < box.x1; ++x) {
                if (bright(At(pixels, x, y))) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            if (first >= 0) {
                ++lines;
                // A line counts as closed when the ring is found beyond both its ends; one open
                // side is enough to lose it.
                closed += ringedNear(first, y, -1, 0) && ringedNear(last, y, 1, 0) ? 1 : 0;
            }
        }
        // The same scan by columns, which tests the ring above and below the letters. Both scans
        // add to the same two totals.
        for (int x = box.x0; x < box.x1; ++x) {
            int first = -1;
            int last = -1;
            for (int y = box.y0; y < box.y1; ++y) {
                if (bright(At(pixels, x, y))) {
                    first = first < 0 ? y : first;
                    last = y;
                }
            }
            if (first >= 0) {
                ++lines;
                closed += ringedNear(x, first, 0, -1) && ringedNear(x, last, 0, 1) ? 1 : 0;
            }
        }
        EXPECT_GT(lines, 60) << "the word is drawn";
        // A tenth of the lines may stay open: of 100 lines at least 90 must close.
        EXPECT_GE(closed, lines * 9 / 10) << "the ring closes on the left, right, top and bottom";
        EXPECT_GT(Count(pixels, box, ringed), 40 * static_cast<int>(c.width))
            << "a ring as wide as set";
    }
}

TEST_F(UiWidgetsTest, ATextTooWideForItsBoxShrinksToFitOnOneLineOrByItsLongestWord) {
    const Color grey{0.5f, 0.5f, 0.5f};
    Add<engine::Image>(Object("Back"), {80, 80, 1000, 400}, grey);
    // One line high: stays on one line, smaller.
    auto& oneLine = Add<engine::Text>(Object("Pass"), {100, 100, 90, 40}, Color::White(),
                                      std::string("Pass Turn"));
    // Tall enough to wrap, but one word is wider than the box.
    auto& tall = Add<engine::Text>(Object("Word"), {400, 100, 120, 200}, Color::White(),
                                   std::string("Uncharacteristically long"));
    // Fits already: drawn at its own size.
    auto& fits = Add<engine::Text>(Object("Fits"), {700, 100, 300, 40}, Color::White(),
                                   std::string("Computer"));
    for (engine::Text* text : {&oneLine, &tall, &fits}) {
        text->SetFontSize(28);
    }
    // The capture is not needed here. The checks read the rects and ink bounds the UI renderer
    // noted while drawing this frame.
    Frame();
    for (const auto& shown : front_->Ui().Drawn()) {
        // The grey backing image is in the list too and has no text to check, so it is skipped.
        const auto* text = dynamic_cast<const engine::Text*>(shown.widget);
        if (text == nullptr) {
            continue;
        }
        SCOPED_TRACE(text->GetText());
        EXPECT_GE(shown.inkMin.x, shown.min.x - 1.0f);
        EXPECT_LE(shown.inkMax.x, shown.max.x + 1.0f);
        const float height = shown.inkMax.y - shown.inkMin.y;
        if (text == &oneLine) {
            EXPECT_LT(height, 28.0f) << "one line, smaller than its size";
            EXPECT_GT(height, 10.0f);
        } else if (text == &fits) {
            // One line's ink height is its font size, not the outline of its letters, so exactly
            // 28 means that nothing was shrunk.
            EXPECT_FLOAT_EQ(height, 28.0f) << "left at its size";
        } else {
            // The long word at its shrunk size (about 11 px) over the
            // second line: two lines, well below two at full size.
            EXPECT_GT(height, 20.0f) << "still wrapped";
            // Two lines at full size with a spacing of 1.15 would take 28 + 32.2 = 60.2 px, which
            // is the limit here.
            EXPECT_LT(height, 28.0f * 2.15f) << "shrunk";
        }
    }
}

TEST_F(UiWidgetsTest, FontSizeFollowsThePoseScale) {
    auto& still = Add<engine::Text>(Object("Still"), {100, 300, 400, 120}, Color::White(),
                                    std::string("HHHH"));
    auto& pulsing = Object("Pulsing");
    // A pulse of 0.5 over one second, looped, so the scale peaks at 1.5 in the middle of each
    // beat.
    auto& animator = Animate(pulsing, "Beat", {Kind::Pulse, 1.0f, 0.5f, 0.0f}, true);
    auto& grown =
        Add<engine::Text>(pulsing, {600, 300, 400, 120}, Color::White(), std::string("HHHH"));
    still.SetFontSize(40);
    grown.SetFontSize(40);
    Frame();
    animator.Play("Beat");
    const Pixels pixels = Frame(30);  // half a beat: scale 1.5
    // Height between the first and last bright row. With nothing bright it returns a negative
    // number, which the ASSERT on base catches before the division.
    const auto height = [&](Box area) {
        int top = area.y1;
        int bottom = area.y0;
        for (int y = area.y0; y < area.y1; ++y) {
            for (int x = area.x0; x < area.x1; ++x) {
                if (At(pixels, x, y).g > 0.9f) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return bottom - top;
    };
    const int base = height({100, 250, 500, 470});
    ASSERT_GT(base, 20);
    // The second region has room for growth about the rect's centre: at 1.5 the rect {600, 300,
    // 400, 120} covers x 500..1100 and y 270..450.
    EXPECT_NEAR(static_cast<double>(height({500, 250, 1100, 470})) / base, 1.5, 0.12);
}

// ---------------------------------------------------------------- buttons

TEST_F(UiWidgetsTest, ButtonsTintOnHoverDimWhenLockedAndShowTheirSprite) {
    const Color blue{0.2f, 0.5f, 0.9f};
    Add<engine::Button>(Object("Live"), {100, 100, 200, 80}, blue);
    auto& locked = Add<engine::Button>(Object("Locked"), {400, 100, 200, 80}, blue);
    locked.SetInteractable(false);
    auto& heart = Add<engine::Button>(Object("Heal"), {700, 100, 120, 120}, blue);
    heart.SetSprite("heart");
    auto& faced = Object("Faced");
    Add<engine::Button>(faced, {900, 100, 120, 120}, blue);
    // An image on the button's own object, added after it, acts as its face, the other way to show
    // a glyph besides SetSprite.
    Add<engine::Image>(faced, {900, 100, 120, 120}, Color::White(), std::string("fireball"));

    Pixels pixels = Frame();
    // Below the lighter top band, the plain face colour.
    const Rgb live = At(pixels, 200, 160);
    const Rgb dim = At(pixels, 500, 160);
    EXPECT_TRUE(IsPure(live, blue));
    // Blue minus red measures how strong the colour is: the live face has 0.9 - 0.2 = 0.7, so the
    // locked one must stay below 0.42.
    EXPECT_LT(dim.b - dim.r, (live.b - live.r) * 0.6f) << "locked is greyer";
    const Rgb icon = At(pixels, 760, 165);
    EXPECT_GT(icon.r, 0.8f);
    EXPECT_LT(icon.b, 0.5f) << "the heart glyph on a blue button";
    const Rgb flame = At(pixels, 955, 165);
    EXPECT_GT(flame.r, 0.8f) << "the face image's glyph";
    EXPECT_LT(flame.b, 0.6f);

    PushMove(200, 160);
    pixels = Frame();
    const Rgb hot = At(pixels, 200, 160);
    // The plain face adds up to 1.6, so the hovered one must pass 1.7.
    EXPECT_GT(hot.r + hot.g + hot.b, live.r + live.g + live.b + 0.1f) << "hover brightens";
    PushMove(500, 160);
    pixels = Frame();
    EXPECT_LT(Distance(At(pixels, 500, 160), dim), 0.01f) << "a locked button does not light up";
}

TEST_F(UiWidgetsTest, ASortedCanvasDrawsAndTakesThePointerAboveWhatWasMadeAfterIt) {
    const Color red{0.9f, 0.1f, 0.1f};
    const Color blue{0.1f, 0.2f, 0.9f};
    const engine::UiRect rect{500, 300, 200, 100};
    auto& screen = Object("Screen");
    auto& canvas = screen.AddComponent<engine::Canvas>(3);
    // Both buttons get the same rect, so drawing order alone decides which one is seen and which
    // takes the pointer.
    auto& cover = Add<engine::Button>(screen, rect, red);
    // Made later, as a floating text from a pool is.
    auto& late = Add<engine::Button>(Object("Late"), rect, blue);
    int coverClicks = 0;
    int lateClicks = 0;
    cover.OnClick().Subscribe([&] { ++coverClicks; });
    late.OnClick().Subscribe([&] { ++lateClicks; });

    EXPECT_TRUE(IsPure(At(Frame(), 600, 370), red)) << "drawn over the later one";
    PushMove(600, 370);
    Frame();
    EXPECT_TRUE(cover.Hovered());
    EXPECT_FALSE(late.Hovered());
    PushClick(600, 370);
    Frame();
    EXPECT_EQ(coverClicks, 1);
    EXPECT_EQ(lateClicks, 0);
    // An empty spot. Hover follows the pointer's events, so a move away is what ends it.
    PushMove(100, 600);
    Frame();
    EXPECT_FALSE(cover.Hovered()) << "leaving ends the hover";

    // Without its order the tree's order holds again.
    canvas.SetSortingOrder(0);
    EXPECT_TRUE(IsPure(At(Frame(), 600, 370), blue));
    PushMove(600, 370);
    Frame();
    EXPECT_TRUE(late.Hovered());
    EXPECT_FALSE(cover.Hovered());
}

// ------------------------------------------------------- sliders, toggles

TEST_F(UiWidgetsTest, DraggingASliderSetsItsValueThroughItsSetter) {
    auto& slider =
        Add<engine::Slider>(Object("Volume"), {200, 300, 400, 40}, Color{0.3f, 0.8f, 0.4f});
    slider.SetRange(0.0f, 10.0f);
    std::vector<float> seen;
    slider.OnValueChanged().Subscribe([&seen](float v) { seen.push_back(v); });
    Frame();

    // x 400 is halfway along the track from 200 to 600, so in the range 0..10 it gives 5.
    PushButton(SDL_MOUSEBUTTONDOWN, 400, 320);  // the middle of the track
    PushMove(700, 320);                         // past its end
    PushButton(SDL_MOUSEBUTTONUP, 700, 320);
    Frame();
    // One value from the press and one from the move, which is held at the end of the range. The
    // release at the same place reports nothing more.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], 5.0f, 0.05f);
    EXPECT_EQ(seen[1], 10.0f);
    EXPECT_EQ(taps_, 0);

    PushButton(SDL_MOUSEBUTTONDOWN, 100, 320);  // outside: the board's
    PushMove(400, 320);
    PushButton(SDL_MOUSEBUTTONUP, 400, 320);
    Frame();
    EXPECT_EQ(slider.Value(), 10.0f) << "a drag that began elsewhere moves nothing";
    // The press decides who owns the gesture: it began beside the slider, so the board gets the
    // tap although the release is over the track.
    EXPECT_EQ(taps_, 1);

    slider.SetInteractable(false);
    Frame();
    PushButton(SDL_MOUSEBUTTONDOWN, 250, 320);
    PushButton(SDL_MOUSEBUTTONUP, 250, 320);
    Frame();
    EXPECT_EQ(slider.Value(), 10.0f);
    // A locked slider keeps its value and also stays silent towards its subscribers.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UiWidgetsTest, ClickingAToggleFlipsItThroughItsSetter) {
    auto& toggle =
        Add<engine::Toggle>(Object("Sound"), {300, 300, 40, 40}, Color{0.9f, 0.6f, 0.2f});
    std::vector<bool> seen;
    toggle.OnValueChanged().Subscribe([&seen](bool on) { seen.push_back(on); });
    // Counts nearly white pixels. The toggle's own orange has a blue of 0.2, so its face is not
    // counted as part of the mark.
    const auto checkMark = [this](const Pixels& pixels) {
        return Count(pixels, {300, 300, 340, 340},
                     [](Rgb p) { return p.r > 0.95f && p.g > 0.95f && p.b > 0.95f; });
    };
    EXPECT_EQ(checkMark(Frame()), 0);

    PushClick(320, 320);
    EXPECT_GT(checkMark(Frame()), 20);
    EXPECT_TRUE(toggle.IsOn());
    PushClick(320, 320);
    Frame();
    // Pressed on it, released elsewhere: no flip.
    PushButton(SDL_MOUSEBUTTONDOWN, 320, 320);
    // The press belongs to the toggle, so a release at an empty place neither flips it nor becomes
    // a tap.
    PushButton(SDL_MOUSEBUTTONUP, 600, 600);
    Frame();
    toggle.SetInteractable(false);
    PushClick(320, 320);
    Frame();
    // Four gestures, two changes: on, off, a release elsewhere and a click while locked. The last
    // two report nothing.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(taps_, 0);
}

// ------------------------------------------------------------ text fields

TEST_F(UiWidgetsTest, AnInputFieldTakesTypedTextUpToItsLimitAndEnterEndsTheEdit) {
    auto& field = Add<engine::InputField>(Object("Name"), {300, 300, 400, 50}, Color::White(), "");
    // With this limit "Hello" fits whole and just the first character of " world" does, which
    // leaves "Hello " with its trailing space.
    field.SetCharacterLimit(6);
    std::vector<std::string> ends;
    field.OnEndEdit().Subscribe([&ends](const std::string& s) { ends.push_back(s); });
    Frame();
    PushText("ignored");
    Frame();
    EXPECT_EQ(field.GetText(), "") << "not focused yet";

    // The click and the typing share one pump. The queue keeps their order, so the field has the
    // focus before the first text arrives.
    PushClick(500, 325);
    PushText("Hello");
    PushText(" world");
    PushKey(SDLK_1);  // typed into the field, not a shortcut
    Pixels pixels = Frame();
    EXPECT_TRUE(field.IsFocused());
    EXPECT_EQ(field.GetText(), "Hello ");
    EXPECT_EQ(keys_, 0);
    const auto ink = [](Rgb p) { return p.r < 0.4f && p.g < 0.4f && p.b < 0.4f; };
    EXPECT_GT(Count(pixels, {310, 305, 690, 345}, ink), 60) << "the typed text is drawn";

    // Removes the trailing space, so the edit that Enter ends reports "Hello".
    PushKey(SDLK_BACKSPACE);
    PushKey(SDLK_RETURN);
    Frame();
    EXPECT_EQ(field.GetText(), "Hello");
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"Hello"}));
    PushKey(SDLK_1);
    // Sent to a field without focus, so the text has to stay as it was.
    PushText("!");
    Frame();
    EXPECT_EQ(keys_, 1) << "shortcuts are back once the edit ended";
    EXPECT_EQ(field.GetText(), "Hello");

    // A press elsewhere ends an edit too.
    PushClick(500, 325);
    PushClick(900, 600);
    Frame();
    EXPECT_FALSE(field.IsFocused());
    // The second edit changed nothing and is still reported, with the same text.
    EXPECT_EQ(ends, (std::vector<std::string>{"Hello", "Hello"}));
    // The press that ends the edit is not swallowed: it goes on to the board as a tap.
    EXPECT_EQ(taps_, 1);
}

// ------------------------------------------------------------ scroll areas

TEST_F(UiWidgetsTest, TheWheelScrollsAScrollAreaAndItsViewportClipsTheContent) {
    auto& list = Object("List");
    auto& area = Add<engine::ScrollArea>(list, {200, 100, 400, 200}, Color::Clear());
    // The content is 600 high in a viewport of 200, so there is something to scroll.
    area.SetContentHeight(600.0f);
    Add<engine::Image>(Object("Top", &list), {220, 120, 360, 60}, Color::Red());
    Add<engine::Image>(Object("Lower", &list), {220, 350, 360, 80}, Color::Blue());
    auto& button = Add<engine::Button>(Object("Deep", &list), {220, 440, 360, 40}, Color::Green());
    int clicks = 0;
    button.OnClick().Subscribe([&clicks] { ++clicks; });
    const auto blue = [](Rgb p) { return IsPure(p, Color::Blue()); };

    Pixels pixels = Frame();
    EXPECT_TRUE(IsPure(At(pixels, 400, 150), Color::Red()));
    EXPECT_EQ(Count(pixels, {0, 0, kWidth, kHeight}, blue), 0) << "below the viewport";

    PushMove(400, 200);
    PushWheel(400, 200, -3);  // towards the user: three notches down
    pixels = Frame();
    // The offset is 120: each notch moves the content by 40 points, which takes the lower image
    // from y 350 to 230. The positions in this test depend on that step.
    ASSERT_EQ(area.ScrollOffset(), 3 * area.ScrollSensitivity());
    // The lower image now spans 230..310, cut at the viewport's bottom (300).
    EXPECT_TRUE(IsPure(At(pixels, 400, 240), Color::Blue()));
    EXPECT_TRUE(IsPure(At(pixels, 400, 298), Color::Blue()));
    EXPECT_FALSE(IsPure(At(pixels, 400, 303), Color::Blue()));
    // The top image has moved from 120..180 to 0..60, wholly above the viewport.
    EXPECT_FALSE(IsPure(At(pixels, 400, 150), Color::Red())) << "scrolled out of view";

    // The button now lies at 320..360, wholly below the viewport.
    PushClick(400, 330);
    Frame();
    EXPECT_EQ(clicks, 0);
    // Clipping holds for the pointer too: the button's rect is under the click but outside the
    // viewport, so the board gets the tap.
    EXPECT_EQ(taps_, 1);
    // Three more notches bring it to 200..240, inside.
    PushWheel(400, 200, -3);
    Frame();
    PushClick(400, 220);
    Frame();
    EXPECT_EQ(clicks, 1);
    // Twenty notches ask for 800 points more, beyond the end of the content, so the offset has to
    // stop at its maximum.
    PushWheel(400, 200, -20);
    Frame();
    EXPECT_EQ(area.ScrollOffset(), area.MaxScrollOffset());
    // Turned the other way, so an area that took it would leave its maximum and the check would
    // show it.
    PushWheel(900, 600, 10);  // not over the area: nothing scrolls
    Frame();
    EXPECT_EQ(area.ScrollOffset(), area.MaxScrollOffset());
}

}  // namespace
