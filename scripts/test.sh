#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
# The fuzz harnesses, built with clang in their own folder, each run for 30 seconds.
scripts/fuzz.sh --all 30
