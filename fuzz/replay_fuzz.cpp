// A replay file as the game reads it before a re-run: any bytes at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "game/scene/Replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto replay = game::ParseReplay(text, error);
    if (!replay) {
        if (error.empty()) {
            fuzz::Fail("a refused replay gave no reason");
        }
        return 0;
    }
    // What was read writes back to a file that reads the same.
    const std::string written = game::ReplayText(*replay);
    const auto again = game::ParseReplay(written, error);
    if (!again || game::ReplayText(*again) != written) {
        fuzz::Fail("a replay does not read back what it wrote", written);
    }
    return 0;
}
