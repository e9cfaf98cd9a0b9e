#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/math/Vec3.h"

namespace engine {

// Where sounds finally go: a device backend in the windowed game, nothing in
// headless runs.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void PlayOneShot(const std::string& clip, float volume) = 0;
    virtual void PlayAt(const std::string& clip, Vec3 position, float volume) = 0;
};

class NullAudioBackend final : public AudioBackend {
  public:
    void PlayOneShot(const std::string&, float) override {}
    void PlayAt(const std::string&, Vec3, float) override {}
};

// One-shot sounds of a Runtime. Every request is kept in a short history so
// headless tests can tell which sounds a flow asked for.
class AudioPlayer {
  public:
    struct Played {
        std::string clip;
        float volume;
        bool positional;
        Vec3 position;
    };
    static constexpr std::size_t kHistory = 64;

    AudioPlayer() : backend_(std::make_unique<NullAudioBackend>()) {}

    void SetBackend(std::unique_ptr<AudioBackend> backend) {
        backend_ = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
    }

    // Volumes are clamped to 0..1; an empty clip name plays nothing.
    void PlayOneShot(const std::string& clip, float volume) {
        if (clip.empty()) {
            return;
        }
        volume = Clamp(volume);
        Remember({clip, volume, false, {}});
        backend_->PlayOneShot(clip, volume);
    }
    void PlayAt(const std::string& clip, Vec3 position, float volume) {
        if (clip.empty()) {
            return;
        }
        volume = Clamp(volume);
        Remember({clip, volume, true, position});
        backend_->PlayAt(clip, position, volume);
    }

    const std::vector<Played>& History() const { return history_; }
    void ClearHistory() { history_.clear(); }

  private:
    static float Clamp(float v) { return v < 0.0f || v != v ? 0.0f : (v > 1.0f ? 1.0f : v); }
    void Remember(Played played) {
        if (history_.size() == kHistory) {
            history_.erase(history_.begin());
        }
        history_.push_back(std::move(played));
    }

    std::unique_ptr<AudioBackend> backend_;
    std::vector<Played> history_;
};

}  // namespace engine
