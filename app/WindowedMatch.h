#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The game in a window: an offline match against the computer.
struct WindowedOptions {
    int width = 1280;
    int height = 720;
    std::int32_t seed = 1;
    std::optional<std::string> dataDir;
    // With a file: one tick per frame for this many frames, then the last
    // frame goes to the PNG and the program ends.
    std::optional<std::filesystem::path> screenshot;
    int frames = 1;
    // An autoplayer plays the local side.
    bool demo = false;
};

int RunWindowed(const WindowedOptions& options);
