#!/bin/sh
# Renders a manual page as man(1) does and fails on any warning of groff or man, or on
# a page without its sections.
#   render_check.sh PAGE
set -eu
page=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80
groff -ww -man -Tutf8 -z "$page" 2>"$errors"
man --warnings -l "$page" 2>>"$errors" | grep -q '^NAME' || {
    echo "$page: man shows no NAME section" >&2
    exit 1
}
if [ -s "$errors" ]; then
    cat "$errors" >&2
    exit 1
fi
