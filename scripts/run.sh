#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Pulsegrid and starts it.
# Until the desktop program exists this scans a generated 120 BPM sample with
# pulsegrid-scan instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

if [[ -x "$build/app/pulsegrid" ]]; then
    exec "$build/app/pulsegrid" "$@"
fi

sample_dir="$build/sample"
mkdir -p "$sample_dir"
sample="$sample_dir/sample-120bpm.mp3"
if [[ ! -f "$sample" ]]; then
    # A kick every half second (120 BPM) for 30 seconds.
    sox -n -r 44100 -c 2 "$sample_dir/beat.wav" synth 0.12 sine 90:40 fade 0 0.12 0.1 pad 0 0.38
    sox "$sample_dir/beat.wav" "$sample_dir/loop.wav" repeat 59
    lame --quiet -b 128 "$sample_dir/loop.wav" "$sample"
    rm -f "$sample_dir/beat.wav" "$sample_dir/loop.wav"
fi
exec "$build/cli/pulsegrid-scan" "$sample"
