#!/usr/bin/env bash
# Renders the tempo development set: MIDI arrangements from generate.py, played by
# fluidsynth through a General MIDI soundfont and encoded with lame at the settings
# the manifest names. Files already rendered from the same arrangement and settings are kept, so a
# second run only checks.
#
#   bench/devset/render.sh [OUT_DIR [COUNT [SEED]]]
#
# Default OUT_DIR: $DEVSET_DIR, else /work/cache/devset if /work/cache exists, else
# build/devset. Writes OUT_DIR/mp3/NNN.mp3 beside OUT_DIR/manifest.tsv. Needs the
# packages of `scripts/install-deps.sh --bench`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
default_dir=build/devset
[[ -d /work/cache ]] && default_dir=/work/cache/devset
out=${1:-${DEVSET_DIR:-$default_dir}}
count=${2:-150}
seed=${3:-1}
mkdir -p "$out/mp3" "$out/tmp"
# One renderer at a time per set: a second run waits, then finds the files made.
exec 9>"$out/.lock"
flock 9

/usr/bin/python3 "$here/generate.py" "$out" "$count" "$seed"

render_one() {  # name soundfont lame-options rate
    local out=$1 name=$2 font=$3 lame_opts=$4 rate=$5
    local mp3="$out/mp3/$name.mp3" wav="$out/tmp/$name.wav"
    # The stamp names what the MP3 was made from: a changed arrangement or setting
    # renders the track again.
    local stamp
    stamp="$(md5sum <"$out/midi/$name.mid" | cut -d' ' -f1) $font $lame_opts $rate"
    [[ -s "$mp3" && "$(cat "$mp3.stamp" 2>/dev/null)" == "$stamp" ]] && return 0
    fluidsynth -ni -q -g 0.5 -r "$rate" -F "$wav" "/usr/share/sounds/sf2/$font.sf2" \
        "$out/midi/$name.mid" >/dev/null 2>&1
    # Peak-normalised to -1 dBFS, as released music is mastered loud.
    sox --norm=-1 "$wav" "$wav.norm.wav"
    # shellcheck disable=SC2086
    lame --quiet $lame_opts "$wav.norm.wav" "$mp3.part"
    mv "$mp3.part" "$mp3"
    printf '%s\n' "$stamp" >"$mp3.stamp"
    rm -f "$wav" "$wav.norm.wav"
}
export -f render_one

total=$(($(wc -l <"$out/manifest.tsv") - 1))
echo "Rendering $total tracks into $out/mp3 (existing files are kept)" >&2
tail -n +2 "$out/manifest.tsv" |
    awk -F'\t' -v out="$out" '{ printf "%s\t%s\t%s\t%s\t%s\n", out, $1, $6, $7, $8 }' |
    nice xargs -P 2 -d '\n' -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r o n f l r <<<"{}"; render_one "$o" "$n" "$f" "$l" "$r"; echo -n . >&2'
echo >&2
rmdir "$out/tmp" 2>/dev/null || true
echo "Done: $(ls "$out/mp3" | grep -c '\.mp3$') of $total tracks in $out/mp3" >&2
