#!/usr/bin/env bash
# Folder search over a generated tree of small tagged MP3 files (copies of one file
# made with lame and tagged with mid3v2), against the same listing made by one
# python3 mutagen process walking the tree in the same order, side by side.
#
#   bench/folder_search_bench.sh [BUILD_DIR] [FILES]     (defaults: build, 10000)
#
# Needs: lame, sox, python3-mutagen (scripts/install-deps.sh), a built catalogue_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-10000}
bench="$build/bench/catalogue_bench"
[[ -x "$bench" ]] || { echo "build $bench first (cmake --build $build --target catalogue_bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
per_folder=100
folders=$(( (files + per_folder - 1) / per_folder ))

sox -n -r 44100 -c 1 "$work/tone.wav" synth 0.2 sine 440 2>/dev/null
lame --quiet -b 64 "$work/tone.wav" "$work/one.mp3"
/usr/bin/python3 /usr/bin/mid3v2 -t "Bench Title" -a "Bench Artist" --TBPM 12917 "$work/one.mp3"
made=0
for ((f = 0; f < folders; ++f)); do
    d="$tree/album $f"
    mkdir -p "$d"
    for ((i = 0; i < per_folder && made < files; ++i, ++made)); do
        cp "$work/one.mp3" "$d/track $i.mp3"
    done
done
echo "tree: $made files in $folders folders, $(du -sh "$tree" | cut -f1)"

cat > "$work/walk.py" <<'PY'
import os, sys
from mutagen.id3 import ID3, ID3NoHeaderError

def tags(path):
    try:
        t = ID3(path)
    except (ID3NoHeaderError, OSError):
        return "", "", ""
    def text(key):
        f = t.get(key)
        return str(f.text[0]) if f is not None and f.text else ""
    return text("TIT2"), text("TPE1"), text("TBPM")

def walk(folder, out):
    with os.scandir(folder) as it:
        for e in it:
            if e.is_file() and e.name.lower()[-3:] == "mp3":
                title, artist, bpm = tags(e.path)
                out.append(f"{e.path}\t{title}\t{artist}\t{bpm}")
            elif e.is_dir():
                walk(e.path, out)

rows = []
walk(sys.argv[1], rows)
sys.stdout.write("".join(r + "\n" for r in rows))
PY

now() { date +%s.%N; }
# One warm-up pass each, so both read from the page cache.
"$bench" search "$tree" --recursive --list >/dev/null 2>&1
/usr/bin/python3 "$work/walk.py" "$tree" >/dev/null

t0=$(now); "$bench" search "$tree" --recursive --list >"$work/ours.txt" 2>/dev/null; t1=$(now)
/usr/bin/python3 "$work/walk.py" "$tree" >"$work/mutagen.txt"; t2=$(now)

ours=$(wc -l <"$work/ours.txt")
theirs=$(wc -l <"$work/mutagen.txt")
# Same files in the same order; tempo as stored (mutagen) vs list form (ours).
cut -f1-3 "$work/ours.txt" >"$work/ours13.txt"
cut -f1-3 "$work/mutagen.txt" >"$work/mutagen13.txt"
if cmp -s "$work/ours13.txt" "$work/mutagen13.txt"; then same="same paths, order, titles and artists"; else same="LISTINGS DIFFER"; fi

awk -v a="$t0" -v b="$t1" -v c="$t2" -v n1="$ours" -v n2="$theirs" -v same="$same" 'BEGIN {
    ts = b - a; tm = c - b;
    printf "%-44s %6d files %8.3f s %9.0f files/s\n", "pulsegrid folder search (whole process)", n1, ts, n1 / ts;
    printf "%-44s %6d files %8.3f s %9.0f files/s\n", "python3 mutagen walk (one process)", n2, tm, n2 / tm;
    printf "ratio: folder search is %.1fx the speed of the mutagen walk; %s\n", tm / ts, same;
}'
