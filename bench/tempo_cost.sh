#!/usr/bin/env bash
# CPU time of pulsegrid-scan's detectors against the SoundTouch scan, decoding
# included in all: the same program and decoding, --detector soundtouch against
# --detector tempogram and --detector metrovox, one file and one job at a time.
# Each file is scanned RUNS times by each detector in turn (A B C A B C ...); the
# figure is the median of user + system seconds, and the ratio that of the medians.
#
#   bench/tempo_cost.sh [MP3...]
#
# Default files: six tracks of the development set (bench/devset/render.sh) at 44.1,
# 22.05 and 48 kHz, stereo and mono. RUNS (default 7) sets the repetitions. The
# machine's other load shows in the spread; compare the ratios, not the seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
default_dir=build/devset
[[ -d /work/cache ]] && default_dir=/work/cache/devset
devset=${DEVSET_DIR:-$default_dir}
runs=${RUNS:-7}

scripts/install-deps.sh --bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pulsegrid-scan -j2 >/dev/null

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
    bench/devset/render.sh "$devset" >/dev/null 2>&1
    for n in 000 003 005 006 008 009; do files+=("$devset/mp3/$n.mp3"); done
fi

cpu() {  # detector file: user + system seconds of one scan, as the kernel counts them
    /usr/bin/python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(usage.ru_utime + usage.ru_stime)' \
        "$build/cli/pulsegrid-scan" --jobs 1 --time all --detector "$1" "$2"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

detectors=(soundtouch tempogram metrovox)
printf '%-26s %6s %11s %11s %6s %11s %6s\n' file seconds soundtouch tempogram ratio metrovox ratio
declare -A total
for f in "${files[@]}"; do
    declare -A samples=()
    for ((r = 0; r < runs; r++)); do
        for d in "${detectors[@]}"; do
            samples[$d]+="$(cpu "$d" "$f")"$'\n'
        done
    done
    declare -A med=()
    for d in "${detectors[@]}"; do
        med[$d]=$(printf '%s' "${samples[$d]}" | median)
        total[$d]=$(awk -v a="${total[$d]:-0}" -v b="${med[$d]}" 'BEGIN { print a + b }')
    done
    printf '%-26s %6.1f %11.3f %11.3f %6s %11.3f %6s\n' "$(basename "$f") ($(soxi -r "$f") Hz)" \
        "$(soxi -D "$f")" "${med[soundtouch]}" "${med[tempogram]}" \
        "$(ratio "${med[tempogram]}" "${med[soundtouch]}")" "${med[metrovox]}" \
        "$(ratio "${med[metrovox]}" "${med[soundtouch]}")"
done
printf '%-26s %6s %11.3f %11.3f %6s %11.3f %6s\n' total "" "${total[soundtouch]}" \
    "${total[tempogram]}" "$(ratio "${total[tempogram]}" "${total[soundtouch]}")" \
    "${total[metrovox]}" "$(ratio "${total[metrovox]}" "${total[soundtouch]}")"
echo "CPU seconds (user + system, median of $runs); ratio = detector / SoundTouch scan (target for tempogram: at most 1)"
