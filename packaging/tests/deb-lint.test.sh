#!/usr/bin/env bash
# The Debian packages as Debian's tools judge them: lintian (errors and warnings fail), the desktop
# entry, the AppStream metainfo and the systemd unit; and what they hold: the programs, the hicolor
# icons in every size, the manuals.
# usage: deb-lint.test.sh CLIENT.deb SERVER.deb
set -euo pipefail
client=${1:?usage: deb-lint.test.sh CLIENT.deb SERVER.deb}
server=${2:?usage: deb-lint.test.sh CLIENT.deb SERVER.deb}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Overrides, where any were needed, live in the packages (usr/share/lintian/overrides) with their reasons.
if ! found=$(lintian --fail-on error,warning --tag-display-limit 0 "$client" "$server" 2>&1); then
  echo "$found" >&2
  fail "lintian found errors or warnings"
fi

dpkg-deb -x "$client" "$dir/client"
dpkg-deb -x "$server" "$dir/server"
app=$dir/client/usr/share/applications/app.quorvane.Desktop.desktop
desktop-file-validate "$app" || fail "desktop-file-validate"
grep -qx 'Exec=quorvane' "$app" || fail "the desktop entry does not start /usr/bin/quorvane"
appstreamcli validate --no-net --strict "$dir/client/usr/share/metainfo/app.quorvane.Desktop.metainfo.xml" ||
  fail "appstreamcli validate"

for file in usr/bin/quorvane usr/share/man/man1/quorvane.1.gz usr/share/icons/hicolor/scalable/apps/app.quorvane.Desktop.svg; do
  [[ -s $dir/client/$file ]] || fail "quorvane lacks $file"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png=$dir/client/usr/share/icons/hicolor/${size}x$size/apps/app.quorvane.Desktop.png
  [[ -s $png ]] || fail "no ${size}x$size icon"
  # A PNG's width and height are the 4-byte numbers at offsets 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [[ $w == "$size" && $h == "$size" ]] || fail "the ${size}x$size icon is ${w}x$h"
done
for file in usr/bin/quorvane-server usr/share/man/man1/quorvane-server.1.gz usr/lib/systemd/user/quorvane-server.service; do
  [[ -s $dir/server/$file ]] || fail "quorvane-server lacks $file"
done

# systemd reads the unit as it is, but for the program's place (it is not installed here).
unit=$dir/server/usr/lib/systemd/user/quorvane-server.service
grep -qx 'ExecStart=/usr/bin/quorvane-server' "$unit" || fail "the unit does not start /usr/bin/quorvane-server"
mkdir "$dir/units" "$dir/runtime"
sed "s|^ExecStart=/usr/bin/|ExecStart=$dir/server/usr/bin/|" "$unit" >"$dir/units/quorvane-server.service"
XDG_RUNTIME_DIR=$dir/runtime systemd-analyze --user --man=no verify "$dir/units/quorvane-server.service" ||
  fail "systemd-analyze verify"
echo "deb-lint: ok"
