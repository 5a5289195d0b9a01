#!/usr/bin/env bash
# The installer's bytes repeat, and its source rebuilds it: the source zip's own
# scripts/windows-msi, run on the zip's files with the time of the source's commit, gives the
# installer that scripts/windows made, byte for byte, twice over, each time in another folder,
# time zone and locale, under another name, from files unpacked in another time zone.
# Usage: msi-repeat.sh MSI ZIP SOURCE_ZIP
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 MSI ZIP SOURCE_ZIP" >&2; exit 2; }
missing=()
for need in wixl:wixl wrestool:icoutils unzip:unzip cmake:cmake; do
    command -v "${need%%:*}" >/dev/null || missing+=("${need#*:}")
done
python3 -c 'import olefile' 2>/dev/null || missing+=(python3-olefile)
[ ${#missing[@]} -eq 0 ] ||
    { echo "SKIP: the installer's repeat check needs the Debian packages ${missing[*]}" >&2; exit 77; }
for file in "$@"; do
    [ -f "$file" ] || { echo "FAIL: no $file: scripts/windows makes it" >&2; exit 1; }
done
msi=$(realpath "$1") zip=$(realpath "$2") source_zip=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Vellomir's source from the source zip (not Qt's), and the commit's time that git archive wrote
# into it.
name=$(basename "$source_zip" .zip)
unzip -q "$source_zip" "$name/vellomir-*" -d "$work/source"
tree=$(echo "$work/source/$name"/vellomir-*)
read -r commit commit_time <"$tree/scripts/source-commit"
[[ $commit_time =~ ^[0-9]+$ ]] || fail "the source zip's scripts/source-commit names no commit time"

# Time zones as POSIX writes them, which need no time zone files: 14 hours ahead of UTC, and
# three and a half behind.
build() {
    local folder=$1 out=$2 zone=$3 locale=$4
    mkdir -p "$folder"
    (cd "$folder" && TZ=$zone unzip -q "$zip")
    (cd "$folder" && TZ=$zone LC_ALL=$locale SOURCE_DATE_EPOCH=$commit_time \
        bash "$tree/scripts/windows-msi" "$(echo vellomir-*-win64)" "$out") >/dev/null
    cmp -s "$msi" "$out" && return 0
    fail "the installer that the source zip (commit ${commit:0:12}) builds from the zip's files in" \
        "$zone, $locale, differs from scripts/windows' in $(cmp -l "$msi" "$out" | wc -l) bytes" \
        "(a checkout with changes not committed builds another one than its source zip)"
}
build "$work/first" "$work/first/vellomir.msi" KIR-14 C
build "$work/a second folder" "$work/another name.msi" NST3:30 C.UTF-8
echo "ok: the source zip's scripts rebuild $(basename "$msi") from the zip's files, the same bytes" \
     "twice, in other folders, time zones, locales and names"
