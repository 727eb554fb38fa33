#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs all tests, then builds
# the Debian packages, checks them with lintian, installs, runs and removes them (as
# root only).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
# Configured for /usr, where the packages install.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
# The fuzz harnesses, built with clang in their own folder, each run for 30 seconds.
scripts/fuzz.sh --all 30
scripts/package-test.sh "$build"
