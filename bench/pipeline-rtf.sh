#!/usr/bin/env bash
# Transcription speed on this machine as a real-time factor (processing time / audio length):
# the whole pipeline (decode, recognition, speakers, all four outputs) on a recording of more
# than a minute joined from the real recordings of pocketsphinx-testdata. Median of several runs.
# usage: bench/pipeline-rtf.sh <build dir> [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: pipeline-rtf.sh <build dir> [runs]}")
RUNS=${2:-3}
CLI=$BUILD/server/pipeline/qv_pipeline_cli
DATA=/usr/share/pocketsphinx/test/data
[[ -x $CLI ]] || cmake --build "$BUILD" --target qv_pipeline_cli >/dev/null
[[ -x $CLI ]] || { echo "pipeline-rtf: $CLI is missing; build first (make build)" >&2; exit 1; }
[[ -d $DATA ]] || { echo "pipeline-rtf: pocketsphinx-testdata is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
sox -n -r 16000 -c 1 -b 16 "$WORK/pause.wav" trim 0 0.5
parts=()
for f in "$DATA"/librivox/*.wav "$DATA"/cards/*.wav "$DATA"/librivox/*.wav; do
  parts+=("$f" "$WORK/pause.wav")
done
for f in goforward numbers something; do
  sox -t raw -r 16000 -e signed -b 16 -c 1 "$DATA/$f.raw" "$WORK/$f.wav"
  parts+=("$WORK/$f.wav" "$WORK/pause.wav")
done
sox "${parts[@]}" "$WORK/recording.wav"
AUDIO=$(soxi -D "$WORK/recording.wav")

times=()
for _ in $(seq "$RUNS"); do
  rm -rf "$WORK/out" && mkdir "$WORK/out"
  start=$(date +%s.%N)
  "$CLI" --formats json,txt,srt,docx --out "$WORK/out" "$WORK/recording.wav" > "$WORK/result.json"
  end=$(date +%s.%N)
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
done
MEDIAN=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (RUNS + 1) / 2 ))p")
SEGMENTS=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["segments"]))' "$WORK/result.json")
awk -v t="$MEDIAN" -v a="$AUDIO" -v n="$RUNS" -v s="$SEGMENTS" -v c="$(nproc)" 'BEGIN {
  printf "RTF %.2f (%.1f s audio in %.1f s; median of %d runs, %d segments, %d cores)\n", t / a, a, t, n, s, c }'
