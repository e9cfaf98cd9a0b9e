// Sound in the game: the settings, the background music, the board's common
// sounds, the match's sounds and the check of the content's sound names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MatchHarness.h"
#include "engine/audio/Audio.h"
#include "engine/audio/Synth.h"
#include "engine/platform/Random.h"
#include "game/board/GameBoard.h"
#include "game/board/MusicPlayer.h"
#include "game/board/Settings.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/SoundContent.h"
#include "support/TempDir.h"

namespace {

using engine::AudioPlayer;
using game::MusicPlayer;
using game::MusicState;
using game::SettingsUI;

// Writes down what reaches the device, and when.
class RecordingBackend : public engine::AudioBackend {
  public:
    // Plain and positional one-shots both end up in this list, because PlayAt drops the position
    // before it writes its entry. A test that reads the last voice therefore can't tell which of
    // the two calls made it.
    struct Voice {
        std::string clip;
        float gain;
    };
    struct Music {
        std::string clip;
        // Seconds since the runtime started, taken when PlayMusic was called. It is 0.0 for a
        // backend that was given no clock.
        double at;
    };
    void PlayOneShot(const std::string& clip, float gain) override {
        voices.push_back({clip, gain});
    }
    void PlayAt(const std::string& clip, engine::Vec3, float gain) override {
        voices.push_back({clip, gain});
    }
    void PlayMusic(const std::string& clip, bool) override {
        // The match tests build this backend without a clock, and calling an empty std::function
        // throws, so the clock is checked first.
        music.push_back({clip, now ? now() : 0.0});
    }
    void StopMusic() override { stopped = true; }
    void SetMusicVolume(float) override {}
    // A clip that isn't in lengths counts as 0 seconds long, so a test that depends on track
    // timing has to fill the map before it creates the player.
    double ClipSeconds(const std::string& clip) const override {
        const auto it = lengths.find(clip);
        return it != lengths.end() ? it->second : 0.0;
    }

    std::function<double()> now;
    std::map<std::string, double> lengths;
    std::vector<Voice> voices;
    std::vector<Music> music;
    bool stopped = false;
};

engine::RuntimeOptions Quiet() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// A runtime whose audio player sends everything to a recording backend.
struct AudioFixture {
    // The initialiser creates the runtime before the body runs, as both the clock and Audio() need
    // it. The clock keeps a bare pointer to that runtime, so the backend must not be asked for the
    // time once rt is gone.
    AudioFixture() : rt(std::make_unique<engine::Runtime>(Quiet())) {
        backend = std::make_shared<RecordingBackend>();
        engine::Runtime* runtime = rt.get();
        backend->now = [runtime] { return runtime->Time().RealtimeSinceStartup(); };
        Audio().SetBackend(backend);
    }
    AudioPlayer& Audio() { return AudioPlayer::Of(rt->Services()); }
    std::vector<std::string> MusicClips() const {
        std::vector<std::string> clips;
        for (const auto& m : backend->music) {
            clips.push_back(m.clip);
        }
        return clips;
    }

    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<RecordingBackend> backend;
};

// The playlist order the music player must draw: for each i, j from [i, n).
std::vector<std::string> Shuffled(std::vector<std::string> tracks, engine::Random& rng) {
    const int n = static_cast<int>(tracks.size());
    // The last round, i = n - 1, can only swap a track with itself, but its draw still counts.
    // Leaving it out could put the reference generator at a different point from the player's, and
    // the second shuffle would then no longer match.
    for (int i = 0; i < n; ++i) {
        std::swap(tracks[static_cast<std::size_t>(i)],
                  tracks[static_cast<std::size_t>(rng.Range(i, n))]);
    }
    return tracks;
}

// ------------------------------------------------------------------ settings

struct SettingsCase {
    const char* name;
    // Fills the store before the accessors are read; the fields after it are the values the
    // accessors must then return.
    std::function<void(engine::PrefsStore&)> store;
    float sound, music;
    bool batterySave, haptic, lowQuality;
};

TEST(Settings, AccessorsReadTheStoreOrTheirAbsentValues) {
    const SettingsCase cases[] = {
        {"Absent", [](engine::PrefsStore&) {}, 0.5f, 0.5f, false, true, false},
        {"AllOn",
         [](engine::PrefsStore& p) {
             p.SetFloat(SettingsUI::SoundKey, 0.2f);
             p.SetFloat(SettingsUI::MusicKey, 0.9f);
             p.SetInt(SettingsUI::FpsKey, 1);
             p.SetInt(SettingsUI::HapticKey, 1);
             p.SetInt(SettingsUI::QualityKey, 1);
         },
         0.2f, 0.9f, true, true, true},
        {"AllOff",
         [](engine::PrefsStore& p) {
             // A stored zero must not be mistaken for a missing key: the volumes stay at 0 rather
             // than 0.5, and haptics turn off although they are on when absent.
             p.SetFloat(SettingsUI::SoundKey, 0.0f);
             p.SetFloat(SettingsUI::MusicKey, 0.0f);
             p.SetInt(SettingsUI::FpsKey, 0);
             p.SetInt(SettingsUI::HapticKey, 0);
             p.SetInt(SettingsUI::QualityKey, 0);
         },
         0.0f, 0.0f, false, false, false},
        {"OnlyOneMeansOn",
         [](engine::PrefsStore& p) {
             // A flag is on only when it holds exactly 1. Haptics show this best: the stored 2
             // reads as off, so an odd value doesn't fall back to the absent value, which is on.
             p.SetInt(SettingsUI::FpsKey, 2);
             p.SetInt(SettingsUI::HapticKey, 2);
             p.SetInt(SettingsUI::QualityKey, -1);
         },
         0.5f, 0.5f, false, false, false},
        {"WrongTypes",
         [](engine::PrefsStore& p) {
             // A value of the wrong type acts differently for volumes and flags. The integer 1
             // under the sound key gives the absent 0.5 and not 1.0, while a float under the
             // haptic key gives off and not the absent on.
             p.SetInt(SettingsUI::SoundKey, 1);
             p.SetString(SettingsUI::MusicKey, "loud");
             p.SetFloat(SettingsUI::FpsKey, 1.0f);
             p.SetFloat(SettingsUI::HapticKey, 1.0f);
         },
         0.5f, 0.5f, false, false, false},
        {"VolumesOutOfRange",
         [](engine::PrefsStore& p) {
             // Volumes are limited to the range 0 to 1 when read: 3.0 becomes 1.0 and -1.0 becomes
             // 0.0.
             p.SetFloat(SettingsUI::SoundKey, 3.0f);
             p.SetFloat(SettingsUI::MusicKey, -1.0f);
         },
         1.0f, 0.0f, false, true, false},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own runtime, so keys stored by one case can't leak into the next.
        engine::Runtime rt(Quiet());
        c.store(rt.Prefs());
        EXPECT_FLOAT_EQ(SettingsUI::SoundVolume(rt.Prefs()), c.sound);
        EXPECT_FLOAT_EQ(SettingsUI::MusicVolume(rt.Prefs()), c.music);
        EXPECT_EQ(SettingsUI::BatterySaveEnabled(rt.Prefs()), c.batterySave);
        EXPECT_EQ(SettingsUI::HapticEnabled(rt.Prefs()), c.haptic);
        EXPECT_EQ(SettingsUI::LowQualityEnabled(rt.Prefs()), c.lowQuality);
    }
}

TEST(Settings, LoadDefaultsWritesOnlyTheAbsentKeysAndSaves) {
    testsupport::TempDir dir;
    engine::RuntimeOptions options = Quiet();
    // Both runtimes use this directory. The first is destroyed at the end of the inner block, so
    // what the second one reads must have come from disk.
    options.dataDir = dir.path();
    {
        engine::Runtime rt(options);
        rt.Prefs().SetFloat(SettingsUI::SoundKey, 0.2f);
        rt.Prefs().SetInt(SettingsUI::HapticKey, 0);
        SettingsUI::LoadDefaults(rt.Prefs());
        EXPECT_FALSE(rt.Prefs().Dirty()) << "saved at once";
    }
    engine::Runtime again(options);
    const engine::PrefsStore& prefs = again.Prefs();
    // The fallback of -1 is a value that is never written here. A key that was not saved would
    // show up as -1 instead of passing by matching its default.
    EXPECT_FLOAT_EQ(prefs.GetFloat(SettingsUI::SoundKey, -1.0f), 0.2f);
    EXPECT_FLOAT_EQ(prefs.GetFloat(SettingsUI::MusicKey, -1.0f), 0.5f);
    EXPECT_EQ(prefs.GetInt(SettingsUI::FpsKey, -1), 0);
    EXPECT_EQ(prefs.GetInt(SettingsUI::HapticKey, -1), 0);
    EXPECT_EQ(prefs.GetInt(SettingsUI::QualityKey, -1), 0);
    // The written quality default reads as the absent one: full quality.
    EXPECT_FALSE(SettingsUI::LowQualityEnabled(prefs));
    // The stored 0 has survived LoadDefaults. Had the key been lost, the accessor would have
    // returned true, its value for an absent key.
    EXPECT_FALSE(SettingsUI::HapticEnabled(prefs));
}

// ------------------------------------------------------------------ music

TEST(MusicPlayer, PlaysTheShuffledTracksEachForItsLengthAndTheWaitThenReshuffles) {
    AudioFixture f;
    const std::vector<std::string> tracks{"A", "B", "C", "D"};
    f.backend->lengths = {{"A", 3.0}, {"B", 1.5}, {"C", 2.25}, {"D", 0.5}};
    // The runtime's generator and the reference start from the same seed, so the test can work out
    // the playlists in advance. This holds only while nothing else draws from the runtime's
    // generator before or between the two shuffles.
    f.rt->Rng().InitState(11);
    engine::Random reference(11);
    const std::vector<std::string> first = Shuffled(tracks, reference);
    // The second playlist is a shuffle of the first, not of the original list, and it continues
    // the same sequence of draws. Starting again from tracks would give another order.
    const std::vector<std::string> second = Shuffled(first, reference);

    MusicPlayer& player = MusicPlayer::Create(*f.rt, tracks);
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.tracks, first);
    // The tracks add up to 7.25 seconds, and each is followed by one wait. The extra half second
    // lets the fifth track start but leaves no room for a sixth, since even the shortest track
    // lasts 0.5 seconds and has a wait after it.
    double round = 0.0;
    for (const auto& [clip, seconds] : f.backend->lengths) {
        round += seconds + MusicPlayer::DelayBetweenTrack;
    }
    f.rt->RunFor(round + 0.5);

    // Four starts from the first playlist and one from the reshuffled one.
    ASSERT_EQ(f.backend->music.size(), 5u);
    std::vector<std::string> expected = first;
    expected.push_back(second.front());
    EXPECT_EQ(f.MusicClips(), expected);
    EXPECT_EQ(player.tracks, second);
    EXPECT_EQ(player.CurrentTrackIndex(), 0);
    // Between two starts: the track, the pause, and the frame after.
    constexpr double kTick = engine::Clock::kTickSeconds;
    for (std::size_t i = 0; i + 1 < f.backend->music.size(); ++i) {
        SCOPED_TRACE(f.backend->music[i].clip);
        const double gap = f.backend->music[i + 1].at - f.backend->music[i].at;
        const double wanted =
            f.backend->lengths[f.backend->music[i].clip] + MusicPlayer::DelayBetweenTrack;
        // A gap may not be shorter than the track and its wait together, but it may be up to two
        // ticks longer, as time moves in whole ticks. The 1e-6 only absorbs rounding.
        EXPECT_GE(gap, wanted - 1e-6);
        EXPECT_LE(gap, wanted + 2 * kTick + 1e-6);
    }
}

TEST(MusicPlayer, WithoutTracksNothingPlays) {
    AudioFixture f;
    MusicPlayer& player = MusicPlayer::Create(*f.rt, {});
    f.rt->RunFor(10.0);
    EXPECT_TRUE(player.Playing()) << "it is still the music player";
    // Neither the device nor the audio player's own record may hold a clip, so an empty playlist
    // must not turn into a request to play an empty name.
    EXPECT_TRUE(f.backend->music.empty());
    EXPECT_TRUE(f.Audio().CurrentMusic().empty());
}

TEST(MusicPlayer, TheFirstKeepsPlayingAcrossSceneLoadsAndLaterOnesStaySilent) {
    AudioFixture f;
    // A minute per track is far longer than the two seconds the test runs, so a second entry in
    // the music list could only come from a restart.
    f.backend->lengths = {{"A", 60.0}, {"B", 60.0}};
    std::vector<MusicPlayer*> created;
    // The callback runs on each load, so the second load creates a second player while the first
    // is still there.
    f.rt->RegisterScene("Game Board", [&](engine::Runtime& r) {
        created.push_back(&MusicPlayer::Create(r, {"A", "B"}));
    });
    f.rt->LoadScene("Game Board");
    f.rt->RunFor(1.0);
    // The value tells the two players apart. No music setting is stored, so a second player that
    // applied it would lift the volume to 0.5, whereas the first one's fade only takes it down
    // from 0.3.
    f.Audio().SetMusicVolume(0.3f);
    f.rt->LoadScene("Game Board");
    f.rt->RunFor(1.0);

    ASSERT_EQ(created.size(), 2u);
    const auto players = f.rt->FindComponents<MusicPlayer>();
    EXPECT_NE(std::find(players.begin(), players.end(), created[0]), players.end())
        << "the first survives the load";
    EXPECT_TRUE(created[0]->Playing());
    EXPECT_FALSE(created[1]->Playing());
    EXPECT_EQ(f.backend->music.size(), 1u) << "nothing restarted";
    EXPECT_TRUE(MusicState::Of(*f.rt).isPlaying);
    EXPECT_LT(f.Audio().MusicVolume(), 0.3f) << "still fading out, not reset by the second";
}

TEST(MusicPlayer, FadesToHalfTheMusicSettingWhileFadeInIsSetAndToSilenceOtherwise) {
    AudioFixture f;
    f.rt->Prefs().SetFloat(SettingsUI::MusicKey, 0.8f);
    // The playlist is empty on purpose: the volume has to follow the setting and FadeIn even when
    // no track plays.
    MusicPlayer& player = MusicPlayer::Create(*f.rt, {});
    EXPECT_FLOAT_EQ(f.Audio().MusicVolume(), 0.8f) << "the setting itself at first";
    EXPECT_FLOAT_EQ(player.TargetVolume(), 0.0f);

    // One frame moves the volume 2 × frame time of the way.
    f.rt->Tick();
    const float step = 2.0f * static_cast<float>(engine::Clock::kTickSeconds);
    EXPECT_NEAR(f.Audio().MusicVolume(), 0.8f * (1.0f - step), 1e-5f);

    // The distance left shrinks by a factor of about e^-2 each second. After five seconds 0.8 has
    // dropped to roughly 0.00004, well under the limit of 0.001.
    f.rt->RunFor(5.0);
    EXPECT_LT(f.Audio().MusicVolume(), 0.001f);
    MusicState::Of(*f.rt).FadeIn = true;
    EXPECT_FLOAT_EQ(player.TargetVolume(), 0.4f);
    // After one second about 86 percent of the way is done, which puts the volume near 0.35. The
    // bounds of 0.2 and 0.4 show that it is still moving and has neither jumped nor stalled.
    f.rt->RunFor(1.0);
    const float halfway = f.Audio().MusicVolume();
    EXPECT_GT(halfway, 0.2f);
    EXPECT_LT(halfway, 0.4f);
    f.rt->RunFor(5.0);
    EXPECT_NEAR(f.Audio().MusicVolume(), 0.4f, 0.001f);
    MusicState::Of(*f.rt).FadeIn = false;
    f.rt->RunFor(5.0);
    EXPECT_LT(f.Audio().MusicVolume(), 0.001f);
}

TEST(MusicPlayer, OnAFreshInstallTheBoardSetsTheSoundToHalfAndTheMusicPlaysAtAQuarter) {
    AudioFixture f;
    // The test never sets FadeIn itself. The board has to do that while the runtime runs; without
    // it the music would fade to silence instead of to a quarter.
    f.rt->CreateObject(game::GameBoard::kObjectName).AddComponent<game::GameBoard>();
    MusicPlayer::Create(*f.rt, {});
    // Nothing is stored, so the music starts at the absent value of 0.5. The fade then aims at
    // half of that, 0.25, and ten seconds are more than enough to get there.
    EXPECT_FLOAT_EQ(f.Audio().MusicVolume(), 0.5f);
    f.rt->RunFor(10.0);
    EXPECT_TRUE(MusicState::Of(*f.rt).FadeIn) << "the board's start";
    EXPECT_FLOAT_EQ(f.Audio().MasterVolume(), 0.5f);
    EXPECT_NEAR(f.Audio().MusicVolume(), 0.25f, 0.001f);
}

// ------------------------------------------------------------------ board

struct WrapperCase {
    const char* name;
    // Pointers to members let one loop call each wrapper and then read the board field that names
    // its clip, so the test doesn't depend on the clip names themselves.
    void (game::GameBoard::*play)();
    std::string game::GameBoard::*clip;
    float scale;  // after resolving; the master is 0.8
};

TEST(CommonSounds, EachWrapperPlaysItsClipAtItsVolume) {
    // Victory and defeat are expected at 0.8, the same number as the master volume, while the
    // other four have volumes of their own.
    const WrapperCase cases[] = {
        {"ButtonClick", &game::GameBoard::PlayButtonClickedSound,
         &game::GameBoard::buttonClickSound, 0.35f},
        {"ButtonClick2", &game::GameBoard::PlayButtonClickedSound2,
         &game::GameBoard::buttonClickSound2, 1.0f},
        {"Return", &game::GameBoard::PlayReturnSound, &game::GameBoard::returnSound, 0.35f},
        {"Rover", &game::GameBoard::PlayRoverSound, &game::GameBoard::roverSound, 0.5f},
        {"Victory", &game::GameBoard::PlayVictorySound, &game::GameBoard::victorySound, 0.8f},
        {"Defeat", &game::GameBoard::PlayDefeatSound, &game::GameBoard::defeatSound, 0.8f},
    };
    AudioFixture f;
    // The setting has to be stored before the board is added, because the board applies it at that
    // moment; the check below runs without a tick in between.
    f.rt->Prefs().SetFloat(SettingsUI::SoundKey, 0.8f);
    auto& board = f.rt->CreateObject(game::GameBoard::kObjectName).AddComponent<game::GameBoard>();
    EXPECT_FLOAT_EQ(f.Audio().MasterVolume(), 0.8f) << "the board applies the setting";
    std::set<std::string> clips;
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        (board.*c.play)();
        ASSERT_FALSE(f.Audio().History().empty());
        const AudioPlayer::Played& played = f.Audio().History().back();
        EXPECT_EQ(played.clip, board.*c.clip);
        EXPECT_FLOAT_EQ(played.volume, c.scale);
        // The history holds the volume before the master is applied and the device gets the
        // product. For the button click that is 0.8 × 0.35 = 0.28, and for victory 0.8 × 0.8 =
        // 0.64.
        EXPECT_FLOAT_EQ(f.backend->voices.back().gain, 0.8f * c.scale);
        clips.insert(played.clip);
    }
    // A set drops duplicates, so two board fields naming the same clip would leave fewer than six
    // entries.
    EXPECT_EQ(clips.size(), std::size(cases)) << "six different clips";
}

// ------------------------------------------------------------------ match

struct EndCase {
    const char* name;
    game::UnitTeam victor;
    // Whether the victory clip is expected. Only a Yellow win sets it, so a draw is expected to
    // sound like a defeat.
    bool victory;
};

TEST(MatchSounds, TheEndOfAMatchPlaysAtTheMasterVolumeAndFadesTheMusic) {
    const EndCase cases[] = {{"Win", game::UnitTeam::Yellow, true},
                             {"Loss", game::UnitTeam::Purple, false},
                             {"Draw", game::UnitTeam::None, false}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        matchtest::MatchHarness h;
        h.opponent.passive = true;
        auto backend = std::make_shared<RecordingBackend>();
        AudioPlayer& audio = AudioPlayer::Of(h.rt->Services());
        audio.SetBackend(backend);
        audio.SetMasterVolume(0.6f);
        // FadeIn is turned on first, so finding it off at the end shows that ending the match
        // cleared it.
        MusicState::Of(*h.rt).FadeIn = true;
        // These names are made up for the test, so they can only reach the history by way of the
        // board's fields.
        h.board->victorySound = "Board Victory";
        h.board->defeatSound = "Board Defeat";
        h.match->Init(5);
        h.match->EndMatch(c.victor, game::StateManager::WinCondition::Surrender);

        ASSERT_FALSE(audio.History().empty());
        const AudioPlayer::Played& played = audio.History().back();
        EXPECT_EQ(played.clip, c.victory ? h.board->victorySound : h.board->defeatSound)
            << "through the board's wrapper";
        EXPECT_FLOAT_EQ(played.volume, 0.6f);
        // The master volume counts twice here, once as the sound's own volume and once at the
        // device: 0.6 × 0.6 = 0.36.
        EXPECT_FLOAT_EQ(backend->voices.back().gain, 0.6f * 0.6f);
        EXPECT_FALSE(MusicState::Of(*h.rt).FadeIn);
    }
}

TEST(MatchSounds, ThePlayOutStartsWithTheRoverSoundAndADeathPlaysTheReturnSound) {
    matchtest::MatchHarness h;
    AudioPlayer& audio = AudioPlayer::Of(h.rt->Services());
    audio.SetMasterVolume(0.7f);
    h.match->Init(5);
    game::UnitEntity& victim = *h.purple.back();
    victim.UnitHealth()->ReduceHealth(99, engine::Vec3::Zero(), true, nullptr, false);
    // Whatever played during the set-up and the damage is dropped, so the first entry in the
    // history belongs to what follows the end of the turn.
    audio.ClearHistory();
    h.match->PassTurn();
    ASSERT_TRUE(h.RunUntilPlayOutStarts());
    ASSERT_FALSE(audio.History().empty());
    EXPECT_EQ(audio.History().front().clip, h.board->roverSound);
    EXPECT_FLOAT_EQ(audio.History().front().volume, game::GameBoard::RoverVolume);

    ASSERT_TRUE(h.rt->RunUntil([&] { return victim.UnitHealth()->IsDead(); }, 30.0));
    const auto& history = audio.History();
    // The whole history is searched because other sounds of the play-out may come before or after
    // the death.
    const auto death = std::find_if(history.begin(), history.end(), [&](const auto& played) {
        return played.clip == h.board->returnSound;
    });
    ASSERT_NE(death, history.end());
    // The button wrapper plays this same clip at 0.35, so a volume of 0.7 shows that the death
    // asks for the master volume instead.
    EXPECT_FLOAT_EQ(death->volume, 0.7f) << "at the master volume";
}

// ------------------------------------------------------------------ content

engine::SoundBank BankWith(const std::vector<std::string>& names) {
    // Builds the smallest bank that knows the given names: one sine layer of 10 milliseconds for
    // each, and no music tracks. The audio content doesn't matter here, since the checks only look
    // names up.
    nlohmann::ordered_json sounds;
    for (const std::string& name : names) {
        sounds["sounds"][name]["layers"] = nlohmann::ordered_json::parse(
            R"([{"wave": "sine", "frequency": 440, "duration": 0.01}])");
    }
    nlohmann::ordered_json music;
    music["tracks"] = nlohmann::ordered_json::object();
    std::vector<engine::SoundBankError> errors;
    auto bank = engine::SoundBank::FromJson(sounds, "sounds.json", music, "music.json", errors);
    // A bank that can't be built is a mistake in the test data, so the first error is thrown and
    // ends the test. This relies on FromJson reporting at least one error whenever it returns no
    // bank.
    if (!bank) {
        throw std::runtime_error(errors.front().Text());
    }
    return std::move(*bank);
}

std::vector<std::string> GameClipsAnd(const std::string& extra) {
    // CheckSounds also demands the clips that the game plays by name. Without them in the bank
    // each case would collect extra errors and the expected count of one would not hold.
    std::vector<std::string> names(game::kGameClips.begin(), game::kGameClips.end());
    names.push_back(extra);
    return names;
}

// The places in an ability's entity where the test can hang an effect with a sound.
enum class Slot { Start, End, Lingering };

struct SoundCheckCase {
    const char* name;
    Slot slot;
    const char* sound;
    const char* field;  // empty: no error
};

TEST(ContentSounds, EveryAbilitySoundMustBeInTheBank) {
    const SoundCheckCase cases[] = {
        {"KnownStartSound", Slot::Start, "zap", ""},
        {"Silent", Slot::Start, "", ""},
        {"UnknownStartSound", Slot::Start, "zapp", "entity.startEffects.sound"},
        {"UnknownEndSound", Slot::End, "boom", "entity.modifier.endEffects.sound"},
        {"UnknownLingeringSound", Slot::Lingering, "hum",
         "entity.statusEffect.lingeringEffect.sound"},
        {"KnownLingeringSound", Slot::Lingering, "zap", ""},
    };
    const engine::SoundBank bank = BankWith(GameClipsAnd("zap"));
    // The path only forms the start of the expected error text, as in
    // "content/abilities/spark.json".
    const std::filesystem::path assets = "content";
    for (const SoundCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        game::Content content;
        game::AbilityData ability;
        ability.id = "spark";
        game::EffectData effect;
        effect.particle = "sparks";
        effect.sound = c.sound;
        switch (c.slot) {
            case Slot::Start:
                ability.entity.startEffects = effect;
                break;
            case Slot::End:
                // The modifier is optional and starts out empty, so it has to be created before
                // its end effects can be set.
                ability.entity.modifier.emplace();
                ability.entity.modifier->endEffects = effect;
                break;
            case Slot::Lingering:
                ability.entity.statusEffect.lingeringEffect = effect;
                break;
        }
        content.abilities.emplace("spark", ability);
        std::vector<game::ContentError> errors;
        game::CheckSounds(content, bank, assets, errors);
        if (std::string(c.field).empty()) {
            // GoogleTest evaluates the streamed message only when the check fails, so front() is
            // never called on an empty list.
            EXPECT_TRUE(errors.empty()) << errors.front().Text();
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Text(), "content/abilities/spark.json: " + std::string(c.field) +
                                        ": unknown sound '" + c.sound + "'");
    }
}

TEST(ContentSounds, TheClipsTheGamePlaysByNameMustBeInTheBank) {
    std::vector<std::string> names = GameClipsAnd("zap");
    // The erase needs 'Victory' to be among the game's clips, because passing end() to it is
    // undefined.
    names.erase(std::find(names.begin(), names.end(), "Victory"));
    std::vector<game::ContentError> errors;
    // The content is empty, so no ability can add an error and the single one expected must come
    // from the missing clip.
    game::CheckSounds(game::Content{}, BankWith(names), "content", errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text(),
              "content/sounds/sounds.json: sounds: no sound named 'Victory'; the game plays it");
}

// The shipped bank, loaded the way the game loads it.
struct ShippedBank {
    // Failures are recorded with ADD_FAILURE because GoogleTest's ASSERT macros can't be used in a
    // constructor. An early return leaves bank null, which is why each test that uses this type
    // checks the bank before anything else.
    ShippedBank() : rt(Quiet()) {
        std::string error;
        assets = game::FindAssetsDir(&error);
        if (assets.empty()) {
            ADD_FAILURE() << error;
            return;
        }
        const game::Definitions* definitions = game::Definitions::Load(rt, assets);
        if (definitions == nullptr) {
            ADD_FAILURE() << "the content did not load";
            return;
        }
        bank = game::LoadSoundBank(rt, assets, definitions->GetContent());
        // Any entry left in the recent log fails the test, whatever its level, so the shipped
        // content has to load without a single message.
        for (const auto& entry : rt.Logger().Recent()) {
            ADD_FAILURE() << entry.text;
        }
    }
    // Declared first, so the runtime is built before the other members and destroyed after them.
    engine::Runtime rt;
    std::filesystem::path assets;
    std::shared_ptr<const engine::SoundBank> bank;
};

TEST(ShippedSounds, TheBankLoadsWithEverySoundTheContentNames) {
    ShippedBank shipped;
    ASSERT_NE(shipped.bank, nullptr);
    // Compares pointers: loading must also have handed this very bank to the audio player.
    EXPECT_EQ(AudioPlayer::Of(shipped.rt.Services()).Bank(), shipped.bank);
    EXPECT_GE(shipped.bank->Tracks().size(), 3u);
    for (const engine::MusicTrack& track : shipped.bank->Tracks()) {
        SCOPED_TRACE(track.name);
        EXPECT_GE(track.Seconds(), 30.0);
        EXPECT_LE(track.Seconds(), 60.0);
        EXPECT_GE(track.voices.size(), 3u);
    }
    EXPECT_DOUBLE_EQ(AudioPlayer::Of(shipped.rt.Services()).ClipSeconds("Hollow March"),
                     shipped.bank->FindTrack("Hollow March")->Seconds());

    // A music player made from the bank plays its tracks.
    MusicPlayer& player = MusicPlayer::Create(shipped.rt);
    // The player shuffles its list, so copies of both lists are sorted before they are compared.
    // The player's own list stays in playing order, which the check of the first track below
    // needs.
    std::vector<std::string> playlist = player.tracks;
    std::vector<std::string> names = shipped.bank->TrackNames();
    std::sort(playlist.begin(), playlist.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(playlist, names);
    EXPECT_EQ(AudioPlayer::Of(shipped.rt.Services()).CurrentMusic(), player.tracks.front());
}

TEST(ShippedSounds, ABrokenBankStopsTheLoadWithItsFileNamed) {
    testsupport::TempDir dir;
    engine::Runtime rt(Quiet());
    // The directory is empty, so there is no sounds.json to read. The load has to return null, log
    // the path of that file and leave the audio player without a bank.
    EXPECT_EQ(game::LoadSoundBank(rt, dir.path(), game::Content{}), nullptr);
    ASSERT_FALSE(rt.Logger().Recent().empty());
    EXPECT_NE(rt.Logger().Recent().front().text.find(
                  (dir.path() / "sounds" / "sounds.json").generic_string()),
              std::string::npos);
    EXPECT_EQ(AudioPlayer::Of(rt.Services()).Bank(), nullptr);
}

// Gives the level of the samples in [from, to) on a scale where 1.0 is 16-bit full scale. An empty
// range gives 0. Positions past the end add nothing to the sum but still count in the division, so
// they act as silence.
double RmsOf(const engine::Pcm& pcm, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < pcm.samples.size(); ++i) {
        sum += static_cast<double>(pcm.samples[i]) * pcm.samples[i];
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) / 32767.0 : 0.0;
}

std::size_t LoudestFrame(const engine::Pcm& pcm) {
    // Widening to int keeps the absolute value of -32768 in range. Among equally loud samples the
    // first one wins, which suits a test of how early a sound strikes. The result is an index into
    // the samples, so it counts frames only for a single channel.
    const auto it = std::max_element(pcm.samples.begin(), pcm.samples.end(), [](auto a, auto b) {
        return std::abs(static_cast<int>(a)) < std::abs(static_cast<int>(b));
    });
    return static_cast<std::size_t>(it - pcm.samples.begin());
}

TEST(ShippedSounds, EverySoundIsAudibleAndNoTwoAreAlike) {
    ShippedBank shipped;
    ASSERT_NE(shipped.bank, nullptr);
    std::vector<std::pair<std::string, engine::Pcm>> rendered;
    for (const engine::SoundRecipe& sound : shipped.bank->Sounds()) {
        rendered.emplace_back(sound.name, engine::RenderSound(sound));
    }
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const auto& [name, pcm] = rendered[i];
        SCOPED_TRACE(name);
        EXPECT_GT(pcm.Peak(), 0.3f);
        EXPECT_LE(pcm.Peak(), 1.0f);
        // The peak alone would accept one lone spike in silence; the average level rules that out.
        EXPECT_GT(RmsOf(pcm, 0, pcm.samples.size()), 0.03);
        // Comparing each sound only with the earlier ones covers every pair once and never
        // compares a sound with itself.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(pcm.samples, rendered[j].second.samples) << "same as " << rendered[j].first;
        }
    }
}

TEST(ShippedSounds, ClicksAreShortAndHitsStrikeAtOnce) {
    ShippedBank shipped;
    ASSERT_NE(shipped.bank, nullptr);
    for (const char* click : {"Click", "Click2", "Plan"}) {
        SCOPED_TRACE(click);
        EXPECT_LT(shipped.bank->ClipSeconds(click), 0.15);
    }
    for (const char* hit : {"arrow_hit", "axe_hit", "spear_hit", "Brawl", "Click2", "explosion"}) {
        SCOPED_TRACE(hit);
        const engine::Pcm pcm = engine::RenderClip(*shipped.bank, hit);
        const std::size_t frames = pcm.Frames();
        // At 48000 frames a second this is frame 2880.
        EXPECT_LT(LoudestFrame(pcm), 48000u * 6 / 100) << "loudest within 60 ms";
        // The last quarter of the sound must have less than a quarter of the level of the first.
        // Multiplying before dividing keeps the integer division from losing more than a fraction
        // of a frame.
        EXPECT_LT(RmsOf(pcm, frames * 3 / 4, frames), 0.25 * RmsOf(pcm, 0, frames / 4))
            << "and dies away";
    }
}

// The highest pitch that starts at each moment of a sound, in time order.
std::vector<float> Melody(const engine::SoundRecipe& sound) {
    // Layers with the same start form one chord, of which the top note is kept. Tones of 440 and
    // 660 at 0 seconds and one of 880 at 0.2 give 660, 880. The map sorts by start, so the melody
    // comes out in time order whatever the order of the layers, and a new start begins at 0, which
    // any positive frequency beats.
    std::map<float, float> highest;
    for (const engine::ToneLayer& layer : sound.layers) {
        // Noise layers are left out so that their frequency is not taken for a note.
        if (layer.wave != engine::Waveform::Noise) {
            highest[layer.start] = std::max(highest[layer.start], layer.frequency);
        }
    }
    std::vector<float> melody;
    for (const auto& [start, hz] : highest) {
        melody.push_back(hz);
    }
    return melody;
}

TEST(ShippedSounds, VictoryRisesAndDefeatFalls) {
    ShippedBank shipped;
    ASSERT_NE(shipped.bank, nullptr);
    const std::vector<float> victory = Melody(*shipped.bank->FindSound("Victory"));
    const std::vector<float> defeat = Melody(*shipped.bank->FindSound("Defeat"));
    ASSERT_GE(victory.size(), 3u);
    ASSERT_GE(defeat.size(), 3u);
    // is_sorted accepts repeated notes, so the proof of a real rise is the check below that the
    // last pitch is over twice the first.
    EXPECT_TRUE(std::is_sorted(victory.begin(), victory.end()));
    // Read from back to front, a falling melody is sorted: 400, 300, 200 passes.
    EXPECT_TRUE(std::is_sorted(defeat.rbegin(), defeat.rend()));
    EXPECT_GT(victory.back(), 2.0f * victory.front()) << "a rise of more than an octave";
    EXPECT_GT(shipped.bank->ClipSeconds("Defeat"), 1.0) << "a phrase, not a blip";
}

}  // namespace
