#!/usr/bin/env bash
# signal_cleanup_check.sh PROGRAM: the desktop program, once started, catches SIGINT
# and SIGTERM (so that a tag write in progress removes its named working copy), and
# SIGTERM still ends it.
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# With job control on, the program starts in a process group of its own and SIGINT
# is not ignored for it, as for any program started from a terminal.
set -m
XDG_CONFIG_HOME=$home QT_QPA_PLATFORM=offscreen "$program" &
pid=$!

readonly wanted=$(((1 << (2 - 1)) | (1 << (15 - 1))))  # SIGINT, SIGTERM
caught=0
for _ in $(seq 600); do
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || break
    [[ -z $mask ]] && break
    if (((0x$mask & wanted) == wanted)); then
        caught=1
        break
    fi
    sleep 0.1
done
if ((caught == 0)); then
    echo "the program does not catch SIGINT and SIGTERM" >&2
    kill -KILL "$pid" 2>/dev/null
    exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
if ((status != 128 + 15)); then
    echo "SIGTERM did not end the program as a SIGTERM does (exit status $status)" >&2
    exit 1
fi
