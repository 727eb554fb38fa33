#!/usr/bin/env bash
# CPU cost of the tempogram estimator against today's SoundTouch scan, decoding
# included in both: instructions counted by callgrind (valgrind), which other load on
# the machine does not disturb, for each file and in total, as ratios to the scan.
#
#   bench/tempo_cost.sh [MP3...]
#
# Default files: six tracks of the development set (bench/devset/render.sh) at 44.1,
# 22.05 and 48 kHz, stereo and mono. Both sides decode through the same binding
# (pulsegrid-scan --time all --jobs 1 against bench's tempo_estimate).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
default_dir=build/devset
[[ -d /work/cache ]] && default_dir=/work/cache/devset
devset=${DEVSET_DIR:-$default_dir}

scripts/install-deps.sh --bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pulsegrid-scan tempo_estimate -j2 >/dev/null

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
    bench/devset/render.sh "$devset" >/dev/null 2>&1
    for n in 000 003 005 006 008 009; do files+=("$devset/mp3/$n.mp3"); done
fi

instructions() {  # instructions executed by a command, all threads
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$out" || true
    awk '/Collected :/ { print $NF }' "$out"
    rm -f "$out"
}

printf '%-44s %8s %16s %16s %8s\n' file seconds "SoundTouch scan" "tempogram" ratio
total_scan=0
total_ours=0
for f in "${files[@]}"; do
    scan=$(instructions "$build/cli/pulsegrid-scan" --jobs 1 --time all "$f")
    ours=$(instructions "$build/bench/tempo_estimate" "$f")
    total_scan=$((total_scan + scan))
    total_ours=$((total_ours + ours))
    printf '%-44s %8.1f %16d %16d %8.2f\n' "$(basename "$f") ($(soxi -r "$f") Hz)" \
        "$(soxi -D "$f")" "$scan" "$ours" "$(awk -v a="$ours" -v b="$scan" 'BEGIN { print a / b }')"
done
printf '%-44s %8s %16d %16d %8.2f\n' total "" "$total_scan" "$total_ours" \
    "$(awk -v a="$total_ours" -v b="$total_scan" 'BEGIN { print a / b }')"
echo "ratio = tempogram / SoundTouch scan (instructions, decoding included; target: at most 1)"
