#!/usr/bin/env bash
# The application directory beside the system-installed build: its size and file count (and the
# Debian packages' sizes, when make deb has built them), and the start to the start page's first
# paint of fresh processes (each with an empty profile and cache), median of several alternating
# runs under one Xvfb. The directory's program is the first-paint build put in the shipped
# program's place, started through AppRun with the bundled libraries. The launcher's own part
# (its checks and set-up, until it starts the program) is timed alone with a program that ends at once.
# usage: bench/appdir-startup.sh <build dir> [runs]
set -euo pipefail
BUILD=$(realpath "${1:?usage: appdir-startup.sh <build dir> [runs]}")
RUNS=${2:-9}
APPDIR=$BUILD/Quorvane.AppDir
PROBE=$BUILD/host/quorvane-bench
for f in "$APPDIR/AppRun" "$PROBE"; do
  [[ -e $f ]] || { echo "appdir-startup: $f is missing; run make appdir" >&2; exit 1; }
done

# shellcheck source=lib/xvfb.bash
source "$(dirname "$0")/lib/xvfb.bash"

cp -a "$APPDIR" "$WORK/Quorvane.AppDir"
install -m 755 "$PROBE" "$WORK/Quorvane.AppDir/bin/quorvane"
patchelf --set-rpath '$ORIGIN/../lib' "$WORK/Quorvane.AppDir/bin/quorvane"

start_xvfb appdir-startup

# One run: milliseconds from just before exec to the first paint.
run_once() {
  local dir t0 out painted
  dir=$(mktemp -d "$WORK/run.XXXX")
  t0=$(date +%s%N)
  out=$(HOME=$dir XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config timeout 60 "$@" 2>"$dir/stderr") || {
    echo "appdir-startup: $* failed" >&2; cat "$dir/stderr" >&2; return 1; }
  painted=$(awk '/^first-paint/ {print $2}' <<<"$out")
  [[ -n $painted ]] || { echo "appdir-startup: $* did not paint ($out)" >&2; return 1; }
  awk -v t0="$t0" -v p="$painted" 'BEGIN { printf "%.1f\n", (p * 1000 - t0) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_once "$WORK/Quorvane.AppDir/AppRun" >/dev/null
run_once "$PROBE" >/dev/null
: >"$WORK/appdir"
: >"$WORK/system"
for _ in $(seq "$RUNS"); do
  run_once "$WORK/Quorvane.AppDir/AppRun" >>"$WORK/appdir"
  run_once "$PROBE" >>"$WORK/system"
done
appdir=$(median <"$WORK/appdir")
system=$(median <"$WORK/system")

echo "application directory $APPDIR"
printf '  size %s (%s bytes), %s files; tarball %s\n' "$(du -sh "$APPDIR" | cut -f1)" "$(du -sb "$APPDIR" | cut -f1)" \
  "$(find "$APPDIR" -type f | wc -l)" "$(du -h "$BUILD/Quorvane.tar.gz" 2>/dev/null | cut -f1 || echo none)"
for part in lib share; do printf '  %-6s %s\n' "$part/" "$(du -sh "$APPDIR/$part" | cut -f1)"; done
for deb in "$BUILD"/deb/quorvane*_amd64.deb; do
  [[ -e $deb ]] || continue
  printf '  Debian package %s: %s (%s bytes), installed %s KiB\n' "$(basename "$deb")" "$(du -h "$deb" | cut -f1)" \
    "$(stat -c %s "$deb")" "$(dpkg-deb -f "$deb" Installed-Size)"
done

# The launcher alone: AppRun in a copy of the directory whose program ends at once.
cp -al "$WORK/Quorvane.AppDir" "$WORK/Launcher.AppDir"
rm "$WORK/Launcher.AppDir/bin/quorvane"
printf '#!/bin/sh\nexit 0\n' >"$WORK/Launcher.AppDir/bin/quorvane"
chmod 755 "$WORK/Launcher.AppDir/bin/quorvane"
: >"$WORK/launcher"
for _ in $(seq 50); do
  t0=$(date +%s%N)
  HOME=$WORK XDG_CACHE_HOME=$WORK/cache "$WORK/Launcher.AppDir/AppRun"
  echo $(( ($(date +%s%N) - t0) / 1000 )) >>"$WORK/launcher"
done
launcher=$(median <"$WORK/launcher")

echo "start to first paint (median of $RUNS fresh processes each)"
printf '  %-44s %7.1f ms\n' "application directory (AppRun, bundled libraries)" "$appdir" "system-installed build (system libraries)" "$system"
awk -v a="$appdir" -v s="$system" 'BEGIN { printf "  ratio application directory / system: %.3f\n", a / s }'
awk -v l="$launcher" 'BEGIN { printf "  of which the launcher until it starts the program (median of 50): %.1f ms\n", l / 1000 }'
