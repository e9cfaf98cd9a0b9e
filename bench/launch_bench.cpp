// The window's frames from launch, as a player's first launch meets them:
// the loading screen, the tutorial match's opening view and the camera's
// move into the board view, then its first turn played by an autoplayer.
// The game runs as `tarnhollow --watch --screenshot --frame-times` does, at
// 1280 × 720 with one tick per frame, every frame waited on until it is
// drawn. Reports the worst frame and the frames over 50 ms (goal: none) of
// 600, the first frame, the median and the 95th percentile.
//
// The driver keeps the machine code of its shaders in a cache on disk, which
// a first launch does not have: the runs start with it off unless
// MESA_SHADER_CACHE_DISABLE is set already (=false keeps it). LP_NUM_THREADS=2
// gives the two-core figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/WindowedGame.h"

namespace {

constexpr int kFrames = 600;

std::filesystem::path Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
           "tarnhollow-launch-bench";
}

// The completed time of each frame in the log, in order.
std::vector<double> ReadCompleted(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string header;
    std::getline(in, header);
    std::vector<double> completed;
    int frame = 0;
    double tick = 0.0;
    double submit = 0.0;
    double ms = 0.0;
    while (in >> frame >> tick >> submit >> ms) {
        completed.push_back(ms);
    }
    return completed;
}

void BM_FramesFromLaunch(benchmark::State& state) {
    const std::filesystem::path dir = Scratch();
    std::filesystem::create_directories(dir);
    WindowedOptions options;
    options.screenshot = dir / "last-frame.png";
    options.frameTimes = dir / "frame-times.txt";
    options.frames = kFrames;
    options.demo = true;
    std::vector<double> frames;
    for (auto _ : state) {
        if (RunWindowed(options) != 0) {
            state.SkipWithError("the game did not run to its last frame");
            return;
        }
        frames = ReadCompleted(*options.frameTimes);
    }
    if (frames.size() != static_cast<std::size_t>(kFrames)) {
        state.SkipWithError("the frame log does not hold every frame");
        return;
    }
    const double first = frames.front();
    const auto over50 =
        std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 50.0; });
    const auto worst = std::max_element(frames.begin(), frames.end());
    state.counters["worst_frame"] = static_cast<double>(worst - frames.begin() + 1);
    std::sort(frames.begin(), frames.end());
    const auto at = [&frames](double q) {
        return frames[static_cast<std::size_t>(q * static_cast<double>(frames.size() - 1))];
    };
    state.counters["first_ms"] = first;
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = frames.back();
    state.counters["over_50ms"] = static_cast<double>(over50);
    state.counters["over_50ms_goal"] = 0.0;
}
BENCHMARK(BM_FramesFromLaunch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
    }
    // Before any window: the driver reads it when it starts.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
