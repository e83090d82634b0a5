# Shared by the server benchmarks: the decade of one city (bench/decade-fixture.cc), made by a
# build's own fixture tool and indexed by its own server, then kept under that build's
# bench-fixtures/ (keyed by the fixture's arguments and the sources that shape it) so later runs
# only copy it. A build without the tool (one from before it existed) cannot make one.
# usage: source it after lib/server.bash, then
#   decade_fixture BUILD DIR [--unindexed] [fixture arguments…]
#     a copy in DIR, its summary in DIR/fixture.json; --unindexed: as the tool left it, the index
#     not built yet (a store the server must index)
#   start_timed DIR   # $SERVER started on DIR, however long it takes to listen ($LISTEN_MS)
#   wait_indexed URL  # until the server's background index is done

start_timed() {
  local began
  began=$(date +%s%N)
  "$SERVER" --listen 127.0.0.1:0 --data "$1" >"$WORK/server.out" 2>&1 &
  PID=$!
  URL=
  # The whole address, not a line caught half written.
  until [[ $URL =~ ^http://[^/]+:[0-9]+$ ]] && grep -qzP 'Listening on \S+\n' "$WORK/server.out"; do
    kill -0 "$PID" 2>/dev/null || { echo "the server did not start: $(cat "$WORK/server.out")" >&2; exit 1; }
    sleep 0.01
    URL=$(sed -n 's/^Listening on //p' "$WORK/server.out")
  done
  LISTEN_MS=$((($(date +%s%N) - began) / 1000000))
}

wait_indexed() {
  local url=$1
  for _ in $(seq 36000); do
    curl -sS "$url/api/search?q=council&limit=1" | python3 -c 'import json,sys; sys.exit(1 if json.load(sys.stdin).get("indexing") else 0)' && return 0
    sleep 0.1
  done
  echo "the server at $url did not finish indexing" >&2
  return 1
}

decade_fixture() {
  local build=$1 dir=$2 unindexed=
  shift 2
  [[ ${1:-} == --unindexed ]] && { unindexed=-raw; shift; }
  local tool=$build/server/quorvane-decade-fixture source key made
  [[ -x $tool ]] || { echo "decade fixture: $tool is missing; build first (make build)" >&2; return 1; }
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  key=$( (echo "$*"; cat "$source/bench/decade-fixture.cc" "$build/server/migrations_gen.cc") | sha256sum | cut -c1-16)
  made=$build/bench-fixtures/decade-$key
  if [[ ! -f $made/fixture.json ]]; then
    rm -rf "$made" "$made.part"
    mkdir -p "$made.part"
    local began=$SECONDS
    "$tool" "$made.part" "$@" >"$made.part/made.json"
    rm -rf "$made-raw"
    cp -r "$made.part" "$made-raw"
    # The index as the server builds it, so every benchmark starts on a store in use.
    local SERVER=$build/server/quorvane-server
    start_timed "$made.part"
    wait_indexed "$URL"
    stop_server
    python3 - "$made.part" $((SECONDS - began)) <<'PY'
import json, os, sys
folder, seconds = sys.argv[1], int(sys.argv[2])
made = json.load(open(os.path.join(folder, "made.json")))
made["seconds_with_index"] = seconds
json.dump(made, open(os.path.join(folder, "fixture.json"), "w"))
os.remove(os.path.join(folder, "made.json"))
PY
    cp "$made.part/fixture.json" "$made-raw/fixture.json"
    mv "$made.part" "$made"
  fi
  rm -rf "$dir"
  cp -r "$made$unindexed" "$dir"
}
