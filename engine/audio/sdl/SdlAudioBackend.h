#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/SoundBank.h"
#include "engine/audio/Synth.h"

namespace engine {

class Log;

struct SdlAudioOptions {
    int bufferFrames = 1024;
    // Voices beyond this many drop the oldest.
    std::size_t maxVoices = 32;
};

// Plays the sound bank on an SDL audio device: 48 kHz stereo float, every
// clip rendered once when the device opens, voices and music mixed in the
// device's callback.
class SdlAudioBackend final : public AudioBackend {
  public:
    using Options = SdlAudioOptions;
    // Music fades over this time when it starts, stops or changes volume.
    static constexpr double kMusicRampSeconds = 0.05;
    // Positional sounds: full volume within kNearDistance of the listener
    // (along the ground), then rolling off; fully to one side at kPanWidth.
    static constexpr float kNearDistance = 3.0f;
    static constexpr float kRolloffDistance = 6.0f;
    static constexpr float kPanWidth = 6.0f;
    // Output above this level bends smoothly towards 1 instead of clipping.
    static constexpr float kSoftClipKnee = 0.9f;
    static constexpr std::size_t kReportedVoices = 256;

    struct StartedVoice {
        std::string clip;
        float gain;  // as asked, before panning and distance
        bool positional;
        float left;  // the gains the mixer applies to each side
        float right;
    };
    // What the mixer has done so far.
    struct MixReport {
        std::vector<StartedVoice> started;  // oldest first, the latest kReportedVoices
        float peak = 0.0f;                  // loudest sample sent to the device
        float recentPeak = 0.0f;            // the same, in the latest block only
        // Loudest sample each clip added to the mix, before other clips and clipping.
        std::map<std::string, float, std::less<>> clipPeaks;
        std::uint64_t framesMixed = 0;
        std::size_t voicesPlaying = 0;
        std::string music;
    };

    // Renders every clip of the bank, opens the default device and starts it.
    // When no device opens, SDL's dummy driver is used instead (it consumes
    // samples at the real pace). Null, with the reason in `error`, when even
    // that fails. `log`, when given, must outlive the backend.
    static std::unique_ptr<SdlAudioBackend> Open(const SoundBank& bank, std::string* error,
                                                 Log* log = nullptr, Options options = {});
    // The same with the bank's clips rendered already (RenderBank, which
    // takes most of the time and may run on another thread meanwhile), in
    // so many seconds.
    static std::unique_ptr<SdlAudioBackend> Open(std::map<std::string, Pcm, std::less<>> clips,
                                                 double synthesisSeconds, std::string* error,
                                                 Log* log = nullptr, Options options = {});

    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;
    // Closes the device, which stops the callback, before the clips go.
    ~SdlAudioBackend() override;

    void PlayOneShot(const std::string& clip, float gain) override;
    void PlayAt(const std::string& clip, Vec3 position, float gain) override;
    void PlayMusic(const std::string& clip, bool loop) override;
    void StopMusic() override;
    void SetMusicVolume(float volume) override;
    void SetListener(Vec3 position) override;
    double ClipSeconds(const std::string& clip) const override;

    const std::string& Driver() const { return driver_; }
    // Wall-clock seconds it took to render the bank.
    double SynthesisSeconds() const { return synthesisSeconds_; }
    const Pcm* Clip(std::string_view name) const;
    MixReport Report() const;

  private:
    struct Voice {
        const Pcm* pcm;
        const std::string* name;
        std::size_t frame;
        float left;
        float right;
    };
    struct MusicChannel {
        const Pcm* pcm;
        const std::string* name;
        std::size_t frame;
        float gain;
        bool loop;
        bool stopping;
    };

    explicit SdlAudioBackend(Options options, Log* log);
    static void Callback(void* self, std::uint8_t* stream, int bytes);
    void Mix(float* out, std::size_t frames);
    void Start(const std::string& clip, float gain, bool positional, float left, float right);
    const std::pair<const std::string, Pcm>* Find(std::string_view clip);
    void Warn(const std::string& text);

    Options options_;
    Log* log_;
    std::string driver_;
    double synthesisSeconds_ = 0.0;
    std::map<std::string, Pcm, std::less<>> clips_;
    std::set<std::string, std::less<>> warned_;
    std::uint32_t device_ = 0;
    bool subsystem_ = false;
    bool driverInitialised_ = false;

    // Shared with the callback.
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    std::vector<MusicChannel> music_;
    float musicVolume_ = 1.0f;
    Vec3 listener_{};
    MixReport report_;
};

}  // namespace engine
