#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

// main() of the benchmarks that draw: no display is needed, the offscreen
// video driver renders through EGL. Include it once, after the benchmarks.
int main(int argc, char** argv) {
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
