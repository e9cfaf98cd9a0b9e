// The sound bank's recipes, the synthesiser that renders them and the audio
// player's volume rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/SoundBank.h"
#include "engine/audio/Synth.h"
#include "engine/platform/Json.h"
#include "support/TempDir.h"

namespace {

using engine::AudioPlayer;
using engine::Pcm;
using engine::SoundBank;
using engine::SoundBankError;
using Json = nlohmann::ordered_json;

// One sound and one track, each as small as the format allows.
Json SoundsDocument() {
    // Parsed anew on each call, so a test can edit its copy without touching another's. The first
    // layer is a tone with a frequency and an envelope, the second a noise with a highpass and no
    // frequency, which lets the error cases break the rules of both kinds.
    return Json::parse(R"({
      "sounds": {
        "Beep": {
          "peak": 0.5,
          "layers": [
            {"wave": "sine", "frequency": 880, "duration": 0.1,
             "envelope": {"attack": 0.01, "decay": 0.02, "sustain": 0.5, "release": 0.05}},
            {"wave": "noise", "start": 0.05, "duration": 0.02, "gain": 0.3, "highpass": 2000}
          ]
        }
      }
    })");
}

Json MusicDocument() {
    // At tempo 120 a beat lasts 0.5 s, so two bars of four beats are 8 beats or 4 s, and each
    // voice's sequence has to fill exactly that. Pattern "a" marks its bars with "|", and each
    // must hold four beats: 1 + 1 + 2, then 4. Pattern "rest" has no bar mark and may run across
    // the bar line in one piece.
    return Json::parse(R"({
      "tracks": {
        "Loop": {
          "tempo": 120, "beatsPerBar": 4, "bars": 2,
          "instruments": {
            "keys": {"partials": [{"wave": "triangle"}, {"wave": "sine", "ratio": 2, "gain": 0.3}]}
          },
          "patterns": {
            "a": "C4:1 E4:1 G4:2 | C4+E4+G4:4",
            "rest": "-:8"
          },
          "voices": [
            {"instrument": "keys", "sequence": ["a"]},
            {"instrument": "keys", "pan": -1, "sequence": ["rest"]}
          ]
        }
      }
    })");
}

std::optional<SoundBank> FromDocuments(const Json& sounds, const Json& music,
                                       std::vector<SoundBankError>& errors) {
    // The two names are labels that come back in SoundBankError::file; no file is read here.
    return SoundBank::FromJson(sounds, "sounds.json", music, "music.json", errors);
}

TEST(SoundBank, ReadsTheRecipesAndTheirLengths) {
    std::vector<SoundBankError> errors;
    const auto bank = FromDocuments(SoundsDocument(), MusicDocument(), errors);
    ASSERT_TRUE(bank.has_value()) << (errors.empty() ? "" : errors.front().Text());
    const engine::SoundRecipe* beep = bank->FindSound("Beep");
    ASSERT_NE(beep, nullptr);
    ASSERT_EQ(beep->layers.size(), 2u);
    EXPECT_EQ(beep->layers[1].wave, engine::Waveform::Noise);
    EXPECT_FLOAT_EQ(beep->layers[1].frequency, 0.0f) << "noise without a frequency is white";
    // The sine ends last: 0.1 s held, 0.05 s released.
    EXPECT_NEAR(bank->ClipSeconds("Beep"), 0.15, 1e-6);

    const engine::MusicTrack* loop = bank->FindTrack("Loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_DOUBLE_EQ(bank->ClipSeconds("Loop"), 4.0) << "two bars of four beats at 120";
    ASSERT_EQ(loop->voices.size(), 2u);
    // A chord counts as one note with several frequencies, so the pattern has four notes and not
    // six.
    ASSERT_EQ(loop->voices[0].notes.size(), 4u);
    EXPECT_EQ(loop->voices[0].notes[3].frequencies.size(), 3u) << "the chord";
    EXPECT_TRUE(loop->voices[1].notes[0].frequencies.empty()) << "the rest";
    EXPECT_EQ(bank->TrackNames(), std::vector<std::string>{"Loop"});
    // An unknown clip has length 0 and is not an error; Has tells it apart from a known one.
    EXPECT_DOUBLE_EQ(bank->ClipSeconds("Nothing"), 0.0);
    EXPECT_FALSE(bank->Has("Nothing"));
}

struct BankErrorCase {
    const char* name;
    // Receives both documents in their valid form and breaks one of them, so the errors that
    // follow come from the edit alone.
    std::function<void(Json& sounds, Json& music)> edit;
    const char* file;
    // Path from the root of the document, with dots between keys and brackets around array
    // positions. It is empty when the document itself is at fault.
    const char* field;
    const char* message;  // a part of the first message
    // The exact number of errors expected. It is above 1 where one edit breaks several places;
    // only the first error is then compared in full.
    std::size_t count = 1;
};
void PrintTo(const BankErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundBankErrors : public ::testing::TestWithParam<BankErrorCase> {};

// The first error must match the row, so the order in which problems are reported matters as well
// as their text.
TEST_P(SoundBankErrors, NameTheFileAndTheField) {
    const BankErrorCase& c = GetParam();
    Json sounds = SoundsDocument();
    Json music = MusicDocument();
    c.edit(sounds, music);
    std::vector<SoundBankError> errors;
    EXPECT_FALSE(FromDocuments(sounds, music, errors).has_value());
    // Stops the test before errors[0] is read from an empty list. When there are too many errors
    // it prints the second, which is the first one the row did not foresee.
    ASSERT_EQ(errors.size(), c.count) << (errors.size() > 1 ? errors[1].Text() : "no error");
    EXPECT_EQ(errors[0].file, c.file);
    EXPECT_EQ(errors[0].field, c.field);
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].Text();
}

// Returns a reference into the document, so assigning through it edits the caller's copy. With
// nlohmann's operator[] a missing key is created rather than reported, which is how the
// unknown-field rows add theirs; a misspelt key in a row would do the same. An ordered_json object
// keeps its members in a vector, so adding a key to an object can invalidate references to its
// other members.
Json& Layer(Json& sounds, std::size_t i = 0) {
    return sounds["sounds"]["Beep"]["layers"][i];
}
Json& Track(Json& music) {
    return music["tracks"]["Loop"];
}

// Each row makes a valid bank invalid in one way and states where the error must point. In
// BarOfTheWrongLength the bars hold 3 and 5 beats, so the total of 8 is still right and the check
// of single bars has to catch it. VoiceShorterThanTheTrack asks for 3 bars, or 12 beats, while
// both voices last 8, hence two errors. Many of the later rows go just past a limit, so changing a
// limit in the sound bank means changing the numbers here too.
INSTANTIATE_TEST_SUITE_P(
    Audio, SoundBankErrors,
    ::testing::Values(
        BankErrorCase{"NotAnObject", [](Json& s, Json&) { s = Json::array(); }, "sounds.json", "",
                      "expected object, got array"},
        BankErrorCase{"NoSounds", [](Json& s, Json&) { s.erase("sounds"); }, "sounds.json",
                      "sounds", "missing"},
        BankErrorCase{"UnknownTopField", [](Json& s, Json&) { s["volume"] = 1; }, "sounds.json",
                      "volume", "unknown field"},
        BankErrorCase{"UnknownLayerField", [](Json& s, Json&) { Layer(s)["pitch"] = 3; },
                      "sounds.json", "sounds.Beep.layers[0].pitch", "unknown field"},
        BankErrorCase{"FrequencyOfTheWrongType",
                      [](Json& s, Json&) { Layer(s)["frequency"] = "high"; }, "sounds.json",
                      "sounds.Beep.layers[0].frequency", "expected number, got string"},
        BankErrorCase{"FrequencyOutOfRange", [](Json& s, Json&) { Layer(s)["frequency"] = 5; },
                      "sounds.json", "sounds.Beep.layers[0].frequency",
                      "must be between 20 and 20000, got 5"},
        BankErrorCase{"ToneWithoutAFrequency", [](Json& s, Json&) { Layer(s).erase("frequency"); },
                      "sounds.json", "sounds.Beep.layers[0].frequency", "missing (or give a note)"},
        BankErrorCase{"FrequencyAndNote", [](Json& s, Json&) { Layer(s)["note"] = "A4"; },
                      "sounds.json", "sounds.Beep.layers[0].note", "either frequency or note"},
        BankErrorCase{"UnknownNote",
                      [](Json& s, Json&) {
                          // The frequency has to go first: with both present the error would be
                          // about giving either a frequency or a note, as in the row above.
                          Layer(s).erase("frequency");
                          Layer(s)["note"] = "H4";
                      },
                      "sounds.json", "sounds.Beep.layers[0].note", "unknown pitch \"H4\""},
        BankErrorCase{"NoDuration", [](Json& s, Json&) { Layer(s, 1).erase("duration"); },
                      "sounds.json", "sounds.Beep.layers[1].duration", "missing"},
        BankErrorCase{"UnknownWave", [](Json& s, Json&) { Layer(s)["wave"] = "organ"; },
                      "sounds.json", "sounds.Beep.layers[0].wave", "unknown wave \"organ\""},
        BankErrorCase{"SustainAboveOne",
                      [](Json& s, Json&) { Layer(s)["envelope"]["sustain"] = 2; }, "sounds.json",
                      "sounds.Beep.layers[0].envelope.sustain", "must be between 0 and 1"},
        BankErrorCase{"LowpassBelowHighpass", [](Json& s, Json&) { Layer(s, 1)["lowpass"] = 1000; },
                      "sounds.json", "sounds.Beep.layers[1].lowpass", "must be above highpass"},
        BankErrorCase{"NoLayers", [](Json& s, Json&) { s["sounds"]["Beep"]["layers"] = Json::array(); },
                      "sounds.json", "sounds.Beep.layers", "at least one layer"},
        BankErrorCase{"SoundTooLong",
                      [](Json& s, Json&) {
                          // The layer would end at 14 s. Start and duration are each accepted
                          // alone; it is their sum that is too long, so the error names the layers
                          // and not one field.
                          Layer(s, 1)["start"] = 9;
                          Layer(s, 1)["duration"] = 5;
                      },
                      "sounds.json", "sounds.Beep.layers", "the sound lasts"},
        BankErrorCase{"NoTempo", [](Json&, Json& m) { Track(m).erase("tempo"); }, "music.json",
                      "tracks.Loop.tempo", "missing"},
        BankErrorCase{"NoteWithoutLength",
                      [](Json&, Json& m) { Track(m)["patterns"]["a"] = "C4 E4:1 G4:2 | C4:4"; },
                      "music.json", "tracks.Loop.patterns.a", "note 1 \"C4\": expected pitch:beats"},
        BankErrorCase{"UnknownPitchInAChord",
                      [](Json&, Json& m) { Track(m)["patterns"]["a"] = "C4:4 | C4+X4:4"; },
                      "music.json", "tracks.Loop.patterns.a", "note 2 \"C4+X4:4\": unknown pitch"},
        BankErrorCase{"BarOfTheWrongLength",
                      [](Json&, Json& m) { Track(m)["patterns"]["a"] = "C4:1 E4:1 G4:1 | C4:5"; },
                      "music.json", "tracks.Loop.patterns.a", "bar 1 holds 3 beats, expected 4"},
        BankErrorCase{"UnknownPattern",
                      [](Json&, Json& m) { Track(m)["voices"][0]["sequence"][0] = "b"; },
                      "music.json", "tracks.Loop.voices[0].sequence[0]", "unknown pattern \"b\""},
        BankErrorCase{"UnknownInstrument",
                      [](Json&, Json& m) { Track(m)["voices"][0]["instrument"] = "harp"; },
                      "music.json", "tracks.Loop.voices[0].instrument", "unknown instrument"},
        BankErrorCase{"VoiceShorterThanTheTrack", [](Json&, Json& m) { Track(m)["bars"] = 3; },
                      "music.json", "tracks.Loop.voices[0].sequence",
                      "lasts 8 beats; the track lasts 12", 2},
        BankErrorCase{"PanOutOfRange", [](Json&, Json& m) { Track(m)["voices"][1]["pan"] = -2; },
                      "music.json", "tracks.Loop.voices[1].pan", "must be between -1 and 1"},
        // Small texts that would expand to millions of notes, or take
        // seconds to read, are stopped before they expand.
        BankErrorCase{"PatternRepeatedPastTheCap",
                      [](Json&, Json& m) {
                          std::string text;
                          // Each step adds 256 notes, so the text asks for 25,600 where a pattern
                          // may hold 1024. Four steps would be exactly at the cap.
                          for (int i = 0; i < 100; ++i) {
                              text += "C4:0.001*256 ";
                          }
                          Track(m)["patterns"]["a"] = text;
                      },
                      "music.json", "tracks.Loop.patterns.a", "holds more than 1024 notes"},
        BankErrorCase{"TwoHundredThousandBars",
                      [](Json&, Json& m) {
                          std::string text;
                          // Each bar holds the right four beats, which leaves the number of notes
                          // as the reason to refuse the pattern.
                          for (int i = 0; i < 200000; ++i) {
                              text += "C4:4 | ";
                          }
                          Track(m)["patterns"]["a"] = text;
                      },
                      "music.json", "tracks.Loop.patterns.a", "holds more than 1024 notes"},
        BankErrorCase{"SequenceThatExpandsToMillionsOfNotes",
                      [](Json&, Json& m) {
                          std::string text;
                          // Four times 256 is 1024 notes, exactly what one pattern may hold, so
                          // the pattern itself passes and the error has to come from the sequence.
                          for (int i = 0; i < 4; ++i) {
                              text += "C4:0.001*256 ";
                          }
                          Track(m)["patterns"]["many"] = text;
                          // 20,000 uses of 1024 notes would be over 20 million. Four uses make
                          // 4096, which is still allowed; the fifth goes past the cap.
                          Track(m)["voices"][0]["sequence"] =
                              Json(std::vector<std::string>(20000, "many"));
                      },
                      "music.json", "tracks.Loop.voices[0].sequence",
                      "expands to more than 4096 notes"},
        BankErrorCase{"ChordOfNinePitches",
                      [](Json&, Json& m) {
                          // Nine pitches, one more than allowed. The length of 8 beats still fills
                          // the track, so no second error about the voice's length appears.
                          Track(m)["patterns"]["a"] = "C4+D4+E4+F4+G4+A4+B4+C5+D5:8";
                      },
                      "music.json", "tracks.Loop.patterns.a",
                      "note 1 \"C4+D4+E4+F4+G4+A4+B4+C5+D5:8\": a chord holds at most 8 pitches"},
        BankErrorCase{"SeventeenVoices",
                      [](Json&, Json& m) {
                          // The right side is built from the first voice before the old array is
                          // replaced. The copies are valid, so their number is the one fault.
                          Track(m)["voices"] = Json(std::vector<Json>(17, Track(m)["voices"][0]));
                      },
                      "music.json", "tracks.Loop.voices", "at most 16 voices, got 17"},
        BankErrorCase{"TooManyTonesToRender",
                      [](Json&, Json& m) {
                          // Eight-pitch chords held over sixteen partials in
                          // sixteen voices, for five minutes.
                          Track(m)["tempo"] = 30;
                          // At tempo 30 a beat lasts 2 s, so 37 bars of 4 beats are 296 s.
                          // Pitches, partials and voices are each at their limit and not over it,
                          // which leaves the total to refuse: 8 * 16 * 16 tones for 296 s come to
                          // 606,208 s of tones.
                          Track(m)["bars"] = 37;
                          Json partials = Json::array();
                          for (int i = 0; i < 16; ++i) {
                              partials.push_back({{"wave", "sine"}, {"ratio", 1 + i}});
                          }
                          Track(m)["instruments"]["keys"]["partials"] = partials;
                          // The "*37" repeats the chord of one bar 37 times, giving the 148 beats
                          // that the track needs.
                          Track(m)["patterns"]["a"] = "C4+D4+E4+F4+G4+A4+B4+C5:4*37";
                          Json voice = {{"instrument", "keys"}, {"sequence", {"a"}}};
                          Track(m)["voices"] = Json(std::vector<Json>(16, voice));
                      },
                      "music.json", "tracks", "s of tones in all"},
        BankErrorCase{"ReleasesRingPastTheRenderBudget",
                      [](Json&, Json& m) {
                          // Four seconds of short chords, each ringing on for ten.
                          Json& keys = Track(m)["instruments"]["keys"];
                          // The copies are made from the first partial before the assignment
                          // replaces the array it lives in.
                          keys["partials"] = Json(std::vector<Json>(16, keys["partials"][0]));
                          // The track has 32 chords of 8 pitches over 16 partials, or 4096 tones
                          // of 0.125 s. Held alone they add up to 512 s; with a release of 10 s
                          // each they pass 41,000 s. The row therefore shows that the budget
                          // counts releases as well as held time.
                          keys["envelope"] = {{"release", 10}};
                          const std::string bar = "C4+D4+E4+F4+G4+A4+B4+C5:0.25*16";
                          Track(m)["patterns"]["a"] = bar + " | " + bar;
                      },
                      "music.json", "tracks", "s of tones in all"},
        BankErrorCase{"PatternsPastTheFileBudget",
                      [](Json&, Json& m) {
                          // Each pattern holds 1024 notes, so 64 of them alone would fill the
                          // budget of 65,536 exactly. The notes of pattern "a" are counted first,
                          // which makes p63, the 64th, the one that goes over. It and the six
                          // after it are refused: seven errors. This relies on ordered_json
                          // keeping the patterns in the order in which they were added.
                          for (int i = 0; i < 70; ++i) {
                              Track(m)["patterns"]["p" + std::to_string(i)] =
                                  "C4:0.001*256 C4:0.001*256 C4:0.001*256 C4:0.001*256";
                          }
                      },
                      "music.json", "tracks.Loop.patterns.p63",
                      "the file holds more than 65536 notes in all", 7},
        BankErrorCase{"TracksTooLongTogether",
                      [](Json&, Json& m) {
                          // With the original "Loop" there are 101 tracks of 4 s, or 404 s. The
                          // copy on the right is made before the new key is added on the left, so
                          // adding to "tracks" cannot disturb it.
                          for (int i = 0; i < 100; ++i) {
                              m["tracks"]["Loop" + std::to_string(i)] = Track(m);
                          }
                      },
                      "music.json", "tracks", "the tracks last 404 s together; at most 400"},
        BankErrorCase{"ThirtyThreeLayers",
                      [](Json& s, Json&) {
                          // One layer more than the limit of 32, all copies of the valid first
                          // layer.
                          s["sounds"]["Beep"]["layers"] = Json(std::vector<Json>(33, Layer(s)));
                      },
                      "sounds.json", "sounds.Beep.layers", "at most 32 layers, got 33"},
        BankErrorCase{"SeventeenPartials",
                      [](Json&, Json& m) {
                          Json& partials = Track(m)["instruments"]["keys"]["partials"];
                          // As with the layers, one more than the limit. The first partial is
                          // copied 17 times before the array that holds it is overwritten.
                          partials = Json(std::vector<Json>(17, partials[0]));
                      },
                      "music.json", "tracks.Loop.instruments.keys.partials",
                      "at most 16 partials, got 17"},
        BankErrorCase{"SeventeenInstruments",
                      [](Json&, Json& m) {
                          // Sixteen copies next to the original "keys" make 17. Three errors are
                          // expected, of which the one about the limit must come first.
                          for (int i = 0; i < 16; ++i) {
                              Track(m)["instruments"]["i" + std::to_string(i)] =
                                  Track(m)["instruments"]["keys"];
                          }
                      },
                      "music.json", "tracks.Loop.instruments", "at most 16 instruments, got 17",
                      3},
        BankErrorCase{"SoundsTooLongTogether",
                      [](Json& s, Json&) {
                          // Each copy lasts 9.05 s with its release, which is allowed for a single
                          // sound. The forty together come to 362 s, so the error names "sounds"
                          // as a whole and none of its members.
                          for (int i = 0; i < 40; ++i) {
                              Json sound = s["sounds"]["Beep"];
                              sound["layers"][0]["duration"] = 9;
                              s["sounds"]["Beep" + std::to_string(i)] = sound;
                          }
                      },
                      "sounds.json", "sounds", "the sounds last"},
        BankErrorCase{"TrackNamedLikeASound",
                      [](Json&, Json& m) {
                          // Sounds and tracks share one set of clip names, since a clip is looked
                          // up by name alone. The track keeps its valid contents under the new
                          // name, so the clash is its one fault.
                          m["tracks"]["Beep"] = Track(m);
                          m["tracks"].erase("Loop");
                      },
                      "music.json", "tracks.Beep", "already a sound in sounds.json"}),
    [](const ::testing::TestParamInfo<BankErrorCase>& param) { return std::string(param.param.name); });

TEST(SoundBank, LoadNamesAMissingFile) {
    testsupport::TempDir dir;
    std::vector<SoundBankError> errors;
    EXPECT_FALSE(SoundBank::Load(dir.path(), errors).has_value());
    // A failure on the first file does not stop the second from being tried, so one run reports
    // both, sounds before music.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].file, (dir.path() / "sounds.json").generic_string());
    EXPECT_NE(errors[0].message.find("cannot read the file"), std::string::npos);
    EXPECT_EQ(errors[1].file, (dir.path() / "music.json").generic_string());
}

// Binary mode keeps the bytes exactly as given, and an existing file is replaced.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Files that once hung, crashed or flooded the log: each is refused with an
// error naming the file (and the field), and every error line stays short.
TEST(SoundBank, LoadRefusesHostileFilesWithShortErrors) {
    namespace fs = std::filesystem;
    // 1,048,576 characters, used below as a wave, a note and a sound name to show that input text
    // is cut before it goes into an error.
    const std::string megabyte(1 << 20, 'a');
    struct Case {
        const char* what;
        const char* file;
        // Puts the bad file at the given path. The path must be free, because mkfifo and
        // create_symlink fail on an existing one.
        std::function<void(const fs::path& path)> make;
        std::string field;
        std::string message;
    };
    // Makes a maker for plain text files. The inner lambda holds its own copy of the contents,
    // because it runs long after the argument here is gone.
    const auto text = [](std::string contents) {
        return [contents](const fs::path& path) { WriteText(path, contents); };
    };
    // The raw string stops inside the open sequence array, and the loop adds further names to it.
    // The result uses a pattern of 1024 notes 6001 times, which would be more than 6 million notes
    // from about 30 KB of text.
    std::string thirtyKilobytes = R"({"tracks": {"Loop": {"tempo": 120, "beatsPerBar": 4,
        "bars": 2, "instruments": {"keys": {"partials": [{"wave": "sine"}]}},
        "patterns": {"a": "C4:0.001*256 C4:0.001*256 C4:0.001*256 C4:0.001*256"},
        "voices": [{"instrument": "keys", "sequence": ["a")";
    for (int i = 0; i < 6000; ++i) {
        thirtyKilobytes += ", \"a\"";
    }
    thirtyKilobytes += "]}]}}}";
    // The outer object is left open here, so that the loop can add its 100,000 unknown fields
    // before the closing brace.
    std::string manyFields = R"({"sounds": {})";
    for (int i = 0; i < 100000; ++i) {
        manyFields += ", \"x" + std::to_string(i) + "\": 0";
    }
    manyFields += "}";
    // The pipe and the link to /dev/zero must be turned away before any reading: opening a pipe
    // without a writer would block, and /dev/zero has no end. In the last row the long name is cut
    // to 40 characters and three dots; the fourth dot is the path's separator before "layers".
    const Case cases[] = {
        {"sounds.json is a pipe", "sounds.json",
         [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "",
         "is not a regular file"},
        {"music.json links to /dev/zero", "music.json",
         [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, "",
         "is not a regular file"},
        {"nested 100,000 deep", "music.json",
         text(std::string(100000, '[') + std::string(100000, ']')), "",
         "not valid JSON: nested deeper than 64 levels"},
        {"a repeated sound", "sounds.json",
         text(R"({"sounds": {"Beep": {"layers": []}, "Beep": {"layers": []}}})"), "sounds.Beep",
         "appears more than once"},
        {"a repeated field", "music.json",
         text(R"({"tracks": {"Loop": {"tempo": 120, "bars": 2, "tempo": 90}}})"),
         "tracks.Loop.tempo", "appears more than once"},
        {"30 KB that would expand to millions of notes", "music.json", text(thirtyKilobytes),
         "tracks.Loop.voices[0].sequence", "expands to more than 4096 notes"},
        {"a megabyte wave", "sounds.json",
         text(R"({"sounds": {"Beep": {"layers": [{"wave": ")" + megabyte + R"("}]}}})"),
         "sounds.Beep.layers[0].wave", "unknown wave \"aaaa"},
        {"a megabyte note", "music.json",
         text(R"({"tracks": {"Loop": {"patterns": {"a": ")" + megabyte + R"("}}}})"),
         "tracks.Loop.patterns.a", "note 1 \"aaaa"},
        {"a hundred thousand unknown fields", "sounds.json", text(manyFields), "",
         "more problems follow; only the first 25 are listed"},
        {"a megabyte sound name", "sounds.json",
         text(R"({"sounds": {")" + megabyte + R"(": {"layers": 1}}})"),
         "sounds." + std::string(40, 'a') + "....layers", "expected array, got integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // Both files start out valid and one is then replaced, so the other cannot be the cause of
        // the refusal.
        WriteText(dir.path() / "sounds.json", SoundsDocument().dump());
        WriteText(dir.path() / "music.json", MusicDocument().dump());
        fs::remove(dir.path() / c.file);
        c.make(dir.path() / c.file);

        std::vector<SoundBankError> errors;
        EXPECT_FALSE(SoundBank::Load(dir.path(), errors).has_value());
        const std::string file = (dir.path() / c.file).generic_string();
        // The wanted error may stand anywhere in the list, because some of these files break
        // further rules as well; the layer with the megabyte wave, for one, has no duration
        // either.
        bool found = false;
        std::string all;
        for (const SoundBankError& error : errors) {
            found = found || (error.file == file && error.field == c.field &&
                              error.message.find(c.message) != std::string::npos);
            // The bound grows with the path, which may appear in the text, but not with the
            // contents of the file. The printed part is cut as well, so a failing test does not
            // flood its own output.
            EXPECT_LT(error.Text().size(), file.size() * 2 + 200) << error.Text().substr(0, 300);
            all += error.Text().substr(0, 300) + "\n";
        }
        EXPECT_TRUE(found) << "wanted " << file << ": " << c.field << ": ..." << c.message
                           << "...\ngot:\n"
                           << all;
        // At most 25 problems and one closing line saying that more follow.
        EXPECT_LE(errors.size(), 26u);
    }
}

struct PitchCase {
    const char* pitch;
    double hz;  // 0: not a pitch
};

TEST(SoundBank, PitchNames) {
    // Pitches are in equal temperament around A4 = 440 Hz: A0 is four octaves lower, 440 / 16 =
    // 27.5, and C4 is nine semitones lower, 440 * 2^(-9/12) = 261.6256. A name needs a capital
    // letter from A to G, an optional # or b and an octave, which may be -1. A missing octave, an
    // octave of 10 and trailing characters are all refused.
    const PitchCase cases[] = {{"A4", 440.0},     {"C4", 261.6256}, {"F#3", 184.9972},
                               {"Bb2", 116.5409}, {"C-1", 8.1758},  {"A0", 27.5},
                               {"H4", 0},         {"C10", 0},       {"c4", 0},
                               {"C", 0},          {"C#", 0},        {"C4x", 0}};
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.pitch);
        const auto hz = engine::PitchFrequency(c.pitch);
        if (c.hz == 0) {
            EXPECT_FALSE(hz.has_value());
        } else {
            ASSERT_TRUE(hz.has_value());
            EXPECT_NEAR(*hz, c.hz, 1e-3);
        }
    }
}

// ------------------------------------------------------------------ synth

engine::SoundRecipe Tone(engine::Waveform wave, float from, float to, float peak = 0.7f) {
    // One layer of 0.4 s, or 19,200 frames at 48 kHz, which the sweep test splits into two halves.
    // Passing 0 as the end of the sweep gives a steady pitch.
    engine::SoundRecipe recipe;
    recipe.name = "tone";
    recipe.peak = peak;
    engine::ToneLayer layer;
    layer.wave = wave;
    layer.frequency = from;
    layer.sweepTo = to;
    layer.duration = 0.4f;
    layer.envelope = {0.01f, 0.0f, 1.0f, 0.02f};
    recipe.layers.push_back(layer);
    return recipe;
}

// Loudness of one channel as a fraction of full scale. The range is in frames, not samples: stride
// is the number of channels and channel the offset within a frame, so frame 2 of the right channel
// in stereo is sample 2 * 2 + 1 = 5. Reading stops at the end of the samples, and a range that
// holds none gives 0 instead of dividing by zero.
double Rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to,
           std::size_t stride = 1, std::size_t channel = 0) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = from * stride + channel; i < to * stride && i < samples.size();
         i += stride) {
        sum += static_cast<double>(samples[i]) * samples[i];
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / count) / 32767.0;
}

// Counts sign changes between neighbouring samples, with 0 taken as positive. A plain wave crosses
// twice per period, so the count stands for the pitch. It treats the samples as mono, and the
// caller must keep the end of the range within the clip. Starting at from + 1 keeps the look back
// inside the range.
int ZeroCrossings(const Pcm& pcm, std::size_t from, std::size_t to) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        crossings += (pcm.samples[i - 1] < 0) != (pcm.samples[i] < 0) ? 1 : 0;
    }
    return crossings;
}

TEST(Synth, TheSameRecipeGivesTheSameSamples) {
    std::vector<SoundBankError> errors;
    const auto bank = FromDocuments(SoundsDocument(), MusicDocument(), errors);
    ASSERT_TRUE(bank.has_value());
    // "Beep" contains a noise layer, so equal samples also mean that the noise is the same on each
    // rendering.
    for (const char* clip : {"Beep", "Loop"}) {
        SCOPED_TRACE(clip);
        const Pcm first = engine::RenderClip(*bank, clip);
        const Pcm second = engine::RenderClip(*bank, clip);
        ASSERT_FALSE(first.Empty());
        EXPECT_EQ(first.samples, second.samples);
    }
    EXPECT_TRUE(engine::RenderClip(*bank, "Nothing").Empty());
}

TEST(Synth, ASoundLastsItsRecipeAndPeaksWhereItSays) {
    std::vector<SoundBankError> errors;
    const auto bank = FromDocuments(SoundsDocument(), MusicDocument(), errors);
    ASSERT_TRUE(bank.has_value());
    const Pcm beep = engine::RenderSound(*bank->FindSound("Beep"));
    EXPECT_EQ(beep.channels, 1);
    EXPECT_EQ(beep.sampleRate, 48000);
    // 0.15 s is 7200 frames; rounding may shift the length by up to two. The peak below may be off
    // by one step of a 16-bit sample.
    EXPECT_NEAR(beep.Seconds(), 0.15, 2.0 / 48000);
    EXPECT_NEAR(beep.Peak(), 0.5f, 1.0f / 32767);
    // The first 4800 frames are the 0.1 s for which the sine is held, and the 48 frames below are
    // the last millisecond of its release.
    EXPECT_GT(Rms(beep.samples, 0, 4800), 0.1) << "audible from the start";
    EXPECT_LT(Rms(beep.samples, beep.Frames() - 48, beep.Frames()), 0.01) << "released to silence";
}

TEST(Synth, ATrackIsStereoAndExactlyItsLength) {
    std::vector<SoundBankError> errors;
    Json music = MusicDocument();
    // The second voice plays too, hard left.
    Track(music)["voices"][1]["sequence"][0] = "a";
    // The document already pans the second voice to -1. Moving the first there too must leave the
    // right channel at exactly zero, not merely quiet.
    Track(music)["voices"][0]["pan"] = -1;
    const auto bank = FromDocuments(SoundsDocument(), music, errors);
    ASSERT_TRUE(bank.has_value()) << errors.front().Text();
    const Pcm track = engine::RenderTrack(*bank->FindTrack("Loop"));
    EXPECT_EQ(track.channels, 2);
    // Exact, with no tolerance: 4 s at 48 kHz are 192,000 frames.
    EXPECT_EQ(track.Frames(), 4u * 48000u);
    EXPECT_NEAR(track.Peak(), 0.6f, 1.0f / 32767) << "the default peak of a track";
    EXPECT_GT(Rms(track.samples, 0, track.Frames(), 2, 0), 0.05);
    EXPECT_EQ(Rms(track.samples, 0, track.Frames(), 2, 1), 0.0) << "both voices panned left";
}

TEST(Synth, ARestIsSilentAndTheNotesAroundItAreNot) {
    std::vector<SoundBankError> errors;
    Json music = MusicDocument();
    // The notes fill beats 0 to 2 and 6 to 8. The rest crosses the bar line, so the pattern is
    // written without bar marks.
    Track(music)["patterns"]["a"] = "C4:2 -:4 C4:2";
    const auto bank = FromDocuments(SoundsDocument(), music, errors);
    ASSERT_TRUE(bank.has_value()) << errors.front().Text();
    const Pcm track = engine::RenderTrack(*bank->FindTrack("Loop"));
    const std::size_t beat = 24000;  // 0.5 s at 120
    EXPECT_GT(Rms(track.samples, 0, 2 * beat, 2), 0.05);
    // Starts a beat after the rest begins, which leaves 0.5 s for the first note's release to ring
    // out. A stride of 2 without a channel reads the left side alone.
    EXPECT_EQ(Rms(track.samples, 3 * beat, 6 * beat, 2), 0.0);
    EXPECT_GT(Rms(track.samples, 6 * beat, 8 * beat, 2), 0.05);
}

TEST(Synth, ASweepChangesThePitchTheWayItSays) {
    const Pcm rising = engine::RenderSound(Tone(engine::Waveform::Sine, 200.0f, 800.0f));
    const Pcm falling = engine::RenderSound(Tone(engine::Waveform::Sine, 800.0f, 200.0f));
    // The sweep passes 400 Hz at this point, so one half runs between 200 and 400 Hz and the other
    // between 400 and 800 Hz. The second then has about twice the crossings, and asking for a
    // factor of 1.5 leaves room for the envelope and for rounding.
    const std::size_t half = 9600;  // 0.2 s
    // Each half of an exponential sweep by four covers a factor of two.
    EXPECT_GT(ZeroCrossings(rising, half, 2 * half), 1.5 * ZeroCrossings(rising, 0, half));
    EXPECT_GT(ZeroCrossings(falling, 0, half), 1.5 * ZeroCrossings(falling, half, 2 * half));
    // 200 Hz crosses zero 400 times a second: about 40 in the first 0.1 s.
    const Pcm steady = engine::RenderSound(Tone(engine::Waveform::Square, 200.0f, 0.0f));
    EXPECT_NEAR(ZeroCrossings(steady, 0, 4800), 40, 2);
}

TEST(Synth, DifferentRecipesSoundDifferent) {
    std::vector<Pcm> clips;
    for (const engine::Waveform wave :
         {engine::Waveform::Sine, engine::Waveform::Triangle, engine::Waveform::Square,
          engine::Waveform::Saw, engine::Waveform::Noise}) {
        clips.push_back(engine::RenderSound(Tone(wave, 440.0f, 0.0f)));
    }
    // The same wave as the first clip at another frequency, so that pitch alone is also shown to
    // change the samples.
    clips.push_back(engine::RenderSound(Tone(engine::Waveform::Sine, 660.0f, 0.0f)));
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // The peak is the recipe's 0.7 whatever the waveform, so the clips below differ in shape
        // and not just in level.
        EXPECT_NEAR(clips[i].Peak(), 0.7f, 1.0f / 32767) << i;
        // Going up to i compares each pair once and never a clip with itself.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(clips[i].samples, clips[j].samples) << i << " and " << j;
        }
    }
}

TEST(Synth, RenderingTheBankAtOnceGivesEveryClipAsAlone) {
    std::vector<SoundBankError> errors;
    const auto bank = FromDocuments(SoundsDocument(), MusicDocument(), errors);
    ASSERT_TRUE(bank.has_value());
    // Anything carried over from one clip to another while the whole bank is rendered would show
    // as a difference from the clip rendered by itself.
    const auto clips = engine::RenderBank(*bank);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips.at("Beep").samples, engine::RenderClip(*bank, "Beep").samples);
    EXPECT_EQ(clips.at("Loop").samples, engine::RenderClip(*bank, "Loop").samples);
}

// ------------------------------------------------------------------ player

// Writes down what reaches the device.
class RecordingBackend : public engine::AudioBackend {
  public:
    struct Voice {
        std::string clip;
        // The gain as the player hands it over, with the master volume already applied.
        float gain;
        bool positional;
    };
    void PlayOneShot(const std::string& clip, float gain) override {
        voices.push_back({clip, gain, false});
    }
    // The position is dropped here; the tests read it from the player's history instead.
    void PlayAt(const std::string& clip, engine::Vec3, float gain) override {
        voices.push_back({clip, gain, true});
    }
    void PlayMusic(const std::string& clip, bool) override { music = clip; }
    void StopMusic() override { music.clear(); }
    void SetMusicVolume(float volume) override { musicVolume = volume; }
    void SetListener(engine::Vec3 position) override { listener = position; }
    // A length that no clip in the test bank has, so a test can tell the device's answer from the
    // bank's.
    double ClipSeconds(const std::string&) const override { return 0.0; }

    std::vector<Voice> voices;
    std::string music;
    // Outside the range from 0 to 1 that the player sends, so a volume that was never set cannot
    // pass for a real one.
    float musicVolume = -1.0f;
    engine::Vec3 listener{};
};

struct ScaleCase {
    const char* name;
    float master;
    float scale;
    float resolved;  // what the history keeps
};

TEST(AudioPlayer, AOneShotPlaysAtMasterTimesItsScale) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The gain is the master volume times the resolved scale: PlainScale gives 0.5 * 0.35 = 0.175.
    // Passing kMasterVolume as the scale stands for the current master volume, which is then
    // applied twice, so 0.8 gives a gain of 0.64. Scales above 1 are cut to 1; negative ones and
    // NaN become 0.
    const ScaleCase cases[] = {
        {"PlainScale", 0.5f, 0.35f, 0.35f},
        {"ScaleAboveOneIsClamped", 0.5f, 1.2f, 1.0f},
        {"MasterAsScale", 0.8f, AudioPlayer::kMasterVolume, 0.8f},
        {"MasterAsScaleWhenSilent", 0.0f, AudioPlayer::kMasterVolume, 0.0f},
        {"NegativeScale", 0.5f, -1.0f, 0.0f},
        {"NotANumber", 0.5f, kNaN, 0.0f},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case, because the history would otherwise grow from one to the
        // next.
        AudioPlayer player;
        auto backend = std::make_shared<RecordingBackend>();
        player.SetBackend(backend);
        player.SetMasterVolume(c.master);
        player.PlayOneShot("Click", c.scale);
        // A scale that resolves to 0 still reaches the device as one voice with gain 0 and still
        // enters the history.
        ASSERT_EQ(backend->voices.size(), 1u);
        EXPECT_EQ(backend->voices[0].clip, "Click");
        EXPECT_FALSE(backend->voices[0].positional);
        EXPECT_FLOAT_EQ(backend->voices[0].gain, c.master * c.resolved);
        ASSERT_EQ(player.History().size(), 1u);
        // The history keeps the scale without the master volume, unlike the gain sent to the
        // device.
        EXPECT_FLOAT_EQ(player.History()[0].volume, c.resolved);
    }
}

TEST(AudioPlayer, APositionalSoundPlaysAtTheMasterVolume) {
    AudioPlayer player;
    auto backend = std::make_shared<RecordingBackend>();
    player.SetBackend(backend);
    player.SetMasterVolume(0.6f);
    player.PlayAt("zap", {2.0f, 0.0f, 3.0f});
    // An empty clip name is dropped before both the device and the history, for positional and
    // plain sounds alike.
    player.PlayAt("", {2.0f, 0.0f, 3.0f});
    player.PlayOneShot("", 1.0f);
    ASSERT_EQ(backend->voices.size(), 1u) << "empty names play nothing";
    EXPECT_TRUE(backend->voices[0].positional);
    EXPECT_FLOAT_EQ(backend->voices[0].gain, 0.6f);
    ASSERT_EQ(player.History().size(), 1u);
    EXPECT_FLOAT_EQ(player.History()[0].position.z, 3.0f);
}

TEST(AudioPlayer, VolumesStayBetweenZeroAndOne) {
    AudioPlayer player;
    EXPECT_FLOAT_EQ(player.MasterVolume(), 1.0f) << "full by default";
    player.SetMasterVolume(3.0f);
    EXPECT_FLOAT_EQ(player.MasterVolume(), 1.0f);
    player.SetMasterVolume(-0.5f);
    EXPECT_FLOAT_EQ(player.MasterVolume(), 0.0f);
    player.SetMusicVolume(7.0f);
    EXPECT_FLOAT_EQ(player.MusicVolume(), 1.0f);
    // Cutting to a range by comparison does not catch NaN, because each comparison with it is
    // false. It has to be turned into 0 on its own, or it would reach the device.
    player.SetMusicVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(player.MusicVolume(), 0.0f);
}

TEST(AudioPlayer, MusicGoesToTheBackendAndANewBackendCatchesUp) {
    AudioPlayer player;
    // No backend is set yet. The player has to keep the volume, the listener and the name of the
    // music itself, so that they can be read back or passed on later.
    player.SetMusicVolume(0.3f);
    player.SetListener({1.0f, 10.0f, 0.0f});
    player.PlayMusic("Loop");
    EXPECT_EQ(player.CurrentMusic(), "Loop");

    auto backend = std::make_shared<RecordingBackend>();
    // Attaching a backend passes on the stored volume and listener position at once, without a
    // further call to the setters.
    player.SetBackend(backend);
    EXPECT_FLOAT_EQ(backend->musicVolume, 0.3f);
    EXPECT_FLOAT_EQ(backend->listener.y, 10.0f);
    player.PlayMusic("Other");
    EXPECT_EQ(backend->music, "Other");
    player.SetMusicVolume(0.1f);
    EXPECT_FLOAT_EQ(backend->musicVolume, 0.1f);
    player.StopMusic();
    // Stopping clears both sides: the device gets the call, and the player forgets the name.
    EXPECT_TRUE(backend->music.empty());
    EXPECT_TRUE(player.CurrentMusic().empty());
}

TEST(AudioPlayer, WithoutADeviceClipLengthsComeFromTheSoundBank) {
    std::vector<SoundBankError> errors;
    auto bank = FromDocuments(SoundsDocument(), MusicDocument(), errors);
    ASSERT_TRUE(bank.has_value());
    AudioPlayer player;
    EXPECT_DOUBLE_EQ(player.ClipSeconds("Loop"), 0.0) << "no bank yet";
    // The player shares ownership of the bank. The local optional still has a value after the
    // move, but its contents are gone, so the test must not use it below.
    player.SetSoundBank(std::make_shared<const SoundBank>(std::move(*bank)));
    EXPECT_DOUBLE_EQ(player.ClipSeconds("Loop"), 4.0);
    EXPECT_DOUBLE_EQ(player.ClipSeconds("Nothing"), 0.0);

    // A backend takes precedence over the bank even when its answer is 0; the two are not
    // combined.
    player.SetBackend(std::make_shared<RecordingBackend>());
    EXPECT_DOUBLE_EQ(player.ClipSeconds("Loop"), 0.0) << "the device answers now";
    // A null backend detaches the device. The bank set earlier was kept all along and answers
    // again.
    player.SetBackend(nullptr);
    EXPECT_DOUBLE_EQ(player.ClipSeconds("Loop"), 4.0) << "back without a device";
}

}  // namespace
