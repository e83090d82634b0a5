#!/usr/bin/env bash
# Latency of GET /api/jobs with 10,000 finished jobs stored: median and 95th percentile over
# repeated requests, beside a minimal server that sends the same bytes and nothing else, and for a
# client that already holds the list (If-None-Match, answered 304). The jobs are written straight
# into the database the server created. Last, the page's cost of refreshing that list (jobs-refresh.mjs).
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
curl -sS -D "$WORK/headers" -o "$WORK/body.json" "$URL/api/jobs"
bytes=$(stat -c %s "$WORK/body.json")
etag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: *//p' "$WORK/headers" | tr -d '\r')

# Median and 95th percentile, in ms, of REQUESTS requests for a URL (extra curl arguments after it).
latency() {
  local url=$1
  shift
  for _ in $(seq "$REQUESTS"); do
    curl -sS -o /dev/null -w '%{time_total}\n' "$@" "$url"
  done | sort -n >"$WORK/times"
  awk '{a[NR]=$1} END {i=int(NR*0.95); if (i<1) i=1; printf "median %.2f ms, p95 %.2f ms", a[int((NR+1)/2)]*1000, a[i]*1000}' "$WORK/times"
}

# The floor: a minimal server that only sends the same bytes, read once into memory.
python3 - "$WORK/body.json" >"$WORK/baseline.out" <<'PY' &
import socket, sys
body = open(sys.argv[1], "rb").read()
answer = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    seen = b""
    while b"\r\n\r\n" not in seen:
        chunk = c.recv(65536)
        if not chunk:
            break
        seen += chunk
    c.sendall(answer)
    c.close()
PY
BASELINE=$!
trap 'kill $BASELINE 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do [[ -s $WORK/baseline.out ]] && break; sleep 0.05; done
base_url="http://127.0.0.1:$(cat "$WORK/baseline.out")/api/jobs"

echo "GET /api/jobs with $count jobs ($bytes bytes), $REQUESTS requests each:"
echo "  reference server:    $(latency "$URL/api/jobs")"
echo "  bytes-only baseline: $(latency "$base_url")"
if [[ -n $etag ]]; then
  echo "  unchanged, 304:      $(latency "$URL/api/jobs" -H "If-None-Match: $etag")"
fi

# What a refresh of that list costs the page, changed and unchanged.
node "$(dirname "$0")/jobs-refresh.mjs" --server "$URL"
