#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, preset "fuzz") and runs each for a
# few seconds, or for as many as given:  scripts/fuzz.sh [seconds]
#
# Each run starts from the shipped assets and from fuzz/corpus/<target>/ (the
# hand-written seeds and every input that ever broke a reader), so those are
# all run again first. Everything a run writes (new inputs, crash files, the
# targets' scratch folders) stays in one temp folder, removed afterwards
# unless a target failed; then its path and the failing input are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -lt 1 ]]; then
  echo "usage: scripts/fuzz.sh [seconds per target]" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; install clang to build the fuzz targets" >&2
  exit 1
fi
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

echo "== fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnhollow-fuzz.XXXXXX")
keep=0
cleanup() {
  if [[ $keep -eq 0 ]]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# The shipped files as seeds, each behind the line that names it.
seed() {
  local target=$1 folder=$2
  shift 2
  mkdir -p "$work/seeds/$target"
  local file
  for file in "$@"; do
    { printf '%s\n' "$file"; cat "$folder/$file"; } >"$work/seeds/$target/${file//\//_}"
  done
}
mapfile -t content_files < <(cd assets && ls units/*.json abilities/*.json procskills.json)
seed content assets "${content_files[@]}"
seed sound_bank assets/sounds sounds.json music.json

failed=0
for target in prefs_store cloud_data saved_game content sound_bank relay_request frame replay; do
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/tmp"
  corpora=("$dir/corpus" "fuzz/corpus/$target")
  [[ -d "$work/seeds/$target" ]] && corpora+=("$work/seeds/$target")
  start=$(date +%s.%N)
  if TMPDIR="$dir/tmp" "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/" "${corpora[@]}" >"$dir/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
    took=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
    echo "== fuzz: $target: ${runs:-?} runs, ${rate:-?}/s, ${took} s"
  else
    failed=1
    keep=1
    echo "== fuzz: $target FAILED; log and input in $dir" >&2
    tail -n 40 "$dir/log" >&2
    ls "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-* 2>/dev/null >&2 || true
  fi
done
if [[ $failed -ne 0 ]]; then
  echo "== fuzz: mend the reader, then add the input to fuzz/corpus/<target>/" >&2
  exit 1
fi
