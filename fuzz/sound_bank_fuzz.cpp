// The sound bank over a copy of the shipped sounds with one file replaced:
// "sounds.json" or "music.json" on the first line, its new contents after it.
// A bank that loads has its first short sound rendered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/SoundBank.h"
#include "engine/audio/Synth.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Sounds {
    fuzz::ScratchDir dir{"sounds"};
    fuzz::fs::path root = dir.path() / engine::SoundBank::kFolder;
    std::array<std::string, 2> names{engine::SoundBank::kMusicFile, engine::SoundBank::kSoundsFile};
    std::array<std::string, 2> originals;

    Sounds() {
        fuzz::fs::copy(fuzz::ShippedAssets() / engine::SoundBank::kFolder, root);
        for (std::size_t i = 0; i < names.size(); ++i) {
            originals[i] = fuzz::ReadAll(root / names[i]);
        }
    }
};

// The copy lives as long as the fuzzing process.
Sounds& Shared() {
    static Sounds sounds;
    return sounds;
}

// Rendering whole tracks takes seconds; one short sound keeps runs quick.
constexpr double kMaxRenderedSeconds = 1.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sounds& sounds = Shared();
    const fuzz::NamedInput input = fuzz::SplitNamedInput(
        std::string_view(reinterpret_cast<const char*>(data), size), sounds.names);
    const fuzz::fs::path file = sounds.root / sounds.names[input.file];
    fuzz::WriteAll(file, input.contents);

    std::vector<engine::SoundBankError> errors;
    const auto bank = engine::SoundBank::Load(sounds.root, errors);
    if (bank.has_value() != errors.empty()) {
        fuzz::Fail("the sound bank loaded with errors, or failed without one");
    }
    for (const engine::SoundBankError& error : errors) {
        fuzz::CheckErrorLine(error.Text());
    }
    if (bank) {
        for (const engine::SoundRecipe& sound : bank->Sounds()) {
            if (sound.Seconds() <= kMaxRenderedSeconds) {
                const engine::Pcm pcm = engine::RenderSound(sound);
                if (pcm.Empty() || pcm.Peak() > sound.peak + 0.01f) {
                    fuzz::Fail("a sound rendered empty or louder than its peak", sound.name);
                }
                break;
            }
        }
    }
    fuzz::WriteAll(file, sounds.originals[input.file]);
    return 0;
}
