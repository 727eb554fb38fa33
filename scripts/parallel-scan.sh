#!/usr/bin/env bash
# Spreads a tempo scan of a music library over several machines with GNU parallel and
# collects the results as JSON Lines (one object per file) on standard output.
#
#   scripts/parallel-scan.sh [-S LOGINS] [-j JOBS] [-n FILES] FOLDER... [-- SCAN OPTION...]
#
#   -S LOGINS  the machines, as parallel's --sshlogin takes them: ":" is this machine
#              (the default), "4/studio" runs four jobs on host studio, and a list such
#              as ":,nas,4/studio" uses them all
#   -j JOBS    jobs per machine (default: one per core of each machine)
#   -n FILES   files per job (default 20)
#
# Everything after "--" goes to pulsegrid-scan (--time 30, --write-tags ...). The names of
# the files travel to the machines, not the files: every machine needs pulsegrid-scan
# (package pulsegrid-cli) and the library mounted at the same path. Each job scans its
# files one at a time, as parallel already keeps every core busy. A job's records are
# printed together when it ends, so records never mix. The exit status is 0 when every
# file was scanned; otherwise parallel's count of jobs that failed.
set -euo pipefail

logins=: jobs=() files=20
while getopts S:j:n: flag; do
    case $flag in
        S) logins=$OPTARG ;;
        j) jobs=(--jobs "$OPTARG") ;;
        n) files=$OPTARG ;;
        *) sed -n '4,5s/^# \{0,1\}//p' "$0" >&2 && exit 2 ;;
    esac
done
shift $((OPTIND - 1))
folders=()
while [[ $# -gt 0 && $1 != -- ]]; do
    folders+=("$1")
    shift
done
[[ $# -gt 0 ]] && shift
scan_options=("$@")
[[ ${#folders[@]} -gt 0 ]] || { echo "parallel-scan: no folders given" >&2 && exit 2; }

# MP3 files as the scan finds them: names that end in mp3 in any case.
find "${folders[@]}" -type f -iname '*mp3' -print0 |
    parallel --null --sshlogin "$logins" "${jobs[@]}" -X --max-args "$files" --quote \
        pulsegrid-scan --format json --jobs 1 "${scan_options[@]}" --
