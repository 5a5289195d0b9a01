#!/usr/bin/env bash
# What a Generate tells the user when the system fails its save from outside (strace -e inject):
# the message the window shows, and what the spellbook file holds afterwards.
# Usage: generate-faults.sh GENERATE_BOOK_TOOL
set -euo pipefail
# The tools print the system's words in English, and so must the shells that run them, whatever
# the caller's locale (one that is not installed would have bash warn into the compared output).
export LC_ALL=C.UTF-8
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECTED_MESSAGE AFTER FAULT...: AFTER is new (the new spellbook stands) or previous.
case_() {
    local name=$1 expected=$2 after=$3 dir=$work/$1 output status=0 arguments=()
    shift 3
    mkdir "$dir"
    head -c 3000 /dev/zero | tr '\0' '-' >"$dir/spellbook.txt"
    cp "$dir/spellbook.txt" "$work/$name.previous"
    # A second name makes the save rewrite the file in place; one name lets it rename a copy.
    [ "$after" = new ] || ln "$dir/spellbook.txt" "$dir/campaign.txt"
    for fault in "$@"; do arguments+=(-e "inject=$fault"); done
    output=$(strace -f -qq -o /dev/null "${arguments[@]}" "$tool" "$dir/spellbook.txt") || status=$?
    expected=${expected//@/$dir/spellbook.txt}
    local problems=()
    [ "$output" = "$expected" ] || problems+=("said '$output', not '$expected'")
    [ "$status" -ne 0 ] || problems+=("reported success")
    if [ "$after" = new ]; then
        head -c 24 "$dir/spellbook.txt" | grep -q '^"--First Level Spells--"' ||
            problems+=("the new spellbook is not there")
    elif [ "$after" = previous ]; then
        cmp -s "$dir/spellbook.txt" "$work/$name.previous" || problems+=("the previous book changed")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: ${problems[*]}"
        failures=$((failures + 1))
    fi
}

# Renamed into place, and only the flush of its folder fails: saved, but a crash may undo it.
case_ folder-flush "The spellbook was saved to @, but it may not survive a crash: Input/output error." \
    new fsync:error=EIO:when=2
# Rewritten in place, the cut fails and so does putting the old bytes back.
case_ damaged "The spellbook was not saved to @: Input/output error; the previous book may be damaged." \
    any ftruncate:error=EIO:when=1 pwrite64:error=EIO:when=2+
# Rewritten in place, the cut fails and the old bytes go back.
case_ kept "The spellbook was not saved to @: Input/output error." previous ftruncate:error=EIO:when=1

[ "$failures" -eq 0 ]
