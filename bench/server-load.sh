#!/usr/bin/env bash
# The reference server used by several people at once. An editorial document of eight segments
# of 7,000 transcript rows each, claimed by eight editors; documents ready to merge; the 3-hour
# council meeting of bench/minutes-pdf.sh; 1,000 finished jobs (all made through the server's own
# code by bench/load-fixture.cc and bench/minutes-fixture.cc). Then, for a few seconds each:
#   idle     health and the job list probed over and over, readers listing and searching;
#   heavy    the same beside four heavy requests repeated (two minutes PDFs, a merge, a re-index);
#   editors  the same beside eight editors saving their segments over and over;
#   all      everything at once.
# Then 200 health requests opened at once against the server, against nginx (one worker)
# serving the same body and against a bare libsoup server serving it (bench/lib/soup-floor.c);
# one 60 s recording transcribed alone and four at once; the server's memory (PSS) before the
# first job and a minute after the last; what twelve threads at once cost each one on this
# machine (bench/lib/shared-cache.c).
# Every goal is printed beside the figure before the change: measured in the same run when a
# build of the server before is given (the same fixture made by its own code), else as recorded.
# usage: bench/server-load.sh <build dir> [seconds per phase] [build dir of the server before]
set -euo pipefail
usage="usage: server-load.sh <build dir> [seconds per phase] [build dir before]"
BUILD=$(realpath "${1:?$usage}")
PHASE_SECONDS=${2:-5}
BEFORE=${3:+$(realpath "$3")}
for build in "$BUILD" ${BEFORE:+"$BEFORE"}; do
  for tool in quorvane-server quorvane-minutes-fixture quorvane-load-fixture; do
    [[ -x $build/server/$tool ]] || { echo "server-load: $build/server/$tool is missing; build first" >&2; exit 1; }
  done
done
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || { echo "server-load: nginx is not installed (make setup)" >&2; exit 1; }
BENCH=$(cd "$(dirname "$0")" && pwd)
source "$BENCH/lib/server.bash"
source "$BENCH/lib/speech.bash"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
# Rows of a few words, so that a segment's 7,000 fit in one save (the server takes 1 MiB of JSON).
python3 "$BENCH/lib/rows.py" rows 7000 9 >"$WORK/segment-rows.json"
python3 "$BENCH/lib/rows.py" minutes 180 >"$WORK/meeting-rows.json"
make_speech_loop
sox "$WORK/loop.wav" "$WORK/rec-60.wav" trim 0 60
for i in 1 2 3 4; do cp "$WORK/rec-60.wav" "$WORK/four-$i.wav"; done

# nginx with one worker serves what the server answers to health, to the same client.
cc -O2 -o "$WORK/http-burst" "$BENCH/lib/http-burst.c"
# shellcheck disable=SC2046  # pkg-config's flags are words
cc -O2 -o "$WORK/soup-floor" "$BENCH/lib/soup-floor.c" $(pkg-config --cflags --libs libsoup-3.0)
mkdir -p "$WORK/www/api" "$WORK/nginx"
chmod 755 "$WORK"  # nginx's worker reads the body as an unprivileged user
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/nginx/nginx.conf" <<NGINX
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx; proxy_temp_path $WORK/nginx; fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx; scgi_temp_path $WORK/nginx;
  server {
    listen 127.0.0.1:$nginx_port backlog=65535;
    root $WORK/www;
    location = /api/health { default_type application/json; }
  }
}
NGINX
PATH=$PATH:/usr/sbin nginx -c "$WORK/nginx/nginx.conf" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null || true; cleanup' EXIT

# timed OUT FILE…: transcribes the files at once while the server's threads are watched, and
# writes the wall time and what the threads got of the machine meanwhile to OUT.
timed() {
  local out=$1 watcher wpid line wall
  shift
  exec {watcher}< <(node "$BENCH/lib/cpu-share.mjs" "$PID")
  wpid=$!
  read -r -u "$watcher" line
  wall=$(seconds_for "$@")
  kill -TERM "$wpid"
  read -r -u "$watcher" line
  exec {watcher}<&-
  echo "{\"wall\": $wall, \"cpu\": $line}" >"$out"
}

# measure BUILD OUT: the server of BUILD through all of it; its figures go to the folder OUT.
measure() {
  local build=$1 out=$2 meeting
  SERVER=$build/server/quorvane-server
  mkdir -p "$out/data"
  meeting=$("$build/server/quorvane-minutes-fixture" "$out/data" "$WORK/meeting-rows.json")
  "$build/server/quorvane-load-fixture" "$out/data" "$WORK/segment-rows.json" 8 6 1000 >"$out/fixture.json"
  start_server "$out/data"
  # The index of what the fixture stored is built at start; the load begins once it answers.
  for _ in $(seq 600); do
    curl -sS "$URL/api/search?q=council" | grep -q '"total":[1-9]' && break
    sleep 0.1
  done
  pss_mib() { awk '/^Pss:/ {printf "%d", $2 / 1024}' "/proc/$PID/smaps_rollup"; }
  pss_mib >"$out/idle-pss"

  python3 "$BENCH/lib/load.py" "$URL" "$out/fixture.json" "$WORK/segment-rows.json" "$meeting" "$PHASE_SECONDS" 8 4 \
    >"$out/phases.jsonl"

  curl -sS "$URL/api/health" >"$WORK/www/api/health"
  for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/api/health" >/dev/null && break; sleep 0.05; done
  "$WORK/http-burst" "${URL##*:}" health 200 5 >"$out/burst"
  "$WORK/http-burst" "$nginx_port" health 200 5 >"$out/nginx-burst"
  local floor floor_port
  exec {floor}< <(exec "$WORK/soup-floor" "$WORK/www/api/health")
  read -r -u "$floor" floor_port
  "$WORK/http-burst" "$floor_port" health 200 5 >"$out/floor-burst"
  kill $! 2>/dev/null || true
  exec {floor}<&-

  seconds_for "$WORK/rec-60.wav" >/dev/null  # first model load, page cache
  timed "$out/alone.json" "$WORK/rec-60.wav"
  # The first four at once load the recognisers one job alone did not need; the next find them.
  timed "$out/four-loading.json" "$WORK"/four-{1,2,3,4}.wav
  timed "$out/four.json" "$WORK"/four-{1,2,3,4}.wav
  pss_mib >"$out/busy-pss"
  sleep 60
  pss_mib >"$out/after-pss"
  stop_server
}

[[ -n $BEFORE ]] && measure "$BEFORE" "$WORK/before"
measure "$BUILD" "$WORK/now"
# What twelve threads at once (four recordings' pieces) cost each one on this machine.
cc -O2 -pthread -o "$WORK/shared-cache" "$BENCH/lib/shared-cache.c"
echo "$("$WORK/shared-cache" 0 12) $("$WORK/shared-cache" 16 12)" >"$WORK/now/side-by-side"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$BENCH/lib/load-summary.py" "$WORK/now" ${BEFORE:+"$WORK/before"}
