#!/usr/bin/env bash
# The job list rendered fresh from 10,000 stored jobs (what the first GET /api/jobs after a change
# of any job costs the server), beside stepping the same rows with nothing read. Median and best of
# the runs.
# usage: bench/jobs-list-render.sh <build dir> [jobs] [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: jobs-list-render.sh <build dir> [jobs] [runs]}")
JOBS=${2:-10000}
RUNS=${3:-31}
RENDER=$BUILD/server/quorvane-jobs-list-render
[[ -x $RENDER ]] || { echo "jobs-list-render: $RENDER is missing; build first (make build)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

read -r count bytes render render_best floor floor_best < <("$RENDER" "$WORK/bench.db" "$JOBS" "$RUNS")
echo "job list of $count jobs ($bytes bytes), $RUNS renders:"
echo "  read and rendered:        median $render ms, best $render_best ms"
echo "  rows stepped, none read:  median $floor ms, best $floor_best ms"
