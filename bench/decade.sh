#!/usr/bin/env bash
# A decade of one city on one server (bench/decade-fixture.cc: 1,000 published meetings of eight
# bodies, 2 to 4 hours of utterances each): how long the server takes to listen, and to index a
# store whose index must be built, while searches are answered; the archive search at 100 and at
# 1,000 meetings; the full-text search's query mix beside a LIKE scan of the same rows; a save in
# a document of 2 and of 40 segments; GET /api/meetings of 10,000 meetings beside GET /api/jobs of
# 10,000 jobs, and its 304; the Meetings page in Chromium; the minutes PDF of a 3-hour meeting
# (bench/minutes-pdf.sh). Each goal is printed beside its figure and, given a build of the tree
# before the change (with this fixture tool built in it), beside that build's figure, measured in
# the same run.
# usage: bench/decade.sh <build dir> [<build dir before the change>]
#   DECADE_PARTS: which measurements, of "start search list minutes" (all unless told); "search"
#   is the archive search, the query mix and the saves
set -euo pipefail
HERE=$(dirname "$(realpath "$0")")
AFTER=$(realpath "${1:?usage: decade.sh <build dir> [<build dir before>]}")
BEFORE=${2:+$(realpath "$2")}

source "$HERE/lib/server.bash"
source "$HERE/lib/decade.bash"

# A measurement's line of JSON, kept in $1 and shown as it comes (a run cut short keeps its figures).
record() { tee -a "$1"; }

PARTS=" ${DECADE_PARTS:-start search list minutes} "
part() { [[ $PARTS == *" $1 "* ]]; }

# Every figure of one build, as lines of JSON in $2.
measure() {
  local build=$1 out=$2 ui=$3 ms
  SERVER=$build/server/quorvane-server
  local d=$WORK/data
  : >"$out"
  echo "  fixtures"
  decade_fixture "$build" "$d-1000" --editing
  if part search; then decade_fixture "$build" "$d-100" --meetings 100; fi
  if part list; then decade_fixture "$build" "$d-list" --meetings 10000 --bare --jobs 10000; fi
  python3 - "$d-1000/fixture.json" <<'PY' | record "$out"
import json, sys
f = json.load(open(sys.argv[1]))
print(json.dumps({"fixture utterances": [f["utterances"], f["hours"]],
                  "fixture seconds (made / with index)": [f["seconds"], f["seconds_with_index"]]}))
PY

  if part start; then
    echo "  start"
    start_timed "$d-1000"
    stop_server
    ms=$LISTEN_MS
    decade_fixture "$build" "$d-raw" --unindexed --editing
    start_timed "$d-raw"
    echo "{\"start listening\": [$LISTEN_MS], \"start listening, index in place\": [$ms]}" | record "$out"
    python3 "$HERE/lib/decade.py" during "$URL" | record "$out"
    stop_server
    rm -rf "$d-raw"
  fi

  if part search; then
    echo "  archive, search and saves"
    start_timed "$d-100"
    python3 "$HERE/lib/decade.py" archive "$URL" 100 | record "$out"
    stop_server
    start_timed "$d-1000"
    python3 "$HERE/lib/decade.py" archive "$URL" 1000 | record "$out"
    python3 "$HERE/lib/decade.py" search "$URL" "$d-1000/quorvane.db" | record "$out"
    python3 "$HERE/lib/decade.py" save "$URL" "$d-1000/fixture.json" | record "$out"
    stop_server
  fi

  if part list; then
    echo "  meetings list and page"
    start_timed "$d-list"
    python3 "$HERE/lib/decade.py" list "$URL" "$URL" | record "$out"
    node "$HERE/meetings-page.mjs" --server "$URL" --ui "$ui" | record "$out"
    stop_server
  fi

  if part minutes; then
    echo "  minutes"
    bash "$HERE/minutes-pdf.sh" "$build" 5 | python3 -c '
import json, re, sys
pdf = [float(m.group(1)) for line in sys.stdin if line.startswith(" 180 min") and " pdf " in line
       for m in [re.search(r"pdf\s+([\d.]+)ms", line)] if m]
print(json.dumps({"minutes pdf": [max(pdf)] if pdf else None}))' | record "$out"
  fi
  rm -rf "$d-1000" "$d-100" "$d-list"
}

source_of() { sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt"; }

echo "decade: the build under test ($AFTER)"
measure "$AFTER" "$WORK/after.json" "$(source_of "$AFTER")/ui"
if [[ -n $BEFORE ]]; then
  echo "decade: the build before the change ($BEFORE)"
  measure "$BEFORE" "$WORK/before.json" "$(source_of "$BEFORE")/ui"
fi
python3 "$HERE/lib/decade.py" report "$WORK/after.json" ${BEFORE:+"$WORK/before.json"}
