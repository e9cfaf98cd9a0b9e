#pragma once

#include <string>
#include <vector>

#include "engine/core/Runtime.h"

namespace game {

// The music flags shared by every music player of a runtime.
struct MusicState {
    // A music player is already running.
    bool isPlaying = false;
    // Music should be audible: the board's start sets it, the end of a match
    // clears it.
    bool FadeIn = false;

    static MusicState& Of(engine::Runtime& runtime);
};

// Background music. The first player created shuffles its tracks, plays them
// one after another with a pause between, reshuffles after the last and keeps
// going across scene loads. A player created while one is running stays
// silent and leaves the music channel alone.
class MusicPlayer : public engine::Component {
  public:
    static constexpr const char* kObjectName = "Music Player";
    static constexpr double DelayBetweenTrack = 2.0;  // seconds of real time
    // The music plays at this share of the music setting.
    static constexpr float kVolumeShare = 0.5f;
    static constexpr float kFadeRate = 2.0f;

    explicit MusicPlayer(std::vector<std::string> trackList = {}) : tracks(std::move(trackList)) {}

    // A player on a new root object.
    static MusicPlayer& Create(engine::Runtime& runtime, std::vector<std::string> tracks);
    // The same with every track of the audio player's sound bank (none without one).
    static MusicPlayer& Create(engine::Runtime& runtime);

    // Editor data: the clips to play. Shuffled in place.
    std::vector<std::string> tracks;

    int CurrentTrackIndex() const { return currentTrackIndex_; }
    // This is the player making the music.
    bool Playing() const { return playing_; }
    // What the music volume moves towards: half the music setting while
    // FadeIn is set, otherwise 0.
    float TargetVolume() const;

  protected:
    void OnCreate() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void Shuffle();
    engine::Routine Loop();

    int currentTrackIndex_ = 0;
    bool playing_ = false;
};

}  // namespace game
