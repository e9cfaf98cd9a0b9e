// Sound costs: rendering the whole sound bank, which the windowed game does
// once when it opens the audio device, one clip after another and the way the
// device does it, and the parts.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio/SoundBank.h"
#include "engine/audio/Synth.h"
#include "game/units/ContentLoader.h"

namespace {

// Times how long the sound bank takes to load from disk and to render into samples, as a whole, in
// parallel, sounds alone and track by track. Bank loads the content and throws with the first load
// error if there is none to return. The rendering benchmarks call it before their loop, so disk
// access stays out of their times, while BM_LoadBank times the load itself.
engine::SoundBank Bank() {
    std::vector<engine::SoundBankError> errors;
    auto loaded =
        engine::SoundBank::Load(game::FindAssetsDir() / engine::SoundBank::kFolder, errors);
    if (!loaded) {
        throw std::runtime_error(errors.empty() ? "no sound bank" : errors.front().Text());
    }
    return std::move(*loaded);
}

void BM_SynthesiseWholeBank(benchmark::State& state) {
    const engine::SoundBank bank = Bank();
    std::size_t frames = 0;
    for (auto _ : state) {
        // Starts again from zero in each pass, so after the loop frames holds one rendering of the
        // bank and audio_s is its length in seconds, however many passes were run.
        frames = 0;
        for (const auto& sound : bank.Sounds()) {
            frames += engine::RenderSound(sound).Frames();
        }
        for (const auto& track : bank.Tracks()) {
            frames += engine::RenderTrack(track).Frames();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["clips"] = static_cast<double>(bank.Sounds().size() + bank.Tracks().size());
    state.counters["audio_s"] = static_cast<double>(frames) / engine::kAudioSampleRate;
}
BENCHMARK(BM_SynthesiseWholeBank)->Unit(benchmark::kMillisecond);

// What opening the audio device waits for: tracks render side by side.
void BM_RenderBankInParallel(benchmark::State& state) {
    const engine::SoundBank bank = Bank();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::RenderBank(bank).size());
    }
}
// Real time is measured because the rendering is spread over threads, and the CPU time of the
// calling thread would leave out the others' work.
BENCHMARK(BM_RenderBankInParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SynthesiseSounds(benchmark::State& state) {
    const engine::SoundBank bank = Bank();
    for (auto _ : state) {
        for (const auto& sound : bank.Sounds()) {
            benchmark::DoNotOptimize(engine::RenderSound(sound).samples.data());
        }
    }
    state.counters["sounds"] = static_cast<double>(bank.Sounds().size());
}
BENCHMARK(BM_SynthesiseSounds)->Unit(benchmark::kMillisecond);

void BM_SynthesiseTrack(benchmark::State& state) {
    const engine::SoundBank bank = Bank();
    // The reference points into bank, which must stay alive through the loop. at() throws if the
    // bank has no track with this index.
    const engine::MusicTrack& track = bank.Tracks().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(track.name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::RenderTrack(track).samples.data());
    }
    state.counters["track_s"] = track.Seconds();
}
// Runs the benchmark once for each of the indices 0, 1 and 2, so the bank must hold at least three
// tracks.
BENCHMARK(BM_SynthesiseTrack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LoadBank(benchmark::State& state) {
    const auto dir = game::FindAssetsDir() / engine::SoundBank::kFolder;
    for (auto _ : state) {
        // A fresh list for each load keeps errors from piling up across passes.
        std::vector<engine::SoundBankError> errors;
        benchmark::DoNotOptimize(engine::SoundBank::Load(dir, errors));
    }
}
BENCHMARK(BM_LoadBank)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
