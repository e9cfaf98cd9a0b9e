#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test.
# With CI set, the sanitizer build runs the tests a second time. The fuzz
# targets then run briefly when clang++ is there.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_preset() {
  local preset=$1
  echo "== $preset: configure"
  cmake --preset "$preset" >/dev/null
  echo "== $preset: build"
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs"
}

start=$(date +%s)
run_preset default
if [[ -n "${CI:-}" ]]; then
  run_preset asan
fi
# A few seconds per reader under libFuzzer, its regression inputs first.
if command -v clang++ >/dev/null 2>&1; then
  FUZZ_JOBS=$jobs ./scripts/fuzz.sh
else
  echo "== fuzz: skipped, clang++ not found"
fi
echo "== all tests passed in $(( $(date +%s) - start )) s"
