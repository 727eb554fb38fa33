#!/bin/sh
# with_window_manager.sh OPENBOX COMMAND...: runs COMMAND on the current X display with
# openbox managing its windows, as on a desktop (framing, minimising), and exits with
# COMMAND's status. Meant to run inside xvfb-run. COMMAND starts only once openbox
# manages the screen: a window mapped before that is never framed.
wm=$1
shift
ready=$(mktemp -u)
"$wm" --startup "touch $ready" >/dev/null 2>&1 &
wm_pid=$!
tries=0
while [ ! -e "$ready" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        echo "the window manager did not start" >&2
        kill "$wm_pid" 2>/dev/null
        exit 1
    fi
    sleep 0.1
done
rm -f "$ready"
"$@"
status=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
exit "$status"
