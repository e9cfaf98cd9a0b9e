#pragma once

#include <filesystem>
#include <functional>
#include <map>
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
// The same for the bank the player has, with its clips rendered already
// (RenderBank of that bank, in so many seconds).
std::unique_ptr<SdlAudio> InstallSdlAudio(Runtime& runtime,
                                          std::map<std::string, Pcm, std::less<>> clips,
                                          double synthesisSeconds, std::string* error);

}  // namespace engine
