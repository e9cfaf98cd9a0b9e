#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine::render {

// RGBA pixels of the current framebuffer, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // (x, y) in engine screen pixels, origin bottom-left; clamped to the image.
    const std::uint8_t* At(int x, int y) const;
};

// Reads what was drawn into the back buffer (call before swapping).
Pixels ReadFramebuffer(int width, int height);
// Writes the picture as a PNG: encoded in memory, then replaced atomically.
// On failure `error` (when given) says why, naming the file.
bool WritePng(const Pixels& pixels, const std::filesystem::path& file,
              std::string* error = nullptr);

}  // namespace engine::render
