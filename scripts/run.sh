#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Pulsegrid and starts the desktop program.
# Without a display (no X or Wayland session) it says so and names the command-line
# companion instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

# Qt platforms that draw without a display server.
case "${QT_QPA_PLATFORM:-}" in
    offscreen* | minimal* | vnc* | eglfs* | linuxfb* | vkkhrdisplay*) needs_display=no ;;
    *) needs_display=yes ;;
esac
if [[ $needs_display == yes && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); for the command line use $build/cli/pulsegrid-scan --help" >&2
    exit 1
fi
exec "$build/app/pulsegrid" "$@"
