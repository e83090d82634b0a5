# Shared by the benchmarks that transcribe: one loop of the real recordings of pocketsphinx-testdata
# (about 55 s of speech with short pauses) repeated six times, in $WORK/loop.wav; cut a recording of
# any length from it with `sox "$WORK/loop.wav" OUT trim 0 SECONDS`; `seconds_for FILE…` uploads
# them to the server at $URL at once and says how long they took to be transcribed.
# usage: source it after lib/server.bash (which makes $WORK), then make_speech_loop
make_speech_loop() {
  local data=/usr/share/pocketsphinx/test/data f
  [[ -d $data ]] || { echo "$(basename "$0"): pocketsphinx-testdata is not installed" >&2; exit 1; }
  sox -n -r 16000 -c 1 -b 16 "$WORK/pause.wav" trim 0 0.5
  local parts=() loop=()
  for f in "$data"/librivox/*.wav "$data"/cards/*.wav; do parts+=("$f" "$WORK/pause.wav"); done
  for f in goforward numbers something; do
    sox -t raw -r 16000 -e signed -b 16 -c 1 "$data/$f.raw" "$WORK/$f.wav"
    parts+=("$WORK/$f.wav" "$WORK/pause.wav")
  done
  for _ in 1 2 3 4 5 6; do loop+=("${parts[@]}"); done
  sox "${loop[@]}" "$WORK/loop.wav"
}

now() { date +%s.%N; }
submit() {  # file -> job id
  curl -sS -F "file=@$1;filename=$(basename "$1")" "$URL/api/jobs" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p'
}
wait_done() {  # job ids...
  local id status
  for id in "$@"; do
    while :; do
      status=$(curl -sS "$URL/api/jobs/$id" | sed -n 's/.*"status":"\([^"]*\)".*/\1/p')
      [[ $status == complete ]] && break
      [[ $status == failed || -z $status ]] && { echo "$(basename "$0"): job $id $status" >&2; exit 1; }
      sleep 0.05
    done
  done
}
seconds_for() {  # files... -> wall time until all are complete, uploaded at once
  local start ids=() f
  start=$(now)
  for f in "$@"; do ids+=("$(submit "$f")"); done
  wait_done "${ids[@]}"
  awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }'
}
