#!/usr/bin/env bash
# Latency of GET /api/jobs with 10,000 finished jobs stored: median and 95th percentile over
# repeated requests. The jobs are written straight into the database the server created.
# usage: bench/server-list.sh <build dir> [jobs] [requests]
set -euo pipefail
BUILD=$(realpath "${1:?usage: server-list.sh <build dir> [jobs] [requests]}")
JOBS=${2:-10000}
REQUESTS=${3:-200}
SERVER=$BUILD/server/quorvane-server
[[ -x $SERVER ]] || { echo "server-list: $SERVER is missing; build first (make build)" >&2; exit 1; }

source "$(dirname "$0")/lib/server.bash"
start_server "$WORK/data"
stop_server

python3 - "$WORK/data/quorvane.db" "$JOBS" <<'PY'
import sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
rows = []
for i in range(int(sys.argv[2])):
    t = "2026-01-%02dT%02d:%02d:00Z" % (1 + i % 28, i % 24, i % 60)
    rows.append((str(uuid.uuid4()), "complete", "recording-%05d.wav" % i, 1000000 + i, "input.wav", "en-us", "",
                 "en", None, 1, '["json","txt","srt"]', None, t, t, t, 1.0, "Complete"))
db.executemany("INSERT INTO jobs (id, status, original_filename, file_size, input_name, model, requested_model, "
               "language, num_speakers, diarize, output_formats, output_name_template, created_at, updated_at, "
               "completed_at, progress, progress_message) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
db.commit()
PY
start_server "$WORK/data"
count=$(curl -sS "$URL/api/jobs" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
bytes=$(curl -sS -o /dev/null -w '%{size_download}' "$URL/api/jobs")
for _ in $(seq "$REQUESTS"); do
  curl -sS -o /dev/null -w '%{time_total}\n' "$URL/api/jobs"
done | sort -n >"$WORK/times"
median=$(awk '{a[NR]=$1} END {print a[int((NR+1)/2)] * 1000}' "$WORK/times")
p95=$(awk '{a[NR]=$1} END {i=int(NR*0.95); if (i<1) i=1; print a[i] * 1000}' "$WORK/times")
echo "GET /api/jobs with $count jobs ($bytes bytes), $REQUESTS requests: median ${median} ms, p95 ${p95} ms"
