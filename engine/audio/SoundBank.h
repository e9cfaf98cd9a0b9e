#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

// Every clip is made at this rate, and the device is opened at it.
inline constexpr int kAudioSampleRate = 48000;

enum class Waveform { Sine, Triangle, Square, Saw, Noise };

// Attack, decay and release in seconds; sustain is the level held until the
// note is let go.
struct Envelope {
    float attack = 0.005f;
    float decay = 0.05f;
    float sustain = 0.7f;
    float release = 0.05f;
};

struct Vibrato {
    float rate = 0.0f;   // Hz
    float depth = 0.0f;  // semitones either way
};

// One oscillator of a sound effect: it starts `start` seconds into the clip,
// is held for `duration` (sweeping from `frequency` to `sweepTo`) and then
// released. A noise layer draws a new random value `frequency` times a
// second (white when it has no frequency).
struct ToneLayer {
    Waveform wave = Waveform::Sine;
    float frequency = 0.0f;  // Hz; 0 only for white noise
    float sweepTo = 0.0f;    // Hz at the end of the hold; 0 keeps `frequency`
    float start = 0.0f;
    float duration = 0.1f;
    float gain = 1.0f;
    Envelope envelope;
    Vibrato vibrato;
    float lowpass = 0.0f;   // Hz, 0 for none
    float highpass = 0.0f;  // Hz, 0 for none
};

struct SoundRecipe {
    std::string name;
    // The rendered clip is scaled so that its loudest sample is this.
    float peak = 0.8f;
    std::vector<ToneLayer> layers;

    // The last layer's end, release included.
    double Seconds() const;
};

// One oscillator of an instrument, relative to the note it plays.
struct Partial {
    Waveform wave = Waveform::Sine;
    float ratio = 1.0f;    // of the note's frequency; 0 for white noise
    float sweepTo = 0.0f;  // ratio at the end of the note's hold; 0 keeps `ratio`
    float gain = 1.0f;
    float lowpass = 0.0f;
    float highpass = 0.0f;
};

struct Instrument {
    Envelope envelope;
    Vibrato vibrato;
    std::vector<Partial> partials;
};

// A note, a chord (several frequencies) or a rest (none), `beats` long.
struct MusicNote {
    std::vector<float> frequencies;
    float beats = 1.0f;
};

struct MusicVoice {
    std::string instrument;
    float gain = 1.0f;
    float pan = 0.0f;  // -1 left .. 1 right
    // The voice's patterns laid end to end; exactly the track's length.
    std::vector<MusicNote> notes;
};

struct MusicTrack {
    std::string name;
    float tempo = 120.0f;  // beats a minute
    int beatsPerBar = 4;
    int bars = 1;
    float peak = 0.6f;
    std::map<std::string, Instrument, std::less<>> instruments;
    std::vector<MusicVoice> voices;

    double SecondsPerBeat() const { return 60.0 / tempo; }
    double Seconds() const { return bars * beatsPerBar * SecondsPerBeat(); }
};

// One problem in one audio file; `field` is a path into its JSON
// ("sounds.Click.layers[0].frequency"), empty for the file as a whole.
struct SoundBankError {
    std::string file;
    std::string field;
    std::string message;

    // "file: field: message", or "file: message" without a field.
    std::string Text() const;
};

// The recipes of every clip the game can play: sound effects and music
// tracks, one name space for both. Only recipes live here; Synth turns them
// into samples.
class SoundBank {
  public:
    // The bank's folder inside the assets folder.
    static constexpr const char* kFolder = "sounds";
    static constexpr const char* kSoundsFile = "sounds.json";
    static constexpr const char* kMusicFile = "music.json";

    // Reads sounds.json and music.json in `audioDir`, checks every field and
    // appends each problem to `errors`. Nothing is answered when there was any.
    static std::optional<SoundBank> Load(const std::filesystem::path& audioDir,
                                         std::vector<SoundBankError>& errors);
    // The same from parsed documents; the names are what errors call them.
    static std::optional<SoundBank> FromJson(const nlohmann::ordered_json& sounds,
                                             const std::string& soundsFile,
                                             const nlohmann::ordered_json& music,
                                             const std::string& musicFile,
                                             std::vector<SoundBankError>& errors);

    const std::vector<SoundRecipe>& Sounds() const { return sounds_; }
    const std::vector<MusicTrack>& Tracks() const { return tracks_; }
    const SoundRecipe* FindSound(std::string_view name) const;
    const MusicTrack* FindTrack(std::string_view name) const;
    bool Has(std::string_view clip) const;
    // The clip's length, 0 when there is no such clip.
    double ClipSeconds(std::string_view clip) const;
    // Track names in the file's order: the playlist before shuffling.
    std::vector<std::string> TrackNames() const;

  private:
    std::vector<SoundRecipe> sounds_;
    std::vector<MusicTrack> tracks_;
};

// "C4" -> 261.63 Hz; sharps "F#3" and flats "Bb2", octaves -1 to 9. Nothing
// for anything else.
std::optional<float> PitchFrequency(std::string_view pitch);

}  // namespace engine
