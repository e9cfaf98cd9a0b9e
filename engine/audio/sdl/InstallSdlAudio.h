#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/sdl/SdlAudioBackend.h"
#include "engine/core/Runtime.h"

namespace engine {

// The device the windowed game plays through. While it lives, the runtime's
// audio player sends everything to it; destroying it gives the player back a
// silent backend and closes the device. It must not outlive the runtime.
class SdlAudio {
  public:
    SdlAudio(Runtime& runtime, std::shared_ptr<SdlAudioBackend> backend);
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    ~SdlAudio();

    SdlAudioBackend& Backend() const { return *backend_; }

  private:
    Runtime& runtime_;
    std::shared_ptr<SdlAudioBackend> backend_;
};

// Uses the sound bank the runtime's audio player already has, or loads it
// from `assetsDir`/audio, then opens the device and makes it the player's
// backend. Null, with the reason in `error`, when the bank has errors (each is
// logged) or no device opens at all.
std::unique_ptr<SdlAudio> InstallSdlAudio(Runtime& runtime, const std::filesystem::path& assetsDir,
                                          std::string* error);

}  // namespace engine
