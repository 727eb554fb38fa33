#!/bin/bash
# Runs scripts/parallel-scan.sh as the README shows it, on this machine only (two
# jobs, two files a job) over generated MP3 files with awkward names, and checks that
# every file comes back exactly once, as one JSON object with its tempo.
#   parallel_scan_check.sh SCRIPT PULSEGRID_SCAN
set -euo pipefail
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
PATH=$(cd "$(dirname "$2")" && pwd):$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Three seconds of a click every half second: 120 BPM.
sox -n -r 44100 -c 1 beat.wav synth 0.05 sine 90 pad 0 0.45
sox beat.wav loop.wav repeat 5
mkdir -p library/sub "library/with space"
for name in a.mp3 "b c.mp3" "f'g.mp3" "\$h.mp3" sub/-i.mp3 "with space/j.mp3" sub/K.MP3; do
    lame --quiet -b 64 loop.wav "library/$name"
done
echo "not audio" >library/notes.txt

status=0
"$script" -S : -j 2 -n 2 library -- --time 30 >results.jsonl || status=$?
find library -type f -iname '*mp3' | sort >expected.txt
jq -r .path results.jsonl | sort >got.txt
if ! diff -u expected.txt got.txt; then
    echo "parallel-scan.sh did not bring every file back exactly once" >&2
    exit 1
fi
bad=$(jq -r 'select((.bpm | type) != "number" or .bpm < 118 or .bpm > 122) | .path' results.jsonl)
if [[ -n $bad || $status -ne 0 ]]; then
    echo "status $status; files without their 120 BPM: $bad" >&2
    exit 1
fi
echo "$(wc -l <got.txt) files, each once"
