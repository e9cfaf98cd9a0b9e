/*
 * Turns two JSON documents, one of sound recipes and one of music tracks, into a checked
 * SoundBank, and answers lookups and clip lengths from it. Reading goes on after a mistake, so
 * that one pass collects as many problems as it can, each with the path of its field; a single
 * problem is enough for no bank to be returned. Reader does the typed, ranged reads and reports
 * unasked keys. Within a track the order is fixed: timing, instruments, patterns, then voices,
 * which look up the earlier parts. Limits on size and length are checked before notes are copied
 * and before anything is rendered.
 */
#include "engine/audio/SoundBank.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>
#include <utility>

#include "engine/platform/Files.h"
#include "engine/platform/Json.h"
#include "engine/platform/ProblemList.h"

namespace engine {

namespace {

using Json = nlohmann::ordered_json;

// The range for frequencies given in hertz, for sweep targets and for filter cutoffs.
constexpr float kMinHz = 20.0f;
constexpr float kMaxHz = 20000.0f;
// Applies to one sound, with the releases of its layers included.
constexpr double kMaxSoundSeconds = 10.0;
// Bounds the memory of a rendered track (stereo, 16 bits).
constexpr double kMaxTrackSeconds = 300.0;
// Beats are summed from rounded numbers, so exact equality would refuse honest thirds: twelve
// notes of 0.3333 beats make 3.9996, which still fills a bar of 4.
constexpr double kBeatTolerance = 1e-3;

// Caps that keep a small hostile file from expanding into gigabytes of notes
// or minutes of rendering; each is far above what the game's own music uses.
// Repeats count: "C4:1*256" is 256 notes.
constexpr std::size_t kMaxPatternNotes = 1024;
// Counted after a voice's sequence is expanded, so four patterns of the full 1024 notes just fit.
constexpr std::size_t kMaxVoiceNotes = 4096;
// Patterns and voices of every track together.
constexpr std::size_t kMaxFileNotes = 65536;
constexpr std::size_t kMaxChordPitches = 8;
constexpr std::size_t kMaxVoices = 16;
constexpr std::size_t kMaxInstruments = 16;
constexpr std::size_t kMaxPartials = 16;
constexpr std::size_t kMaxLayers = 32;
// Seconds of oscillator output to render every track: each pitch of each
// note times its instrument's partials, held and released.
constexpr double kMaxToneSeconds = 8000.0;
// The rendered clips stay in memory, so their lengths are capped together;
// the shipped music lasts about 120 s and sounds about 1,750 s of tones.
constexpr double kMaxAllSoundsSeconds = 300.0;
constexpr double kMaxAllTracksSeconds = 400.0;
// Names and values from the file are cut to this in messages.
constexpr std::size_t kMaxShown = 40;

// Semitones above C of the letters A to G.
constexpr std::array<int, 7> kSemitones{9, 11, 0, 2, 4, 5, 7};

// The order must match the enumerators of Waveform: Reader::Wave casts an index in this list to
// the enum.
constexpr std::array<std::string_view, 5> kWaveNames{"sine", "triangle", "square", "saw", "noise"};

// Keys come from the file and may be megabytes long.
std::string FieldPath(std::string_view parent, std::string_view key) {
    // At the top level the key stands alone; below it the parts are joined, as in "sounds.hit".
    if (parent.empty()) {
        return ShortText(key, kMaxShown);
    }
    return std::string(parent) + "." + ShortText(key, kMaxShown);
}

std::string IndexPath(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + std::to_string(index) + "]";
}

// A value from the file in a message: cut, so error lines stay short.
std::string Quoted(std::string_view text) {
    return "\"" + ShortText(text, kMaxShown) + "\"";
}

// The stream's default six significant digits hide the noise of a float widened to double, so a
// limit of 0.05f reads "0.05" in a message.
std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string WaveList() {
    std::string list;
    for (std::string_view name : kWaveNames) {
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
}

using Problems = engine::ProblemList<SoundBankError>;

// Reads the fields of one object and reports, at the end, every key nobody
// asked for: a misspelt key would otherwise keep its default without a word.
class Reader {
  public:
    // Keeps references to the problem list and the object, so both must outlive the reader. Only
    // the path is its own.
    Reader(Problems& problems, const Json& object, std::string path)
        : problems_(problems), object_(object), path_(std::move(path)) {}

    Problems& Errors() { return problems_; }
    std::string PathOf(std::string_view key) const { return FieldPath(path_, key); }
    bool Has(std::string_view key) const { return object_.contains(std::string(key)); }
    void Error(std::string_view key, std::string message) {
        problems_.Add(PathOf(key), std::move(message));
    }

    // Notes the key as asked for even when it is absent, which is what Finish checks against. The
    // typed reads go through here first. The returned pointer leads into the document.
    const Json* Find(std::string_view key, bool required) {
        asked_.emplace(key);
        const auto it = object_.find(std::string(key));
        if (it == object_.end()) {
            if (required) {
                Error(key, "missing");
            }
            return nullptr;
        }
        return &*it;
    }

    // Writes to out only on success, so a default set beforehand survives both an absent and a
    // faulty field. False therefore means "no value was read", which for an optional field need
    // not be an error.
    bool Float(std::string_view key, float& out, float min, float max, bool required) {
        if (Find(key, required) == nullptr) {
            return false;
        }
        float value = 0.0f;
        std::string error;
        if (!GetFloat(object_, key, value, error)) {
            Error(key, Strip(error, key));
            return false;
        }
        // Written as a negated test so that NaN, which fails every comparison, is refused too.
        if (!(value >= min && value <= max)) {
            Error(key, "must be between " + Number(min) + " and " + Number(max) + ", got " +
                           Number(value));
            return false;
        }
        out = value;
        return true;
    }

    // Same contract as Float: out changes only when the value has the right type and lies within
    // the range, ends included.
    bool Int(std::string_view key, int& out, int min, int max, bool required) {
        if (Find(key, required) == nullptr) {
            return false;
        }
        int value = 0;
        std::string error;
        if (!GetInt(object_, key, value, error)) {
            Error(key, Strip(error, key));
            return false;
        }
        if (value < min || value > max) {
            Error(key, "must be between " + std::to_string(min) + " and " + std::to_string(max) +
                           ", got " + std::to_string(value));
            return false;
        }
        out = value;
        return true;
    }

    bool String(std::string_view key, std::string& out, bool required) {
        if (Find(key, required) == nullptr) {
            return false;
        }
        std::string error;
        if (!GetString(object_, key, out, error)) {
            Error(key, Strip(error, key));
            return false;
        }
        return true;
    }

    // Finds a field that must be an object or, with the flag false, an array. Null means absent or
    // of the wrong type; the wrong type is reported, absence only when the field is required.
    const Json* Typed(std::string_view key, bool required, bool object) {
        const Json* value = Find(key, required);
        if (value == nullptr) {
            return nullptr;
        }
        if (object ? !value->is_object() : !value->is_array()) {
            Error(key, std::string("expected ") + (object ? "object" : "array") + ", got " +
                           JsonTypeName(*value));
            return nullptr;
        }
        return value;
    }
    const Json* Object(std::string_view key, bool required) { return Typed(key, required, true); }
    const Json* Array(std::string_view key, bool required) { return Typed(key, required, false); }

    // The field is required. On an unknown name out keeps its earlier value, so the caller can go
    // on and look for further mistakes.
    bool Wave(std::string_view key, Waveform& out) {
        std::string name;
        if (!String(key, name, true)) {
            return false;
        }
        const auto it = std::find(kWaveNames.begin(), kWaveNames.end(), name);
        if (it == kWaveNames.end()) {
            Error(key, "unknown wave " + Quoted(name) + "; expected one of " + WaveList());
            return false;
        }
        // The position in the list is the enum's value: "square" is at index 2 and becomes the
        // Waveform with value 2.
        out = static_cast<Waveform>(it - kWaveNames.begin());
        return true;
    }

    // Call this last. A key read after it, or skipped on some branch, would be reported as
    // unknown.
    void Finish() {
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (asked_.count(it.key()) == 0) {
                Error(it.key(), "unknown field");
            }
        }
    }

  private:
    // The engine's typed reads say "field <key>: ..."; the path names the field here.
    static std::string Strip(const std::string& error, std::string_view key) {
        // Turns "field gain: expected number" into "expected number". The search is pinned to
        // position 0, so the same words later in a message stay.
        const std::string prefix = "field " + std::string(key) + ": ";
        return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
    }

    Problems& problems_;
    const Json& object_;
    std::string path_;
    std::set<std::string, std::less<>> asked_;
};

// The object's entries, or nothing (reported) when it is not an object.
bool CheckObject(Problems& problems, const Json& value, const std::string& path) {
    if (!value.is_object()) {
        problems.Add(path, "expected object, got " + JsonTypeName(value));
        return false;
    }
    return true;
}

// An absent envelope leaves the defaults alone, and so does each absent field within it. Problems
// are listed under the parent's path, as in "sounds.hit.layers[0].envelope.attack".
void ReadEnvelope(Reader& parent, Envelope& envelope) {
    const Json* value = parent.Object("envelope", false);
    if (value == nullptr) {
        return;
    }
    Reader reader(parent.Errors(), *value, parent.PathOf("envelope"));
    reader.Float("attack", envelope.attack, 0.0f, 10.0f, false);
    reader.Float("decay", envelope.decay, 0.0f, 10.0f, false);
    reader.Float("sustain", envelope.sustain, 0.0f, 1.0f, false);
    reader.Float("release", envelope.release, 0.0f, 10.0f, false);
    reader.Finish();
}

// The object is optional, but once it is there it must give both rate and depth.
void ReadVibrato(Reader& parent, Vibrato& vibrato) {
    const Json* value = parent.Object("vibrato", false);
    if (value == nullptr) {
        return;
    }
    Reader reader(parent.Errors(), *value, parent.PathOf("vibrato"));
    reader.Float("rate", vibrato.rate, 0.1f, 30.0f, true);
    reader.Float("depth", vibrato.depth, 0.0f, 12.0f, true);
    reader.Finish();
}

// The two cutoffs are compared only when both were given and valid. A lowpass of 500 with a
// highpass of 800 would leave no band between them, and equal values are refused as well.
void ReadFilters(Reader& reader, float& lowpass, float& highpass) {
    const bool low = reader.Float("lowpass", lowpass, kMinHz, kMaxHz, false);
    const bool high = reader.Float("highpass", highpass, kMinHz, kMaxHz, false);
    if (low && high && lowpass <= highpass) {
        reader.Error("lowpass",
                     "must be above highpass (" + Number(highpass) + "), got " + Number(lowpass));
    }
}

// Returns the layer even after problems. It may then be half filled, which does no harm because
// FromJson drops the whole bank on any problem.
ToneLayer ReadLayer(Problems& problems, const Json& value, const std::string& path) {
    ToneLayer layer;
    if (!CheckObject(problems, value, path)) {
        return layer;
    }
    Reader reader(problems, value, path);
    reader.Wave("wave", layer.wave);
    const bool noise = layer.wave == Waveform::Noise;
    const bool hasFrequency = reader.Has("frequency");
    const bool hasNote = reader.Has("note");
    if (hasFrequency && hasNote) {
        // These two calls only mark the keys as asked for; otherwise Finish would add "unknown
        // field" for both on top of the real message.
        reader.Find("frequency", false);
        reader.Find("note", false);
        reader.Error("note", "give either frequency or note, not both");
    } else if (hasNote) {
        std::string pitch;
        if (reader.String("note", pitch, true)) {
            if (const auto hz = PitchFrequency(pitch)) {
                layer.frequency = *hz;
            } else {
                reader.Error("note", "unknown pitch " + Quoted(pitch));
            }
        }
    } else if (hasFrequency) {
        reader.Float("frequency", layer.frequency, kMinHz, kMaxHz, true);
    } else if (!noise) {
        // A tone needs a pitch from one of the two keys. Noise may leave both out and then counts
        // as white noise, which the sweep check below recognises by a frequency of 0.
        reader.Error("frequency", "missing (or give a note)");
    }
    reader.Float("sweepTo", layer.sweepTo, kMinHz, kMaxHz, false);
    if (noise && layer.frequency == 0.0f && layer.sweepTo != 0.0f) {
        reader.Error("sweepTo", "white noise has no frequency to sweep from");
    }
    reader.Float("start", layer.start, 0.0f, 10.0f, false);
    // Required and above zero, so a layer that reads without problems has some length even without
    // a release.
    reader.Float("duration", layer.duration, 0.001f, 10.0f, true);
    reader.Float("gain", layer.gain, 0.0f, 4.0f, false);
    ReadEnvelope(reader, layer.envelope);
    ReadVibrato(reader, layer.vibrato);
    ReadFilters(reader, layer.lowpass, layer.highpass);
    reader.Finish();
    return layer;
}

// Fills the list with one recipe per named object, faulty ones included, and adds up their lengths
// for the shared limit at the end.
void ReadSounds(const Json& document, Problems& problems, std::vector<SoundRecipe>& sounds) {
    if (!CheckObject(problems, document, "")) {
        return;
    }
    Reader top(problems, document, "");
    const Json* entries = top.Object("sounds", true);
    // Finished before the null check, so stray top-level keys are reported even when "sounds"
    // itself is missing.
    top.Finish();
    if (entries == nullptr) {
        return;
    }
    double allSeconds = 0.0;
    for (auto it = entries->begin(); it != entries->end(); ++it) {
        const std::string path = FieldPath("sounds", it.key());
        // AudioPlayer plays nothing for an empty clip name, so such a sound could not be
        // requested.
        if (it.key().empty()) {
            problems.Add("sounds", "a sound needs a name");
            continue;
        }
        if (!CheckObject(problems, it.value(), path)) {
            continue;
        }
        Reader reader(problems, it.value(), path);
        SoundRecipe sound;
        sound.name = it.key();
        reader.Float("peak", sound.peak, 0.05f, 1.0f, false);
        if (const Json* layers = reader.Array("layers", true)) {
            if (layers->empty()) {
                reader.Error("layers", "needs at least one layer");
            } else if (layers->size() > kMaxLayers) {
                reader.Error("layers", "at most " + std::to_string(kMaxLayers) + " layers, got " +
                                           std::to_string(layers->size()));
            } else {
                for (std::size_t i = 0; i < layers->size(); ++i) {
                    sound.layers.push_back(
                        ReadLayer(problems, (*layers)[i], IndexPath(reader.PathOf("layers"), i)));
                }
            }
            // The length runs to the end of the last release: a layer starting at 9 s, lasting 0.5
            // s and releasing for 1 s ends at 10.5 s and is refused.
            if (sound.Seconds() > kMaxSoundSeconds) {
                reader.Error("layers", "the sound lasts " + Number(sound.Seconds()) +
                                           " s; at most " + Number(kMaxSoundSeconds));
            }
        }
        reader.Finish();
        allSeconds += sound.Seconds();
        sounds.push_back(std::move(sound));
    }
    if (allSeconds > kMaxAllSoundsSeconds) {
        problems.Add("sounds", "the sounds last " + Number(allSeconds) + " s together; at most " +
                                   Number(kMaxAllSoundsSeconds));
    }
}

Partial ReadPartial(Problems& problems, const Json& value, const std::string& path) {
    Partial partial;
    if (!CheckObject(problems, value, path)) {
        return partial;
    }
    Reader reader(problems, value, path);
    reader.Wave("wave", partial.wave);
    const bool noise = partial.wave == Waveform::Noise;
    // Set before the ratio is read, so noise without one ends up as white noise. The file cannot
    // write 0 itself, since the smallest ratio accepted is 0.01.
    if (noise) {
        partial.ratio = 0.0f;
    }
    reader.Float("ratio", partial.ratio, 0.01f, 32.0f, false);
    reader.Float("sweepTo", partial.sweepTo, 0.01f, 32.0f, false);
    // A sweep needs a starting ratio. A sweepTo of 0 stands for no sweep and cannot come from the
    // file either.
    if (partial.ratio == 0.0f && partial.sweepTo != 0.0f) {
        reader.Error("sweepTo", "white noise has no frequency to sweep from");
    }
    reader.Float("gain", partial.gain, 0.0f, 4.0f, false);
    ReadFilters(reader, partial.lowpass, partial.highpass);
    reader.Finish();
    return partial;
}

// Must run before ReadVoices, which looks instruments up by name and needs their partial counts
// and releases.
void ReadInstruments(Reader& track, MusicTrack& out) {
    const Json* value = track.Object("instruments", true);
    if (value == nullptr) {
        return;
    }
    if (value->empty()) {
        track.Error("instruments", "needs at least one instrument");
    }
    if (value->size() > kMaxInstruments) {
        track.Error("instruments", "at most " + std::to_string(kMaxInstruments) +
                                       " instruments, got " + std::to_string(value->size()));
        return;
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        const std::string path = FieldPath(track.PathOf("instruments"), it.key());
        if (!CheckObject(track.Errors(), it.value(), path)) {
            continue;
        }
        Reader reader(track.Errors(), it.value(), path);
        Instrument instrument;
        ReadEnvelope(reader, instrument.envelope);
        ReadVibrato(reader, instrument.vibrato);
        if (const Json* partials = reader.Array("partials", true)) {
            if (partials->empty()) {
                reader.Error("partials", "needs at least one partial");
            } else if (partials->size() > kMaxPartials) {
                reader.Error("partials", "at most " + std::to_string(kMaxPartials) +
                                             " partials, got " + std::to_string(partials->size()));
            } else {
                for (std::size_t i = 0; i < partials->size(); ++i) {
                    instrument.partials.push_back(ReadPartial(
                        track.Errors(), (*partials)[i], IndexPath(reader.PathOf("partials"), i)));
                }
            }
        }
        reader.Finish();
        // Kept even when some of its fields were bad, so the voices that name it do not add a
        // misleading "unknown instrument".
        out.instruments.emplace(it.key(), std::move(instrument));
    }
}

// One word of a pattern: a note, a chord or a rest, and how often it repeats.
struct Token {
    MusicNote note;
    std::size_t count = 1;
};

// "C4+E4+G4:2*3": a chord two beats long, three times; "-" is a rest.
std::optional<std::string> ParseToken(std::string_view token, Token& out) {
    // Returns nothing on success and the reason otherwise; out is meaningful only on success. For
    // "C4+E4+G4:2*3" the part before the colon gives three pitches, the star gives a count of 3,
    // and the remaining "2" is the length in beats.
    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos) {
        return "expected pitch:beats";
    }
    const std::string_view pitches = token.substr(0, colon);
    std::string_view length = token.substr(colon + 1);
    int count = 1;
    if (const std::size_t star = length.find('*'); star != std::string_view::npos) {
        const std::string_view times = length.substr(star + 1);
        const auto [end, ec] = std::from_chars(times.data(), times.data() + times.size(), count);
        // The end pointer must reach the end of the text, or "3x" would pass as 3. A number too
        // large for an int is caught by the error code.
        if (ec != std::errc() || end != times.data() + times.size() || count < 1 || count > 256) {
            return "the repeat count must be a whole number from 1 to 256";
        }
        length = length.substr(0, star);
    }
    float beats = 0.0f;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), beats);
    // from_chars also reads "nan" and "inf". The negated comparison refuses the first, the upper
    // limit the second.
    if (ec != std::errc() || end != length.data() + length.size() || !(beats > 0.0f) ||
        beats > 64.0f) {
        return "the length must be a number of beats above 0 and at most 64";
    }
    out.note = MusicNote{};
    out.note.beats = beats;
    out.count = static_cast<std::size_t>(count);
    // A rest skips this block and leaves the note without frequencies, yet it keeps its beats and
    // counts as a note.
    if (pitches != "-") {
        // A chord has one pitch more than it has plus signs, so seven signs pass and eight are
        // refused.
        if (static_cast<std::size_t>(std::count(pitches.begin(), pitches.end(), '+')) >=
            kMaxChordPitches) {
            return "a chord holds at most " + std::to_string(kMaxChordPitches) + " pitches";
        }
        std::size_t from = 0;
        // The test includes the end of the text on purpose: after "C4+" one more round sees an
        // empty pitch, which PitchFrequency refuses. An empty chord, as in ":2", fails the same
        // way. After the last pitch, from is one past the size and the loop ends.
        while (from <= pitches.size()) {
            const std::size_t plus = std::min(pitches.find('+', from), pitches.size());
            const std::string_view pitch = pitches.substr(from, plus - from);
            const auto hz = PitchFrequency(pitch);
            if (!hz) {
                return "unknown pitch " + Quoted(pitch);
            }
            out.note.frequencies.push_back(*hz);
            from = plus + 1;
        }
    }
    return std::nullopt;
}

// A pattern's notes with the totals a voice needs, summed once as it is read.
struct Pattern {
    std::vector<MusicNote> notes;
    // For "C4+E4:2*3" there are 3 notes, 6 beats, 6 pitches and 12 pitch beats.
    double beats = 0.0;
    // Pitches sounded (a chord counts each), and their beats summed.
    double pitches = 0.0;
    double pitchBeats = 0.0;
};

using Patterns = std::map<std::string, Pattern, std::less<>>;

// Notes read so far in one music file, against kMaxFileNotes.
struct NoteBudget {
    std::size_t used = 0;

    // Takes `count` notes, or says why not.
    std::optional<std::string> Take(std::size_t count) {
        // Compared by subtraction, which cannot wrap because used never exceeds the limit. A
        // refused request takes nothing.
        if (count > kMaxFileNotes - used) {
            return "the file holds more than " + std::to_string(kMaxFileNotes) +
                   " notes in all (repeats counted)";
        }
        used += count;
        return std::nullopt;
    }
};

// Stores only the patterns that read without a problem. The caller notices the others by the grown
// problem count and passes that on to ReadVoices.
void ReadPatterns(Reader& track, int beatsPerBar, NoteBudget& budget, Patterns& patterns) {
    const Json* value = track.Object("patterns", true);
    if (value == nullptr) {
        return;
    }
    if (value->empty()) {
        track.Error("patterns", "needs at least one pattern");
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        const std::string path = FieldPath(track.PathOf("patterns"), it.key());
        if (!it.value().is_string()) {
            track.Errors().Add(path, "expected string, got " + JsonTypeName(it.value()));
            continue;
        }
        std::istringstream words(it.value().get<std::string>());
        Pattern pattern;
        std::string word;
        int index = 0;
        int bar = 1;
        double barStart = 0.0;
        bool hasBars = false;
        bool good = true;
        // Compares the beats since the last bar line with the meter. With four beats to the bar,
        // "C4:4 | D4:3 | E4:4" reports that bar 2 holds 3. A line at the very start or end
        // encloses an empty bar and is reported as holding 0.
        const auto closeBar = [&] {
            const double held = pattern.beats - barStart;
            // After a bad note the bar's length says nothing more.
            if (good && std::abs(held - beatsPerBar) > kBeatTolerance) {
                track.Errors().Add(path, "bar " + std::to_string(bar) + " holds " + Number(held) +
                                             " beats, expected " + std::to_string(beatsPerBar));
                // One wrong bar silences the checks on the bars after it, so a pattern gets at
                // most one bar message.
                good = false;
            }
            barStart = pattern.beats;
            ++bar;
        };
        while (words >> word) {
            if (word == "|") {
                hasBars = true;
                closeBar();
                continue;
            }
            ++index;
            Token token;
            if (const auto error = ParseToken(word, token)) {
                track.Errors().Add(
                    path, "note " + std::to_string(index) + " " + Quoted(word) + ": " + *error);
                // Reading goes on so that further bad notes are listed too, but the pattern will
                // not be stored. The two limits below stop the pattern instead.
                good = false;
                continue;
            }
            // Checked before the notes are made, so a hostile pattern stops here.
            if (token.count > kMaxPatternNotes - pattern.notes.size()) {
                track.Errors().Add(path, "holds more than " + std::to_string(kMaxPatternNotes) +
                                             " notes (repeats counted)");
                good = false;
                break;
            }
            // The budget is shared by the whole file, and what a pattern took stays taken even if
            // the pattern is dropped later.
            if (const auto error = budget.Take(token.count)) {
                track.Errors().Add(path, *error);
                good = false;
                break;
            }
            const auto count = static_cast<double>(token.count);
            const auto pitches = static_cast<double>(token.note.frequencies.size());
            // Totals grow by the repeats at once. A rest has no pitches, so it adds beats to the
            // pattern but no tone time.
            pattern.beats += token.note.beats * count;
            pattern.pitches += pitches * count;
            pattern.pitchBeats += pitches * token.note.beats * count;
            pattern.notes.insert(pattern.notes.end(), token.count, token.note);
        }
        if (pattern.notes.empty() && good) {
            track.Errors().Add(path, "holds no notes");
            good = false;
        }
        // Closes the last bar, which has no line after it. A pattern written without bar lines
        // skips this, and its length counts only in the total of the voice that uses it.
        if (hasBars && good) {
            closeBar();
        }
        if (good) {
            patterns.emplace(it.key(), std::move(pattern));
        }
    }
}

// Answers the seconds of tones the voices sound, for the file's render budget.
double ReadVoices(Reader& track, MusicTrack& out, const Patterns& patterns, bool patternsBroken,
                  NoteBudget& budget) {
    const Json* value = track.Array("voices", true);
    if (value == nullptr) {
        return 0.0;
    }
    if (value->empty()) {
        track.Error("voices", "needs at least one voice");
    }
    if (value->size() > kMaxVoices) {
        track.Error("voices", "at most " + std::to_string(kMaxVoices) + " voices, got " +
                                  std::to_string(value->size()));
        return 0.0;
    }
    // The length each voice has to fill exactly, within the tolerance.
    const double trackBeats = static_cast<double>(out.bars) * out.beatsPerBar;
    double toneSeconds = 0.0;
    for (std::size_t i = 0; i < value->size(); ++i) {
        const std::string path = IndexPath(track.PathOf("voices"), i);
        if (!CheckObject(track.Errors(), (*value)[i], path)) {
            continue;
        }
        Reader reader(track.Errors(), (*value)[i], path);
        MusicVoice voice;
        const Instrument* instrument = nullptr;
        if (reader.String("instrument", voice.instrument, true)) {
            const auto found = out.instruments.find(voice.instrument);
            if (found == out.instruments.end()) {
                reader.Error("instrument", "unknown instrument " + Quoted(voice.instrument));
            } else {
                instrument = &found->second;
            }
        }
        reader.Float("gain", voice.gain, 0.0f, 4.0f, false);
        reader.Float("pan", voice.pan, -1.0f, 1.0f, false);
        // Tells whether the summed beats can be trusted for the length check. It starts false when
        // the patterns or the timing had problems, and any entry that is skipped below clears it,
        // so one mistake does not bring a second message about the voice's length.
        bool complete = !patternsBroken;
        if (const Json* sequence = reader.Array("sequence", true)) {
            if (sequence->empty()) {
                reader.Error("sequence", "needs at least one pattern");
                complete = false;
            }
            double beats = 0.0;
            double pitches = 0.0;
            double pitchBeats = 0.0;
            for (std::size_t j = 0; j < sequence->size(); ++j) {
                const Json& entry = (*sequence)[j];
                const std::string entryPath = IndexPath(reader.PathOf("sequence"), j);
                if (!entry.is_string()) {
                    track.Errors().Add(entryPath, "expected string, got " + JsonTypeName(entry));
                    complete = false;
                    continue;
                }
                const auto pattern = patterns.find(entry.get<std::string>());
                if (pattern == patterns.end()) {
                    // With broken patterns a missing name may be one that was written but dropped,
                    // so nothing is said about it here.
                    if (!patternsBroken) {
                        track.Errors().Add(entryPath,
                                           "unknown pattern " + Quoted(entry.get<std::string>()));
                    }
                    complete = false;
                    continue;
                }
                // Checked before the copy: a long sequence of long patterns
                // would otherwise multiply into millions of notes.
                const std::vector<MusicNote>& notes = pattern->second.notes;
                // The voice never holds more than the limit, so the subtraction cannot wrap.
                if (notes.size() > kMaxVoiceNotes - voice.notes.size()) {
                    reader.Error("sequence", "expands to more than " +
                                                 std::to_string(kMaxVoiceNotes) +
                                                 " notes (repeats counted)");
                    complete = false;
                    break;
                }
                // The copies are charged to the file's budget as well as the pattern itself, so
                // each use of a pattern in a sequence costs its full note count again.
                if (const auto error = budget.Take(notes.size())) {
                    reader.Error("sequence", *error);
                    complete = false;
                    break;
                }
                voice.notes.insert(voice.notes.end(), notes.begin(), notes.end());
                beats += pattern->second.beats;
                pitches += pattern->second.pitches;
                pitchBeats += pattern->second.pitchBeats;
            }
            if (complete && std::abs(beats - trackBeats) > kBeatTolerance) {
                reader.Error("sequence", "lasts " + Number(beats) + " beats; the track lasts " +
                                             Number(trackBeats));
            }
            // Counted only for a known instrument. With 2 partials, 12 pitch beats at half a
            // second each, 6 pitches and a release of 0.2 s, this adds 2 × (6 + 1.2) = 14.4 s.
            if (instrument != nullptr) {
                // Each pitch of each partial is held for its share of the beat
                // and then released.
                toneSeconds += static_cast<double>(instrument->partials.size()) *
                               (pitchBeats * out.SecondsPerBeat() +
                                pitches * static_cast<double>(instrument->envelope.release));
            }
        }
        reader.Finish();
        out.voices.push_back(std::move(voice));
    }
    return toneSeconds;
}

// Reads the tracks one by one while three totals run over the whole file: notes, seconds of music
// and seconds of tones. The last two are judged only after the loop, when they are complete.
void ReadMusic(const Json& document, Problems& problems, std::vector<MusicTrack>& tracks) {
    if (!CheckObject(problems, document, "")) {
        return;
    }
    Reader top(problems, document, "");
    const Json* entries = top.Object("tracks", true);
    top.Finish();
    if (entries == nullptr) {
        return;
    }
    NoteBudget budget;
    double allSeconds = 0.0;
    double toneSeconds = 0.0;
    for (auto it = entries->begin(); it != entries->end(); ++it) {
        const std::string path = FieldPath("tracks", it.key());
        if (it.key().empty()) {
            problems.Add("tracks", "a track needs a name");
            continue;
        }
        if (!CheckObject(problems, it.value(), path)) {
            continue;
        }
        Reader reader(problems, it.value(), path);
        MusicTrack track;
        track.name = it.key();
        const bool tempo = reader.Float("tempo", track.tempo, 30.0f, 300.0f, true);
        const bool meter = reader.Int("beatsPerBar", track.beatsPerBar, 1, 16, true);
        const bool bars = reader.Int("bars", track.bars, 1, 1000, true);
        // Without all three values the track's length would rest on defaults, so it is neither
        // checked nor added to the total.
        const bool timed = tempo && meter && bars;
        if (timed && track.Seconds() > kMaxTrackSeconds) {
            reader.Error("bars", "the track lasts " + Number(track.Seconds()) + " s; at most " +
                                     Number(kMaxTrackSeconds));
        }
        if (timed) {
            allSeconds += track.Seconds();
        }
        reader.Float("peak", track.peak, 0.05f, 1.0f, false);
        ReadInstruments(reader, track);
        // Taken just before the patterns are read, so only their problems, not those of the
        // instruments, count as broken patterns below.
        const int before = problems.Count();
        Patterns patterns;
        ReadPatterns(reader, track.beatsPerBar, budget, patterns);
        toneSeconds +=
            ReadVoices(reader, track, patterns, problems.Count() != before || !timed, budget);
        reader.Finish();
        tracks.push_back(std::move(track));
    }
    if (allSeconds > kMaxAllTracksSeconds) {
        problems.Add("tracks", "the tracks last " + Number(allSeconds) + " s together; at most " +
                                   Number(kMaxAllTracksSeconds));
    }
    if (toneSeconds > kMaxToneSeconds) {
        problems.Add("tracks", "the voices sound " + Number(std::round(toneSeconds)) +
                                   " s of tones in all (each pitch of each partial counted); at "
                                   "most " +
                                   Number(kMaxToneSeconds));
    }
}

// Reads and parses one file. An empty result comes with a problem already added, so the caller
// need not report anything.
std::optional<Json> ReadDocument(const std::filesystem::path& path, Problems& problems) {
    std::string error;
    const std::optional<std::string> text = ReadFile(path, &error);
    if (!text) {
        problems.Add("", "cannot read the file: " + error);
        return std::nullopt;
    }
    JsonError jsonError;
    std::optional<Json> json = ParseJsonUniqueKeys(*text, jsonError);
    if (!json) {
        // An error without a field concerns the text as a whole. One that names a field, such as a
        // repeated key, is listed under that field.
        if (jsonError.field.empty()) {
            problems.Add("", "not valid JSON: " + jsonError.message);
        } else {
            problems.Add(std::move(jsonError.field), std::move(jsonError.message));
        }
    }
    return json;
}

}  // namespace

std::string SoundBankError::Text() const {
    // Problems with the whole file have no field, and the middle part is then left out.
    if (field.empty()) {
        return file + ": " + message;
    }
    return file + ": " + field + ": " + message;
}

// Layers sound on top of each other, so the latest end counts, not the sum. A layer that starts at
// 0.5 s, lasts 1 s and releases for 0.25 s ends at 1.75 s. No layers give 0.
double SoundRecipe::Seconds() const {
    double end = 0.0;
    for (const ToneLayer& layer : layers) {
        end = std::max(end,
                       static_cast<double>(layer.start) + layer.duration + layer.envelope.release);
    }
    return end;
}

// Reads a capital letter, an optional # or b, and an octave from -1 to 9, with nothing after it.
// Anything else gives no value, and the callers turn that into a message.
std::optional<float> PitchFrequency(std::string_view pitch) {
    if (pitch.size() < 2) {
        return std::nullopt;
    }
    const char letter = pitch[0];
    if (letter < 'A' || letter > 'G') {
        return std::nullopt;
    }
    int semitone = kSemitones[static_cast<std::size_t>(letter - 'A')];
    std::size_t at = 1;
    // The length check above guarantees this second character. In "Bb3" the capital is the note
    // and the small letter the flat.
    if (pitch[at] == '#' || pitch[at] == 'b') {
        semitone += pitch[at] == '#' ? 1 : -1;
        ++at;
    }
    int octave = 0;
    const char* first = pitch.data() + at;
    const char* last = pitch.data() + pitch.size();
    const auto [end, ec] = std::from_chars(first, last, octave);
    // "C#" has no digits left and is refused here, as is "C4x", where the parse stops early.
    if (first == last || ec != std::errc() || end != last || octave < -1 || octave > 9) {
        return std::nullopt;
    }
    // MIDI numbering, where A4 is 69 and 440 Hz. "A4" gives 12 × 5 + 9 = 69, and "C4" gives 60,
    // about 261.6 Hz. Accidentals may cross the octave: "Cb4" gives 59, the same as "B3".
    const int midi = 12 * (octave + 1) + semitone;
    return static_cast<float>(440.0 * std::pow(2.0, (midi - 69) / 12.0));
}

std::optional<SoundBank> SoundBank::FromJson(const nlohmann::ordered_json& sounds,
                                             const std::string& soundsFile,
                                             const nlohmann::ordered_json& music,
                                             const std::string& musicFile,
                                             std::vector<SoundBankError>& errors) {
    // The caller's list may already hold errors, so success is judged by growth and not by
    // emptiness.
    const std::size_t before = errors.size();
    SoundBank bank;
    Problems soundProblems(soundsFile, errors);
    ReadSounds(sounds, soundProblems, bank.sounds_);
    Problems musicProblems(musicFile, errors);
    ReadMusic(music, musicProblems, bank.tracks_);
    // Sounds and tracks share one set of clip names, and ClipSeconds looks among the sounds first,
    // so a track of the same name would get the sound's length.
    for (const MusicTrack& track : bank.tracks_) {
        if (bank.FindSound(track.name) != nullptr) {
            musicProblems.Add(FieldPath("tracks", track.name),
                              Quoted(track.name) + " is already a sound in " + soundsFile);
        }
    }
    if (errors.size() != before) {
        return std::nullopt;
    }
    return bank;
}

std::optional<SoundBank> SoundBank::Load(const std::filesystem::path& audioDir,
                                         std::vector<SoundBankError>& errors) {
    const std::filesystem::path soundsPath = audioDir / kSoundsFile;
    const std::filesystem::path musicPath = audioDir / kMusicFile;
    Problems soundProblems(soundsPath.generic_string(), errors);
    Problems musicProblems(musicPath.generic_string(), errors);
    // Both files are read before either result is checked, so one call reports the problems of
    // both.
    const std::optional<Json> sounds = ReadDocument(soundsPath, soundProblems);
    const std::optional<Json> music = ReadDocument(musicPath, musicProblems);
    if (!sounds || !music) {
        return std::nullopt;
    }
    return FromJson(*sounds, soundProblems.File(), *music, musicProblems.File(), errors);
}

// A linear search by exact name. The pointer leads into the bank's own list, so it must not
// outlive the bank.
const SoundRecipe* SoundBank::FindSound(std::string_view name) const {
    for (const SoundRecipe& sound : sounds_) {
        if (sound.name == name) {
            return &sound;
        }
    }
    return nullptr;
}

const MusicTrack* SoundBank::FindTrack(std::string_view name) const {
    for (const MusicTrack& track : tracks_) {
        if (track.name == name) {
            return &track;
        }
    }
    return nullptr;
}

bool SoundBank::Has(std::string_view clip) const {
    return FindSound(clip) != nullptr || FindTrack(clip) != nullptr;
}

// An unknown clip answers 0, as AudioBackend::ClipSeconds promises.
double SoundBank::ClipSeconds(std::string_view clip) const {
    if (const SoundRecipe* sound = FindSound(clip)) {
        return sound->Seconds();
    }
    if (const MusicTrack* track = FindTrack(clip)) {
        return track->Seconds();
    }
    return 0.0;
}

// The names come in the order the tracks have in the document, since ordered_json keeps the order
// of keys.
std::vector<std::string> SoundBank::TrackNames() const {
    std::vector<std::string> names;
    for (const MusicTrack& track : tracks_) {
        names.push_back(track.name);
    }
    return names;
}

}  // namespace engine
