#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz (with clang, in a build folder of their
# own, every subsystem instrumented with ASan and UBSan) and runs them.
#   scripts/fuzz.sh --list               names the harnesses
#   scripts/fuzz.sh TARGET [SECONDS] [-- libFuzzer options]
#                                        runs one harness (default 60 s), one core
#   scripts/fuzz.sh --all [SECONDS]      runs every harness through CTest (label
#                                        "fuzz", default 30 s each, two at a time)
# A crash, sanitizer report, leak or time-out fails the run and names the reproducer;
# the corpus each harness grows stays in BUILD/tests/fuzz/work/TARGET for the next run.
# FUZZ_BUILD_DIR chooses the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}

targets() {
    for f in tests/fuzz/*_fuzz.cpp; do
        basename "$f" _fuzz.cpp
    done
}

usage() {
    sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

configure() {
    if ! command -v clang++ >/dev/null; then
        echo "fuzz.sh: clang++ is not installed (scripts/install-deps.sh brings it)" >&2
        exit 1
    fi
    local seconds=$1
    CC=clang CXX=clang++ cmake -S . -B "$build" -DPULSEGRID_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPULSEGRID_FUZZ_SECONDS="$seconds" >/dev/null
}

case "${1:-}" in
    "" | -h | --help)
        usage
        ;;
    --list)
        targets
        ;;
    --all)
        seconds=${2:-30}
        configure "$seconds"
        cmake --build "$build" -j2
        ctest --test-dir "$build" -L fuzz --output-on-failure -j2
        ;;
    *)
        target=$1
        shift
        if [[ " $(targets | tr '\n' ' ') " != *" $target "* ]]; then
            echo "fuzz.sh: no harness '$target'; there are: $(targets | tr '\n' ' ')" >&2
            exit 2
        fi
        seconds=60
        if [[ $# -gt 0 && $1 != -- ]]; then
            seconds=$1
            shift
        fi
        [[ ${1:-} == -- ]] && shift
        [[ -f $build/CMakeCache.txt ]] || configure 30
        cmake --build "$build" -j2 --target "${target}_fuzz" fuzz_seeds
        exec tests/fuzz/run_fuzzer.sh "$build/tests/fuzz/${target}_fuzz" \
            "$build/tests/fuzz/seeds/$target" "$build/tests/fuzz/work/$target" "$seconds" "$@"
        ;;
esac
