#!/usr/bin/env bash
# Runs one libFuzzer harness for a while, over its seeds and the corpus it has grown
# before, one process on one core.
#   run_fuzzer.sh BINARY SEEDS WORK SECONDS [libFuzzer options...]
# New inputs go to WORK/corpus, the full output to WORK/fuzz.log, anything found to
# WORK/findings/. A crash, sanitizer report, leak, time-out or memory blow-up fails the
# run and names the reproducer; `BINARY REPRODUCER` replays it.
set -uo pipefail
if [[ $# -lt 4 ]]; then
    echo "usage: $0 BINARY SEEDS WORK SECONDS [libFuzzer options...]" >&2
    exit 2
fi
binary=$1 seeds=$2 work=$3 seconds=$4
shift 4
corpus=$work/corpus findings=$work/findings log=$work/fuzz.log
mkdir -p "$corpus" "$findings" "$seeds"

# A quarter of the usual quarantine of freed memory: with the full 256 MB a long run
# grows towards the memory limit without any leak.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[[ -x $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer

# The harnesses' scratch files, in memory where possible, gone however the run ends.
scratch=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/pulsegrid-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export PULSEGRID_FUZZ_SCRATCH=$scratch

name=$(basename "$binary")
echo "$name: fuzzing for $seconds s (log: $log)"
before=$(ls -1 "$findings" | wc -l)
# Progress: libFuzzer's pulse lines and final statistics; everything is in the log.
"$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$corpus" "$seeds" >"$log" 2>&1 &
pid=$!
tail -n +1 -f "$log" --pid=$pid 2>/dev/null |
    grep --line-buffered -E '^#[0-9]+[[:space:]]+(INITED|pulse|DONE)|^stat::(number_of_executed_units|peak_rss)|^Done '
wait "$pid"
status=$?
if [[ $status -ne 0 ]]; then
    echo "--- $name failed (exit status $status); the end of its report:"
    grep -n -m1 -E '^==[0-9]+==|invariant broken|^ERROR: libFuzzer|runtime error' "$log" >/dev/null &&
        sed -n "$(grep -n -m1 -E '^==[0-9]+==|invariant broken|^ERROR: libFuzzer|runtime error' "$log" | cut -d: -f1),\$p" "$log" | head -n 60
    newest=$(ls -1t "$findings" | head -n 1)
    if [[ $(ls -1 "$findings" | wc -l) -gt $before && -n $newest ]]; then
        echo "reproducer: $findings/$newest"
        echo "replay it:  $binary $findings/$newest"
    fi
    exit 1
fi
echo "$name: nothing found"
