#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test.
# With CI set, the sanitizer build runs the tests a second time.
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
echo "== all tests passed in $(( $(date +%s) - start )) s"
