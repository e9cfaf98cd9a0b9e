#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test.
# With CI set, the sanitizer build runs the tests a second time. A hundred
# simulator matches follow, each replay re-checked headless, then ten online
# matches, one more across two relays; the fuzz targets then run briefly when
# clang++ is there.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_preset() {
  local preset=$1
  shift
  echo "== $preset: configure"
  cmake --preset "$preset" "$@" >/dev/null
  echo "== $preset: build"
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  # Twice the cores: several suites spend their time waiting on time-outs.
  ctest --preset "$preset" -j "$((jobs * 2))"
}

start=$(date +%s)
if [[ -n "${CI:-}" ]]; then
  # CI has a time limit: it leaves the benchmarks out; without CI they are built.
  run_preset default -DTARNHOLLOW_BENCH=OFF
  run_preset asan
else
  run_preset default -DTARNHOLLOW_BENCH=ON
fi
# Simulator matches, every one's replay re-run headless to its recorded hashes.
echo "== simulator replays"
./scripts/sim-replays.sh "${SIM_REPLAYS:-100}"
# Whole online matches through the real relay, each pair checked turn by turn
# and both players' replays re-run.
echo "== online matches"
./scripts/online-match.sh "${ONLINE_MATCHES:-10}"
# One more across two relays sharing a Redis: the client's relay sends it on
# to the host's.
echo "== online match across two relays"
RELAYS=2 ./scripts/online-match.sh 1
# A few seconds per reader under libFuzzer, its regression inputs first.
if command -v clang++ >/dev/null 2>&1; then
  FUZZ_JOBS=$jobs ./scripts/fuzz.sh "${FUZZ_SECONDS:-2}"
else
  echo "== fuzz: skipped, clang++ not found"
fi
echo "== all tests passed in $(( $(date +%s) - start )) s"
