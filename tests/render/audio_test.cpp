// The SDL audio device on the dummy driver, which pulls samples at the real
// pace: what the mixer starts, how loud it mixes, and a real match whose
// victory reaches the device.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/sdl/InstallSdlAudio.h"
#include "engine/audio/sdl/SdlAudioBackend.h"
#include "engine/core/Runtime.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Health.h"
#include "game/units/SoundContent.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::SdlAudioBackend;
using Json = nlohmann::ordered_json;

// Plays clips through the SDL backend and reads its MixReport back, first on the backend alone and
// then through a whole offline match. The fixture tests use the two synthesised clips of
// SmallBank, while the match loads the game's own sounds. Which voices started can be read from
// the report at once, but loudness is known only after the device has mixed, so those checks poll
// through WaitFor. The driver name has to be in the environment before a backend opens, which is
// why both fixtures set it first; a value that is already there is kept.
void UseDummyAudio() {
    // ctest leaves it alone; a machine with a sound card stays quiet too.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
}

// The device mixes on its own thread in real time, so this waits on the wall
// clock, checking often, and gives up only after a generous limit.
bool WaitFor(const std::function<bool()>& done, double limitSeconds = 10.0) {
    // Measured on the steady clock, so a change of the system time neither shortens nor stretches
    // the wait.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    // The condition is tested before the deadline, so one that already holds returns true without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A clip that has not been mixed has no entry and counts as 0, so callers can poll from before its
// first sample.
float ClipPeak(const SdlAudioBackend::MixReport& report, const std::string& clip) {
    const auto it = report.clipPeaks.find(clip);
    return it != report.clipPeaks.end() ? it->second : 0.0f;
}

// A one-second tone and a two-second loop.
engine::SoundBank SmallBank() {
    // The 0.9 seconds of tone and the 0.1 of release make up the one second.
    const Json sounds = Json::parse(R"({"sounds": {"Beep": {"peak": 0.8, "layers": [
        {"wave": "sine", "frequency": 440, "duration": 0.9,
         "envelope": {"attack": 0.01, "decay": 0.0, "sustain": 1.0, "release": 0.1}}]}}})");
    // One bar of four beats at 120 beats a minute lasts 4 * 60 / 120 = 2 seconds, filled by a
    // single chord held for four beats.
    const Json music = Json::parse(R"({"tracks": {"Loop": {
        "tempo": 120, "beatsPerBar": 4, "bars": 1, "peak": 0.6,
        "instruments": {"keys": {"partials": [{"wave": "triangle"}]}},
        "patterns": {"a": "C4+E4+G4:4"},
        "voices": [{"instrument": "keys", "sequence": ["a"]}]}}})");
    std::vector<engine::SoundBankError> errors;
    auto bank = engine::SoundBank::FromJson(sounds, "sounds.json", music, "music.json", errors);
    if (!bank) {
        // Throwing fails the running test with the first error's text; this function returns a
        // bank and so cannot use ASSERT.
        throw std::runtime_error(errors.front().Text());
    }
    return std::move(*bank);
}

class SdlAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseDummyAudio();
        // Keeps expected warnings off the console. Entries can still be read through Recent(),
        // which the unknown clip test relies on.
        log_.SetStderrEnabled(false);
        std::string error;
        backend_ = SdlAudioBackend::Open(SmallBank(), &error, &log_);
        ASSERT_NE(backend_, nullptr) << error;
    }

    // Declared before the backend, which is given a pointer to it, so the log is destroyed after
    // the backend.
    engine::Log log_;
    std::unique_ptr<SdlAudioBackend> backend_;
};

TEST_F(SdlAudioTest, AVoiceIsMixedAtItsGain) {
    EXPECT_FALSE(backend_->Driver().empty());
    const engine::Pcm* beep = backend_->Clip("Beep");
    ASSERT_NE(beep, nullptr);
    EXPECT_DOUBLE_EQ(backend_->ClipSeconds("Beep"), beep->Seconds());
    // An unknown clip has length 0 and is no error.
    EXPECT_DOUBLE_EQ(backend_->ClipSeconds("Nothing"), 0.0);

    backend_->PlayOneShot("Beep", 0.5f);
    // The clip's own peak scaled by the gain: for a peak of 0.8 and a gain of 0.5 that is 0.4.
    const float expected = beep->Peak() * 0.5f;
    // The loudest sample may come well after the start, so this waits until the mix is within one
    // percent of the expected peak. The upper bound below leaves room for rounding only.
    ASSERT_TRUE(WaitFor([&] { return ClipPeak(backend_->Report(), "Beep") >= expected * 0.99f; }));
    const SdlAudioBackend::MixReport report = backend_->Report();
    ASSERT_EQ(report.started.size(), 1u);
    EXPECT_FLOAT_EQ(report.started[0].gain, 0.5f);
    EXPECT_FALSE(report.started[0].positional);
    EXPECT_LE(ClipPeak(report, "Beep"), expected * 1.0001f);
    EXPECT_NEAR(report.peak, expected, 1e-4f) << "nothing else played";
    ASSERT_TRUE(WaitFor([&] { return backend_->Report().voicesPlaying == 0; }))
        << "the voice ends with its clip";
    // recentPeak falls back to 0 once the output is silent, so it shows that nothing keeps
    // sounding after the voice has ended.
    ASSERT_TRUE(WaitFor([&] { return backend_->Report().recentPeak == 0.0f; }));
}

TEST_F(SdlAudioTest, PositionalVoicesPanAndFadeWithDistance) {
    // The listener is 10 above the plane of the sources, so height makes up most of the near
    // distances: about 10.05 for the one ahead, 10.44 for those 3 to the side and 31.6 for the one
    // 30 to the left.
    backend_->SetListener({0.0f, 10.0f, 0.0f});
    backend_->PlayAt("Beep", {0.0f, 0.0f, 1.0f}, 1.0f);
    backend_->PlayAt("Beep", {3.0f, 0.0f, 0.0f}, 1.0f);
    backend_->PlayAt("Beep", {-3.0f, 0.0f, 0.0f}, 1.0f);
    backend_->PlayAt("Beep", {-30.0f, 0.0f, 0.0f}, 1.0f);
    // Voices are listed in the order they were started, which is how the four are told apart
    // below. Their side gains are already known, so no waiting is needed.
    const auto started = backend_->Report().started;
    ASSERT_EQ(started.size(), 4u);
    const auto& ahead = started[0];
    const auto& right = started[1];
    const auto& left = started[2];
    const auto& farLeft = started[3];
    EXPECT_TRUE(ahead.positional);
    EXPECT_FLOAT_EQ(ahead.left, 1.0f) << "close and in front: full on both sides";
    EXPECT_FLOAT_EQ(ahead.right, 1.0f);
    EXPECT_GT(right.right, right.left);
    EXPECT_GT(left.left, left.right);
    EXPECT_FLOAT_EQ(left.left, right.right) << "mirror images";
    EXPECT_FLOAT_EQ(farLeft.right, 0.0f);
    EXPECT_LT(farLeft.left, 0.5f * left.left) << "far away is quieter";
    EXPECT_FLOAT_EQ(farLeft.gain, 1.0f) << "the asked gain is kept apart";
}

TEST_F(SdlAudioTest, VoicesBeyondTheLimitDropTheOldest) {
    // Taken from the default options, which SetUp also relies on by passing none, so the test
    // follows a change of the limit.
    const std::size_t limit = engine::SdlAudioOptions{}.maxVoices;
    for (std::size_t i = 0; i < limit + 8; ++i) {
        backend_->PlayOneShot("Beep", 0.5f);
    }
    // Read straight after the calls: each Beep lasts a second, so the voices missing from the
    // count were dropped and did not run out. All starts stay listed, even those of dropped
    // voices.
    const SdlAudioBackend::MixReport report = backend_->Report();
    EXPECT_EQ(report.started.size(), limit + 8);
    EXPECT_EQ(report.voicesPlaying, limit);
    // Many voices at once bend towards 1 instead of clipping.
    ASSERT_TRUE(WaitFor([&] { return backend_->Report().peak > SdlAudioBackend::kSoftClipKnee; }));
    EXPECT_LE(backend_->Report().peak, 1.0f);
}

TEST_F(SdlAudioTest, MusicRampsToItsVolumeLoopsAndStops) {
    backend_->SetMusicVolume(0.5f);
    backend_->PlayMusic("Loop", true);
    const float expected = backend_->Clip("Loop")->Peak() * 0.5f;
    // The volume ramps up, so the full level is reached only after a while.
    ASSERT_TRUE(WaitFor([&] { return ClipPeak(backend_->Report(), "Loop") >= expected * 0.99f; }));
    EXPECT_EQ(backend_->Report().music, "Loop");
    // Past the two seconds of the clip it is still playing.
    const auto played = backend_->Report().framesMixed;
    // 2 * 48000 + 4800 is 100800 frames, or 2.1 seconds at 48000 frames a second. That is longer
    // than the clip, so sound after it must come from a second pass.
    ASSERT_TRUE(
        WaitFor([&] { return backend_->Report().framesMixed > played + 2 * 48000 + 4800; }));
    EXPECT_GT(backend_->Report().recentPeak, 0.0f) << "looped";
    EXPECT_LE(ClipPeak(backend_->Report(), "Loop"), expected * 1.0001f);

    backend_->StopMusic();
    // The track name clears at once, while the sound itself still needs time to fade out.
    EXPECT_TRUE(backend_->Report().music.empty());
    ASSERT_TRUE(WaitFor([&] { return backend_->Report().recentPeak == 0.0f; }))
        << "faded out and gone";
}

TEST_F(SdlAudioTest, AnUnknownClipPlaysNothingAndIsReportedOnce) {
    backend_->PlayOneShot("Nope", 1.0f);
    backend_->PlayOneShot("Nope", 1.0f);
    // Music shares the record of reported names with one-shots, so this third request adds no
    // warning.
    backend_->PlayMusic("Nope", false);
    EXPECT_TRUE(backend_->Report().started.empty());
    EXPECT_TRUE(backend_->Report().music.empty());
    int warnings = 0;
    for (const auto& entry : log_.Recent()) {
        warnings += entry.text.find("\"Nope\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
}

TEST(SdlAudioDevice, WithoutAUsableDriverItFallsBackToTheDummyOne) {
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    engine::Log log;
    log.SetStderrEnabled(false);
    std::string error;
    auto backend = SdlAudioBackend::Open(SmallBank(), &error, &log);
    // Restored before the first ASSERT, which could leave the test early and hand the made-up
    // driver name to later tests in the same process.
    if (saved) {
        setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    ASSERT_NE(backend, nullptr) << error;
    EXPECT_EQ(backend->Driver(), "dummy");
    bool warned = false;
    for (const auto& entry : log.Recent()) {
        warned |= entry.level == engine::Log::Level::Warning &&
                  entry.text.find("dummy driver") != std::string::npos;
    }
    EXPECT_TRUE(warned);
    backend->PlayOneShot("Beep", 1.0f);
    EXPECT_TRUE(WaitFor([&] { return ClipPeak(backend->Report(), "Beep") > 0.0f; }))
        << "the dummy device still pulls samples";
}

// ------------------------------------------------------------------ a match

class SdlAudioMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        UseDummyAudio();
        auto loaded = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        assets_ = loaded.assets;
        const game::Definitions* definitions = loaded.definitions;
        std::string error;
        // The game's sound bank is loaded before the audio is installed further down.
        ASSERT_NE(game::LoadSoundBank(*rt_, assets_, definitions->GetContent()), nullptr);
        // A master volume that no clip's own scale could be mistaken for.
        rt_->Prefs().SetFloat("soundSetting", 0.8f);

        // The volume preference is stored before this, because the board applies it while the
        // match loads.
        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        audio_ = engine::InstallSdlAudio(*rt_, assets_, &error);
        ASSERT_NE(audio_, nullptr) << error;
    }

    void TearDown() override {
        // The device goes before the runtime it plays for.
        audio_.reset();
        // TearDown also runs when SetUp has failed, and then there may be no runtime yet. The
        // saver is reached through the runtime, so it has to be shut down before the runtime goes.
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        rt_.reset();
    }

    // Entries of the registry can be null, and the result is null when no purple king is found.
    game::UnitEntity* PurpleKing() const {
        for (game::UnitEntity* unit : match_->Board().Registry().AllUnits()) {
            if (unit != nullptr && unit->Team() == game::UnitTeam::Purple &&
                unit->Unit()->Tier() == game::UnitTier::King) {
                return unit;
            }
        }
        return nullptr;
    }

    std::unique_ptr<engine::Runtime> rt_;
    std::filesystem::path assets_;
    // Borrowed from the loaded scene and not owned here.
    game::OfflineMatch* match_ = nullptr;
    std::unique_ptr<engine::SdlAudio> audio_;
};

TEST_F(SdlAudioMatch, AYellowVictoryPlaysTheFanfareAtMasterTimesMaster) {
    engine::AudioPlayer& player = engine::AudioPlayer::Of(rt_->Services());
    // The game plays through the same backend the test reads, so the report below covers the
    // sounds of the match.
    ASSERT_EQ(player.Backend().get(), &audio_->Backend());
    const float master = player.MasterVolume();
    ASSERT_FLOAT_EQ(master, 0.8f) << "the board applied the sound setting";

    game::UnitEntity* king = PurpleKing();
    ASSERT_NE(king, nullptr);
    // Striking down the purple king and passing the turn brings about the yellow victory; the
    // match is then run until it reports its end.
    king->UnitHealth()->ReduceHealth(game::Health::StoneDamage, engine::Vec3::Zero(), true, nullptr,
                                     false);
    match_->Match().PassTurn();
    ASSERT_TRUE(rt_->RunUntil([&] { return match_->Ended(); }, 120.0));
    EXPECT_EQ(match_->Outcome(), "Victory by Regicide");

    const std::string victory = match_->Match().victorySound;
    SdlAudioBackend& backend = audio_->Backend();
    // Kept in a local, because the iterators below must all come from the same list.
    const auto started = backend.Report().started;
    const auto fanfare = std::find_if(started.begin(), started.end(),
                                      [&](const auto& voice) { return voice.clip == victory; });
    ASSERT_NE(fanfare, started.end()) << "the victory clip was started";
    // The master volume enters twice: 0.8 * 0.8 = 0.64. With a master of 1 the product would equal
    // the single factor and the check would show nothing.
    EXPECT_FLOAT_EQ(fanfare->gain, master * master);
    EXPECT_FALSE(fanfare->positional);
    EXPECT_EQ(
        std::count_if(started.begin(), started.end(),
                      [&](const auto& voice) { return voice.clip == match_->Match().defeatSound; }),
        0);

    // The mixed peak must carry the same two factors, so it is 0.64 of the clip's own peak.
    const float expected = backend.Clip(victory)->Peak() * master * master;
    ASSERT_TRUE(WaitFor([&] { return ClipPeak(backend.Report(), victory) >= expected * 0.99f; }))
        << "mixed no louder than " << ClipPeak(backend.Report(), victory) << " of " << expected;
    const SdlAudioBackend::MixReport report = backend.Report();
    EXPECT_LE(ClipPeak(report, victory), expected * 1.0001f);
    // Other sounds of the match may be mixed alongside, so the whole mix has only a lower bound
    // here, unlike in the single Beep test.
    EXPECT_GE(report.peak, ClipPeak(report, victory) * 0.99f);
}

}  // namespace
