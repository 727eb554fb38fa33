#!/usr/bin/env bash
# Builds the Debian packages from a build tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr, checks them with lintian, installs them with apt-get as a
# user would, runs what they installed, and removes them again.
#   scripts/package-test.sh [BUILD_DIR]        (default: build)
# Needs root (apt-get); without it, says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)

if [[ $(id -u) -ne 0 ]]; then
    echo "package-test: skipped: installing the packages needs root" >&2
    exit 0
fi

packages=(pulsegrid pulsegrid-cli libmetrovox1 libmetrovox-dev)
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed'; then
        echo "package-test: $p is installed already; remove it first (apt-get remove --purge $p)" >&2
        exit 1
    fi
done

echo "== Building the packages"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
debs=()
for p in "${packages[@]}"; do
    deb=$(ls "$build/packages/${p}_"*.deb)
    debs+=("$deb")
    printf '%-20s %8s bytes  %s\n' "$p" "$(stat -c %s "$deb")" "$(dpkg-deb -f "$deb" Depends)"
done
version=$(dpkg-deb -f "${debs[0]}" Version)
# dpkg-shlibdeps cannot know which package holds our own library: a package whose
# programs load it must say so itself.
for deb in "${debs[@]}"; do
    unpacked=$(mktemp -d)
    dpkg-deb -x "$deb" "$unpacked"
    if find "$unpacked" -type f -perm -u+x -exec readelf -d {} + 2>/dev/null |
        grep -q 'NEEDED.*libmetrovox\.so'; then
        [[ $(dpkg-deb -f "$deb" Depends) == *libmetrovox1* ]] ||
            { echo "package-test: $(basename "$deb") loads libmetrovox but does not depend on libmetrovox1" >&2; exit 1; }
    fi
    rm -rf "$unpacked"
done

fail() {
    echo "package-test: $*" >&2
    exit 1
}
work=$(mktemp -d)

echo "== lintian"
# Errors fail the test; warnings and notes are shown.
status=0
lintian --fail-on error --pedantic "${debs[@]}" >"$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[[ $status -eq 0 ]] || fail "lintian reports errors"

remove_packages() {
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -o DPkg::Lock::Timeout=900 \
        "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap remove_packages EXIT

echo "== Installing"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${debs[@]}" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    exit 1
}

cd "$work"

echo "== The installed programs"
[[ $(command -v pulsegrid-scan) == /usr/bin/pulsegrid-scan ]] || fail "pulsegrid-scan is not in /usr/bin"
[[ $(pulsegrid-scan --version) == "pulsegrid-scan (Pulsegrid) $version" ]] ||
    fail "pulsegrid-scan --version says '$(pulsegrid-scan --version)'"
[[ $(metrovox-track --version) == "metrovox-track (Pulsegrid) $version" ]] ||
    fail "metrovox-track --version says '$(metrovox-track --version)'"

# 30 seconds of a kick every half second: 120 BPM.
sox -n -r 44100 -c 2 beat.wav synth 0.12 sine 90:40 fade 0 0.12 0.1 pad 0 0.38
sox beat.wav loop.wav repeat 59
lame --quiet -b 128 loop.wav kicks.mp3
line=$(pulsegrid-scan kicks.mp3)
tempo=${line%%$'\t'*}
awk -v t="$tempo" 'BEGIN { exit !(t >= 118 && t <= 122) }' ||
    fail "pulsegrid-scan found '$tempo' in a 120 BPM file: $line"
echo "pulsegrid-scan: $line"
[[ $(pulsegrid-scan --format json kicks.mp3 | jq -r '.bpm | type') == number ]] ||
    fail "pulsegrid-scan --format json gives no number for the tempo"
for program in pulsegrid-scan metrovox-track; do
    [[ -f /usr/share/bash-completion/completions/$program ]] || fail "no bash completion for $program"
done
sox loop.wav kicks.flac
metrovox-track --no-beats kicks.flac | tail -1 | grep -q '^final tempo 1[12][0-9]\.' ||
    fail "metrovox-track: $(metrovox-track --no-beats kicks.flac | tail -1)"

echo "== Manual pages"
# Slim system images tell dpkg to leave manual pages out: then they are looked for in
# the packages instead.
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "dpkg leaves manual pages out here: looking for them in the packages"
    for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done >contents.txt
fi
for page in pulsegrid.1 pulsegrid-scan.1 metrovox-track.1 metrovox.3; do
    name=${page%.*} section=${page##*.} path=/usr/share/man/man${page##*.}/$page.gz
    if [[ -f contents.txt ]]; then
        grep -q " \.$path\$" contents.txt || fail "no package holds $path"
    else
        [[ $(man -w "$section" "$name") == "$path" ]] || fail "man finds no installed $page"
    fi
done

echo "== Building against the installed library"
flags=$(pkg-config --cflags --libs metrovox)
[[ $flags == *-lmetrovox* ]] || fail "pkg-config --cflags --libs metrovox says '$flags'"
# The example of metrovox(3), as a reader would copy it.
awk '/^# EXAMPLE/ { on = 1 } on && /^```/ { if (code) exit; code = 1; next } code' \
    "$root/man/metrovox.3.scd" | sed 's/\\\\n/\\n/' >example.c
# shellcheck disable=SC2086
cc -std=c99 -Wall -Werror -o example example.c $flags
sox -n -r 44100 -c 1 -b 16 click.wav synth 0.005 whitenoise pad 0 0.495
sox click.wav clicks.wav repeat 59
result=$(sox clicks.wav -t raw -r 44100 -c 1 -b 16 -e signed - | ./example)
awk -v t="${result%% *}" 'BEGIN { exit !(t >= 119 && t <= 121) }' ||
    fail "the metrovox(3) example found '$result' in 120 BPM clicks"
echo "metrovox(3) example: $result"

echo "== The desktop program"
if [[ -x /usr/bin/pulsegrid ]]; then
    [[ $(pulsegrid --version) == "pulsegrid (Pulsegrid) $version" ]] ||
        fail "pulsegrid --version says '$(pulsegrid --version)'"
    # Started without a display, it must still be running a few seconds later; then it
    # is closed as a session ends it.
    HOME=$work QT_QPA_PLATFORM=offscreen pulsegrid >pulsegrid.log 2>&1 &
    pid=$!
    sleep 3
    kill -0 "$pid" 2>/dev/null || fail "pulsegrid ended at start: $(cat pulsegrid.log)"
    kill -TERM "$pid"
    wait "$pid" || true
    echo "pulsegrid started offscreen and closed"
else
    echo "the pulsegrid package holds no program yet: only its desktop files were checked"
fi
[[ -f /usr/share/applications/org.pulsegrid.Pulsegrid.desktop ]] || fail "no launcher entry"

echo "== Removing"
trap - EXIT
remove_packages
for f in /usr/bin/pulsegrid-scan /usr/bin/metrovox-track /usr/include/metrovox/metrovox.h \
    /usr/share/doc/libmetrovox1; do
    [[ ! -e $f ]] || fail "$f is still there after apt-get remove --purge"
done
echo "package-test: the packages installed, ran and were removed"
