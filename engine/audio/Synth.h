#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/SoundBank.h"

namespace engine {

// Sixteen-bit samples, interleaved when there is more than one channel.
struct Pcm {
    int sampleRate = kAudioSampleRate;
    int channels = 1;
    std::vector<std::int16_t> samples;

    std::size_t Frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    double Seconds() const { return static_cast<double>(Frames()) / sampleRate; }
    bool Empty() const { return samples.empty(); }
    // The loudest sample, 0..1.
    float Peak() const;
};

// Renders recipes to samples. The same recipe always gives the same samples:
// noise comes from a generator seeded by the clip's name, and nothing reads
// the clock or any shared state.

// A sound effect, mono, scaled so that its loudest sample is the recipe's peak.
Pcm RenderSound(const SoundRecipe& recipe);
// A music track, stereo, exactly the track's length.
Pcm RenderTrack(const MusicTrack& track);
// Either kind by name; empty when the bank has no such clip.
Pcm RenderClip(const SoundBank& bank, std::string_view clip);
// Every clip of the bank by name. Tracks, the long ones, render side by side
// on their own threads; the samples are the same as one by one.
std::map<std::string, Pcm, std::less<>> RenderBank(const SoundBank& bank);

}  // namespace engine
