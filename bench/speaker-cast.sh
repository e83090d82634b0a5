#!/usr/bin/env bash
# Speakers across one council meeting: four espeak-ng voices (different voices and pitches) take
# turns over six segments in known orders, with pauses between turns in three of them and none
# in the other three; two of the voices were enrolled beforehand from jobs of their own. The
# meeting goes through the server's watch folder as an editorial document, and the figures are
# read from its segments' rows: the share of rows whose speaker is right across the document
# (labels mapped to the voices once for the whole document), the share of the enrolled voices'
# rows that carry their names, and how far each change of speaker lands from the truth. The same
# run measures the server as it was before one cast per document (built from that commit into
# <build dir>/bench-before unless a build of it is given), both SPEAKER_CAST_RUNS times (3), as
# the figures vary from run to run.
# usage: bench/speaker-cast.sh <build dir> [before build dir]   (SPEAKER_CAST_ROWS=now lists the rows)
set -euo pipefail
BUILD=$(realpath "${1:?usage: speaker-cast.sh <build dir> [before build dir]}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
NOW=$BUILD/server/quorvane-server
[[ -x $NOW ]] || { echo "speaker-cast: $NOW is missing; build first (make build)" >&2; exit 1; }
BEFORE_REV=2b2cf4e836a585107198ebd0205a60cdc7416d57

if [[ -n ${2:-} ]]; then
  BEFORE=$(realpath "$2")/server/quorvane-server
else
  BEFORE_BUILD=$BUILD/bench-before
  BEFORE=$BEFORE_BUILD/server/quorvane-server
  if [[ ! -x $BEFORE ]]; then
    echo "building the server of ${BEFORE_REV:0:10} into $BEFORE_BUILD (once)"
    rm -rf "$BEFORE_BUILD" && mkdir -p "$BEFORE_BUILD/src"
    git -C "$ROOT" archive "$BEFORE_REV" | tar -x -C "$BEFORE_BUILD/src"
    cmake -S "$BEFORE_BUILD/src" -B "$BEFORE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BEFORE_BUILD/configure.log" 2>&1
    cmake --build "$BEFORE_BUILD" --target quorvane-server -j"${JOBS:-4}" >"$BEFORE_BUILD/build.log" 2>&1 ||
      { tail -20 "$BEFORE_BUILD/build.log" >&2; exit 1; }
  fi
fi
[[ -x $BEFORE ]] || { echo "speaker-cast: $BEFORE is missing" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
python3 "$ROOT/bench/lib/speaker-cast.py" "$WORK" "$BEFORE" "$NOW"
