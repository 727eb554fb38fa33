#!/usr/bin/env bash
# CPU cost of the tempogram estimator against today's SoundTouch scan, decoding
# included in both: instructions counted by callgrind (valgrind), which other load on
# the machine does not disturb, for each file and in total, as ratios to the scan.
#
#   bench/tempo_cost.sh [MP3...]
#
# Default files: six tracks of the development set (bench/devset/render.sh) at 44.1,
# 22.05 and 48 kHz, stereo and mono. Both sides are the same program with the same
# decoding: pulsegrid-scan --time all --jobs 1, --detector soundtouch against
# --detector tempogram (and metrovox, for the record).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
default_dir=build/devset
[[ -d /work/cache ]] && default_dir=/work/cache/devset
devset=${DEVSET_DIR:-$default_dir}

scripts/install-deps.sh --bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pulsegrid-scan -j2 >/dev/null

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

scan() {  # detector file
    instructions "$build/cli/pulsegrid-scan" --jobs 1 --time all --detector "$1" "$2"
}

printf '%-30s %6s %15s %15s %6s %15s %6s\n' file seconds SoundTouch tempogram ratio metrovox ratio
total_scan=0
total_ours=0
total_mv=0
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for f in "${files[@]}"; do
    base=$(scan soundtouch "$f")
    ours=$(scan tempogram "$f")
    mv=$(scan metrovox "$f")
    total_scan=$((total_scan + base))
    total_ours=$((total_ours + ours))
    total_mv=$((total_mv + mv))
    printf '%-30s %6.1f %15d %15d %6s %15d %6s\n' "$(basename "$f") ($(soxi -r "$f") Hz)" \
        "$(soxi -D "$f")" "$base" "$ours" "$(ratio "$ours" "$base")" "$mv" "$(ratio "$mv" "$base")"
done
printf '%-30s %6s %15d %15d %6s %15d %6s\n' total "" "$total_scan" "$total_ours" \
    "$(ratio "$total_ours" "$total_scan")" "$total_mv" "$(ratio "$total_mv" "$total_scan")"
echo "ratio = detector / SoundTouch scan (instructions, decoding included; target for tempogram: at most 1)"
