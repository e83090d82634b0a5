#!/usr/bin/env bash
# Bundle budget: the page's scripts and stylesheets as served (the host hands WebKit the
# decompressed bytes) and brotli-compressed at the highest quality (as the asset table stores
# them), side by side with the original client's bundle. The first screen is what the start page
# loads before anything is visited: the files it refers to and the scripts those import
# statically; the domains' views come later, each with its chunk.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
DIST="$BUILD/ui/dist"
ORIGINAL_JS_BROTLI=93493
ORIGINAL_CSS_BROTLI=4767
# The budgets, brotli bytes: what the start page loads before anything is visited, and all of it.
GOAL_FIRST_SCREEN=30000
GOAL_WHOLE_PAGE=60000

if [[ ! -f "$DIST/index.html" ]]; then
  echo "no built page in $DIST (build first)" >&2
  exit 1
fi
if ! command -v brotli >/dev/null; then
  echo "brotli not found (Debian package brotli)" >&2
  exit 1
fi

# The start page's scripts and stylesheets, then every script reachable by static imports
# (`from"./x.js"` or a bare `import"./x.js"`; a dynamic `import(` is not followed).
first_screen() {
  local -A seen=()
  local queue=() f dep
  mapfile -t queue < <(grep -oE '(src|href)="/?assets/[^"]+\.(js|css)"' "$DIST/index.html" |
    sed -E 's#^[a-z]+="/?assets/##; s#"$##')
  while ((${#queue[@]})); do
    f=${queue[0]}
    queue=("${queue[@]:1}")
    [[ -n ${seen[$f]:-} ]] && continue
    seen[$f]=1
    echo "$f"
    [[ $f == *.js ]] || continue
    while read -r dep; do
      [[ -n $dep ]] && queue+=("$dep")
    done < <(grep -oE '(from|import) ?"\./[^"]+\.js"' "$DIST/assets/$f" | sed -E 's#^[a-z]+ ?"\./##; s#"$##')
  done
}

declare -A first=()
while read -r f; do first[$f]=1; done < <(first_screen)

declare -A served=() packed=() files=()
for f in "$DIST"/assets/*.js "$DIST"/assets/*.css; do
  name=$(basename "$f")
  kind=${name##*.}
  s=$(stat -c %s "$f")
  p=$(brotli -q 11 -c "$f" | wc -c)
  for group in "$kind" page ${first[$name]:+first}; do
    served[$group]=$((${served[$group]:-0} + s))
    packed[$group]=$((${packed[$group]:-0} + p))
    files[$group]=$((${files[$group]:-0} + 1))
  done
done
if [[ -z ${files[first]:-} ]]; then
  echo "the start page refers to no script or stylesheet under assets/" >&2
  exit 1
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
row() { # label group original goal
  local goal=${4:--} verdict=-
  if [[ $goal != - ]]; then ((${packed[$2]:-0} <= goal)) && verdict=within || verdict=over; fi
  printf '%-13s %6d %12d %12d %18s %8s %8s %7s\n' "$1" "${files[$2]:-0}" "${served[$2]:-0}" "${packed[$2]:-0}" "$3" \
    "$([[ $3 == - ]] && echo - || ratio "${packed[$2]:-0}" "$3")" "$goal" "$verdict"
}

printf '%-13s %6s %12s %12s %18s %8s %8s %7s\n' asset files served brotli "original brotli" ratio goal ""
row js js "$ORIGINAL_JS_BROTLI"
row css css "$ORIGINAL_CSS_BROTLI"
row "first screen" first - "$GOAL_FIRST_SCREEN"
row "whole page" page $((ORIGINAL_JS_BROTLI + ORIGINAL_CSS_BROTLI)) "$GOAL_WHOLE_PAGE"
