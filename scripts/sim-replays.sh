#!/usr/bin/env bash
# Plays N simulator matches (default 100) keeping every one's replay, then
# re-runs each replay headless (`tarnhollow --headless --replay FILE --check`)
# over all cores. Fails on a replay that does not re-compute every recorded
# hash, on a refused or unreadable one, and on a match that left none.
#   TARNHOLLOW_BIN, TARNHOLLOW_SIM_BIN: the programs (default: the default build)
#   SEED: the first match's seed (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

matches="${1:-100}"
if ! [[ "$matches" =~ ^[0-9]+$ ]] || ((matches < 1 || matches > 10000)); then
  echo "sim-replays: N is a whole number from 1 to 10000, got '$matches'" >&2
  exit 2
fi
seed="${SEED:-1}"
if ! [[ "$seed" =~ ^-?[0-9]+$ ]] || ((seed < -2147483648 || seed > 2147483647 - matches)); then
  echo "sim-replays: SEED is a 32-bit whole number, got '$seed'" >&2
  exit 2
fi
game="${TARNHOLLOW_BIN:-./build/default/app/tarnhollow}"
sim="${TARNHOLLOW_SIM_BIN:-./build/default/app/tarnhollow-sim}"
for program in "$game" "$sim"; do
  if [[ ! -x "$program" ]]; then
    echo "sim-replays: $program is not built (cmake --build --preset default)" >&2
    exit 2
  fi
done
jobs=$(nproc 2>/dev/null || echo 2)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/replays" "$work/checks"

start=$(date +%s)
if ! "$sim" --matches "$matches" --seed "$seed" --jobs "$jobs" \
  --save-replays "$work/replays" --every 1 >"$work/sim.out" 2>&1; then
  echo "sim-replays: the simulator failed:" >&2
  tail -n 20 "$work/sim.out" >&2
  exit 1
fi
played=$(($(date +%s) - start))
replays=("$work/replays/"*.jsonl)
if [[ ! -e "${replays[0]}" ]]; then
  replays=()
fi
if ((${#replays[@]} != matches)); then
  echo "sim-replays: $matches matches left ${#replays[@]} replays" >&2
  exit 1
fi

# Each check prints one word and its replay's name; the checks' own output
# is kept for the report of a failing one.
check_one() {
  local replay="$1" out
  out="$work/checks/$(basename "$replay" .jsonl).txt"
  if "$game" --headless --replay "$replay" --check >"$out" 2>&1; then
    echo "ok $replay"
  else
    echo "failed $replay"
  fi
}
export -f check_one
export game work

checked=0
failed=()
step=$(((matches + 9) / 10))
while read -r word replay; do
  checked=$((checked + 1))
  if [[ "$word" != ok ]]; then
    failed+=("$replay")
  fi
  if ((checked % step == 0 || checked == matches)); then
    echo "sim-replays: $checked of $matches checked, ${#failed[@]} failing"
  fi
done < <(printf '%s\0' "${replays[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$1"' _)

for replay in "${failed[@]}"; do
  echo "sim-replays: $(basename "$replay") does not re-run:" >&2
  head -n 20 "$work/checks/$(basename "$replay" .jsonl).txt" >&2
done
echo "sim-replays: $matches matches played in ${played} s, $checked replays re-checked in" \
  "$(($(date +%s) - start - played)) s over $jobs jobs, ${#failed[@]} failing"
((checked == matches && ${#failed[@]} == 0))
