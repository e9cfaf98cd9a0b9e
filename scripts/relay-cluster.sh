#!/usr/bin/env bash
# Starts a Redis of its own on a free loopback port and N relays (default 2)
# that share it as their match registry, says where each listens, and runs
# until interrupted. Then the relays stop cleanly (unlisting their matches)
# and Redis goes.
#   TARNHOLLOW_RELAY_BIN: the relay (default: the default build)
#   RELAY_ARGS: more flags for every relay, e.g. "--log-level debug"
#   CLUSTER_DIR: where the logs go (default: a temporary directory, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

count="${1:-2}"
if ! [[ "$count" =~ ^[0-9]+$ ]] || ((count < 1 || count > 16)); then
  echo "relay-cluster: N is a whole number from 1 to 16, got '$count'" >&2
  exit 2
fi
relay="${TARNHOLLOW_RELAY_BIN:-./build/default/relay/tarnhollow-relay}"
if [[ ! -x "$relay" ]]; then
  echo "relay-cluster: $relay is not built (cmake --build --preset default)" >&2
  exit 2
fi
if ! command -v redis-server >/dev/null 2>&1 || ! command -v redis-cli >/dev/null 2>&1; then
  echo "relay-cluster: redis-server is not installed (scripts/deps.sh installs it)" >&2
  exit 2
fi

if [[ -n "${CLUSTER_DIR:-}" ]]; then
  work="$CLUSTER_DIR"
  mkdir -p "$work"
  temporary=0
else
  work="$(mktemp -d)"
  temporary=1
fi
relay_pids=()
redis_pid=""
cleanup() {
  for pid in "${relay_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${relay_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n "$redis_pid" ]]; then
    kill -TERM "$redis_pid" 2>/dev/null || true
    wait "$redis_pid" 2>/dev/null || true
  fi
  ((temporary)) && rm -rf "$work"
  return 0
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# A port is free when Redis can take it; a few tries at random ports.
redis_port=""
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  redis-server --port "$port" --bind 127.0.0.1 --save "" --appendonly no --dir "$work" \
    --loglevel warning >"$work/redis.log" 2>&1 &
  redis_pid=$!
  for _ in $(seq 50); do
    if redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG; then
      redis_port="$port"
      break
    fi
    kill -0 "$redis_pid" 2>/dev/null || break
    sleep 0.05
  done
  [[ -n "$redis_port" ]] && break
  kill "$redis_pid" 2>/dev/null || true
  wait "$redis_pid" 2>/dev/null || true
  redis_pid=""
done
if [[ -z "$redis_port" ]]; then
  echo "relay-cluster: Redis did not start:" >&2
  cat "$work/redis.log" >&2
  exit 1
fi
echo "redis: redis://127.0.0.1:$redis_port"

for ((i = 1; i <= count; i++)); do
  # The file exists before the relay opens it, so the first look cannot miss it.
  : >"$work/relay$i.out"
  # shellcheck disable=SC2086
  "$relay" --port 0 --registry "redis://127.0.0.1:$redis_port" --instance-id "relay$i" \
    ${RELAY_ARGS:-} >>"$work/relay$i.out" 2>"$work/relay$i.log" &
  relay_pids+=("$!")
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/relay$i.out" | head -n 1)"
    [[ -n "$port" ]] && break
    sleep 0.05
  done
  if [[ -z "$port" ]]; then
    echo "relay-cluster: relay $i did not start:" >&2
    cat "$work/relay$i.out" "$work/relay$i.log" >&2
    exit 1
  fi
  echo "relay $i: 127.0.0.1:$port (log $work/relay$i.log)"
done
echo "cluster: ready"

while true; do
  sleep 1 &
  wait $! || true
  for ((i = 0; i < count; i++)); do
    if ! kill -0 "${relay_pids[$i]}" 2>/dev/null; then
      echo "relay-cluster: relay $((i + 1)) stopped:" >&2
      tail -n 5 "$work/relay$((i + 1)).log" >&2
      exit 1
    fi
  done
done
