#!/usr/bin/env bash
# Speed of libmetrovox on a 4-minute mono 44.1 kHz drum track, side by side in one run
# with `aubio tempo` (aubio-tools) on the same WAV.
#
#   bench/metrovox_bench.sh [SECONDS]        (default 240)
#
# Reports: samples per second through BPM_AddSample as a multiple of real time (best
# of 5 runs, CPU time of the feeding loop alone); CPU time of whole programs on the
# same file (metrovox-track, which also reads the file and prints every beat, and
# aubio tempo); and the ratio of aubio's time to ours. Times are user + system CPU
# seconds, which other load on the machine disturbs less than wall-clock time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-240}
build=${BUILD_DIR:-build}

scripts/install-deps.sh --bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target metrovox_bench metrovox-track -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav="$work/drums.wav"
# One bar at 124 BPM: a kick on every beat, a snare on 2 and 4, hi-hats on eighths.
beat=$(awk 'BEGIN { printf "%.6f", 60 / 124 }')
half=$(awk -v b="$beat" 'BEGIN { printf "%.6f", b / 2 }')
sox -n -r 44100 -c 1 -b 16 "$work/kick.wav" synth "$beat" sine 120:45 fade 0 "$beat" 0.2 vol 0.8
sox -n -r 44100 -c 1 -b 16 "$work/snare.wav" synth "$beat" noise fade 0 "$beat" 0.12 vol 0.35
sox -n -r 44100 -c 1 -b 16 "$work/hat.wav" synth "$half" noise vol 0.2 highpass 6000 fade 0 "$half" 0.03
sox "$work/hat.wav" "$work/hat.wav" "$work/hats.wav"
sox "$work/kick.wav" "$work/kick.wav" "$work/kick.wav" "$work/kick.wav" "$work/kicks.wav"
sox -n -r 44100 -c 1 -b 16 "$work/rest.wav" trim 0 "$beat"
sox "$work/rest.wav" "$work/snare.wav" "$work/rest.wav" "$work/snare.wav" "$work/snares.wav"
sox "$work/hats.wav" "$work/hats.wav" "$work/hats.wav" "$work/hats.wav" "$work/hatbar.wav"
sox -m "$work/kicks.wav" "$work/snares.wav" "$work/hatbar.wav" "$work/bar.wav"
bars=$(awk -v s="$seconds" -v b="$beat" 'BEGIN { printf "%d", s / (4 * b) + 1 }')
sox "$work/bar.wav" "$wav" repeat "$((bars - 1))" trim 0 "$seconds"
echo "signal: $(soxi -d "$wav"), mono 44100 Hz, 124 BPM drums"
echo

echo "== libmetrovox, BPM_AddSample alone =="
"$build/bench/metrovox_bench" "$wav" 5 | tee "$work/lib.txt"
echo

cpu() {  # CPU seconds (user + system) of a command, output discarded
    local TIMEFORMAT='%U %S'
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }'
}
best() {  # best of three
    local b="" t
    for _ in 1 2 3; do
        t=$(cpu "$@")
        if [[ -z "$b" ]] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    done
    echo "$b"
}
track=$(best "$build/cli/metrovox-track" "$wav")
aubio_cpu=$(best aubio tempo "$wav")
aubio_bpm=$(aubio tempo "$wav" 2>/dev/null | tail -1)
track_bpm=$("$build/cli/metrovox-track" --no-beats "$wav" | tail -1)
lib=$(awk '/BPM_AddSample/ { print $2 }' "$work/lib.txt")

echo "== whole programs on the same WAV (CPU seconds, best of 3) =="
printf '%-28s %8s %12s   %s\n' program "CPU s" "x real time" result
row() { printf '%-28s %8.3f %11.0fx   %s\n' "$1" "$2" "$(awk -v s="$seconds" -v t="$2" 'BEGIN { print s / t }')" "$3"; }
row "BPM_AddSample loop" "$lib" "$(awk '/^tempo/ { print $2, $3 }' "$work/lib.txt")"
row "metrovox-track" "$track" "$track_bpm"
row "aubio tempo" "$aubio_cpu" "$aubio_bpm"
echo
awk -v a="$aubio_cpu" -v l="$lib" -v t="$track" 'BEGIN {
    printf "aubio tempo / BPM_AddSample loop: %.1fx\n", a / l
    printf "aubio tempo / metrovox-track:     %.1fx\n", a / t
}'
