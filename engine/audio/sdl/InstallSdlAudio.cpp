/*
 * Puts an SDL device backend behind the runtime's audio player and takes it away again when the
 * returned SdlAudio is destroyed. Both install functions hand the backend over only after its
 * device has opened, and the player and the SdlAudio then share its ownership.
 */
#include "engine/audio/sdl/InstallSdlAudio.h"

#include <utility>
#include <vector>

namespace engine {

SdlAudio::SdlAudio(Runtime& runtime, std::shared_ptr<SdlAudioBackend> backend)
    : runtime_(runtime), backend_(std::move(backend)) {}

SdlAudio::~SdlAudio() {
    AudioPlayer* player = runtime_.Services().Find<AudioPlayer>();
    // Another backend may have been set since, and that one must stay. The player drops its
    // reference here, and backend_ releases this object's own after the body.
    if (player != nullptr && player->Backend() == backend_) {
        player->SetBackend(nullptr);
    }
}

std::unique_ptr<SdlAudio> InstallSdlAudio(Runtime& runtime, const std::filesystem::path& assetsDir,
                                          std::string* error) {
    AudioPlayer& player = AudioPlayer::Of(runtime.Services());
    std::shared_ptr<const SoundBank> bank = player.Bank();
    if (!bank) {
        std::vector<SoundBankError> errors;
        std::optional<SoundBank> loaded =
            SoundBank::Load(assetsDir / engine::SoundBank::kFolder, errors);
        if (!loaded) {
            for (const SoundBankError& problem : errors) {
                runtime.Logger().Error(problem.Text());
            }
            // Three problems give the first one's text plus "(and 2 more in the log)"; a single
            // problem stands alone.
            if (error != nullptr) {
                *error = errors.empty() ? "the sound bank could not be loaded"
                                        : errors.front().Text() +
                                              (errors.size() > 1
                                                   ? " (and " + std::to_string(errors.size() - 1) +
                                                         " more in the log)"
                                                   : "");
            }
            return nullptr;
        }
        bank = std::make_shared<const SoundBank>(std::move(*loaded));
        // Set before the device is tried, so that if none opens, a silent player can still answer
        // clip lengths from the bank.
        player.SetSoundBank(bank);
    }
    std::shared_ptr<SdlAudioBackend> backend =
        SdlAudioBackend::Open(*bank, error, &runtime.Logger());
    if (!backend) {
        return nullptr;
    }
    player.SetBackend(backend);
    return std::make_unique<SdlAudio>(runtime, std::move(backend));
}

std::unique_ptr<SdlAudio> InstallSdlAudio(Runtime& runtime,
                                          std::map<std::string, Pcm, std::less<>> clips,
                                          double synthesisSeconds, std::string* error) {
    std::shared_ptr<SdlAudioBackend> backend =
        SdlAudioBackend::Open(std::move(clips), synthesisSeconds, error, &runtime.Logger());
    if (!backend) {
        return nullptr;
    }
    AudioPlayer::Of(runtime.Services()).SetBackend(backend);
    return std::make_unique<SdlAudio>(runtime, std::move(backend));
}

}  // namespace engine
