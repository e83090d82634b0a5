#!/usr/bin/env bash
# More servers, more throughput: three reference servers, each pinned to its own third of this
# machine's cores (three machines in one), against one server pinned to one third. Twelve
# one-minute recordings are placed by the page's own routing (in Chromium, one upload after
# another as Transcribe sends them); the figure is the wall time until all are complete, and how
# long each upload's choice of server took. Goals: at most 0.4 x the single server's time, and
# at most 5 ms of choosing per upload.
# While the one server runs, the other two thirds transcribe the same recordings unmeasured: left
# idle, they would take in the rest of the machine's work and spare the one server's cores, while
# the three servers share theirs with it. Each placing says how much of its cores the servers
# got; where they waited for a core much of the time, the machine was busy with other work.
# usage: bench/multi-server.sh <build dir> [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: multi-server.sh <build dir> [runs]}")
RUNS=${2:-1}
SERVER_BIN=$BUILD/server/quorvane-server
HERE=$(cd "$(dirname "$0")" && pwd)
[[ -x $SERVER_BIN ]] || { echo "multi-server: $SERVER_BIN is missing; build first (make build)" >&2; exit 1; }
CORES=$(nproc)
THIRD=$((CORES / 3))
((THIRD >= 1)) || { echo "multi-server: needs at least three cores, this machine has $CORES" >&2; exit 1; }

source "$HERE/lib/server.bash"
source "$HERE/lib/speech.bash"
make_speech_loop
sox "$WORK/loop.wav" "$WORK/recording.wav" trim 0 60

PIDS=()
URLS=()
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  PIDS=()
  URLS=()
}
trap 'stop_all; cleanup' EXIT

# start_pinned N: a fresh server on the N-th third of the cores, with as many workers as cores, in
# a session of its own: where the kernel groups tasks by session for fairness (autogroup), servers
# of one session would share one group's weight as if they were one machine.
start_pinned() {
  local first=$(($1 * THIRD)) out=$WORK/server-$1-$RANDOM.out url=
  rm -rf "$WORK/data-$1"
  setsid taskset -c "$first-$((first + THIRD - 1))" "$SERVER_BIN" --listen 127.0.0.1:0 --data "$WORK/data-$1" \
    --workers "$THIRD" >"$out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 200); do grep -q '^Listening on' "$out" && break; sleep 0.05; done
  url=$(sed -n 's/^Listening on //p' "$out")
  [[ -n $url ]] || { echo "multi-server: a server did not start: $(cat "$out")" >&2; exit 1; }
  URLS+=("${url%/}")
}

# place N: runs the page against the first N servers started, the others kept busy beside them;
# prints its JSON line.
place() {
  local IFS=,
  node "$HERE/multi-server.mjs" --servers "${URLS[*]:0:$1}" --busy "${URLS[*]:$1}" --pids "${PIDS[*]:0:$1}" \
    --recording "$WORK/recording.wav" --count 12
}
field() { node -e 'const r = JSON.parse(process.argv[1]); console.log(eval(process.argv[2]));' "$1" "$2"; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($CORES cores, $THIRD per server)"
# usage JSON: when each server's last job was complete, and what the servers got of their cores.
usage() {
  field "$1" '[
    "last done at " + [...new Set(r.jobs.map((j) => j.server))].map((s) => (Math.max(...r.jobs.filter((j) => j.server === s).map((j) => j.complete)) / 1000).toFixed(1)).join(" / ") + " s",
    "cores used " + r.cpu.processes.map((p) => (p.cpu / (r.wall / 1000)).toFixed(1)).join(" / ") + " of '"$THIRD"'",
    "threads waited for a core " + r.cpu.processes.map((p) => (100 * p.waited / (p.ran + p.waited || 1)).toFixed(0) + "%").join(" / ") + " of the time",
    "machine idle " + (100 * r.cpu.idle).toFixed(0) + "%, stolen by the host " + (100 * r.cpu.steal).toFixed(0) + "%",
  ].join("; ")'
}
# waited JSON: the largest share of time any of the servers' threads waited for a core, in percent.
waited() { field "$1" 'Math.max(...r.cpu.processes.map((p) => 100 * p.waited / (p.ran + p.waited || 1))).toFixed(0)'; }
one=()
three=()
waits=()
choosing=()
rechecked=()
for run in $(seq "$RUNS"); do
  start_pinned 0
  start_pinned 1
  start_pinned 2
  r=$(place 1)
  one+=("$(field "$r" 'r.wall / 1000')")
  waits+=("$(waited "$r")")
  echo "run $run, one server:    $(printf '%5.1f' "${one[-1]}") s; $(usage "$r")"
  stop_all
  start_pinned 0
  start_pinned 1
  start_pinned 2
  r=$(place 3)
  three+=("$(field "$r" 'r.wall / 1000')")
  waits+=("$(waited "$r")")
  choosing+=("$(field "$r" 'r.choosing.filter((c) => !c.rechecked).map((c) => c.ms.toFixed(2)).join(" ")')")
  rechecked+=("$(field "$r" 'r.choosing.filter((c) => c.rechecked).map((c) => c.ms.toFixed(2)).join(" ")')")
  echo "run $run, three servers: $(printf '%5.1f' "${three[-1]}") s; jobs $(field "$r" 'Object.values(r.routed).join(" / ")'); $(usage "$r")"
  stop_all
done

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
a=$(median "${one[@]}")
b=$(median "${three[@]}")
printf 'twelve 60 s recordings until all complete: one server %.1f s, three servers %.1f s\n' "$a" "$b"
printf '  ratio %.2f x  (goal <= 0.40)\n' "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')"
# The choice on the figures at hand, and apart from it the uploads that first asked the servers
# again (the first of a batch, or after more than 5 s): a round-trip to each on loopback.
summary() {
  local all
  all=$(printf '%s\n' "$@" | tr ' ' '\n' | sed '/^$/d')
  [[ -n $all ]] || { echo "none"; return; }
  printf '%d uploads, median %.2f ms, most %.2f ms' "$(wc -l <<<"$all")" "$(median $all)" "$(sort -g <<<"$all" | tail -1)"
}
echo "  choosing a server per upload, on the figures at hand: $(summary "${choosing[@]}")  (goal <= 5 ms)"
echo "  the same after asking the servers again first:        $(summary "${rechecked[@]}")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
most=$(printf '%s\n' "${waits[@]}" | sort -g | tail -1)
if ((most > 20)); then
  echo "  the servers' threads waited for a core up to $most% of the time: other work had the machine, so"
  echo "  the times measure its load more than the servers; run again when the load average is low"
fi
