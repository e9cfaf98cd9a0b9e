#!/usr/bin/env bash
# Plays N online matches (default 1) through a relay of its own on a free
# loopback port: N pairs of headless players, a host and then its client.
# Fails on any pair whose per-turn hashes differ, on a player that shows no
# progress for 30 s, on a missing result, and on a replay of either player
# that does not re-run headless to its recorded hashes.
#   TARNHOLLOW_BIN, TARNHOLLOW_RELAY_BIN: the programs (default: the default build)
#   RELAYS: with 2 or more, the players go through that many relays sharing a
#           Redis (scripts/relay-cluster.sh), each client to another relay
#           than its host, so every join is sent on to the hosting relay.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs="${1:-1}"
if ! [[ "$pairs" =~ ^[0-9]+$ ]] || ((pairs < 1 || pairs > 64)); then
  echo "online-match: N is a whole number from 1 to 64, got '$pairs'" >&2
  exit 2
fi
game="${TARNHOLLOW_BIN:-./build/default/app/tarnhollow}"
relay="${TARNHOLLOW_RELAY_BIN:-./build/default/relay/tarnhollow-relay}"
for program in "$game" "$relay"; do
  if [[ ! -x "$program" ]]; then
    echo "online-match: $program is not built (cmake --build --preset default)" >&2
    exit 2
  fi
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

relays="${RELAYS:-1}"
if ! [[ "$relays" =~ ^[0-9]+$ ]] || ((relays < 1 || relays > 16)); then
  echo "online-match: RELAYS is a whole number from 1 to 16, got '$relays'" >&2
  exit 2
fi
ports=()
if ((relays == 1)); then
  # The file exists before the relay opens it, so the first look cannot miss it.
  : >"$work/relay.out"
  "$relay" --port 0 --log-level warn >>"$work/relay.out" 2>&1 &
  pids+=("$!")
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/relay.out" | head -n 1)"
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  ports+=("$port")
else
  : >"$work/relay.out"
  CLUSTER_DIR="$work/cluster" RELAY_ARGS="--log-level info" TARNHOLLOW_RELAY_BIN="$relay" \
    ./scripts/relay-cluster.sh "$relays" >>"$work/relay.out" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do
    grep -q '^cluster: ready$' "$work/relay.out" 2>/dev/null && break
    sleep 0.1
  done
  while read -r found; do
    ports+=("$found")
  done < <(sed -n 's/^relay [0-9]*: 127\.0\.0\.1:\([0-9][0-9]*\) .*$/\1/p' "$work/relay.out")
fi
if ((${#ports[@]} != relays)) || [[ -z "${ports[0]}" ]]; then
  echo "online-match: the relay did not start:" >&2
  cat "$work/relay.out" >&2
  exit 1
fi

# Seconds since a file last grew.
quiet_for() {
  echo $(($(date +%s) - $(stat -c %Y "$1")))
}

start_player() {
  local name="$1" seed="$2" port="$3"
  "$game" --headless --autoplay --online --relay "127.0.0.1:$port" --seed "$seed" \
    --data-dir "$work/$name.data" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=("$!")
  echo "$!" >"$work/$name.pid"
}

# One host at a time is listed, so each client meets the host started for it.
for ((i = 1; i <= pairs; i++)); do
  start_player "host$i" "$((i * 2 - 1))" "${ports[$(((i * 2 - 2) % relays))]}"
  waited=0
  until grep -q '^online: hosting$' "$work/host$i.out" 2>/dev/null; do
    if ((waited >= 300)) || ! kill -0 "$(cat "$work/host$i.pid")" 2>/dev/null; then
      echo "online-match: host $i never listed its match:" >&2
      cat "$work/host$i.out" "$work/host$i.err" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  start_player "client$i" "$((i * 2))" "${ports[$(((i * 2 - 1) % relays))]}"
  until grep -q '^online: match ' "$work/client$i.out" 2>/dev/null; do
    if ! kill -0 "$(cat "$work/client$i.pid")" 2>/dev/null || (($(quiet_for "$work/client$i.out") > 30)); then
      echo "online-match: client $i never started a match:" >&2
      cat "$work/client$i.out" "$work/client$i.err" >&2
      exit 1
    fi
    sleep 0.1
  done
done

stalls=0
running=1
while ((running)); do
  running=0
  for ((i = 1; i <= pairs; i++)); do
    for side in host client; do
      name="$side$i"
      if kill -0 "$(cat "$work/$name.pid")" 2>/dev/null; then
        running=1
        if (($(quiet_for "$work/$name.out") > 30)); then
          echo "online-match: $name made no progress for 30 s" >&2
          kill "$(cat "$work/$name.pid")" 2>/dev/null || true
          stalls=$((stalls + 1))
        fi
      fi
    done
  done
  sleep 1
done

differing=0
missing=0
checked=0
for ((i = 1; i <= pairs; i++)); do
  host_match="$(sed -n 's/^online: match //p' "$work/host$i.out")"
  client_match="$(sed -n 's/^online: match //p' "$work/client$i.out")"
  for side in host client; do
    if ! grep -q '^result: ' "$work/$side$i.out"; then
      echo "online-match: $side $i has no result:" >&2
      tail -n 5 "$work/$side$i.out" "$work/$side$i.err" >&2
      missing=$((missing + 1))
    fi
  done
  if [[ -z "$host_match" || "$host_match" != "$client_match" ]]; then
    echo "online-match: pair $i did not play one match (host '$host_match', client '$client_match')" >&2
    differing=$((differing + 1))
    continue
  fi
  if ! diff <(grep -o 'hash=[0-9a-f]*' "$work/host$i.out") \
    <(grep -o 'hash=[0-9a-f]*' "$work/client$i.out") >/dev/null; then
    echo "online-match: pair $i differs at turn $(diff <(grep -o 'hash=[0-9a-f]*' "$work/host$i.out") \
      <(grep -o 'hash=[0-9a-f]*' "$work/client$i.out") | sed -n '1s/^\([0-9]*\).*/\1/p')" >&2
    differing=$((differing + 1))
  fi
  # One match seen from both sides: the same rule and turn count, one side's
  # victory the other's defeat; a match cut by a lost connection is a fault.
  host_result="$(sed -n 's/^result: //p' "$work/host$i.out")"
  client_result="$(sed -n 's/^result: //p' "$work/client$i.out")"
  mirrored="$(echo "$host_result" | sed 's/^Victory /X /; s/^Defeat /Victory /; s/^X /Defeat /')"
  if [[ -n "$host_result" && "$mirrored" != "$client_result" ]]; then
    echo "online-match: pair $i ended differently: '$host_result' (host), '$client_result' (client)" >&2
    differing=$((differing + 1))
  elif [[ "$host_result" == *"by Disconnect"* ]]; then
    echo "online-match: pair $i ended by Disconnect" >&2
    tail -n 5 "$work/host$i.err" "$work/client$i.err" >&2
    differing=$((differing + 1))
  fi
  # Each side's replays (the host's wait against the computer leaves one too),
  # played again on their own, must give every hash again.
  for side in host client; do
    if ! ls "$work/$side$i.data/replays/"*-"$side"-*.jsonl >/dev/null 2>&1; then
      echo "online-match: $side $i left no replay of the online match" >&2
      differing=$((differing + 1))
    fi
    for replay in "$work/$side$i.data/replays/"*.jsonl; do
      [[ -e "$replay" ]] || continue
      if ! "$game" --headless --replay "$replay" --check >"$work/$side$i.check" 2>&1; then
        echo "online-match: the replay $(basename "$replay") of $side $i does not re-run:" >&2
        head -n 20 "$work/$side$i.check" >&2
        differing=$((differing + 1))
      fi
      checked=$((checked + 1))
    done
  done
  echo "pair $i: $host_result (host) / $client_result (client), $(grep -c 'hash=' "$work/host$i.out") turns, replays re-checked"
done

# Through several relays each client asked another relay than its host's,
# which sent it on once.
if ((relays > 1)); then
  sent="$(cat "$work"/cluster/relay*.log | grep -c ' sent to instance relay' || true)"
  if ((sent != pairs)); then
    echo "online-match: $sent of $pairs clients were sent on to their host's relay" >&2
    differing=$((differing + 1))
  fi
fi

echo "online-match: $pairs pairs, $differing differing, $stalls stalls, $missing missing results, $checked replays re-checked"
((differing == 0 && stalls == 0 && missing == 0))
