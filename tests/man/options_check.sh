#!/bin/sh
# Fails when a long option that PROGRAM --help names is missing from its manual page.
#   options_check.sh PROGRAM PAGE
set -eu
program=$1 page=$2
text=$(LC_ALL=C groff -man -Tascii -P-cbou "$page")
options=$("$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "$program --help names no long options" >&2; exit 1; }
missing=0
for option in $options; do
    if ! printf '%s\n' "$text" | grep -q -- "$option\\b"; then
        echo "$page does not describe $option" >&2
        missing=1
    fi
done
exit $missing
