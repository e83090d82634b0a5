#!/usr/bin/env bash
# Upload of a large file to the reference server: throughput, and the server's peak memory
# (VmHWM), which must stay flat as the file grows because the body is streamed to disk.
# Each size gets a fresh server; the job made from the (non-audio) upload is deleted at once.
# usage: bench/server-upload.sh <build dir> [sizes in MiB...]
set -euo pipefail
BUILD=$(realpath "${1:?usage: server-upload.sh <build dir> [MiB...]}")
shift || true
SIZES=("$@")
((${#SIZES[@]})) || SIZES=(100 1024)
SERVER=$BUILD/server/quorvane-server
[[ -x $SERVER ]] || { echo "server-upload: $SERVER is missing; build first (make build)" >&2; exit 1; }

source "$(dirname "$0")/lib/server.bash"

printf '%-10s %12s %14s %16s\n' "upload" "seconds" "MiB/s" "server peak RSS"
for mib in "${SIZES[@]}"; do
  file=$WORK/upload-$mib.bin
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$file"
  rm -rf "$WORK/data"
  start_server "$WORK/data"
  before=$(awk '/VmHWM/ {print $2}' "/proc/$PID/status")
  out=$(curl -sS -o "$WORK/answer.json" -w '%{time_total} %{speed_upload} %{http_code}' -F "file=@$file;filename=big.bin" "$URL/api/jobs")
  read -r secs speed code <<<"$out"
  [[ $code == 200 ]] || { echo "server-upload: upload answered $code: $(cat "$WORK/answer.json")" >&2; exit 1; }
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$PID/status")
  id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' "$WORK/answer.json")
  curl -sS -o /dev/null -X DELETE "$URL/api/jobs/$id"
  stop_server
  printf '%-10s %12.2f %14.1f %13d KiB   (idle before upload: %d KiB)\n' "${mib} MiB" "$secs" \
    "$(awk -v s="$speed" 'BEGIN {print s / 1048576}')" "$peak" "$before"
  rm -f "$file"
done
