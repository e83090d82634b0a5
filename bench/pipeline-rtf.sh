#!/usr/bin/env bash
# Transcription speed on this machine as a real-time factor (processing time / audio length),
# through the reference server as a client sees it: upload to "complete", with decoding,
# recognition, speakers and all four outputs. Recordings of 20 s, 60 s and 300 s are cut from a
# loop of the real recordings of pocketsphinx-testdata; each is the median of several runs. Then
# four 60 s recordings uploaded at once, against one alone, with the server's default (four) workers and
# with two. The server's peak memory (VmHWM) is given for each server.
# usage: bench/pipeline-rtf.sh <build dir> [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: pipeline-rtf.sh <build dir> [runs]}")
RUNS=${2:-3}
SERVER_BIN=$BUILD/server/quorvane-server
[[ -x $SERVER_BIN ]] || { echo "pipeline-rtf: $SERVER_BIN is missing; build first (make build)" >&2; exit 1; }

source "$(dirname "$0")/lib/server.bash"
# The server with extra options: start_server runs "$SERVER" with the listen and data options.
SERVER=$WORK/server
printf '#!/bin/sh\nexec "%s" $QV_BENCH_OPTIONS "$@"\n' "$SERVER_BIN" >"$SERVER"
chmod +x "$SERVER"

source "$(dirname "$0")/lib/speech.bash"
make_speech_loop
for len in 20 60 300; do sox "$WORK/loop.wav" "$WORK/rec-$len.wav" trim 0 "$len"; done

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$PID/status"; }

export QV_BENCH_OPTIONS=
start_server "$WORK/data"
seconds_for "$WORK/rec-20.wav" >/dev/null  # warm-up: first model load, page cache
# Other work on the machine skews every figure; say how busy it was.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
printf '%-28s %8s %8s %6s\n' "recording" "audio s" "wall s" "RTF"
for len in 20 60 300; do
  times=()
  for _ in $(seq "$RUNS"); do times+=("$(seconds_for "$WORK/rec-$len.wav")"); done
  t=$(median "${times[@]}")
  printf '%-28s %8d %8.2f %6.3f\n' "${len} s, alone" "$len" "$t" "$(awk -v t="$t" -v a="$len" 'BEGIN { print t / a }')"
done
echo "server peak memory: $(( $(peak_kib) / 1024 )) MiB"

for i in 1 2 3 4; do cp "$WORK/rec-60.wav" "$WORK/four-$i.wav"; done
for workers in default 2; do
  if [[ $workers == 2 ]]; then
    stop_server
    rm -rf "$WORK/data"
    QV_BENCH_OPTIONS="--workers 2"
    start_server "$WORK/data"
    seconds_for "$WORK/rec-20.wav" >/dev/null
  fi
  times=()
  for _ in $(seq "$RUNS"); do times+=("$(seconds_for "$WORK/rec-60.wav")"); done
  alone=$(median "${times[@]}")
  times=()
  for _ in $(seq "$RUNS"); do times+=("$(seconds_for "$WORK"/four-{1,2,3,4}.wav)"); done
  four=$(median "${times[@]}")
  printf 'four 60 s at once, %-7s workers: %6.2f s = %.2f x one alone (%.2f s); server peak memory %d MiB\n' \
    "$workers" "$four" "$(awk -v f="$four" -v a="$alone" 'BEGIN { print f / a }')" "$alone" $(( $(peak_kib) / 1024 ))
done
