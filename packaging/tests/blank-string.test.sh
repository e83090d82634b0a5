#!/usr/bin/env bash
# blank-string empties a string only where it stands whole and once, and leaves the file alone
# otherwise (a library of another build would be patched wrongly or not at all).
set -euo pipefail
tool=$(dirname "$0")/../blank-string
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'x\0/lib/webkit\0/lib/webkit/bundle/\0/lib/webkitish\0y' >"$dir/lib.so"
cp "$dir/lib.so" "$dir/before"
"$tool" "$dir/lib.so" /lib/webkit /lib/webkit/bundle/
cmp -s "$dir/lib.so" <(printf 'x\0\0lib/webkit\0\0lib/webkit/bundle/\0/lib/webkitish\0y') ||
  fail "the two whole strings are not emptied, or more was changed: $(od -c "$dir/lib.so")"

for case in "absent:/lib/gtk" "only inside a longer string:lib/webkit" "twice:/lib/twice"; do
  printf 'x\0/lib/twice\0/lib/twice\0/lib/webkit\0' >"$dir/lib.so"
  cp "$dir/lib.so" "$dir/before"
  if "$tool" "$dir/lib.so" /lib/webkit "${case#*:}" 2>"$dir/err"; then fail "${case%%:*}: accepted"; fi
  grep -q 'expected once' "$dir/err" || fail "${case%%:*}: no reason given: $(cat "$dir/err")"
  cmp -s "$dir/lib.so" "$dir/before" || fail "${case%%:*}: the file was changed"
done
echo "blank-string: ok"
