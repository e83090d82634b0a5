#!/usr/bin/env bash
# Cold start to the start page's first paint: our host against a bare GTK + WebKitGTK window
# showing the same built page, median of several fresh processes each, under one Xvfb.
# usage: bench/host-startup.sh <build dir> [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: host-startup.sh <build dir> [runs]}")
RUNS=${2:-9}
HERE=$(cd "$(dirname "$0")" && pwd)
OURS=$BUILD/host/quorvane-bench
STATS=$BUILD/host/quorvane-asset-stats
DIST=$BUILD/ui/dist
BARE=$BUILD/bench/host-startup-bare
for f in "$OURS" "$STATS" "$DIST/index.html"; do
  [[ -e $f ]] || { echo "host-startup: $f is missing; build first (make build)" >&2; exit 1; }
done

mkdir -p "$BUILD/bench"
if [[ ! -x $BARE || $HERE/host-startup-bare.c -nt $BARE || $HERE/first_paint_probe.h -nt $BARE ]]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$BARE" "$HERE/host-startup-bare.c" -I"$HERE" $(pkg-config --cflags --libs webkit2gtk-4.1)
fi

# shellcheck source=lib/xvfb.bash
source "$(dirname "$0")/lib/xvfb.bash"
start_xvfb host-startup

# One run: prints "<ms to load finished> <ms to first paint>" measured from just before exec.
run_once() {
  local dir
  dir=$(mktemp -d "$WORK/run.XXXX")
  local t0 out
  t0=$(date +%s%N)
  out=$(HOME=$dir XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache timeout 60 "$@" 2>"$dir/stderr") || {
    echo "host-startup: $* failed" >&2; cat "$dir/stderr" >&2; return 1; }
  local loaded painted children
  loaded=$(awk '/^load-finished/ {print $2}' <<<"$out")
  painted=$(awk '/^first-paint/ {print $2}' <<<"$out")
  children=$(awk '/^first-paint/ {print $4}' <<<"$out")
  if [[ -z $painted || ${children:-0} -lt 1 ]]; then
    echo "host-startup: $* did not draw its page ($out)" >&2; return 1
  fi
  awk -v t0="$t0" -v l="$loaded" -v p="$painted" 'BEGIN { printf "%.1f %.1f\n", (l * 1000 - t0) / 1e6, (p * 1000 - t0) / 1e6 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the page cache for both, then alternate so that neither gets the quieter moments.
run_once "$OURS" >/dev/null
run_once "$BARE" "$DIST" >/dev/null
: >"$WORK/ours"
: >"$WORK/bare"
for _ in $(seq "$RUNS"); do
  run_once "$OURS" >>"$WORK/ours"
  run_once "$BARE" "$DIST" >>"$WORK/bare"
done

ours_load=$(awk '{print $1}' "$WORK/ours" | median)
ours_paint=$(awk '{print $2}' "$WORK/ours" | median)
bare_load=$(awk '{print $1}' "$WORK/bare" | median)
bare_paint=$(awk '{print $2}' "$WORK/bare" | median)
ours_min=$(awk '{print $2}' "$WORK/ours" | sort -n | head -1)
bare_min=$(awk '{print $2}' "$WORK/bare" | sort -n | head -1)

echo "host start-up to first paint (median of $RUNS fresh processes each)"
printf '  %-38s load finished %7.1f ms   first paint %7.1f ms (fastest %7.1f)\n' \
  "quorvane (embedded Brotli table)" "$ours_load" "$ours_paint" "$ours_min"
printf '  %-38s load finished %7.1f ms   first paint %7.1f ms (fastest %7.1f)\n' \
  "bare GTK + WebKitGTK (page from disk)" "$bare_load" "$bare_paint" "$bare_min"
awk -v o="$ours_paint" -v b="$bare_paint" -v ol="$ours_load" -v bl="$bare_load" \
  'BEGIN { printf "  ratio quorvane / bare: first paint %.3f, load finished %.3f\n", o / b, ol / bl }'
echo "asset table (path, stored bytes, served bytes)"
"$STATS" | awk -F'\t' '{ printf "  %-32s %9s %9s\n", $1, $2, $3 }'
"$STATS" | awk -F'\t' '$1 == "total" { printf "  stored / served: %.3f\n", $2 / $3 }'
