#!/usr/bin/env bash
# The installer as a Windows user meets it, under Wine, as an ordinary user with a Wine prefix
# of their own: one row after the other on one installation, each timed. The package asks for
# no administrator; msiexec /i /qn installs it; the installed files are the zip's; the
# uninstall entry (name, version, publisher, icon, size); the Start-menu shortcut's target,
# Start in (the user's Documents) and icon; a Generate started from the shortcut writes
# Documents\spellbook.txt with CR LF; the same installer built one version later replaces it,
# leaving one Vellomir installed; the earlier one is then refused; msiexec /x removes every file,
# folder, shortcut and key it made and keeps a book in Documents and one in the install folder.
# On an X server with openbox of its own (scripts/lib/desktop.sh).
# Usage: msi-check.sh MSI ZIP WINDOW_FACTS_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
source "$scripts/lib/desktop.sh"
source "$here/user-desktop.sh"
[ $# -eq 3 ] || { echo "usage: $0 MSI ZIP WINDOW_FACTS_EXE" >&2; exit 2; }
missing=()
python3 -c 'import olefile' 2>/dev/null || missing+=(python3-olefile)
vellomir_user_needs "the installer's check" wrestool:icoutils unzip:unzip wixl:wixl \
    msiinfo:msitools
for file in "$1" "$2"; do
    [ -f "$file" ] || { echo "FAIL: no $file: scripts/windows makes it" >&2; exit 1; }
done
vellomir_user_home
cd "$work"
cp "$1" "$work/vellomir.msi"
cp "$3" "$work/window_facts.exe"
chmod 644 "$work/vellomir.msi" "$work/window_facts.exe"

later_build=
cleanup() {
    if [ -n "$later_build" ]; then
        kill "$later_build" 2>/dev/null || true
        wait "$later_build" 2>/dev/null || true
    fi
    vellomir_user_stop
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
row_started=$SECONDS
pass() { echo "ok: $* ($((SECONDS - row_started)) s)"; row_started=$SECONDS; }

# The zip's files, and the same installer built from them one version later (the fourth field
# one up, which Windows Installer alone would not tell from this one), while the rows before the
# upgrade run.
unzip -q "$2" -d "$work/zip"
files=$(echo "$work"/zip/vellomir-*-win64)
version=$(basename "$files" | sed 's/^vellomir-\(.*\)-win64$/\1/')
IFS=. read -r major minor patch tweak <<<"$version"
later="$major.$minor.$patch.$((${tweak:-0} + 1))"
SOURCE_DATE_EPOCH=$(stat -c %Y "$files/vellomir.exe") "$scripts/windows-msi" "$files" \
    "$work/later.msi" "$later" >"$work/later.log" 2>&1 &
later_build=$!
property() {
    msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v key="$2" '$1 == key { print $2 }'
}
product=$(property "$work/vellomir.msi" ProductCode)
msi_version=$(property "$work/vellomir.msi" ProductVersion)

# Per user, as the package says it: no ALLUSERS, and the summary's word count with bit 8,
# "elevated privileges are not required" (Wine asks no one either way: real Windows shows it).
[ -z "$(property "$work/vellomir.msi" ALLUSERS)" ] || fail "the installer sets ALLUSERS"
source_flags=$(msiinfo suminfo "$work/vellomir.msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
(((source_flags & 8) == 8)) ||
    fail "the installer asks for elevated rights (word count $source_flags)"
pass "the installer is per user and asks for no administrator"

vellomir_user_desktop "$work"
wine() { as_user /usr/lib/wine/wine64 "$@"; }
facts() { wine "$work/window_facts.exe" "$@" | tr -d '\r'; }
# The Linux path of a Windows path on drive C: of the user's prefix.
unix_path() { local path=${1#[Cc]:\\}; echo "$home/prefix/drive_c/${path//\\//}"; }
# The exit code of msiexec: Wine gives the low byte of Windows' (1603 becomes 67).
msiexec() {
    local status=0
    wine msiexec "$@" /qn || status=$?
    as_user /usr/lib/wine/wineserver64 -w
    return "$status"
}
documents=$(facts folder documents)
programs=$(facts folder programs)
local_data=$(facts folder local-app-data)
install="$local_data\\Programs\\Vellomir"
pass "a prefix for the user (Documents $documents)"

msiexec /i 'Z:'"${work//\//\\}"'\vellomir.msi' || fail "msiexec /i failed ($?)"
[ -f "$(unix_path "$install")/vellomir.exe" ] || fail "nothing installed in $install"
pass "msiexec /i installs into $install"

# The installed files: the zip's, byte for byte, and no others.
listing() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }
differences=$(diff <(listing "$files") <(listing "$(unix_path "$install")")) ||
    fail "the installed files are not the zip's: $differences"
pass "the installed files are the zip's $(listing "$files" | wc -l) files"

# The uninstall entry: Wine keeps a per-user one under HKLM, Windows under HKCU.
uninstall_keys() {
    local root
    for root in HKCU HKLM; do
        wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s \
            2>/dev/null |
            tr -d '\r' | awk '/^HKEY_/ { key = $0 } /DisplayName +REG_SZ +Vellomir$/ { print key }'
    done
}
entry_value() {
    { wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The icon that Windows Installer keeps for the product, its bytes the program's own icon.
wrestool -x --type=14 "$files/vellomir.exe" >"$work/program.ico"
product_icon() {
    local packed
    # A product's key under Installer\Products is its code with each group's digits reversed.
    packed=$(echo "$1" | tr -d '{}' | awk -F- '{
        r = ""; for (i = 1; i <= 3; i++) { for (j = length($i); j >= 1; j--) r = r substr($i, j, 1) }
        g = $4 $5; for (i = 1; i <= length(g); i += 2) r = r substr(g, i + 1, 1) substr(g, i, 1)
        print r }')
    entry_value "HKCU\\Software\\Microsoft\\Installer\\Products\\$packed" ProductIcon
}
keys=$(uninstall_keys)
[ "$(grep -c . <<<"$keys")" -eq 1 ] || fail "not one uninstall entry of Vellomir: $keys"
[[ ${keys^^} == *"\\${product^^}" ]] || fail "the uninstall entry is not the product's: $keys"
declare -A wanted=([DisplayVersion]=$msi_version
                   [Publisher]=$(property "$work/vellomir.msi" Manufacturer)
                   [Size]=$(property "$work/vellomir.msi" ARPSIZE))
for name in "${!wanted[@]}"; do
    value=$(entry_value "$keys" "$name")
    [ "$value" = "${wanted[$name]}" ] ||
        fail "the uninstall entry's $name is \"$value\", not \"${wanted[$name]}\""
done
bytes=$(find "$files" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
[ "${wanted[Size]}" = "$(((bytes + 1023) / 1024))" ] ||
    fail "the uninstall entry's size, ${wanted[Size]} KiB, is not what the files take, $bytes bytes"
icon=$(product_icon "$product")
[ -n "$icon" ] && cmp -s "$work/program.ico" "$(unix_path "$icon")" ||
    fail "the product's icon ${icon:-(none)} is not the program's"
pass "the uninstall entry: Vellomir $msi_version by ${wanted[Publisher]}, ${wanted[Size]} KiB," \
    "the program's icon"

# The shortcut, as the shell reads it.
shortcut="$programs\\Vellomir.lnk"
[ -f "$(unix_path "$shortcut")" ] || fail "no shortcut $shortcut"
link=$(facts shortcut "$shortcut")
field() { sed -n "s/^$1=//p" <<<"$link"; }
[ "$(field target)" = "$install\\vellomir.exe" ] || fail "the shortcut starts $(field target)"
[ "$(field start-in)" = "$documents" ] || [ "$(field start-in)" = "$documents\\" ] ||
    fail "the shortcut starts in \"$(field start-in)\", not $documents"
icon_file=$(field icon | sed 's/,[0-9-]*$//')
cmp -s "$work/program.ico" "$(unix_path "$icon_file")" ||
    fail "the shortcut's icon \"$(field icon)\" is not the program's"
[ "$(field comment)" = "$(property "$work/vellomir.msi" ARPCOMMENTS)" ] ||
    fail "the shortcut's comment is \"$(field comment)\""
pass "the shortcut starts $install\\vellomir.exe in $documents, with the program's icon"

# Started from the shortcut, as the Start menu starts it: Generate with 2 spells of level 1.
book=$(unix_path "$documents\\spellbook.txt")
as_user /usr/lib/wine/wine64 start /unix "$(unix_path "$shortcut")"
main=$(vellomir_wait_window Vellomir)
vellomir_activate_window "$main"
xdotool type --delay 50 2
for _ in $(seq 9); do xdotool key --delay 50 Tab; done
xdotool key space
wait_for grep -q 'Ninth Level Spells' "$book" 2>/dev/null ||
    fail "Generate from the shortcut wrote no spellbook.txt into $documents"
[ "$(grep -c . "$book")" -eq 11 ] || fail "spellbook.txt holds $(grep -c . "$book") lines, not 11"
grep -qvx '"[^"]*"'$'\r' "$book" && fail "a line of spellbook.txt is not a quoted text ending in CR LF"
as_user /usr/lib/wine/wineserver64 -k
as_user /usr/lib/wine/wineserver64 -w
pass "a Generate started from the shortcut writes $documents\\spellbook.txt, with CR LF"

# The installer one version later takes the place of this one.
wait "$later_build" || fail "the installer of $later was not built: $(cat "$work/later.log")"
later_build=
chmod 644 "$work/later.msi"
later_product=$(property "$work/later.msi" ProductCode)
later_version=$(property "$work/later.msi" ProductVersion)
[ "$product" != "$later_product" ] || fail "the installer of $later has the same product code"
msiexec /i 'Z:'"${work//\//\\}"'\later.msi' || fail "msiexec /i of $later failed ($?)"
keys=$(uninstall_keys)
[ "$(grep -c . <<<"$keys")" -eq 1 ] || fail "after the upgrade, not one Vellomir installed: $keys"
[ "$(entry_value "$keys" DisplayVersion)" = "$later_version" ] ||
    fail "after the upgrade, version $(entry_value "$keys" DisplayVersion) is installed"
differences=$(diff <(listing "$files") <(listing "$(unix_path "$install")")) ||
    fail "after the upgrade the installed files are not the zip's: $differences"
later_icon=$(product_icon "$later_product")
[ -n "$later_icon" ] && [ ! -e "$(unix_path "${icon%\\*}")" ] ||
    fail "after the upgrade, the earlier product's icon stayed or the later has none"
pass "the installer of $later replaces that of $version: one Vellomir, $later_version"

# The earlier one, while the later is installed: refused, and the later stays.
status=0
msiexec /i 'Z:'"${work//\//\\}"'\vellomir.msi' || status=$?
[ "$status" -ne 0 ] || fail "the installer of $version went over $later"
keys=$(uninstall_keys)
[ "$(grep -c . <<<"$keys")" -eq 1 ] && [ "$(entry_value "$keys" DisplayVersion)" = "$later_version" ] ||
    fail "after the refused downgrade, installed: $keys"
pass "the installer of $version is refused over $later (exit $status)"

# Uninstalled: a book in the install folder and the one in Documents stay, nothing else.
echo '"--First Level Spells--"' >"$work/book.txt"
as_user cp "$work/book.txt" "$(unix_path "$install\\spellbook.txt")"
documents_book=$(sha256sum <"$book")
msiexec /x 'Z:'"${work//\//\\}"'\later.msi' || fail "msiexec /x failed ($?)"
[ -d "$(unix_path "$install")" ] || fail "msiexec /x removed the install folder, and its book"
left=$(cd "$(unix_path "$install")" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./spellbook.txt " ] ||
    fail "msiexec /x left in the install folder, or took away its book: $(cut -c1-300 <<<"$left")"
cmp -s "$work/book.txt" "$(unix_path "$install\\spellbook.txt")" ||
    fail "the install folder's book changed"
[ "$(sha256sum <"$book")" = "$documents_book" ] || fail "the book in Documents changed"
[ ! -e "$(unix_path "$shortcut")" ] || fail "the shortcut stayed"
[ -z "$(uninstall_keys)" ] || fail "the uninstall entry stayed: $(uninstall_keys)"
wine reg query 'HKCU\Software\Vellomir' >/dev/null 2>&1 && fail "HKCU\\Software\\Vellomir stayed"
[ -z "$(product_icon "$later_product")" ] || fail "the product's registration stayed"
[ ! -e "$(unix_path "${later_icon%\\*}")" ] ||
    fail "the product's icon folder ${later_icon%\\*} stayed"
pass "msiexec /x removes the files, shortcut, keys and entry, and keeps both books"
