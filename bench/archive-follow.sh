#!/bin/sh
# The archive viewer following playback, in Chromium (see archive-follow.mjs).
set -e
cd "$(dirname "$0")/.."
exec node bench/archive-follow.mjs
