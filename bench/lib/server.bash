# Shared by the server benchmarks: a work folder removed on exit, and the reference server
# started on an ephemeral port ($URL, $PID) and stopped again.
# usage: source it after setting SERVER, then start_server DATA_DIR / stop_server
WORK=$(mktemp -d)
PID=
cleanup() {
  [[ -n $PID ]] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
  rm -rf "$WORK"
  return 0
}
trap cleanup EXIT

start_server() {
  "$SERVER" --listen 127.0.0.1:0 --data "$1" >"$WORK/server.out" 2>&1 &
  PID=$!
  for _ in $(seq 1200); do grep -q '^Listening on' "$WORK/server.out" && break; sleep 0.05; done
  URL=$(sed -n 's/^Listening on //p' "$WORK/server.out")
  [[ -n $URL ]] || { echo "the server did not start: $(cat "$WORK/server.out")" >&2; exit 1; }
}

stop_server() {
  kill "$PID"
  wait "$PID" 2>/dev/null || true
  PID=
}
