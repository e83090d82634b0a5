#!/usr/bin/env bash
# Connection bursts against the reference server: 200 concurrent health requests and 50
# concurrent small uploads, each request on a connection of its own, a few rounds of each.
# Prints p50/p95/max latency, failed requests and the kernel's listen-queue overflows
# during the bursts, beside the goals and the figures measured before the server listened
# with the system's maximum backlog (libsoup's default is 10).
# usage: bench/server-burst.sh <build dir> [rounds]
set -euo pipefail
BUILD=$(realpath "${1:?usage: server-burst.sh <build dir> [rounds]}")
ROUNDS=${2:-5}
SERVER=$BUILD/server/quorvane-server
[[ -x $SERVER ]] || { echo "server-burst: $SERVER is missing; build first (make build)" >&2; exit 1; }
source "$(dirname "$0")/lib/server.bash"
BURST=$WORK/http-burst
cc -O2 -o "$BURST" "$(dirname "$0")/lib/http-burst.c"
start_server "$WORK/data"
PORT=${URL##*:}

overflows() { nstat -asz TcpExtListenOverflows 2>/dev/null | awk '/ListenOverflows/ {print $2}'; }

# name, kind, concurrency, goal p95 (ms), figures before (this machine, backlog 10, 5 rounds)
run() {
  local name=$1 kind=$2 n=$3 goal=$4 before=$5
  local o0 o1 p95 max failed
  o0=$(overflows)
  read -r p95 max failed < <("$BURST" "$PORT" "$kind" "$n" "$ROUNDS")
  o1=$(overflows)
  printf '%-22s p95 %7.1f ms  max %7.1f ms  failed %3d  listen overflows %5s | goal p95 <= %d ms | before: %s\n' \
    "$name" "$p95" "$max" "$failed" "$((${o1:-0} - ${o0:-0}))" "$goal" "$before"
}

echo "worst of $ROUNDS rounds each"
run "200 concurrent health" health 200 50 "p95 86018.7 ms, max 86018.8 ms, 233 failed (no answer in 30 s)"
run "50 concurrent uploads" upload 50 300 "p95 1901.3 ms, max 1904.4 ms"
stop_server
