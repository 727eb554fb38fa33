#!/usr/bin/env bash
# Tempo accuracy of every detector on the generated development set, in one table:
# pulsegrid-scan with each of its detectors (soundtouch, metrovox, tempogram), the
# last tempo metrovox-track prints (metrovox-last: the library as a caller that reads
# it at the end would use it), `aubio tempo` and `bpm` from bpm-tools (fed by sox).
#
#   bench/accuracy.sh [DETECTOR...]
#
# DETECTOR is any of soundtouch metrovox tempogram metrovox-last aubio bpm-tools
# (default: all).
# The set is rendered once (bench/devset/render.sh) into $DEVSET_DIR (default
# /work/cache/devset when /work/cache exists, else build/devset). DEVSET_SEED=N
# (default 1) draws another set of the same kind, by default into devset-seedN
# beside it: a check on a set that no setting was ever tried on. Each detector's
# readings are kept in DEVSET_DIR/results/DETECTOR.tsv; the readings of SoundTouch
# and the peers are reused on later runs (delete the file to measure again), ours are
# always measured anew, as they come from this build.
#
# ACC1: within 4 % of the written quarter-note tempo; ACC2: within 4 % of it or of
# twice, half, three times or a third of it. The tune and report halves are shown
# apart; the breakdown by metre, tempo range and drums follows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
seed=${DEVSET_SEED:-1}
default_dir=build/devset
[[ -d /work/cache ]] && default_dir=/work/cache/devset
[[ $seed != 1 ]] && default_dir+=-seed$seed
export DEVSET_DIR=${DEVSET_DIR:-$default_dir}
detectors=("$@")
[[ ${#detectors[@]} -eq 0 ]] && detectors=(soundtouch metrovox tempogram metrovox-last aubio bpm-tools)

scripts/install-deps.sh --bench
bench/devset/render.sh "$DEVSET_DIR" 150 "$seed"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pulsegrid-scan metrovox-track -j2 >/dev/null

results="$DEVSET_DIR/results"
mkdir -p "$results"
mapfile -t files < <(tail -n +2 "$DEVSET_DIR/manifest.tsv" | cut -f1 |
                     sed "s|.*|$DEVSET_DIR/mp3/&.mp3|")

# Each detector writes "tempo<TAB>path" lines, tempo 0 for none.
one_metrovox() {
    local t
    t=$("$BUILD/cli/metrovox-track" --no-beats "$1" | awk '/^final tempo [0-9]/ { print $3 }')
    printf '%s\t%s\n' "${t:-0}" "$1"
}
one_aubio() {
    local t
    t=$(aubio tempo "$1" 2>/dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }')
    printf '%s\t%s\n' "${t:-0}" "$1"
}
one_bpm_tools() {
    local t
    t=$(sox "$1" -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm 2>/dev/null || true)
    printf '%s\t%s\n' "${t:-0}" "$1"
}
export BUILD=$build
export -f one_metrovox one_aubio one_bpm_tools

# pulsegrid-scan with one detector over all files: "tempo<TAB>path", 0 for none.
scan_with() {
    nice "$build/cli/pulsegrid-scan" --jobs 2 --time all --detector "$1" "${files[@]}" |
        awk -F'\t' '{ print ($1 == "000.00" ? 0 : $1) "\t" $NF }'
}

for d in "${detectors[@]}"; do
    out="$results/$d.tsv"
    case $d in
        soundtouch)
            [[ -s "$out" ]] && continue
            echo "measuring $d ..." >&2
            scan_with soundtouch >"$out"
            ;;
        metrovox | tempogram)
            echo "measuring $d ..." >&2
            scan_with "$d" >"$out"
            ;;
        metrovox-last)
            echo "measuring $d ..." >&2
            printf '%s\n' "${files[@]}" | nice xargs -P 2 -I{} bash -c 'one_metrovox "$1"' _ {} >"$out"
            ;;
        aubio)
            [[ -s "$out" ]] && continue
            echo "measuring $d ..." >&2
            printf '%s\n' "${files[@]}" | nice xargs -P 2 -I{} bash -c 'one_aubio "$1"' _ {} >"$out"
            ;;
        bpm-tools)
            [[ -s "$out" ]] && continue
            echo "measuring $d ..." >&2
            printf '%s\n' "${files[@]}" | nice xargs -P 2 -I{} bash -c 'one_bpm_tools "$1"' _ {} >"$out"
            ;;
        *)
            echo "unknown detector: $d" >&2
            exit 2
            ;;
    esac
done

/usr/bin/python3 bench/devset/score.py "$DEVSET_DIR/manifest.tsv" \
    $(for d in "${detectors[@]}"; do echo "$d=$results/$d.tsv"; done)
