#!/usr/bin/env bash
# A soak with faults: realistic mixed traffic against the reference server (uploads, watch-folder
# ingests, claims, saves, meetings, votes, minutes, searches, downloads, deletes) for a bounded
# time, while the server is killed with SIGKILL at random moments and restarted, and its disk is
# filled for a while, twice. After every restart it checks that every write the server
# acknowledged with a 2xx is there, that every file it serves is whole and that SQLite's
# integrity check holds. It prints requests served, faults survived, acknowledged writes checked
# and lost (the goal: 0 lost), and fails when any was lost.
# The data folder is a tmpfs of its own (so that it can be filled); without the right to mount
# one (root), the full-disk phases are skipped and the script says so.
# usage: bench/soak.sh <build dir> [seconds, default 600]
set -euo pipefail
BUILD=$(realpath "${1:?usage: soak.sh <build dir> [seconds]}")
SECONDS_TOTAL=${2:-600}
SERVER=$BUILD/server/quorvane-server
[[ -x $SERVER ]] || { echo "soak: $SERVER is missing; build first (make build)" >&2; exit 1; }
BENCH=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
MOUNTED=
cleanup() {
  [[ -n $MOUNTED ]] && umount -l "$WORK/disk"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/disk"
if mount -t tmpfs -o size=384m tmpfs "$WORK/disk" 2>/dev/null; then
  MOUNTED=1
  FULL=yes
else
  echo "soak: cannot mount a tmpfs (needs root): the data folder is on the ordinary disk and the full-disk phases are skipped"
  FULL=no
fi

# Short recordings of real speech, cut from pocketsphinx-testdata.
data=/usr/share/pocketsphinx/test/data
[[ -d $data ]] || { echo "soak: pocketsphinx-testdata is not installed (make setup)" >&2; exit 1; }
mkdir -p "$WORK/clips"
n=0
for f in "$data"/librivox/*.wav; do
  sox -V1 "$f" -r 16000 -c 1 -b 16 "$WORK/clips/clip-$n.wav" trim 0 4
  n=$((n + 1))
done

# Restarted from a copy of its own: a build meanwhile does not change the server under test.
cp "$SERVER" "$WORK/quorvane-server"
python3 "$BENCH/lib/soak.py" "$WORK/quorvane-server" "$WORK/disk/data" "$WORK/clips" "$SECONDS_TOTAL" "$FULL"
