#!/usr/bin/env bash
# Times pulsegrid-scan's whole-file scan against the decoding floor and two other
# tempo tools on a generated corpus, all in one run, and prints each as a ratio to ours.
# Then the two wall-clock figures of the batch scan: one file against decoding it
# alone, and the corpus with 2 jobs against 1 job.
#
#   bench/scan_bench.sh [FILES [MIN_SECONDS MAX_SECONDS]]
#
# Defaults: 20 files of 180 to 240 seconds, mixed bitrates. The corpus is generated
# once into $BUILD_DIR/bench-corpus (default build/) and reused. Times are CPU seconds
# (user + system of every process of the command, so pipelines count in full) and
# wall-clock seconds; the ratios of the table use CPU time, which other load on the
# machine disturbs less; the wall-clock figures are medians of $REPEATS runs (default
# 3), the commands compared taking turns.
set -euo pipefail
cd "$(dirname "$0")/.."

files=${1:-20}
min_len=${2:-180}
max_len=${3:-240}
build=${BUILD_DIR:-build}

scripts/install-deps.sh --bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pulsegrid-scan -j2 >/dev/null
scan="$build/cli/pulsegrid-scan"

corpus="$build/bench-corpus/${files}x${min_len}-${max_len}"
mkdir -p "$corpus"
encodings=("-b 128" "-b 192" "-V 2" "-b 320" "-V 5" "-b 96 -m m" "-b 160" "-V 0" "-b 256"
           "-b 112")
tempos=(84 92 100 108 116 120 124 128 132 136 140 150 160 96 104 112 126 130 138 145)

echo "Corpus: $files files in $corpus" >&2
for ((i = 0; i < files; i++)); do
    bpm=${tempos[i % ${#tempos[@]}]}
    len=$((min_len + (max_len - min_len) * i / (files > 1 ? files - 1 : 1)))
    out=$(printf '%s/%02d-%dbpm.mp3' "$corpus" "$i" "$bpm")
    [[ -s "$out" ]] && continue
    tmp=$(mktemp -d)
    beat=$(awk -v b="$bpm" 'BEGIN { printf "%.6f", 60 / b }')
    half=$(awk -v b="$beat" 'BEGIN { printf "%.6f", b / 2 }')
    sox -n -r 44100 -c 1 "$tmp/kick.wav" synth 0.15 sine 150:45 fade 0 0.15 0.12
    sox -n -r 44100 -c 1 "$tmp/hat.wav" synth 0.03 whitenoise fade 0 0.03 0.025 gain -10
    sox "$tmp/kick.wav" "$tmp/k.wav" pad 0 "$(awk -v b="$beat" 'BEGIN { print b - 0.15 }')"
    sox "$tmp/hat.wav" "$tmp/h.wav" pad "$half" "$(awk -v h="$half" 'BEGIN { print h - 0.03 }')"
    sox -m "$tmp/k.wav" "$tmp/h.wav" "$tmp/beat.wav"
    repeats=$(awk -v l="$len" -v b="$beat" 'BEGIN { printf "%d", l / b }')
    sox "$tmp/beat.wav" "$tmp/loop.wav" repeat "$repeats"
    # A quiet chord and noise under the beat, so that the encoder has music-like work.
    sox -n -r 44100 -c 1 "$tmp/bed.wav" synth "$len" sine 220 sine 277 sine 330 \
        brownnoise remix - gain -22
    sox -m "$tmp/loop.wav" "$tmp/bed.wav" -c 2 "$tmp/track.wav" trim 0 "$len"
    # shellcheck disable=SC2086
    lame --quiet ${encodings[i % ${#encodings[@]}]} "$tmp/track.wav" "$out.part"
    mv "$out.part" "$out"
    rm -rf "$tmp"
done
mapfile -t corpus_files < <(ls "$corpus"/*.mp3)
audio_seconds=$(for f in "${corpus_files[@]}"; do soxi -D "$f"; done |
                awk '{ s += $1 } END { printf "%.0f", s }')

# measure NAME COMMAND...: runs COMMAND, records CPU and wall seconds.
declare -A cpu wall
order=()
measure() {
    local name=$1
    shift
    local start_wall t0 t1
    start_wall=$(date +%s.%N)
    t0=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    "$@"
    t1=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    wall[$name]=$(awk -v a="$start_wall" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    cpu[$name]=$(awk -v a="$t0" -v b="$t1" -v hz="$(getconf CLK_TCK)" \
                 'BEGIN { printf "%.2f", (b - a) / hz }')
    order+=("$name")
    echo "  $name: ${cpu[$name]} s CPU, ${wall[$name]} s wall" >&2
}

results="$corpus/results.txt"
ours_jobs1() { "$scan" --jobs 1 --time all "${corpus_files[@]}" >"$results"; }
ours_default() { "$scan" --time all "${corpus_files[@]}" >/dev/null; }
floor() { for f in "${corpus_files[@]}"; do mpg123 -q -s "$f" >/dev/null; done; }
bpm_tools() {
    for f in "${corpus_files[@]}"; do
        sox "$f" -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm >/dev/null
    done
}
aubio_tempo() { for f in "${corpus_files[@]}"; do aubio tempo "$f" >/dev/null 2>&1; done; }

echo "Timing ($(nproc) cores; default jobs = $(nproc)):" >&2
measure "pulsegrid-scan --jobs 1 --time all" ours_jobs1
measure "pulsegrid-scan --time all (default jobs)" ours_default
measure "decode only: mpg123 -s" floor
measure "sox ... | bpm (bpm-tools)" bpm_tools
measure "aubio tempo" aubio_tempo

# How many tempos came out right: the truth, or a half, double or third of it.
right=$(awk -F'\t' '{
    n = split($NF, parts, "-"); t = parts[n]; sub(/bpm\.mp3$/, "", t)
    v = $1 + 0
    if ((v - t) ^ 2 < 1 || (v - t / 2) ^ 2 < 1 || (v - 2 * t) ^ 2 < 1 || (v - t / 3) ^ 2 < 1) r++
} END { print r + 0 }' "$results")

ours=${cpu["pulsegrid-scan --jobs 1 --time all"]}
echo
echo "Corpus: ${#corpus_files[@]} files, ${audio_seconds} s of audio; our tempo right" \
     "(or half/double/third) for $right of them."
printf '%-42s %10s %10s %14s\n' "command" "CPU s" "wall s" "CPU / ours"
for name in "${order[@]}"; do
    printf '%-42s %10s %10s %14s\n' "$name" "${cpu[$name]}" "${wall[$name]}" \
        "$(awk -v a="${cpu[$name]}" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')"
done
floor_cpu=${cpu["decode only: mpg123 -s"]}
echo
echo "ours / decode floor = $(awk -v a="$ours" -v b="$floor_cpu" 'BEGIN { printf "%.2f", a / b }')" \
     "(target: at most 2.5)"

# wall_once NAME COMMAND...: adds one wall-clock time of the command to walls[NAME].
declare -A walls
wall_once() {
    local name=$1
    shift
    local start
    start=$(date +%s.%N)
    "$@" >/dev/null
    walls[$name]+="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }') "
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

repeats=${REPEATS:-3}
longest=$(ls -S "${corpus_files[@]}" | head -1)
echo "Wall-clock medians of $repeats runs:" >&2
for ((r = 0; r < repeats; r++)); do
    wall_once one_scan "$scan" --time all "$longest"
    wall_once one_decode mpg123 -q -s "$longest"
    wall_once jobs1 "$scan" --jobs 1 --time all "${corpus_files[@]}"
    wall_once jobs2 "$scan" --jobs 2 --time all "${corpus_files[@]}"
done
one_scan=$(median <<<"${walls[one_scan]}")
one_decode=$(median <<<"${walls[one_decode]}")
jobs1=$(median <<<"${walls[jobs1]}")
jobs2=$(median <<<"${walls[jobs2]}")
echo
echo "one file ($(basename "$longest")): scan ${one_scan} s, decode only ${one_decode} s," \
     "scan / decode = $(awk -v a="$one_scan" -v b="$one_decode" 'BEGIN { printf "%.2f", a / b }')" \
     "(goal: at most 1.2)"
echo "${#corpus_files[@]} files: 1 job ${jobs1} s, 2 jobs ${jobs2} s, throughput 2 jobs / 1 job =" \
     "$(awk -v a="$jobs1" -v b="$jobs2" 'BEGIN { printf "%.2f", a / b }') (goal: at least 1.85)"
