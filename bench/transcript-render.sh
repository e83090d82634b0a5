#!/bin/sh
# Windowed transcript against a naive list of every row, in Chromium (see transcript-render.mjs).
set -e
cd "$(dirname "$0")/.."
exec node bench/transcript-render.mjs "$@"
