// The preferences file as it is loaded at start-up: any bytes either load or
// are set aside, never crash; a file that loaded is saved and loads again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/platform/PrefsStore.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The scratch folder lives as long as the fuzzing process.
const fuzz::ScratchDir& Scratch() {
    static const fuzz::ScratchDir dir("prefs");
    return dir;
}

void Clear(const fuzz::fs::path& dir) {
    for (const auto& entry : fuzz::fs::directory_iterator(dir)) {
        fuzz::fs::remove_all(entry.path());
    }
}

bool SetAside(const fuzz::fs::path& dir) {
    for (const auto& entry : fuzz::fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".bad") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::fs::path& dir = Scratch().path();
    Clear(dir);
    const fuzz::fs::path file = dir / "prefs.json";
    fuzz::WriteAll(file, std::string_view(reinterpret_cast<const char*>(data), size));

    engine::Log log;
    log.SetStderrEnabled(false);
    {
        engine::PrefsStore store(log, file);
        if (store.Protected() || SetAside(dir)) {
            return 0;  // refused, and kept aside: fine
        }
        store.SetInt("fuzz.probe", 7);
        if (!store.Save()) {
            fuzz::Fail("a loaded preferences file could not be saved again");
        }
    }
    // What we wrote must read back.
    engine::PrefsStore again(log, file);
    if (SetAside(dir) || again.GetInt("fuzz.probe") != 7) {
        fuzz::Fail("a saved preferences file does not load again", fuzz::ReadAll(file));
    }
    return 0;
}
