#!/usr/bin/env bash
# Installs the Debian 12 packages this project needs. Does nothing slow when they
# are already there. Run as root (or through sudo).
#   scripts/install-deps.sh          build, run and test
#   scripts/install-deps.sh --bench  also the peers the benchmarks compare against
set -euo pipefail

packages=(
    # toolchain; manual pages from scdoc
    g++ make cmake pkg-config scdoc
    # libraries
    libsoundtouch-dev libtag1-dev libmpg123-dev qt6-base-dev qt6-svg-dev
    libsndfile1-dev libsoxr-dev libfftw3-dev
    # tests: fixture generation and independent readers
    libgtest-dev libgmock-dev lame sox python3 python3-mutagen python3-numpy
    # tests: extended attributes and ACLs read back by the attr tools
    attr
    # tests: a known font for the dialog geometry
    fonts-dejavu-core
    # tests: the desktop's own checkers of the launcher entry and AppStream description
    desktop-file-utils appstream
    # tests: the dialog's pictures taken on a real X server
    xvfb xauth
    # tests: a window manager on that server, which frames, minimises and restores,
    # and a reader of the window titles there
    openbox xdotool
    # fuzz harnesses: clang with its libFuzzer and sanitizer runtimes, and the
    # symbolizer that puts file and line into their reports
    clang libclang-rt-14-dev llvm-14
    # tests: manual pages rendered as man shows them, bash completions as bash runs
    # them, JSON Lines read by jq, a scan spread over hosts by GNU parallel
    groff-base man-db bash-completion jq parallel
    # Debian packages: dpkg-shlibdeps finds their dependencies, lintian checks them
    dpkg-dev file lintian
)
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(mpg123 bpm-tools aubio-tools libsox-fmt-mp3 libbenchmark-dev valgrind
               # the tempo development set: MIDI written by bench/devset, rendered
               fluidsynth fluid-soundfont-gm timgm6mb-soundfont python3-mido
               # looking at metrovox-track's plots as pictures
               librsvg2-bin)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update
"${sudo[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=900 "${missing[@]}"
