/*
 * Mixes 16-bit clips into a stereo float stream that SDL pulls through a callback. Open takes or
 * renders the clips, opens a real device or else the dummy driver, and unpauses it last; from then
 * on Callback passes each buffer to Mix. The play and stop calls edit voices_ and music_, and Mix
 * moves those entries forward and removes what has ended. Both lists, the music volume, the
 * listener and the report are shared under mutex_, while clips_ is filled before the device starts
 * and then only read, without the lock.
 */
#include "engine/audio/sdl/SdlAudioBackend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/Log.h"

namespace engine {

namespace {

constexpr int kChannels = 2;
constexpr float kSampleScale = 1.0f / 32767.0f;

// Leaves levels up to the knee untouched and bends the rest towards 1, so that many voices at once
// are not cut off flat. The curve leaves the straight part at the same slope; an excess equal to
// room comes out as the knee plus about 0.76 of room, since tanh(1) is 0.76.
float SoftClip(float x) {
    const float magnitude = std::abs(x);
    if (magnitude <= SdlAudioBackend::kSoftClipKnee) {
        return x;
    }
    const float room = 1.0f - SdlAudioBackend::kSoftClipKnee;
    const float bent = SdlAudioBackend::kSoftClipKnee +
                       room * std::tanh((magnitude - SdlAudioBackend::kSoftClipKnee) / room);
    return x < 0.0f ? -bent : bent;
}

// Whether any sound output could exist here: a sound card, or a sound server's
// socket. Without either, the sound libraries would only print their failures.
bool MaySoundHere() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    if (set("SDL_AUDIODRIVER") || set("PULSE_SERVER") || set("PIPEWIRE_REMOTE")) {
        return true;  // the user chose
    }
    // With an error code these calls do not throw on a missing path, so a machine without /dev/snd
    // goes on to the socket check.
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/snd", ec) &&
        !std::filesystem::is_empty("/dev/snd", ec)) {
        return true;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0]) {
        const std::filesystem::path dir(runtime);
        return std::filesystem::exists(dir / "pulse" / "native", ec) ||
               std::filesystem::exists(dir / "pipewire-0", ec);
    }
    return false;
}

std::string CurrentDriver() {
    const char* name = SDL_GetCurrentAudioDriver();
    return name != nullptr ? name : "none";
}

}  // namespace

SdlAudioBackend::SdlAudioBackend(Options options, Log* log) : options_(options), log_(log) {}

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::Open(const SoundBank& bank, std::string* error,
                                                       Log* log, Options options) {
    const auto started = std::chrono::steady_clock::now();
    std::map<std::string, Pcm, std::less<>> clips = RenderBank(bank);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return Open(std::move(clips), seconds, error, log, options);
}

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::Open(
    std::map<std::string, Pcm, std::less<>> clips, double synthesisSeconds, std::string* error,
    Log* log, Options options) {
    const auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return nullptr;
    };
    // The frame count has to fit SDL's 16-bit samples field below, and Start makes room by erasing
    // the oldest voice, which needs a list that may hold at least one.
    if (options.bufferFrames < 64 || options.bufferFrames > 16384 || options.maxVoices == 0) {
        return fail("audio options out of range: buffer of 64..16384 frames, at least one voice");
    }
    // From here on a failed return destroys the backend, and its destructor undoes whatever part
    // of SDL was started. SDL keeps the raw pointer as callback data, so the object must stay at
    // this address until the device is closed.
    std::unique_ptr<SdlAudioBackend> backend(new SdlAudioBackend(options, log));
    backend->clips_ = std::move(clips);
    backend->synthesisSeconds_ = synthesisSeconds;

    SDL_AudioSpec want{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = static_cast<Uint16>(options.bufferFrames);
    want.callback = &SdlAudioBackend::Callback;
    want.userdata = backend.get();
    SDL_AudioSpec have{};

    std::string firstError;
    if (!MaySoundHere()) {
        firstError = "no sound card or sound server on this machine";
    } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        backend->subsystem_ = true;
        // Without allowed changes SDL converts to whatever the device wants.
        backend->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (backend->device_ == 0) {
            firstError = CurrentDriver() + ": " + SDL_GetError();
        }
    } else {
        firstError = SDL_GetError();
    }
    if (backend->device_ == 0) {
        // No sound card (a server, a container): keep the game's timing by
        // playing into the dummy driver.
        if (log != nullptr) {
            log->Warning("Audio: no device opened (" + firstError + "); using the dummy driver");
        }
        SDL_AudioQuit();
        if (SDL_AudioInit("dummy") != 0) {
            return fail("no audio device (" + firstError +
                        "), and the dummy driver failed: " + SDL_GetError());
        }
        // Records which call has to undo the start: SDL_QuitSubSystem if the subsystem came up
        // above, otherwise SDL_AudioQuit. The destructor makes just one of them.
        backend->driverInitialised_ = !backend->subsystem_;
        backend->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (backend->device_ == 0) {
            return fail("no audio device (" + firstError +
                        "), not even a dummy one: " + SDL_GetError());
        }
    }
    backend->driver_ = CurrentDriver();
    if (log != nullptr) {
        log->Info("Audio: driver " + backend->driver_ + ", " + std::to_string(kAudioSampleRate) +
                  " Hz stereo, " + std::to_string(backend->clips_.size()) + " clips rendered in " +
                  std::to_string(static_cast<int>(backend->synthesisSeconds_ * 1000.0)) + " ms");
    }
    // SDL opens devices paused, so the callback cannot run before this line and the fields above
    // need no lock.
    SDL_PauseAudioDevice(backend->device_, 0);
    return backend;
}

SdlAudioBackend::~SdlAudioBackend() {
    // The device closes first: SDL lets a running callback finish, so Mix cannot touch members
    // that are being destroyed.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (driverInitialised_) {
        SDL_AudioQuit();
    }
}

void SdlAudioBackend::Callback(void* self, std::uint8_t* stream, int bytes) {
    const auto frames = static_cast<std::size_t>(bytes) / (sizeof(float) * kChannels);
    static_cast<SdlAudioBackend*>(self)->Mix(reinterpret_cast<float*>(stream), frames);
}

void SdlAudioBackend::Mix(float* out, std::size_t frames) {
    // Clips are added onto the buffer, so it has to start from silence.
    std::memset(out, 0, frames * kChannels * sizeof(float));
    const std::lock_guard lock(mutex_);

    for (Voice& voice : voices_) {
        const Pcm& pcm = *voice.pcm;
        // Ended voices are erased after each pass, so voice.frame is at most Frames() here and the
        // subtraction cannot wrap. With 100 frames left and a 512-frame buffer, 100 are mixed and
        // the voice adds nothing to the rest.
        const std::size_t count = std::min(frames, pcm.Frames() - voice.frame);
        const std::size_t stride = static_cast<std::size_t>(pcm.channels);
        const std::int16_t* in = pcm.samples.data() + voice.frame * stride;
        float loudest = 0.0f;
        for (std::size_t i = 0; i < count; ++i, in += stride) {
            const float l = in[0] * kSampleScale * voice.left;
            const float r = in[stride > 1 ? 1 : 0] * kSampleScale * voice.right;
            out[i * 2] += l;
            out[i * 2 + 1] += r;
            loudest = std::max({loudest, std::abs(l), std::abs(r)});
        }
        voice.frame += count;
        float& peak = report_.clipPeaks[*voice.name];
        peak = std::max(peak, loudest);
    }
    std::erase_if(voices_, [](const Voice& v) { return v.frame >= v.pcm->Frames(); });

    // The gain change per frame that takes music from silence to full volume in kMusicRampSeconds;
    // a volume of 0.5 is reached in half that time.
    const float ramp = static_cast<float>(1.0 / (kMusicRampSeconds * kAudioSampleRate));
    for (MusicChannel& music : music_) {
        const Pcm& pcm = *music.pcm;
        const std::size_t stride = static_cast<std::size_t>(pcm.channels);
        const float target = music.stopping ? 0.0f : musicVolume_;
        float loudest = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            // A loop wraps inside the block, without a gap. A track that has ended is marked
            // stopping at zero gain so that the erase below removes it; one without frames goes
            // the same way even when looping, as it has no frame to return to.
            if (music.frame >= pcm.Frames()) {
                if (!music.loop || pcm.Frames() == 0) {
                    music.stopping = true;
                    music.gain = 0.0f;
                    break;
                }
                music.frame = 0;
            }
            // Steps towards the target and lands exactly on it, so a fade-out ends at 0 and passes
            // the erase test below. Volume changes take the same ramp and make no jump.
            music.gain = music.gain < target ? std::min(target, music.gain + ramp)
                                             : std::max(target, music.gain - ramp);
            const std::int16_t* in = pcm.samples.data() + music.frame * stride;
            const float l = in[0] * kSampleScale * music.gain;
            const float r = in[stride > 1 ? 1 : 0] * kSampleScale * music.gain;
            out[i * 2] += l;
            out[i * 2 + 1] += r;
            loudest = std::max({loudest, std::abs(l), std::abs(r)});
            ++music.frame;
        }
        float& peak = report_.clipPeaks[*music.name];
        peak = std::max(peak, loudest);
    }
    // Both conditions count: a track at music volume 0 is silent but still running, and must be
    // heard again when the volume rises.
    std::erase_if(music_, [](const MusicChannel& m) { return m.stopping && m.gain <= 0.0f; });

    float loudest = 0.0f;
    for (std::size_t i = 0; i < frames * kChannels; ++i) {
        out[i] = SoftClip(out[i]);
        loudest = std::max(loudest, std::abs(out[i]));
    }
    report_.recentPeak = loudest;
    report_.peak = std::max(report_.peak, loudest);
    report_.framesMixed += frames;
}

// Callers come here before taking mutex_, so a log write does not hold up the mixer. Voices and
// music channels keep pointers into the entry, which hold because std::map nodes do not move and
// clips_ stays unchanged after Open.
const std::pair<const std::string, Pcm>* SdlAudioBackend::Find(std::string_view clip) {
    const auto it = clips_.find(clip);
    if (it == clips_.end() || it->second.Empty()) {
        Warn("Audio: no clip named \"" + std::string(clip) + "\"");
        return nullptr;
    }
    return &*it;
}

void SdlAudioBackend::Warn(const std::string& text) {
    // Once per text: a missing clip asked for every turn would flood the log.
    if (log_ != nullptr && warned_.insert(text).second) {
        log_->Warning(text);
    }
}

void SdlAudioBackend::Start(const std::string& clip, float gain, bool positional, float left,
                            float right) {
    const auto* entry = Find(clip);
    if (entry == nullptr) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // New voices go to the back, so the front one has played longest; it is cut off to make room.
    if (voices_.size() >= options_.maxVoices) {
        voices_.erase(voices_.begin());
    }
    voices_.push_back({&entry->second, &entry->first, 0, left, right});
    if (report_.started.size() == kReportedVoices) {
        report_.started.erase(report_.started.begin());
    }
    report_.started.push_back({clip, gain, positional, left, right});
}

void SdlAudioBackend::PlayOneShot(const std::string& clip, float gain) {
    gain = std::clamp(gain, 0.0f, 1.0f);
    Start(clip, gain, false, gain, gain);
}

void SdlAudioBackend::PlayAt(const std::string& clip, Vec3 position, float gain) {
    gain = std::clamp(gain, 0.0f, 1.0f);
    Vec3 listener;
    {
        // Held only for the copy, because Start takes the same mutex again.
        const std::lock_guard lock(mutex_);
        listener = listener_;
    }
    const float dx = position.x - listener.x;
    const float dz = position.z - listener.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    const float far = std::max(0.0f, distance - kNearDistance);
    // Full level up to kNearDistance; kRolloffDistance beyond that leaves a half, twice as far a
    // third. Height plays no part.
    const float attenuation = 1.0f / (1.0f + far / kRolloffDistance);
    const float pan = std::clamp(dx / kPanWidth, -1.0f, 1.0f);
    const float level = gain * attenuation;
    // Pan only lowers the side facing away: at 0.5 the left gets half of level and the right all
    // of it.
    Start(clip, gain, true, level * std::min(1.0f, 1.0f - pan), level * std::min(1.0f, 1.0f + pan));
}

void SdlAudioBackend::PlayMusic(const std::string& clip, bool loop) {
    // An unknown clip returns before any channel is touched, so the current track keeps playing.
    const auto* entry = Find(clip);
    if (entry == nullptr) {
        return;
    }
    const std::lock_guard lock(mutex_);
    for (MusicChannel& music : music_) {
        music.stopping = true;
    }
    // The track before is still fading; anything older goes at once.
    while (music_.size() > 1) {
        music_.erase(music_.begin());
    }
    // Starts at gain 0 and rises in Mix while the track before falls, which makes a crossfade.
    music_.push_back({&entry->second, &entry->first, 0, 0.0f, loop, false});
    report_.music = clip;
}

void SdlAudioBackend::StopMusic() {
    const std::lock_guard lock(mutex_);
    for (MusicChannel& music : music_) {
        music.stopping = true;
    }
    report_.music.clear();
}

void SdlAudioBackend::SetMusicVolume(float volume) {
    const std::lock_guard lock(mutex_);
    // Only the target changes here; Mix walks the gain to it.
    musicVolume_ = std::clamp(volume, 0.0f, 1.0f);
}

void SdlAudioBackend::SetListener(Vec3 position) {
    const std::lock_guard lock(mutex_);
    listener_ = position;
}

double SdlAudioBackend::ClipSeconds(const std::string& clip) const {
    // Clip, unlike Find, logs no warning, so asking for the length of an unknown clip stays quiet.
    const Pcm* pcm = Clip(clip);
    return pcm != nullptr ? pcm->Seconds() : 0.0;
}

const Pcm* SdlAudioBackend::Clip(std::string_view name) const {
    const auto it = clips_.find(name);
    return it != clips_.end() ? &it->second : nullptr;
}

SdlAudioBackend::MixReport SdlAudioBackend::Report() const {
    const std::lock_guard lock(mutex_);
    // Copied under the lock, so the figures come from between two mixes and not from the middle of
    // one. The voice count is taken from the list at this moment.
    MixReport report = report_;
    report.voicesPlaying = voices_.size();
    return report;
}

}  // namespace engine
