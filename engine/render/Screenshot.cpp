#include "engine/render/Screenshot.h"

#include <GL/glcorearb.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/platform/Files.h"

namespace engine::render {

const std::uint8_t* Pixels::At(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    const int row = height - 1 - std::clamp(y, 0, height - 1);
    return rgba.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                             4;
}

Pixels ReadFramebuffer(int width, int height) {
    Pixels out;
    out.width = width;
    out.height = height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottomUp(rowBytes * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // GL rows start at the bottom; images start at the top.
    out.rgba.resize(bottomUp.size());
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * rowBytes,
                    bottomUp.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                    rowBytes);
    }
    // The window has no use for alpha; a PNG viewer would show holes.
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) {
        out.rgba[i] = 255;
    }
    return out;
}

bool WritePng(const Pixels& pixels, const std::filesystem::path& file, std::string* error) {
    const auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    if (pixels.width <= 0 || pixels.height <= 0) {
        return fail("there is no picture to write");
    }
    // Replacing is for files; a device or a folder of that name is not ours to replace.
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return fail(file.string() + " exists and is not a regular file; not replaced");
    }
    // Encoded in memory first, so a full disk or a bad place never leaves half a picture.
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (stbi_write_png_to_func(append, &png, pixels.width, pixels.height, 4, pixels.rgba.data(),
                               pixels.width * 4) == 0) {
        return fail("the picture could not be encoded");
    }
    return WriteFileAtomic(file, png, error);
}

}  // namespace engine::render
