#!/usr/bin/env bash
# Waveform peaks of a one-hour recording (a loop of pocketsphinx-testdata's real speech, as a
# camera's 48 kHz stereo AAC): wall time and peak memory of the server's own computation
# (decode to 16 kHz mono and the min/max of 2000 equal slices), beside ffmpeg's plain decode of
# the same file to the same format. Each figure is the median of several runs.
# usage: bench/waveform-peaks.sh <build dir> [runs] [minutes]
set -euo pipefail
BUILD=$(realpath "${1:?usage: waveform-peaks.sh <build dir> [runs] [minutes]}")
RUNS=${2:-3}
MINUTES=${3:-60}
PEAKS=$BUILD/server/quorvane-waveform-peaks
DATA=/usr/share/pocketsphinx/test/data
[[ -x $PEAKS ]] || { echo "waveform-peaks: $PEAKS is missing; build first (make build)" >&2; exit 1; }
[[ -d $DATA ]] || { echo "waveform-peaks: pocketsphinx-testdata is not installed" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

sox -n -r 16000 -c 1 -b 16 "$WORK/pause.wav" trim 0 0.5
parts=()
for f in "$DATA"/librivox/*.wav "$DATA"/cards/*.wav; do parts+=("$f" "$WORK/pause.wav"); done
sox "${parts[@]}" "$WORK/loop.wav"
REC=$WORK/hour.m4a
ffmpeg -nostdin -v error -y -stream_loop -1 -i "$WORK/loop.wav" -t $((MINUTES * 60)) -ar 48000 -ac 2 -c:a aac -b:a 128k "$REC"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$REC")

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
mb() { echo "$1 / 1024" | bc -l; }

# The peaks driver prints "pairs seconds own_peak_kb"; ffmpeg's figures come from /usr/bin/time.
: >"$WORK/peaks"
: >"$WORK/ffmpeg"
for _ in $(seq "$RUNS"); do
  "$PEAKS" "$REC" "$WORK/scratch" >>"$WORK/peaks"
  /usr/bin/time -f '%e %M' -o "$WORK/time" ffmpeg -nostdin -v error -i "$REC" -f s16le -ac 1 -ar 16000 - >/dev/null
  cat "$WORK/time" >>"$WORK/ffmpeg"
done
printf 'recording: %.0f s of 48 kHz stereo AAC (%s MB); %s pairs; median of %s runs; load %s\n' "$length" \
  "$(($(stat -c %s "$REC") / 1048576))" "$(head -1 "$WORK/peaks" | cut -d' ' -f1)" "$RUNS" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'server peaks   %7.2f s wall  %7.1f MB peak memory of the server process (its ffmpeg aside)\n' \
  "$(cut -d' ' -f2 "$WORK/peaks" | median)" "$(mb "$(cut -d' ' -f3 "$WORK/peaks" | median)")"
printf 'ffmpeg decode  %7.2f s wall  %7.1f MB peak memory\n' \
  "$(cut -d' ' -f1 "$WORK/ffmpeg" | median)" "$(mb "$(cut -d' ' -f2 "$WORK/ffmpeg" | median)")"
