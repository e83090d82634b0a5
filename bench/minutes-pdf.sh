#!/usr/bin/env bash
# Minutes of a long meeting: the time of POST /api/meetings/{id}/minutes/generate, as the client
# asks it, for a council meeting of 20 minutes and of 3 hours (nine attendees, twelve agenda items,
# six voted motions, a merged transcript of about 130 words a minute made from real recognised
# text mixed with dictionary words drawn by a Zipf law), each template in each format. The
# meetings are made through the server's own services (bench/minutes-fixture.cc), the files by the
# real server. Median of several runs, beside the goal and the figures before the change.
# usage: bench/minutes-pdf.sh <build dir> [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: minutes-pdf.sh <build dir> [runs]}")
RUNS=${2:-7}
SERVER=$BUILD/server/quorvane-server
FIXTURE=$BUILD/server/quorvane-minutes-fixture
for tool in "$SERVER" "$FIXTURE"; do
  [[ -x $tool ]] || { echo "minutes-pdf: $tool is missing; build first (make build)" >&2; exit 1; }
done
TEXT=/usr/share/pocketsphinx/test/data/librivox/test-lm.match
DICT=/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict
[[ -r $TEXT && -r $DICT ]] || { echo "minutes-pdf: $TEXT or $DICT is missing (pocketsphinx-testdata, pocketsphinx-en-us)" >&2; exit 1; }

source "$(dirname "$0")/lib/server.bash"

# Figures before the change: the 3-hour meeting on this machine (loaded, 15 cores), median ms,
# when the PDF was laid out and drawn twice, once to count its pages.
declare -A BEFORE=(
  [verbatim.pdf]=606 [summary.pdf]=345 [action_item.pdf]=17
  [verbatim.docx]=30 [summary.docx]=19 [action_item.docx]=6
  [verbatim.txt]=8 [summary.txt]=8 [action_item.txt]=6
)
GOAL_PDF_MS=300

for minutes in 20 180; do
  data=$WORK/data-$minutes
  mkdir -p "$data"
  python3 "$(dirname "$0")/lib/rows.py" minutes "$minutes" >"$WORK/rows.json"
  meeting=$("$FIXTURE" "$data" "$WORK/rows.json")
  start_server "$data"
  python3 - "$URL" "$meeting" "$RUNS" "$minutes" "$GOAL_PDF_MS" "$(declare -p BEFORE)" "$WORK/rows.json" <<'PY'
import json, re, statistics, sys, time, urllib.request
url, meeting, runs, minutes, goal, before_decl, rows_file = sys.argv[1:8]
runs, minutes, goal = int(runs), int(minutes), float(goal)
before = dict(re.findall(r'\[([\w.]+)\]="?(\w+)', before_decl))
rows = json.load(open(rows_file))
words = sum(len(r["text"].split()) for r in rows)
if minutes == 20:
    print(f"{'meeting':8} {'template':12} {'format':6} {'median':>9} {'min':>9} | goal, before (3 h)")
for template in ("verbatim", "summary", "action_item"):
    for fmt in ("pdf", "docx", "txt"):
        body = json.dumps({"template_type": template, "format": fmt}).encode()
        took = []
        for _ in range(runs):
            request = urllib.request.Request(f"{url}/api/meetings/{meeting}/minutes/generate", data=body,
                                             method="POST", headers={"Content-Type": "application/json"})
            t = time.perf_counter()
            urllib.request.urlopen(request, timeout=120).read()
            took.append((time.perf_counter() - t) * 1000)
        line = f"{minutes:>4} min {template:12} {fmt:6} {statistics.median(took):7.1f}ms {min(took):7.1f}ms"
        if minutes == 180:
            mark = f"goal <= {goal:.0f} ms, " if fmt == "pdf" else ""
            line += f" | {mark}before {before[f'{template}.{fmt}']} ms"
        print(line)
print(f"  ({len(rows)} transcript rows, {words} words)")
PY
  stop_server
done
