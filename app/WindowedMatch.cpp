/*
 * Plays offline matches one after another in a window, or renders one into a hidden window for a
 * screenshot. RunWindowed loads the content and the account before it builds the board scene,
 * whose builder starts a match and leaves its pointer in a MatchScene. MatchScene::Wire then ties
 * the front end's input and the victory screen's buttons to that match, and must run again after
 * each scene load. A button click just raises a flag; the window loop sees it, loads the scene
 * with the next seed and wires it up.
 */
#include "app/WindowedMatch.h"
#include "app/LoadContent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/audio/Audio.h"
#include "engine/audio/sdl/InstallSdlAudio.h"
#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/ui/Button.h"
#include "game/board/MusicPlayer.h"
#include "game/board/Settings.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"

namespace {

// Three seconds: the end screen has faded in and its sound has played.
constexpr int kEndScreenFrames = 180;

game::Key ToGameKey(engine::render::HotKey key) {
    switch (key) {
        case engine::render::HotKey::One:
            return game::Key::Alpha1;
        case engine::render::HotKey::Two:
            return game::Key::Alpha2;
        case engine::render::HotKey::Three:
            return game::Key::Alpha3;
        case engine::render::HotKey::Escape:
            break;
    }
    return game::Key::Escape;
}

// The scene of one offline match and what the window needs of it. Until the
// main menu exists, the victory screen's buttons start the next match.
struct MatchScene {
    // Set by the scene builder each time the scene loads; null until the first load.
    game::OfflineMatch* match = nullptr;
    std::int32_t seed = 1;
    // Raised by a button and lowered by the window loop. Loading the scene inside the click would
    // replace it while its own button is still being handled.
    bool nextMatch = false;
    std::vector<engine::EventToken> tokens;

    // The callbacks set here hold a reference to this match's input handler and a pointer to this
    // object. After a scene load they must be replaced before events are pumped again, and a
    // MatchScene must not move while it is wired.
    void Wire(engine::render::FrontEnd& front) {
        tokens.clear();
        game::InputHandler& input = match->Input();
        engine::render::FrontEnd* frontEnd = &front;
        input.hooks.pointerOverUi = [frontEnd](int) { return frontEnd->PointerOverUi(); };
        front.onTap = [&input](engine::Vec3 p) { input.OnTap(p); };
        front.onKey = [&input](engine::render::HotKey key) { input.OnKey(ToGameKey(key)); };
        const game::MatchScreens& screens = match->Screens();
        // The three buttons do the same thing here. One that is missing, or whose object has no
        // Button, is skipped.
        for (const auto& ref :
             {screens.continueButton, screens.rewardButton, screens.adRewardButton}) {
            engine::SceneObject* object = ref.Get();
            engine::Button* button =
                object != nullptr ? object->GetComponent<engine::Button>() : nullptr;
            if (button != nullptr) {
                tokens.push_back(button->OnClick().Subscribe([this] { nextMatch = true; }));
            }
        }
    }
};

// The last writes of the account; a run whose results were not stored fails,
// with the reason. Without a data folder both stores live in memory.
int FinishSaving(engine::Runtime& rt, game::CloudSaver& store) {
    store.DeInit();
    if (!rt.Prefs().Save()) {
        std::fprintf(stderr, "tarnhollow: %s\n", rt.Prefs().SaveProblem().c_str());
        return 1;
    }
    if (!store.WriteProblem().empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", store.WriteProblem().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunWindowed(const WindowedOptions& options) {
    std::string error;
    engine::RuntimeOptions runtimeOptions;
    if (options.dataDir) {
        runtimeOptions.dataDir = *options.dataDir;
    }
    runtimeOptions.stderrLevel = engine::Log::Level::Warning;
    runtimeOptions.screenWidth = options.width;
    runtimeOptions.screenHeight = options.height;
    engine::Runtime rt(runtimeOptions);
    rt.Rng().InitState(options.seed);
    // Content errors end the run here, before a window appears.
    if (!LoadContent(rt, "tarnhollow")) {
        return 1;
    }

    // Battery saving: 30 frames a second without vertical sync; else 60 with it.
    const bool batterySave = game::SettingsUI::BatterySaveEnabled(rt.Prefs());
    // Read once, so the frame rate and vertical sync stay fixed for the whole run.
    const int targetFps = batterySave ? 30 : 60;
    engine::render::FrontEndOptions frontOptions;
    frontOptions.window.width = options.width;
    frontOptions.window.height = options.height;
    frontOptions.window.hidden = options.screenshot.has_value();
    frontOptions.window.vsync = !options.screenshot.has_value() && !batterySave;
    auto front = engine::render::FrontEnd::Open(frontOptions, &error);
    if (!front) {
        std::fprintf(stderr, "tarnhollow: no window: %s\n", error.c_str());
        return 1;
    }
    // Screenshots stay silent so that a run needs no sound device at all.
    std::unique_ptr<engine::SdlAudio> audio;
    if (!options.screenshot) {
        // Missing sound is reported and the match runs silently.
        audio = engine::InstallSdlAudio(rt, game::FindAssetsDir(), &error);
        if (!audio) {
            std::fprintf(stderr, "tarnhollow: no sound: %s\n", error.c_str());
        }
    }

    auto& store = game::CloudSaver::Of(rt);
    auto& collection = game::Collection::Of(rt);
    // No callbacks are passed to the store; the collection is filled by the direct call below,
    // after both have been initialized.
    store.Initialize({nullptr, nullptr});
    collection.Initialize();
    collection.SetMyCollection();

    MatchScene scene;
    scene.seed = options.seed;
    // Runs again at each load of this scene and reads scene.seed at that moment, so the caller
    // changes the seed first. It refers to locals of this function.
    rt.RegisterScene("Game Board", [&](engine::Runtime& r) {
        game::MusicPlayer::Create(r);
        scene.match = &game::OfflineMatch::Start(r, scene.seed);
        if (options.demo) {
            r.CreateObject("Autoplayer")
                .AddComponent<game::Autoplayer>()
                .Configure(*scene.match, scene.seed);
        }
    });
    rt.LoadScene("Game Board");
    // LoadScene has run the builder by the time it returns, so a null pointer means no match was
    // started.
    if (scene.match == nullptr) {
        std::fprintf(stderr, "tarnhollow: the match could not be set up\n");
        return 1;
    }
    scene.Wire(*front);
    // Used by the screenshot branch alone, which loads no further scene, so the pointer is not
    // replaced under it.
    game::OfflineMatch* match = scene.match;

    if (options.screenshot) {
        // The first frame compiles shaders, so the mean leaves it out.
        double firstMs = 0.0;
        double laterMs = 0.0;
        int endedAt = -1;
        int frames = options.frames;
        for (int frame = 0; frame < frames; ++frame) {
            front->PumpEvents(rt);
            rt.Tick();
            if (endedAt < 0 && match->Ended()) {
                // With --watch, an end in frame 300 of 1000 cuts the run to 480 frames, which is
                // 180 ticks after the end.
                endedAt = frame + 1;
                // A watched match is captured once its end screen has settled.
                if (options.demo) {
                    frames = std::min(frames, endedAt + kEndScreenFrames);
                }
            }
            const auto start = std::chrono::steady_clock::now();
            front->Render(rt, engine::Clock::kTickSeconds);
            // Presenting is skipped for the last frame, which Capture reads after the loop.
            if (frame + 1 < frames) {
                front->Present();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            (frame == 0 ? firstMs : laterMs) += ms;
        }
        // The first frame is not among the later ones, hence frames - 1; a run of one frame
        // reports its own time twice.
        const double meanMs = frames > 1 ? laterMs / (frames - 1) : firstMs;
        const engine::render::Pixels pixels = front->Capture();
        if (!engine::render::WritePng(pixels, *options.screenshot, &error)) {
            std::fprintf(stderr, "tarnhollow: the screenshot was not written: %s\n", error.c_str());
            return 1;
        }
        std::printf(
            "screenshot: %s (%dx%d, %d frames; drawing took %.2f ms for the first, "
            "%.2f ms a frame after)\n",
            options.screenshot->string().c_str(), pixels.width, pixels.height, frames, firstMs,
            meanMs);
        if (endedAt >= 0) {
            std::printf("the match ended at frame %d: %s\n", endedAt, match->Outcome().c_str());
        }
        return FinishSaving(rt, store);
    }

    // Fixed 60 Hz ticks on the wall clock, a frame drawn after each batch.
    // Without vertical sync the loop sleeps out the rest of its frame.
    using Clock = std::chrono::steady_clock;
    // In the window, vertical sync is off just when battery saving is on, so the budget that is
    // slept out is 1/30 s, about 33.3 ms.
    const auto frameBudget =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / targetFps));
    auto last = Clock::now();
    auto nextFrame = last;
    double owed = 0.0;
    while (front->PumpEvents(rt)) {
        // Handled after the events and before the ticks. Wire follows the load at once because the
        // old callbacks still refer to the previous match's input.
        if (scene.nextMatch) {
            scene.nextMatch = false;
            // A run started with seed 1 plays seeds 1, 2, 3 and so on, so the same start gives the
            // same series of seeds.
            ++scene.seed;
            rt.LoadScene("Game Board");
            scene.Wire(*front);
        }
        // Read after a possible scene load, so the loading time counts as elapsed and falls under
        // the cap below.
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        // A stall (dragging the window, a debugger) is not caught up on.
        owed = std::min(owed + elapsed, 0.25);
        // Time short of a whole tick stays owed: 20 ms runs one tick of 16.7 ms and keeps about
        // 3.3 ms for the next pass.
        while (owed >= engine::Clock::kTickSeconds) {
            rt.Tick();
            owed -= engine::Clock::kTickSeconds;
        }
        if (const engine::Camera* camera = engine::FindMainCamera(rt)) {
            engine::AudioPlayer::Of(rt.Services()).SetListener(camera->GetTransform().Position());
        }
        front->Render(rt, elapsed);
        front->Present();
        if (!frontOptions.window.vsync) {
            // The deadline moves on by one budget from the last one, not from now, so small delays
            // even out. After a long stall it restarts one budget behind the clock.
            nextFrame = std::max(nextFrame + frameBudget, Clock::now() - frameBudget);
            std::this_thread::sleep_until(nextFrame);
        }
    }
    return FinishSaving(rt, store);
}
