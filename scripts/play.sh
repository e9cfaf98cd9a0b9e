#!/usr/bin/env bash
# Builds the game and runs it: a window where there is a display, the
# headless demo otherwise. Arguments are passed on to the game.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target tarnhollow
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "$*" != *--headless* && "$*" != *--autoplay* && "$*" != *--help* && "$*" != *--screenshot* ]]; then
  echo "play: no display found; running the headless demo instead" >&2
  exec ./build/default/app/tarnhollow --headless "$@"
fi
exec ./build/default/app/tarnhollow "$@"
