#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the game need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libasio-dev
  # Web look-ups (world clock, version document) and the test servers that answer them.
  libcpp-httplib-dev
  # The digest of private-match passwords.
  libssl-dev
  # The match registry that several relays share, and its client library.
  redis-server libhiredis-dev
  # The window: SDL2, OpenGL through Mesa (software rendering works offscreen),
  # Dear ImGui, stb and the UI font.
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libimgui-dev libstb-dev fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "deps: missing packages: ${missing[*]}" >&2
  echo "deps: run this script as root or with passwordless sudo, or install them by hand:" >&2
  echo "      apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/tmp/tarnhollow-deps.log 2>&1; then
  # The package lists may be stale or absent on a fresh machine.
  "${as_root[@]}" apt-get update -qq >>/tmp/tarnhollow-deps.log 2>&1
  if ! "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >>/tmp/tarnhollow-deps.log 2>&1; then
    echo "deps: apt-get install failed; see /tmp/tarnhollow-deps.log" >&2
    tail -n 20 /tmp/tarnhollow-deps.log >&2
    exit 1
  fi
fi
echo "deps: done"
