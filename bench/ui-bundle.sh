#!/usr/bin/env bash
# Bundle budget: the page's script and stylesheet as served (the host hands WebKit the
# decompressed bytes) and brotli-compressed at the highest quality (as the asset table stores
# them), side by side with the original client's bundle.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
DIST="$BUILD/ui/dist"
ORIGINAL_JS_BROTLI=93493
ORIGINAL_CSS_BROTLI=4767

if [[ ! -f "$DIST/index.html" ]]; then
  echo "no built page in $DIST (build first)" >&2
  exit 1
fi
if ! command -v brotli >/dev/null; then
  echo "brotli not found (Debian package brotli)" >&2
  exit 1
fi

sizes() { # kind -> "served brotli files"
  local served=0 packed=0 files=0 f
  shopt -s nullglob
  for f in "$DIST"/assets/*."$1"; do
    served=$((served + $(stat -c %s "$f")))
    packed=$((packed + $(brotli -q 11 -c "$f" | wc -c)))
    files=$((files + 1))
  done
  echo "$served $packed $files"
}

read -r js_served js_brotli js_files < <(sizes js)
read -r css_served css_brotli css_files < <(sizes css)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

printf '%-6s %6s %12s %12s %18s %8s\n' asset files served brotli "original brotli" ratio
printf '%-6s %6d %12d %12d %18d %8s\n' js "$js_files" "$js_served" "$js_brotli" "$ORIGINAL_JS_BROTLI" \
  "$(ratio "$js_brotli" "$ORIGINAL_JS_BROTLI")"
printf '%-6s %6d %12d %12d %18d %8s\n' css "$css_files" "$css_served" "$css_brotli" "$ORIGINAL_CSS_BROTLI" \
  "$(ratio "$css_brotli" "$ORIGINAL_CSS_BROTLI")"
total=$((js_brotli + css_brotli))
original=$((ORIGINAL_JS_BROTLI + ORIGINAL_CSS_BROTLI))
printf '%-6s %6d %12d %12d %18d %8s\n' total $((js_files + css_files)) $((js_served + css_served)) \
  "$total" "$original" "$(ratio "$total" "$original")"
