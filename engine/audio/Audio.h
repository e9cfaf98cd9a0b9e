#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/SoundBank.h"
#include "engine/core/Services.h"
#include "engine/math/Vec3.h"

namespace engine {

// Where sounds finally go: a device backend in the windowed game, nothing in
// headless runs. Gains reach it final: the player has already applied the
// master volume.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void PlayOneShot(const std::string& clip, float gain) = 0;
    virtual void PlayAt(const std::string& clip, Vec3 position, float gain) = 0;
    // One music channel: a new track replaces the one playing.
    virtual void PlayMusic(const std::string& clip, bool loop) = 0;
    virtual void StopMusic() = 0;
    virtual void SetMusicVolume(float volume) = 0;
    // Where positional sounds are heard from.
    virtual void SetListener(Vec3) {}
    // The clip's length in seconds, 0 when unknown.
    virtual double ClipSeconds(const std::string& clip) const = 0;
};

// Plays nothing, but knows the clips' lengths when it has a sound bank, so
// timed music runs the same headless.
class NullAudioBackend final : public AudioBackend {
  public:
    explicit NullAudioBackend(std::shared_ptr<const SoundBank> bank = nullptr)
        : bank_(std::move(bank)) {}
    void PlayOneShot(const std::string&, float) override {}
    void PlayAt(const std::string&, Vec3, float) override {}
    void PlayMusic(const std::string&, bool) override {}
    void StopMusic() override {}
    void SetMusicVolume(float) override {}
    double ClipSeconds(const std::string& clip) const override {
        return bank_ ? bank_->ClipSeconds(clip) : 0.0;
    }

  private:
    std::shared_ptr<const SoundBank> bank_;
};

// The sound player of a Runtime: one-shots through one master source, sounds
// at world positions, and one music channel. Every one-shot request is kept
// in a short history so headless tests can tell which sounds a flow asked for.
class AudioPlayer {
  public:
    struct Played {
        std::string clip;
        float volume;  // the volume scale after resolving and clamping
        bool positional;
        Vec3 position;
    };
    static constexpr std::size_t kHistory = 64;
    // As a volume scale: the master source's current volume.
    static constexpr float kMasterVolume = -100.0f;

    AudioPlayer() : backend_(std::make_shared<NullAudioBackend>()) {}

    // The runtime's player, made on first use.
    static AudioPlayer& Of(ServiceRegistry& services) {
        if (auto* player = services.Find<AudioPlayer>()) {
            return *player;
        }
        return services.Emplace<AudioPlayer>();
    }

    // Null goes back to playing nothing. The new backend gets the music volume
    // and the listener.
    void SetBackend(std::shared_ptr<AudioBackend> backend) {
        nullBackend_ = !backend;
        backend_ = backend ? std::move(backend) : std::make_shared<NullAudioBackend>(bank_);
        backend_->SetMusicVolume(musicVolume_);
        backend_->SetListener(listener_);
    }
    const std::shared_ptr<AudioBackend>& Backend() const { return backend_; }

    // The recipes of the clips; a player without a device answers clip lengths from it.
    void SetSoundBank(std::shared_ptr<const SoundBank> bank) {
        bank_ = std::move(bank);
        if (nullBackend_) {
            SetBackend(nullptr);
        }
    }
    const std::shared_ptr<const SoundBank>& Bank() const { return bank_; }

    // The volume of the master source, 0..1.
    void SetMasterVolume(float volume) { masterVolume_ = Clamp(volume); }
    float MasterVolume() const { return masterVolume_; }

    // Plays the clip once through the master source at master × scale. A scale
    // of kMasterVolume stands for the master's own volume; other scales are
    // clamped to 0..1. An empty clip name plays nothing.
    void PlayOneShot(const std::string& clip, float volumeScale) {
        if (clip.empty()) {
            return;
        }
        const float scale = Resolve(volumeScale);
        Remember({clip, scale, false, {}});
        backend_->PlayOneShot(clip, masterVolume_ * scale);
    }
    // Plays the clip once at a world position, at the master volume.
    void PlayAt(const std::string& clip, Vec3 position, float volumeScale = 1.0f) {
        if (clip.empty()) {
            return;
        }
        const float scale = Resolve(volumeScale);
        Remember({clip, scale, true, position});
        backend_->PlayAt(clip, position, masterVolume_ * scale);
    }

    // Music: one track at a time, at the music volume (0..1).
    void PlayMusic(const std::string& clip, bool loop = false) {
        if (clip.empty()) {
            return;
        }
        music_ = clip;
        backend_->PlayMusic(clip, loop);
    }
    void StopMusic() {
        music_.clear();
        backend_->StopMusic();
    }
    const std::string& CurrentMusic() const { return music_; }
    void SetMusicVolume(float volume) {
        musicVolume_ = Clamp(volume);
        backend_->SetMusicVolume(musicVolume_);
    }
    float MusicVolume() const { return musicVolume_; }

    void SetListener(Vec3 position) {
        listener_ = position;
        backend_->SetListener(position);
    }
    Vec3 Listener() const { return listener_; }

    double ClipSeconds(const std::string& clip) const { return backend_->ClipSeconds(clip); }

    const std::vector<Played>& History() const { return history_; }
    void ClearHistory() { history_.clear(); }

  private:
    static float Clamp(float v) { return v < 0.0f || v != v ? 0.0f : (v > 1.0f ? 1.0f : v); }
    float Resolve(float scale) const {
        return scale == kMasterVolume ? masterVolume_ : Clamp(scale);
    }
    void Remember(Played played) {
        if (history_.size() == kHistory) {
            history_.erase(history_.begin());
        }
        history_.push_back(std::move(played));
    }

    std::shared_ptr<AudioBackend> backend_;
    std::shared_ptr<const SoundBank> bank_;
    bool nullBackend_ = true;
    float masterVolume_ = 1.0f;
    float musicVolume_ = 1.0f;
    Vec3 listener_{};
    std::string music_;
    std::vector<Played> history_;
};

}  // namespace engine
