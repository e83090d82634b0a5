#!/bin/sh
# The waveform strip redrawn per animation frame during playback, in Chromium (see waveform-draw.mjs).
set -e
cd "$(dirname "$0")/.."
exec node bench/waveform-draw.mjs
