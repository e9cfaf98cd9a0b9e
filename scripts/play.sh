#!/usr/bin/env bash
# Builds the game and runs it. Arguments are passed on to the game.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target tarnhollow
exec ./build/default/app/tarnhollow --headless "$@"
