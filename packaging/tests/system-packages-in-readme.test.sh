#!/usr/bin/env sh
# The README's install line of what the application directory needs of the system names exactly
# the packages of system-packages.txt, in its order, so that the two cannot drift apart.
# usage: system-packages-in-readme.test.sh README.md
set -eu
listed=$(grep -vE '^\s*(#|$)' "$(dirname "$0")/../system-packages.txt" | awk '{print $1}' | paste -sd' ' -)
line=$(grep -E '^sudo apt install --no-install-recommends libc6 ' "$1" || true)
[ -n "$line" ] || { echo "FAIL: $1 has no line 'sudo apt install --no-install-recommends libc6 …'" >&2; exit 1; }
[ "$line" = "sudo apt install --no-install-recommends $listed" ] ||
  { echo "FAIL: the README says '$line', system-packages.txt lists '$listed'" >&2; exit 1; }
echo "system-packages-in-readme: ok"
