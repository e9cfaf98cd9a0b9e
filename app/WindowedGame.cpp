#include "app/WindowedGame.h"
#include "app/LoadContent.h"
#include "app/ViewerKeys.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "engine/audio/Audio.h"
#include "engine/audio/Synth.h"
#include "engine/audio/sdl/InstallSdlAudio.h"
#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkLayer.h"
#include "engine/platform/Files.h"
#include "engine/render/FrontEnd.h"
#include "engine/services/SignIn.h"
#include "engine/ui/Button.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/CollectionScreen.h"
#include "game/scene/GameScene.h"
#include "game/scene/LoadingScene.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/OnlinePlay.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayViewer.h"
#include "game/turn/InputHandler.h"
#include "game/turn/UnitTooltip.h"
#include "game/units/ContentLoader.h"

namespace {

// Three seconds: the end screen has faded in and its sound has played.
constexpr int kEndScreenFrames = 180;

// The three digit keys map one to one. Escape breaks out to the return at the end, which also
// gives the function a value on each path out of the switch.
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

// Null while no board flow exists, for example before the board's scene is up, and also while the
// flow has no match. Callers look the match up anew for each event or frame instead of keeping the
// pointer.
game::OfflineMatch* LiveMatch(engine::Runtime& rt) {
    game::BoardFlow* flow = game::BoardFlow::Find(rt);
    return flow != nullptr ? flow->CurrentMatch() : nullptr;
}

// Presses go to the UI first; what it leaves goes to the match, keys too.
// Escape outside a match is the board's (the quit prompt in the menu).
void RouteInput(engine::Runtime& rt, engine::render::FrontEnd& front) {
    // The hook set below outlives this call, so it captures a plain pointer to the front end by
    // value. The front end and the runtime must both live as long as these callbacks can run.
    engine::render::FrontEnd* frontEnd = &front;
    front.onTap = [&rt, frontEnd](engine::Vec3 p) {
        if (game::OfflineMatch* match = LiveMatch(rt)) {
            game::InputHandler& input = match->Input();
            // A match's input handler gets this hook at the first tap that reaches it, and a hook
            // that is already set is left alone. It has to be in place before OnTap, so that the
            // first tap can already ask whether the pointer is over the UI.
            if (!input.hooks.pointerOverUi) {
                input.hooks.pointerOverUi = [frontEnd](int) { return frontEnd->PointerOverUi(); };
            }
            input.OnTap(p);
        }
    };
    // The collection screen follows its own presses: a drag scrolls its
    // grid, a tap picks a model.
    front.onPointerDown = [&rt](engine::Vec3 p, const engine::Widget* under) {
        if (game::CollectionScroll* collection = game::CollectionScroll::Find(rt)) {
            collection->PointerDown(p, under);
        }
    };
    front.onPointerUp = [&rt](engine::Vec3 p) {
        if (game::CollectionScroll* collection = game::CollectionScroll::Find(rt)) {
            collection->PointerUp(p);
        }
    };
    front.onPointerMove = [&rt](engine::Vec3 p, bool overUi) {
        if (game::CollectionScroll* collection = game::CollectionScroll::Find(rt)) {
            collection->PointerMove(p);
        }
        // The tooltip follows the pointer only during a match, but hears of the pointer leaving
        // the window in either case, so one that is still showing can go away.
        if (LiveMatch(rt) != nullptr) {
            if (game::UnitTooltip* tooltip = game::UnitTooltip::Find(rt)) {
                tooltip->PointerMoved(p, overUi);
            }
        }
    };
    front.onPointerLeave = [&rt] {
        if (game::UnitTooltip* tooltip = game::UnitTooltip::Find(rt)) {
            tooltip->PointerLeft();
        }
    };
    // Another window in front, or the window minimised: online, the side in
    // the background takes the blame for a connection lost meanwhile.
    front.onBackground = [&rt](bool background) {
        if (game::OnlinePlay* online = game::OnlinePlay::Find(rt)) {
            online->AppPaused(background);
        }
    };
    front.onKey = [&rt](engine::render::HotKey key) {
        if (game::OfflineMatch* match = LiveMatch(rt)) {
            // With a match running, Escape goes to the match alone. The board's handling below is
            // reached only without one, so a single press cannot both clear a selection and open a
            // prompt.
            match->Input().OnKey(ToGameKey(key));
        } else if (key == engine::render::HotKey::Escape) {
            if (game::BoardFlow* flow = game::BoardFlow::Find(rt)) {
                flow->EscapePressed();
            }
        }
    };
}

// Plays one online match in the window by itself: Battle from the menu, the
// host's accept after its prompt has been up a second, an autoplayer for the
// local side, and a capture at each of the three moments worth showing.
class OnlineWatcher {
  public:
    // Only a reference to the options is kept, so they must outlive the watcher. In RunWindowed
    // they belong to the caller.
    explicit OnlineWatcher(const WindowedOptions& options) : options_(options) {}

    // After the ticks of a frame: the name of a capture due now, if any.
    std::optional<std::string> Advance(engine::Runtime& rt) {
        game::BoardFlow* flow = game::BoardFlow::Find(rt);
        game::OnlinePlay* play = game::OnlinePlay::Find(rt);
        engine::net::NetworkLayer* layer = engine::net::NetworkLayer::Find(rt);
        // Until the board, the online play and the network layer all exist there is nothing to
        // drive, and no timer starts.
        if (flow == nullptr || play == nullptr || layer == nullptr) {
            return std::nullopt;
        }
        const double now = rt.Time().UnscaledTime();
        // Answers whether a condition has held without a break for the given seconds. The first
        // frame it holds stores the time, and a frame where it does not hold clears it. With 1.0
        // s, a condition seen first at 12.0 answers true from 13.0 on. Unscaled time keeps these
        // waits the same when the game slows its time scale.
        const auto after = [&](std::optional<double>& since, double seconds, bool holds) {
            if (!holds) {
                since.reset();
                return false;
            }
            if (!since) {
                since = now;
            }
            return now - *since >= seconds;
        };
        std::optional<std::string> due;
        // A first launch's storage notice is read and closed, as a player would.
        const game::MenuScreens& menu = flow->Objects().menu;
        if (engine::SceneObject* notice = menu.storageNotice.Get();
            notice != nullptr && notice->ActiveSelf()) {
            // The notice holds up the rest of the script: while it is active the function returns
            // here, so Battle is not pressed underneath it. The button is clicked on each frame
            // after the first second until the notice is gone.
            if (engine::Button* ok = menu.storageNoticeButton.Get();
                ok != nullptr && after(noticeSince_, 1.0, true)) {
                ok->Click();
            }
            return std::nullopt;
        }
        // The menu must have been up for one second in a row. The flag makes this a single press,
        // so coming back to the menu after the match does not start a second one.
        if (!pressed_ &&
            after(menuSince_, 1.0,
                  flow->Board().CurrentGameState == game::GameBoard::GameState::MainMenu)) {
            pressed_ = true;
            flow->PlayOnline();
        }
        game::ConfirmationPrompt* prompt = flow->Objects().menu.confirmationPrompt.Get();
        // The tests before the timer cut it short, so the second is counted only on a host whose
        // match has not started and whose prompt exists.
        if (!play->Started() && layer->IsHost() && prompt != nullptr &&
            after(promptSince_, 1.0, prompt->Shown())) {
            // Drawn with the prompt still up; the answer comes the next frame.
            if (promptShot_) {
                // Takes two frames. In the first the flag is still false, so Shot sets it and
                // names the picture while the prompt is drawn; in the next the flag is true, the
                // prompt is confirmed and Shot answers nothing.
                prompt->Confirm();
            }
            due = Shot("host-prompt", promptShot_);
        }
        // A host may count as a client too, so it is excluded by name. The client shares the
        // prompt's flag, because one process takes just one of the two pictures.
        if (!play->Started() && layer->IsClient() && !layer->IsHost() &&
            after(joinSince_, 1.0, true)) {
            due = Shot("client-joining", promptShot_);
        }
        game::OfflineMatch* match = flow->CurrentMatch();
        if (play->Started() && match != nullptr) {
            // The autoplayer is added once, on the first frame the started match exists. The role
            // is stored at the same time because the later file names need it, and the layer is
            // not asked again.
            if (!autoplayed_) {
                autoplayed_ = true;
                role_ = layer->IsHost() ? "host" : "client";
                rt.CreateObject("Autoplayer")
                    .AddComponent<game::Autoplayer>()
                    .Configure(*match, options_.seed);
            }
            const game::StateManager& state = match->Match();
            // The picture is due once the turn after two played ones has been in progress for 1.5
            // s. If that turn ends sooner the timer is cleared and no such picture is taken.
            if (after(midSince_, 1.5, state.TurnsPlayed() == 2 && state.TurnInProgress())) {
                due = Shot(role_ + "-mid-match", midShot_);
            }
            // Three seconds after the end the run counts as finished, whether or not there is a
            // folder to write into.
            if (after(endSince_, 3.0, match->Ended())) {
                due = Shot(role_ + "-victory", endShot_);
                finished_ = true;
            }
        }
        return due;
    }
    // Without a folder for pictures this stays false, so the window remains open after the match
    // and the player closes it.
    bool Finished() const { return finished_ && options_.shotsDir.has_value(); }

  private:
    std::optional<std::string> Shot(const std::string& name, bool& taken) {
        // The flag is set even when there is no folder. The host's prompt is confirmed only once
        // its flag is set, so a watched match without pictures would otherwise wait at the prompt
        // for good.
        if (taken || !options_.shotsDir) {
            taken = true;
            return std::nullopt;
        }
        taken = true;
        return (*options_.shotsDir / (name + ".png")).string();
    }

    const WindowedOptions& options_;
    bool pressed_ = false;
    bool autoplayed_ = false;
    bool finished_ = false;
    bool promptShot_ = false;
    bool midShot_ = false;
    bool endShot_ = false;
    std::string role_ = "client";
    std::optional<double> noticeSince_;
    std::optional<double> menuSince_;
    std::optional<double> promptSince_;
    std::optional<double> joinSince_;
    std::optional<double> midSince_;
    std::optional<double> endSince_;
};

// Plays the viewer by itself for the two pictures: paused where turn 2
// begins, then at x4 from there until a later turn is being played out.
class ReplayShots {
  public:
    ReplayShots(std::filesystem::path dir, int turns) : dir_(std::move(dir)), turns_(turns) {}

    // Before the frame's ticks: what to press.
    void Drive(game::ReplayViewer& viewer) {
        // The stages run in one direction: Start, Seeking, Paused, Shown, Fast, Done. Drive makes
        // the moves that press something and Due those that write a picture, so each frame must
        // call Drive, then the viewer's frame, then Due.
        if (stage_ == Stage::Start) {
            // A replay of a single turn has no turn 2, so the target is held to the number of
            // turns.
            viewer.SeekTurn(std::min(2, turns_));
            stage_ = Stage::Seeking;
        } else if (stage_ == Stage::Seeking && viewer.Paused()) {
            stage_ = Stage::Paused;
        } else if (stage_ == Stage::Shown) {
            viewer.SetSpeed(4);
            viewer.TogglePause();
            stage_ = Stage::Fast;
        }
    }
    // After the frame's ticks: the file to write this frame, if any.
    std::optional<std::filesystem::path> Due(game::ReplayViewer& viewer) {
        // Moving to Shown here makes the paused picture a single one, and lets the next Drive set
        // the speed and resume only after this frame has been drawn.
        if (stage_ == Stage::Paused) {
            stage_ = Stage::Shown;
            return dir_ / ("replay-turn" + std::to_string(viewer.CurrentTurn()) + "-paused.png");
        }
        if (stage_ != Stage::Fast) {
            return std::nullopt;
        }
        const game::OfflineMatch* scene = viewer.Run().Scene();
        // The later picture aims at turn 6, or at the last turn of a shorter replay. With 10
        // turns, reached becomes true once 5 turns have settled; with 4 turns, once 3 have.
        const int later = std::min(turns_, 6);
        const bool reached = scene != nullptr && viewer.Run().TurnsSettled() >= later - 1;
        // Its planning first, then a second into its play-out, so something
        // is on its way.
        planned_ = planned_ || (reached && !scene->Match().TurnInProgress());
        const bool playing = planned_ && scene->Match().TurnInProgress();
        // Counts frames in a row in which the turn is being played out, and starts over when it is
        // not. At x4 the needed 15 frames hold 60 ticks, which is the one second of game time
        // meant above.
        resolving_ = playing ? resolving_ + 1 : 0;
        // Reaching the end of the replay also takes the picture, so a replay whose later turn is
        // too short still finishes instead of running the loop on.
        if (resolving_ >= 15 || viewer.AtEnd()) {
            stage_ = Stage::Done;
            return dir_ / ("replay-turn" + std::to_string(viewer.CurrentTurn()) + "-x4.png");
        }
        return std::nullopt;
    }
    bool Finished() const { return stage_ == Stage::Done; }

  private:
    enum class Stage { Start, Seeking, Paused, Shown, Fast, Done };
    std::filesystem::path dir_;
    int turns_ = 1;
    Stage stage_ = Stage::Start;
    bool planned_ = false;
    int resolving_ = 0;
};

}  // namespace

// Exit status 2 means the assets, the file or the replay itself could not be used, and 1 means the
// window or a picture failed. The replay is opened before the window, so a refused one shows
// nothing on the screen.
int RunReplayWindow(const ReplayWindowOptions& options) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 2;
    }
    const auto replay = game::ReadReplayFile(options.file, error);
    if (!replay) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 2;
    }
    const std::string name = options.file.string();
    std::unique_ptr<game::ReplayViewer> viewer =
        game::ReplayViewer::Open(*replay, name, assets, options.width, options.height, error);
    if (!viewer) {
        std::fprintf(stderr, "tarnhollow: %s: %s\n", name.c_str(), error.c_str());
        return 2;
    }

    engine::render::FrontEndOptions frontOptions;
    frontOptions.window.title = "Tarnhollow - " + options.file.filename().string();
    frontOptions.window.width = options.width;
    frontOptions.window.height = options.height;
    // The loop below keeps its own pace by sleeping. Waiting for the display as well would tie the
    // replay's speed to the screen's refresh rate.
    frontOptions.window.vsync = false;
    // The pictures need no display.
    frontOptions.window.hidden = options.shotsDir.has_value();
    frontOptions.followDisplaySettings = false;
    auto front = engine::render::FrontEnd::Open(frontOptions, &error);
    if (!front) {
        std::fprintf(stderr, "tarnhollow: no window: %s\n", error.c_str());
        return 1;
    }
    std::optional<ReplayShots> shots;
    if (options.shotsDir) {
        shots.emplace(*options.shotsDir, viewer->TurnCount());
    }

    // The window's frames at 60 a second, one viewer frame each: a speed is
    // more fixed ticks in a frame, never a longer tick. Pictures are taken
    // as fast as the frames can be drawn.
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    auto nextFrame = last;
    const auto budget = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(engine::Clock::kTickSeconds));
    double owed = 0.0;
    while (!viewer->ExitRequested()) {
        // The keys are only peeked at, so they are still in the queue when PumpEvents takes them.
        // The order matters: after PumpEvents there would be nothing left to read, and without it
        // the same presses would be read again.
        for (game::ViewerKey key : app::PendingViewerKeys()) {
            viewer->Press(key);
        }
        if (!front->PumpEvents(viewer->Rt())) {
            break;
        }
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        // One viewer frame for each drawn frame, whatever the clock says, so which moment a
        // picture shows does not depend on how fast the machine draws.
        if (shots) {
            shots->Drive(*viewer);
            viewer->Frame();
        } else {
            // A stall (dragging the window, a seek) is not caught up on.
            owed = std::min(owed + elapsed, 0.25);
            // The leftover below one tick stays in owed for the next round. Exit is tested here as
            // well, so a press of Escape is not followed by the rest of the batch.
            while (owed >= engine::Clock::kTickSeconds && !viewer->ExitRequested()) {
                viewer->Frame();
                owed -= engine::Clock::kTickSeconds;
            }
        }
        const std::optional<std::filesystem::path> shot =
            shots ? shots->Due(*viewer) : std::nullopt;
        front->Render(viewer->Rt(), shots ? engine::Clock::kTickSeconds : elapsed);
        if (shot) {
            // The frame is read back after Render and before Present hands it over. A picture that
            // cannot be written ends the run, since the pictures are what it was started for.
            if (!engine::render::WritePng(front->Capture(), *shot, &error)) {
                std::fprintf(stderr, "tarnhollow: the screenshot was not written: %s\n",
                             error.c_str());
                return 1;
            }
            std::printf("screenshot: %s\n", shot->string().c_str());
            std::fflush(stdout);
        }
        front->Present();
        if (shots && shots->Finished()) {
            break;
        }
        if (!shots) {
            // Frames are due at even steps, so a slightly late one is made up by a shorter sleep.
            // After a long one the due time is pulled up to one frame behind now: with a 16.7 ms
            // budget and a frame of 100 ms it moves to 83.3 ms instead of 16.7 ms, and the loop
            // does not race through the missed frames.
            nextFrame = std::max(nextFrame + budget, Clock::now() - budget);
            std::this_thread::sleep_until(nextFrame);
        }
    }
    return 0;
}

int RunWindowed(const WindowedOptions& options) {
    std::string error;
    engine::RuntimeOptions runtimeOptions;
    // Left unset, the account and the preferences stay in memory and nothing is kept after the
    // run.
    if (options.dataDir) {
        runtimeOptions.dataDir = *options.dataDir;
    }
    runtimeOptions.stderrLevel = engine::Log::Level::Warning;
    runtimeOptions.screenWidth = options.width;
    runtimeOptions.screenHeight = options.height;
    engine::Runtime rt(runtimeOptions);
    // Seeded before anything is loaded, so the same seed gives the same sequence of draws from the
    // start.
    rt.Rng().InitState(options.seed);
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", error.c_str());
        return 1;
    }

    // The window first, so the loading screen is up at once.
    engine::render::FrontEndOptions frontOptions;
    frontOptions.window.width = options.width;
    frontOptions.window.height = options.height;
    frontOptions.window.hidden = options.screenshot.has_value();
    frontOptions.window.vsync = false;
    // A screenshot takes one tick per frame at once; the window otherwise
    // follows the player's frame rate and vertical sync settings.
    frontOptions.followDisplaySettings = !options.screenshot.has_value();
    auto front = engine::render::FrontEnd::Open(frontOptions, &error);
    if (!front) {
        std::fprintf(stderr, "tarnhollow: no window: %s\n", error.c_str());
        return 1;
    }

    game::ServiceSettings::Of(rt) = options.services;
    game::RelayAddress relay;
    relay.host = options.relayHost;
    relay.port = options.relayPort;
    game::InstallNetworkLayer(rt, relay);
    game::CloudSaver& store = game::CloudSaver::Of(rt);
    store.SetPlatform(options.platform);
    engine::SignInStandIn::Of(rt).failOnDemand = options.signInFails;
    engine::StoreStandIn::Of(rt).outcome = options.store;
    engine::AdvertsStandIn::Of(rt).outcome = options.adverts;

    // The board's flow sets this from inside a tick. The loop at the end looks at it before the
    // next frame, so the current frame is still finished and the account is still saved.
    bool quit = false;
    game::GameSceneOptions sceneOptions;
    sceneOptions.platform = options.platform;
    sceneOptions.configure = [&quit, &options](game::BoardFlow& flow) {
        flow.quitApplication = [&quit] { quit = true; };
        // A watched online match gets its autoplayer from OnlineWatcher. Adding one here too would
        // put two of them on the same side.
        if (options.demo && !options.online) {
            flow.matchStarted = [seed = options.seed](game::OfflineMatch& match) {
                match.GetRuntime()
                    .CreateObject("Autoplayer")
                    .AddComponent<game::Autoplayer>()
                    .Configure(match, seed);
            };
        }
    };
    game::RegisterGameScene(rt, sceneOptions);

    // Shared between the loading steps, which fill it during ticks, and the check below, which
    // reads it after them.
    auto problems = std::make_shared<game::LoadingProblems>();
    std::vector<game::LoadingStep> steps = game::ContentSteps(rt, assets, problems);
    // Screenshots stay silent so that a run needs no sound device at all.
    std::unique_ptr<engine::SdlAudio> audio;
    if (!options.screenshot) {
        // Rendering the sound bank takes a tenth of a second: it runs on its
        // own thread while the loading screen goes on drawing, and the
        // device opens once it is done.
        struct Rendered {
            std::map<std::string, engine::Pcm, std::less<>> clips;
            double seconds = 0.0;
        };
        // A future cannot be copied, so the lambdas of the two steps share one through a pointer.
        // It starts out invalid, which the later step reads as nothing having been started.
        auto rendering = std::make_shared<std::future<Rendered>>();
        steps.push_back({"Music", 0.5f, [&rt, rendering] {
                             std::shared_ptr<const engine::SoundBank> bank =
                                 engine::AudioPlayer::Of(rt.Services()).Bank();
                             if (!bank) {
                                 return;
                             }
                             try {
                                 *rendering = std::async(std::launch::async, [bank] {
                                     const auto started = std::chrono::steady_clock::now();
                                     Rendered rendered{engine::RenderBank(*bank), 0.0};
                                     rendered.seconds =
                                         std::chrono::duration<double>(
                                             std::chrono::steady_clock::now() - started)
                                             .count();
                                     return rendered;
                                 });
                             } catch (const std::system_error&) {
                                 // No thread to spare: the next step renders it.
                             }
                         }});
        steps.push_back({"Music", 1.5f,
                         [&rt, &audio, assets, rendering] {
                             std::string why;
                             // Invalid means there was no bank or no thread, and the sound is then
                             // installed from the assets right here. Otherwise get hands over the
                             // clips without blocking, because the step's readiness test below has
                             // already seen the future ready.
                             if (rendering->valid()) {
                                 Rendered rendered = rendering->get();
                                 audio = engine::InstallSdlAudio(rt, std::move(rendered.clips),
                                                                 rendered.seconds, &why);
                             } else {
                                 audio = engine::InstallSdlAudio(rt, assets, &why);
                             }
                             // Missing sound is reported and the game goes on without it, unlike
                             // missing content, which ends the run.
                             if (!audio) {
                                 std::fprintf(stderr, "tarnhollow: no sound: %s\n", why.c_str());
                             }
                         },
                         [rendering] {
                             // A wait of zero seconds only asks for the state, so the loading
                             // screen goes on drawing. An invalid future counts as ready, since
                             // there is nothing to wait for.
                             return !rendering->valid() ||
                                    rendering->wait_for(std::chrono::seconds(0)) ==
                                        std::future_status::ready;
                         }});
    }
    game::RegisterLoadingScene(rt, std::move(steps));
    rt.LoadScene(game::LoadingSceneName);
    RouteInput(rt, *front);

    // Prints the problems each time it finds them, so a caller has to stop at the first true. Both
    // loops ask after their ticks, because that is when the loading steps run.
    const auto failed = [&problems] {
        if (!problems->Failed()) {
            return false;
        }
        for (const std::string& line : problems->lines) {
            std::fprintf(stderr, "tarnhollow: %s\n", line.c_str());
        }
        return true;
    };

    if (options.screenshot) {
        // The first frame compiles shaders, so the mean leaves it out.
        double firstMs = 0.0;
        double laterMs = 0.0;
        int endedAt = -1;
        // A copy, because the end of a watched match can shorten the run.
        int frames = options.frames;
        std::string frameLog;
        if (options.frameTimes) {
            frameLog = "frame tick_ms submit_ms completed_ms\n";
        }
        for (int frame = 0; frame < frames; ++frame) {
            const auto tickStart = std::chrono::steady_clock::now();
            front->PumpEvents(rt);
            rt.Tick();
            const double tickMs = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - tickStart)
                                      .count();
            if (failed()) {
                return 1;
            }
            game::OfflineMatch* match = LiveMatch(rt);
            if (endedAt < 0 && match != nullptr && match->Ended()) {
                // Counted from 1, with -1 meaning the match has not ended. If it ends at index
                // 899, endedAt is 900 and a longer run is cut to 1080 frames, while a shorter one
                // keeps its own length.
                endedAt = frame + 1;
                // A watched match is captured once its end screen has settled.
                if (options.demo) {
                    frames = std::min(frames, endedAt + kEndScreenFrames);
                }
            }
            const auto start = std::chrono::steady_clock::now();
            front->Render(rt, engine::Clock::kTickSeconds);
            // The last frame is left unpresented, so that Capture below reads exactly that one.
            if (frame + 1 < frames) {
                front->Present();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            (frame == 0 ? firstMs : laterMs) += ms;
            if (options.frameTimes) {
                // A frame counts once it is drawn, not when it was handed over.
                front->Finish();
                // Measured from the start of the tick, so it holds the tick, the hand-over and the
                // wait for drawing, and is no smaller than the two other columns together.
                const double completedMs = std::chrono::duration<double, std::milli>(
                                               std::chrono::steady_clock::now() - tickStart)
                                               .count();
                char line[96];
                std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f\n", frame + 1, tickMs, ms,
                              completedMs);
                frameLog += line;
            }
        }
        if (options.frameTimes && !engine::WriteFileAtomic(*options.frameTimes, frameLog, &error)) {
            std::fprintf(stderr, "tarnhollow: the frame times were not written: %s\n",
                         error.c_str());
            return 1;
        }
        // Three frames with 10 ms in total after the first give a mean of 5 ms. A run of a single
        // frame has no later ones, so its own time is used instead of dividing by zero.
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
        if (game::OfflineMatch* match = LiveMatch(rt); endedAt >= 0 && match != nullptr) {
            std::printf("the match ended at frame %d: %s\n", endedAt, match->Outcome().c_str());
        }
        return FinishSaving(rt, store);
    }

    // Fixed 60 Hz ticks on the wall clock, a frame drawn after each batch.
    // The settings choose 60 frames a second with vertical sync or 30
    // without; without it the loop sleeps out the rest of its frame.
    using Clock = std::chrono::steady_clock;
    std::optional<OnlineWatcher> watcher;
    if (options.demo && options.online) {
        watcher.emplace(options);
    }
    auto last = Clock::now();
    auto nextFrame = last;
    double owed = 0.0;
    while (!quit && front->PumpEvents(rt)) {
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        // A stall (dragging the window, loading a step) is not caught up on.
        owed = std::min(owed + elapsed, 0.25);
        // With ticks of a sixtieth of a second, a frame that took 40 ms runs two ticks and leaves
        // about 6.7 ms for the next. The cap of 0.25 s above limits a batch to about 15 ticks.
        while (owed >= engine::Clock::kTickSeconds) {
            rt.Tick();
            owed -= engine::Clock::kTickSeconds;
        }
        if (failed()) {
            return 1;
        }
        // Moved after the ticks, so sounds are heard from where the camera is in the frame about
        // to be drawn.
        if (const engine::Camera* camera = engine::FindMainCamera(rt)) {
            engine::AudioPlayer::Of(rt.Services()).SetListener(camera->GetTransform().Position());
        }
        // Asked after the ticks and before Render, so the picture shows the state the watcher has
        // just judged.
        const std::optional<std::string> shot = watcher ? watcher->Advance(rt) : std::nullopt;
        front->Render(rt, elapsed);
        if (shot) {
            // A picture that fails here is reported but does not end the run, so the match is
            // still played out and the account saved.
            if (engine::render::WritePng(front->Capture(), *shot, &error)) {
                std::printf("screenshot: %s\n", shot->c_str());
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "tarnhollow: the screenshot was not written: %s\n",
                             error.c_str());
            }
        }
        front->Present();
        if (watcher && watcher->Finished()) {
            break;
        }
        // With vertical sync on, Present does the waiting. Without it the loop sleeps: a target of
        // 30 gives 33.3 ms a frame, and the lower bound of 1 avoids a division by zero.
        if (!front->VsyncOn()) {
            const auto budget = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / std::max(front->TargetFrameRate(), 1)));
            nextFrame = std::max(nextFrame + budget, Clock::now() - budget);
            std::this_thread::sleep_until(nextFrame);
        }
    }
    // Online play hears that the game is ending before the account's last writes, while the
    // runtime and its services are still there.
    if (game::OnlinePlay* online = game::OnlinePlay::Find(rt)) {
        online->AppQuitting();
    }
    return FinishSaving(rt, store);
}
