/*
 * Plays background music on one shared channel: a routine steps through the tracks while the
 * update eases the volume towards its target. A flag in the runtime's services decides at creation
 * which player owns the channel, and only that player fades, loops and stops it. A second flag
 * switches the target between a share of the music setting and zero, so clearing it fades the
 * music out while the tracks keep advancing.
 */
#include "game/board/MusicPlayer.h"

#include <algorithm>
#include <utility>

#include "engine/audio/Audio.h"
#include "game/board/Settings.h"

namespace game {

MusicState& MusicState::Of(engine::Runtime& runtime) {
    auto& services = runtime.Services();
    if (auto* state = services.Find<MusicState>()) {
        return *state;
    }
    return services.Emplace<MusicState>();
}

MusicPlayer& MusicPlayer::Create(engine::Runtime& runtime, std::vector<std::string> tracks) {
    return runtime.CreateObject(kObjectName).AddComponent<MusicPlayer>(std::move(tracks));
}

MusicPlayer& MusicPlayer::Create(engine::Runtime& runtime) {
    const auto& bank = engine::AudioPlayer::Of(runtime.Services()).Bank();
    return Create(runtime, bank ? bank->TrackNames() : std::vector<std::string>{});
}

float MusicPlayer::TargetVolume() const {
    engine::Runtime& rt = GetRuntime();
    return MusicState::Of(rt).FadeIn ? SettingsUI::MusicVolume(rt.Prefs()) * kVolumeShare : 0.0f;
}

void MusicPlayer::OnCreate() {
    engine::Runtime& rt = GetRuntime();
    MusicState& state = MusicState::Of(rt);
    // One music channel: a second player must not move its volume.
    if (state.isPlaying) {
        return;
    }
    // The channel starts at the full music setting; Update then moves it to the target, which is
    // at most half of that.
    engine::AudioPlayer::Of(rt.Services()).SetMusicVolume(SettingsUI::MusicVolume(rt.Prefs()));
    state.isPlaying = true;
    playing_ = true;
    Object().KeepAcrossLoads();
    Shuffle();
    StartRoutine(Loop());
}

void MusicPlayer::Update() {
    if (!playing_) {
        return;
    }
    engine::Runtime& rt = GetRuntime();
    auto& audio = engine::AudioPlayer::Of(rt.Services());
    // The share of the remaining gap closed this tick: 0.02 s gives 0.04. The clamp makes a tick
    // of 0.5 s or longer land exactly on the target instead of overshooting.
    const float t = std::clamp(kFadeRate * rt.Time().DeltaTime(), 0.0f, 1.0f);
    const float volume = audio.MusicVolume();
    audio.SetMusicVolume(volume + (TargetVolume() - volume) * t);
}

void MusicPlayer::OnDestroy() {
    // A silent player must not clear the flag or stop the music of the one that is running.
    if (!playing_) {
        return;
    }
    engine::Runtime& rt = GetRuntime();
    MusicState::Of(rt).isPlaying = false;
    engine::AudioPlayer::Of(rt.Services()).StopMusic();
}

// Swaps each position with a random one from itself to the end. The draws use the runtime's
// generator; MatchRange loads its own saved state first, so shuffling does not shift match draws.
void MusicPlayer::Shuffle() {
    engine::Random& rng = GetRuntime().Rng();
    const int n = static_cast<int>(tracks.size());
    for (int i = 0; i < n; ++i) {
        const int j = rng.Range(i, n);
        std::swap(tracks[static_cast<std::size_t>(i)], tracks[static_cast<std::size_t>(j)]);
    }
}

engine::Routine MusicPlayer::Loop() {
    if (tracks.empty()) {
        co_return;
    }
    for (;;) {
        // The bounds are checked again after each wait because tracks is public and may have
        // shrunk meanwhile.
        while (currentTrackIndex_ >= 0 && currentTrackIndex_ < static_cast<int>(tracks.size())) {
            const std::string track = tracks[static_cast<std::size_t>(currentTrackIndex_)];
            auto& audio = engine::AudioPlayer::Of(GetRuntime().Services());
            audio.PlayMusic(track);
            // The wait covers the clip and the pause: a 90-second track is followed by the next
            // after 92 seconds.
            co_await engine::WaitRealSeconds{audio.ClipSeconds(track) + DelayBetweenTrack};
            ++currentTrackIndex_;
            co_await engine::NextTick{};
        }
        // The new order may begin with the track that has just ended.
        Shuffle();
        currentTrackIndex_ = 0;
        // Tracks removed meanwhile: nothing left to play.
        if (tracks.empty()) {
            co_return;
        }
    }
}

}  // namespace game
