#!/usr/bin/env bash
# The reference server used by several people at once. An editorial document of eight segments
# of 7,000 transcript rows each, claimed by eight editors; documents ready to merge; the 3-hour
# council meeting of bench/minutes-pdf.sh; 1,000 finished jobs (all made through the server's own
# code by bench/load-fixture.cc and bench/minutes-fixture.cc). Then, for a few seconds each:
#   idle     health and the job list probed one request at a time, readers listing and searching;
#   heavy    the same beside four heavy requests repeated (two minutes PDFs, a merge, a re-index);
#   editors  the same beside eight editors saving their segments over and over;
#   all      everything at once.
# Then 200 health requests opened at once against the server and against nginx (one worker)
# serving the same body; one 60 s recording transcribed alone and four at once; the server's
# memory (PSS) before the first job and a minute after the last. Every goal is printed beside
# the figure now and the figure before the change.
# usage: bench/server-load.sh <build dir> [seconds per phase]
set -euo pipefail
BUILD=$(realpath "${1:?usage: server-load.sh <build dir> [seconds per phase]}")
PHASE_SECONDS=${2:-5}
SERVER=$BUILD/server/quorvane-server
for tool in "$SERVER" "$BUILD/server/quorvane-minutes-fixture" "$BUILD/server/quorvane-load-fixture"; do
  [[ -x $tool ]] || { echo "server-load: $tool is missing; build first (make build)" >&2; exit 1; }
done
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || { echo "server-load: nginx is not installed (make setup)" >&2; exit 1; }
BENCH=$(cd "$(dirname "$0")" && pwd)
source "$BENCH/lib/server.bash"
source "$BENCH/lib/speech.bash"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
# Rows of a few words, so that a segment's 7,000 fit in one save (the server takes 1 MiB of JSON).
python3 "$BENCH/lib/rows.py" rows 7000 9 >"$WORK/segment-rows.json"
python3 "$BENCH/lib/rows.py" minutes 180 >"$WORK/meeting-rows.json"
mkdir -p "$WORK/data"
meeting=$("$BUILD/server/quorvane-minutes-fixture" "$WORK/data" "$WORK/meeting-rows.json")
"$BUILD/server/quorvane-load-fixture" "$WORK/data" "$WORK/segment-rows.json" 8 6 1000 >"$WORK/fixture.json"
start_server "$WORK/data"
# The index of what the fixture stored is built at start; the load begins once it answers.
for _ in $(seq 600); do
  curl -sS "$URL/api/search?q=council" | grep -q '"total":[1-9]' && break
  sleep 0.1
done
pss_mib() { awk '/^Pss:/ {printf "%d", $2 / 1024}' "/proc/$PID/smaps_rollup"; }
idle_pss=$(pss_mib)

python3 "$BENCH/lib/load.py" "$URL" "$WORK/fixture.json" "$WORK/segment-rows.json" "$meeting" "$PHASE_SECONDS" 8 4 \
  >"$WORK/phases.jsonl"

# 200 at once: the same client against nginx with one worker serving the same body.
cc -O2 -o "$WORK/http-burst" "$BENCH/lib/http-burst.c"
mkdir -p "$WORK/www/api" "$WORK/nginx"
chmod 755 "$WORK"  # nginx's worker reads the body as an unprivileged user
curl -sS "$URL/api/health" >"$WORK/www/api/health"
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/nginx/nginx.conf" <<EOF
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
EOF
PATH=$PATH:/usr/sbin nginx -c "$WORK/nginx/nginx.conf" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/api/health" >/dev/null && break; sleep 0.05; done
read -r ours_p95 _ ours_failed < <("$WORK/http-burst" "${URL##*:}" health 200 5)
read -r nginx_p95 _ nginx_failed < <("$WORK/http-burst" "$nginx_port" health 200 5)
kill $nginx_pid

make_speech_loop
sox "$WORK/loop.wav" "$WORK/rec-60.wav" trim 0 60
for i in 1 2 3 4; do cp "$WORK/rec-60.wav" "$WORK/four-$i.wav"; done
# timed NAME FILE…: transcribes the files at once while the server's threads are watched, and
# writes the wall time and what the threads got of the machine meanwhile to $WORK/NAME.json.
timed() {
  local name=$1 watcher wpid line wall
  shift
  exec {watcher}< <(node "$BENCH/lib/cpu-share.mjs" "$PID")
  wpid=$!
  read -r -u "$watcher" line
  wall=$(seconds_for "$@")
  kill -TERM "$wpid"
  read -r -u "$watcher" line
  exec {watcher}<&-
  echo "{\"wall\": $wall, \"cpu\": $line}" >"$WORK/$name.json"
}
seconds_for "$WORK/rec-60.wav" >/dev/null  # first model load, page cache
timed alone "$WORK/rec-60.wav"
# The first four at once load the recognisers one job alone did not need; the next find them.
timed four-loading "$WORK"/four-{1,2,3,4}.wav
timed four "$WORK"/four-{1,2,3,4}.wav
busy_pss=$(pss_mib)
sleep 60
after_pss=$(pss_mib)
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "$idle_pss" "$busy_pss" "$after_pss" "$ours_p95" "$ours_failed" "$nginx_p95" "$nginx_failed" <<'PY'
import json, sys
work = sys.argv[1]
phases = {p["phase"]: p for p in map(json.loads, open(f"{work}/phases.jsonl"))}
idle_pss, busy_pss, after_pss = map(int, sys.argv[2:5])
ours, ours_failed, nginx, nginx_failed = map(float, sys.argv[5:9])
runs = {name: json.load(open(f"{work}/{name}.json")) for name in ("alone", "four-loading", "four")}
alone, four, loading = (runs[n]["wall"] for n in ("alone", "four", "four-loading"))

def waited(name):
    """The share of the time the server's threads were ready to run and waited for a core."""
    p = runs[name]["cpu"]["processes"][0]
    return p["waited"] / (p["ran"] + p["waited"] or 1)

def ms(v):
    return "-" if v is None else f"{v:.1f}"

print(f"\n{'phase':8} {'health p50/p95':>16} {'jobs p50/p95':>16} {'lists p50/p95':>16} {'search p50/p95':>16}"
      f" {'saves/s':>8} {'heavy done':>10} {'failed':>6}")
for name in ("idle", "heavy", "editors", "all"):
    p = phases[name]
    cols = [p["probe"]["health"], p["probe"]["jobs"], p["readers"]["list"], p["readers"]["search"]]
    failed = p["probe_failed"] + p["readers_failed"] + p.get("saves_failed", 0) + p.get("heavy_failed", 0)
    print(f"{name:8}" + "".join(f" {ms(c['p50']) + ' / ' + ms(c['p95']):>16}" for c in cols)
          + f" {p.get('saves_per_s', 0):8.1f} {p.get('heavy_done', 0):10d} {failed:6d}")

idle, heavy = phases["idle"]["probe"], phases["heavy"]["probe"]
ratio = lambda a, b: a / b if a is not None and b else float("nan")
goals = [
    ("health p95 while 4 heavy requests run", "<= 3x idle", f"{ratio(heavy['health']['p95'], idle['health']['p95']):.1f}x "
     f"({ms(heavy['health']['p95'])} / {ms(idle['health']['p95'])} ms)", "97x the idle median (43.8 / 0.5 ms)"),
    ("GET /api/jobs p95 while 4 heavy requests run", "<= 3x idle", f"{ratio(heavy['jobs']['p95'], idle['jobs']['p95']):.1f}x "
     f"({ms(heavy['jobs']['p95'])} / {ms(idle['jobs']['p95'])} ms)", "BEFORE_JOBS"),
    ("saves of 7,000 rows by 8 editors at once", ">= 5x before", f"{phases['editors']['saves_per_s']:.1f} saves/s",
     "14-19 saves in about 4 s (3.5-4.8/s)"),
    ("PSS a minute after the last job", f"<= idle + 100 MiB ({idle_pss + 100} MiB)",
     f"{after_pss} MiB (idle {idle_pss}, busy {busy_pss})", "1.4 GiB after four 60 s jobs, kept"),
    ("four 60 s recordings at once", "<= 1.3x one alone", f"{four / alone:.2f}x ({four:.1f} / {alone:.1f} s)",
     "1.34-2.19x"),
    ("  the same with 9 recognisers to load first", "", f"{loading / alone:.2f}x ({loading:.1f} s)", ""),
    ("200 health requests at once, p95", "<= 2x nginx (1 worker)",
     f"{ours / nginx:.1f}x ({ours:.1f} / {nginx:.1f} ms, {ours_failed:.0f} / {nginx_failed:.0f} failed)",
     "6.2x (163 / 26 ms)"),
]
print(f"\n{'goal':46} {'target':28} {'now':36} before")
for name, target, now, before in goals:
    print(f"{name:46} {target:28} {now:36} {before}")

# Four at once need four times the work of one alone on four times the cores; where the cores were
# not free, the ratio says how busy the machine was.
print("\ntranscribing: the server's CPU time, and the share of the time its threads waited for a core")
for name in ("alone", "four-loading", "four"):
    r = runs[name]
    print(f"  {name:13} {r['wall']:6.1f} s wall, {r['cpu']['processes'][0]['cpu']:6.1f} s CPU, waited {100 * waited(name):3.0f}%"
          f"; machine idle {100 * r['cpu']['idle']:3.0f}%")
if waited("four") > 0.1:
    print("  the threads of four at once waited for a core more than a tenth of the time: other work had the")
    print("  machine, and the ratio measures its load more than the server; run again on an idle machine")
PY
