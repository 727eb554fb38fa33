#!/bin/bash
# Runs the bash completions of pulsegrid-scan and metrovox-track as bash-completion
# would on a TAB, and checks what they offer: option values, MP3 files and folders,
# and every long option that --help names.
#   completion_check.sh COMPLETIONS_DIR PULSEGRID_SCAN METROVOX_TRACK
set -eu
completions=$1
PATH=$(cd "$(dirname "$2")" && pwd):$(cd "$(dirname "$3")" && pwd):$PATH
source /usr/share/bash-completion/bash_completion
source "$completions/pulsegrid-scan"
source "$completions/metrovox-track"

# What the completion function of the command line "$@" offers for its last word,
# sorted, on one line.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local function=_${1//-/_}
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
failed=0
expect() {
    local want=$1
    shift
    local got
    got=$(offers "$@")
    if [[ $got != "$want" ]]; then
        echo "'$*' offers '$got', not '$want'" >&2
        failed=1
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.mp3 B.MP3 notes.txt take.wav plot.svg
mkdir sub

expect '--format ' pulsegrid-scan --fo
expect 'csv json tsv ' pulsegrid-scan --format ''
expect 'json ' pulsegrid-scan --format=j
expect 'bpm ' pulsegrid-scan --sort b
expect '30 60 all ' pulsegrid-scan -t ''
expect 'B.MP3 a.mp3 sub ' pulsegrid-scan -r ''
expect '- ' pulsegrid-scan --files-from -
expect '--no-beats ' metrovox-track --no
expect 'metrovox soundtouch tempogram ' pulsegrid-scan -d ''
expect 'tempogram ' pulsegrid-scan --detector=t
expect 'plot.svg sub ' metrovox-track --plot ''
expect 'B.MP3 a.mp3 notes.txt plot.svg sub take.wav ' metrovox-track ''

for program in pulsegrid-scan metrovox-track; do
    for option in $("$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        if [[ " $(offers "$program" --) " != *" $option "* ]]; then
            echo "$program: -- does not offer $option" >&2
            failed=1
        fi
    done
done
exit $failed
