# Shared by the benchmarks that transcribe: one loop of the real recordings of pocketsphinx-testdata
# (about 55 s of speech with short pauses) repeated six times, in $WORK/loop.wav; cut a recording of
# any length from it with `sox "$WORK/loop.wav" OUT trim 0 SECONDS`.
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
