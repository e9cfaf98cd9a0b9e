// Cost of the UI pass alone at 1280 × 720, offscreen: a widget tree shaped
// like the match screens (panels, glyphs, labelled buttons, wrapped texts,
// a pulsing motion) plus a long scrolled list, drawn by UiRenderer over a
// cleared frame. Reports the median and 95th percentile of the frames.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/UiRenderer.h"
#include "engine/render/Window.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::Color;

// Makes a child object holding one widget of type T, whose constructor gets the trailing
// arguments. The reference points at a component of the runtime's object, so it must not be used
// after the runtime is gone.
template <class T, class... Args>
T& Add(engine::Runtime& rt, engine::SceneObject* parent, const char* name, engine::UiRect rect,
       Color color, Args&&... args) {
    T& widget = rt.CreateObject(name, parent).AddComponent<T>(std::forward<Args>(args)...);
    widget.SetRect(rect);
    widget.SetColor(color);
    return widget;
}

// The label is a child of the button but gets the same rectangle: positions in this tree are given
// in full, not as offsets from the parent.
engine::Button& LabelledButton(engine::Runtime& rt, engine::SceneObject* parent,
                               engine::UiRect rect, const std::string& label) {
    auto& button = Add<engine::Button>(rt, parent, "Button", rect, Color{0.2f, 0.5f, 0.9f});
    auto& text = Add<engine::Text>(rt, &button.Object(), "Label", rect, Color::White(), label);
    text.SetAlignment(engine::Text::Alignment::Center);
    // Keeps the label from taking pointer hits meant for the button under it.
    text.SetRaycastTarget(false);
    return button;
}

// Roughly what a match shows at once, twice over, and a list of 60 rows.
int BuildScreens(engine::Runtime& rt) {
    constexpr const char* kIcons[] = {"fireball", "frost_bind", "shield",    "mend",
                                      "hush",     "cleave",     "proc_stun", "proc_poison"};
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? 20.0f : 900.0f;
        const float y = side == 0 ? 560.0f : 20.0f;
        auto& root = rt.CreateObject(side == 0 ? "Local Panel" : "Opponent Panel");
        auto& animator = root.AddComponent<engine::Animator>();
        // The motion below is attached by this state's name, so the two strings must match.
        animator.AddState("Ping", 1.0f, true);
        root.AddComponent<engine::UiMotion>().Set(
            "Ping", {engine::UiMotion::Kind::Pulse, 1.0f, 0.05f, 0.0f});
        Add<engine::Image>(rt, &root, "Plate", {x, y, 360, 140}, Color{0.15f, 0.2f, 0.3f, 0.9f},
                           std::string("panel"));
        Add<engine::Text>(rt, &root, "Name", {x + 20, y + 10, 220, 36}, Color::White(),
                          std::string("<b>Player</b> <color=#42D32B>ready</color>"));
        Add<engine::Text>(rt, &root, "Rank", {x + 20, y + 46, 220, 28}, Color::White(),
                          std::string("Squire of the Hollow"));
        Add<engine::Image>(rt, &root, "Clock", {x + 260, y + 16, 40, 40}, Color::White(),
                           std::string("clock"));
        Add<engine::Text>(rt, &root, "Time", {x + 250, y + 60, 80, 30}, Color::White(),
                          std::string("0:42"));
        Add<engine::Image>(rt, &root, "Ping", {x + 310, y + 16, 36, 36}, Color::White(),
                           std::string("ping"));
        LabelledButton(rt, &root, {x + 20, y + 90, 160, 40}, "Pass turn");
        for (int k = 0; k < 4; ++k) {
            // Ability buttons are 72 wide at steps of 80, which leaves gaps of 8. On the first
            // side the fourth one starts at 20 + 380 + 240 = 640.
            const float bx = x + 380.0f + static_cast<float>(k) * 80.0f;
            auto& button = Add<engine::Button>(rt, &root, "Ability", {bx, y, 72, 72},
                                               Color{0.25f, 0.25f, 0.3f});
            Add<engine::Image>(rt, &button.Object(), "Border", {bx, y, 72, 72},
                               Color{0.9f, 0.5f, 0.2f}, std::string("border"));
            // The first side takes icons 0 to 3 and the second 4 to 7, so all eight different
            // images are drawn.
            Add<engine::Image>(rt, &button.Object(), "Icon", {bx + 10, y + 10, 52, 52},
                               Color::White(), std::string(kIcons[(k + side * 4) % 8]));
            Add<engine::Text>(rt, &button.Object(), "Cooldown", {bx + 44, y + 44, 28, 28},
                              Color::White(), std::to_string(k + 1));
        }
        Add<engine::Text>(rt, &root, "Description", {x + 380, y + 80, 320, 60}, Color::White(),
                          std::string("Hurls a ball of fire that burns the target and "
                                      "everything next to it for two turns."));
    }
    auto& list = rt.CreateObject("List");
    auto& area = Add<engine::ScrollArea>(rt, &list, "Viewport", {440, 200, 400, 300},
                                         Color{0.0f, 0.0f, 0.0f, 0.4f});
    // 60 rows at steps of 50 make 3000, ten times the height of the viewport.
    area.SetContentHeight(60.0f * 50.0f);
    area.SetScrollOffset(400.0f);
    for (int row = 0; row < 60; ++row) {
        LabelledButton(rt, &list, {450, 210.0f + static_cast<float>(row) * 50.0f, 360, 44},
                       "Row " + std::to_string(row));
    }
    // Counted over the finished tree and reported beside the timings, so a change in the tree's
    // size shows up with the change in cost.
    int widgets = 0;
    for (const engine::SceneObject* root : rt.RootObjects()) {
        widgets += static_cast<int>(root->GetComponentsInChildren<engine::Widget>().size());
    }
    return widgets;
}

// Times only the UI drawing of each frame. The tick before it and the swap after it stay outside
// the clock, and ten untimed frames come first.
void BM_UiPass(benchmark::State& state) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    const int widgets = BuildScreens(rt);
    engine::render::WindowOptions windowOptions;
    // Off the screen, without waiting for a display refresh, and at a size that cannot be changed
    // by hand, so the frames stay comparable.
    windowOptions.hidden = true;
    windowOptions.vsync = false;
    windowOptions.resizable = false;
    std::string error;
    auto window = engine::render::Window::Open(windowOptions, &error);
    if (!window) {
        throw std::runtime_error("no offscreen window: " + error);
    }
    // Declared outside the block below because the statistics need it after the block ends. The
    // block itself makes sure the UI renderer is destroyed before the window it draws into.
    std::vector<double> frames;
    {
        engine::render::UiRenderer ui("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        // Shared by the warm-up and the timed loop, so both do the same work. The renderer is
        // given one tick's length as the time passed, in step with the single Tick before each
        // call.
        const auto frame = [&] {
            glClear(GL_COLOR_BUFFER_BIT);
            ui.Render(rt, window->Width(), window->Height(), engine::Clock::kTickSeconds);
            // Waits until OpenGL has carried out the commands; without it the clock could stop
            // while drawing was still queued.
            glFinish();
        };
        // The first frames build the font texture and the text layouts.
        for (int i = 0; i < 10; ++i) {
            rt.Tick();
            frame();
            window->SwapBuffers();
        }
        for (auto _ : state) {
            // Advances the pulsing motion, so successive frames are not identical. Its cost is
            // left out of the sample.
            rt.Tick();
            const auto start = Clock::now();
            frame();
            frames.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            window->SwapBuffers();
        }
    }
    std::sort(frames.begin(), frames.end());
    // Picks the sorted frame at quantile q, rounding down. For 600 frames, 0.5 gives 299.5 and so
    // entry 299, and 0.95 gives 569.05 and so entry 569.
    const auto at = [&frames](double q) {
        return frames[static_cast<std::size_t>(q * static_cast<double>(frames.size() - 1))];
    };
    state.counters["widgets"] = widgets;
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
}
// A fixed count keeps the number of samples, and with it the entries the percentiles pick, the
// same from run to run.
BENCHMARK(BM_UiPass)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

#include "OffscreenMain.h"
