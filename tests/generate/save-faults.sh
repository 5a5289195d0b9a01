#!/usr/bin/env bash
# A fault injected into each step of a save (strace -e inject) is reported and keeps the
# previous book whole, with nothing left beside it; so does a kill in the middle of writing.
# Usage: save-faults.sh SAVE_BOOK_TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
previous=$'"--First Level Spells--"\r\n"Sleep"\r\n'
failures=0

# case NAME ROUTE NEW_SIZE SYSCALLS INJECTION EXPECTED_OUTPUT
case_() {
    local name=$1 route=$2 size=$3 calls=$4 injection=$5 expected=$6
    local dir=$work/$name
    mkdir "$dir"
    printf '%s' "$previous" >"$dir/spellbook.txt"
    # A second name makes the save rewrite the file in place; one name replaces it by rename.
    [ "$route" = in-place ] && ln "$dir/spellbook.txt" "$dir/campaign.txt"
    local listing output status=0
    listing=$(ls -A "$dir")
    output=$(strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:$injection:when=1" \
        "$tool" "$dir/spellbook.txt" "$size" 2>&1) || status=$?
    local problems=()
    [ "$output" = "$expected" ] || problems+=("said '$output', not '$expected'")
    [ "$status" -ne 0 ] || problems+=("reported success")
    [ "$(cat "$dir/spellbook.txt"; echo .)" = "$previous." ] || problems+=("previous book changed")
    [ "$(ls -A "$dir")" = "$listing" ] || problems+=("left $(ls -A "$dir" | tr '\n' ' ')")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: ${problems[*]}"
        failures=$((failures + 1))
    fi
}

case_ rename-write        rename   300 write              error=EIO    "Input/output error"
case_ rename-too-large    rename   300 write              error=EFBIG  "File too large"
case_ rename-fsync        rename   300 fsync              error=EIO    "Input/output error"
case_ rename-link         rename   300 linkat             error=EIO    "Input/output error"
case_ rename-rename       rename   300 renameat,renameat2 error=EIO    "Input/output error"
case_ rename-killed       rename   300 write              signal=KILL  ""
case_ in-place-reserve    in-place 300 fallocate          error=ENOSPC "No space left on device"
case_ in-place-write      in-place 300 pwrite64           error=EIO    "Input/output error"
case_ in-place-truncate   in-place 10  ftruncate          error=EIO    "Input/output error"
case_ in-place-fsync      in-place 300 fsync              error=EIO    "Input/output error"

echo "$((10 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
