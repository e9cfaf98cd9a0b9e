#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/services/Adverts.h"
#include "engine/services/Store.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"

// The game in a window: the loading screen, then the board's flow (the
// tutorial match on a first launch, the main menu after it).
struct WindowedOptions {
    int width = 1280;
    int height = 720;
    std::int32_t seed = 1;
    std::optional<std::string> dataDir;
    // With a file: one tick per frame for this many frames, then the last
    // frame goes to the PNG and the program ends.
    std::optional<std::filesystem::path> screenshot;
    int frames = 1;
    // With screenshot: every frame's tick, hand-over and completed times go
    // to this file, each frame waited on until it is drawn.
    std::optional<std::filesystem::path> frameTimes;
    // An autoplayer plays the local side of every match.
    bool demo = false;
    game::CloudSaver::Platform platform = game::CloudSaver::Platform::Desktop;
    // The phone platform's sign-in stand-in refuses every attempt.
    bool signInFails = false;
    // How the phone platform's store and advert stand-ins answer.
    engine::StoreStandIn::Outcome store = engine::StoreStandIn::Outcome::Complete;
    engine::AdvertsStandIn::Outcome adverts = engine::AdvertsStandIn::Outcome::Finish;
    game::ServiceSettings services;
    // With demo: the window presses Battle itself and plays one online match
    // (the host accepts at once after its prompt has been seen).
    bool online = false;
    // With online: PNGs of the accept prompt (or the joining screen), of a
    // turn being played out and of the victory screen are written here, and
    // the program ends after the last.
    std::optional<std::filesystem::path> shotsDir;
    // Where online play finds its relay.
    std::string relayHost = "127.0.0.1";
    std::uint16_t relayPort = 7777;
};

int RunWindowed(const WindowedOptions& options);

// A replay watched in the window (see game::ReplayViewer). The file is read
// and the replay accepted before any window opens; a bad or refused one
// ends with 2 and the reason on stderr.
struct ReplayWindowOptions {
    std::filesystem::path file;
    int width = 1280;
    int height = 720;
    // With a folder: the viewer plays by itself, writes a PNG paused at the
    // start of turn 2 and one of a later turn played at x4, and ends.
    std::optional<std::filesystem::path> shotsDir;
};

int RunReplayWindow(const ReplayWindowOptions& options);
