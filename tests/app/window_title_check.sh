#!/usr/bin/env bash
# window_title_check.sh PROGRAM: on a real X server, the desktop program's window is
# titled exactly "Pulsegrid V2" (the toolkit adds nothing to it). Run inside xvfb-run.
set -u
program=$1
home=$(mktemp -d)
# The X server may still be starting: wait until it answers before the program connects.
for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
XDG_CONFIG_HOME=$home QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>"$home/stderr" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
title=
for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended before showing its window:" >&2
        cat "$home/stderr" >&2
        exit 1
    fi
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    if [[ -n $window ]]; then
        title=$(xdotool getwindowname "$window")
        [[ -n $title ]] && break
    fi
    sleep 0.1
done
if [[ $title != "Pulsegrid V2" ]]; then
    echo "window title: '$title', wanted 'Pulsegrid V2'" >&2
    exit 1
fi
