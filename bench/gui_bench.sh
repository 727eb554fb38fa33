#!/usr/bin/env bash
# The desktop program's benchmarks, each printed against a baseline of the same run:
# folder search into the window's list against the engine alone over a tree of small
# tagged MP3 files, 100,000 rows in the view against the model alone, the GUI
# thread's timer ticks while 20 files scan, and the dialog's batch scan against
# pulsegrid-scan --jobs with the same number of workers (whole processes, alternating).
#
#   bench/gui_bench.sh [BUILD_DIR] [FILES]     (defaults: build, 10000)
#
# Needs: lame, sox, python3-mutagen (scripts/install-deps.sh), a built gui_bench and
# pulsegrid-scan. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-10000}
bench="$build/bench/gui_bench"
scan="$build/cli/pulsegrid-scan"
for b in "$bench" "$scan"; do
    [[ -x "$b" ]] || { echo "build $b first" >&2; exit 1; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree of small tagged copies of one file, 100 to a folder.
sox -n -r 44100 -c 1 "$work/tone.wav" synth 0.2 sine 440 2>/dev/null
lame --quiet -b 64 "$work/tone.wav" "$work/one.mp3"
/usr/bin/python3 /usr/bin/mid3v2 -t "Bench Title" -a "Bench Artist" --TBPM 12917 "$work/one.mp3"
for ((made = 0; made < files; ++made)); do
    d="$work/tree/album $((made / 100))"
    mkdir -p "$d"
    cp "$work/one.mp3" "$d/track $made.mp3"
done
echo "== folder search"
"$bench" search "$work/tree"

echo "== rows in the view"
"$bench" rows 100000

# 20 files of 40 s of drums at different tempos.
mkdir -p "$work/scan"
scan_files=()
for ((i = 0; i < 20; ++i)); do
    bpm=$((90 + 3 * i))
    sox -n -r 44100 -c 2 "$work/beat.wav" synth 0.05 sine 60 fade 0 0.05 0.04 \
        pad 0 "$(awk -v b="$bpm" 'BEGIN { printf "%.4f", 60 / b - 0.05 }')" 2>/dev/null
    sox "$work/beat.wav" "$work/loop.wav" repeat $((bpm * 40 / 60)) 2>/dev/null
    lame --quiet -b 128 "$work/loop.wav" "$work/scan/$i.mp3"
    scan_files+=("$work/scan/$i.mp3")
done
echo "== GUI thread while 20 files scan"
"$bench" ticks "${scan_files[@]}"

jobs=$(nproc)
echo "== batch scan of 20 files: dialog against pulsegrid-scan --jobs $jobs (3 rounds each, alternating)"
now() { date +%s.%N; }
gui_times=()
cli_times=()
for round in 1 2 3; do
    t0=$(now); "$bench" scan "${scan_files[@]}" >/dev/null; t1=$(now)
    "$scan" --jobs "$jobs" --time all "${scan_files[@]}" >/dev/null 2>&1; t2=$(now)
    gui_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
    cli_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
g=$(median "${gui_times[@]}")
c=$(median "${cli_times[@]}")
awk -v g="$g" -v c="$c" \
    'BEGIN { printf "  dialog %.2f s, pulsegrid-scan %.2f s, ratio %.3f (median of 3)\n", g, c, g / c }'
