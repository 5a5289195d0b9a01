#!/usr/bin/env bash
# vellomir.exe from the zip as a Windows user meets it, under Wine: unpacked into a folder of
# its own and started there, as Explorer starts it (the working folder is the program's), by
# an ordinary user with a Wine prefix of their own (Wine run by root ignores the read-only
# attribute). Checks the zip's notice (the parts of other projects in Qt against Qt's own
# attribution files too) and its source zip, the program file's resources and
# hardening, that a style plugin planted in the folder above the program's is not loaded (and
# that the same plugin in the program's own plugins folder is), the styles Windows gives both
# windows (window_facts.exe), Generate with the user's decimal separator saving spellbook.txt
# with CR LF, a read-only spellbook.txt refused with a message and kept, File > About, and
# File > Exit with About open. On an X server with openbox of its own (scripts/lib/desktop.sh).
# Usage: wine-check.sh ZIP SOURCE_ZIP WINDOW_FACTS_EXE PLANTED_STYLE_DLL COMPILE_COMMANDS QT
# (COMPILE_COMMANDS: the compile_commands.json of the build the zip came from; QT: the Qt for
# Windows it was built with.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
source "$scripts/lib/desktop.sh"
source "$here/user-desktop.sh"
[ $# -eq 6 ] || {
    echo "usage: $0 ZIP SOURCE_ZIP WINDOW_FACTS_EXE PLANTED_STYLE_DLL COMPILE_COMMANDS QT" >&2
    exit 2
}
# What the check needs, as command:package; without one it skips and says why.
missing=()
vellomir_user_needs "the zip's check" wrestool:icoutils unzip:unzip \
    x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 python3:python3
for file in "$1" "$2"; do
    [ -f "$file" ] || { echo "FAIL: no $file: scripts/windows makes it" >&2; exit 1; }
done
# The ordinary user's programs start where they can: not in a build folder in a home that only
# its owner enters (root's, say).
vellomir_user_home
cd "$work"
cp "$1" "$work/vellomir.zip"
source_zip=$2
cp "$3" "$work/window_facts.exe"
cp "$4" "$work/x.dll"
compile_commands=$5
qt=$6
# The ordinary user may not reach the checkout (a clone in a private folder): Wine's wrapper
# goes beside the program.
cp "$scripts/lib/wine-run.sh" "$work/wine-run.sh"
chmod 644 "$work/vellomir.zip" "$work/window_facts.exe" "$work/x.dll"
chmod 755 "$work/wine-run.sh"

app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    vellomir_user_stop
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

vellomir_user_desktop "$work"
wine() { as_user "$work/wine-run.sh" "$@"; }
facts() { wine "$work/window_facts.exe" "$@" | tr -d '\r'; }
# A user whose regional settings write numbers with a decimal comma.
wine reg add 'HKCU\Control Panel\International' /v sDecimal /t REG_SZ /d , /f >/dev/null
as_user unzip -q "$work/vellomir.zip" -d "$home"
app=$(echo "$home"/vellomir-*-win64)
book="$app/spellbook.txt"

# The notice at the top of the zip: every file of the zip named under the component it
# belongs to, every licence text it points to in the zip, the commit, the source zip and the
# Independent JPEG Group's sentence.
version=$(basename "$app" | sed 's/^vellomir-\(.*\)-win64$/\1/')
notice="$app/NOTICE.txt"
[ -f "$notice" ] || fail "the zip has no NOTICE.txt at its top"
notice_text=$(tr -d '\r' <"$notice")
while read -r file; do
    [[ $file == *.txt ]] && continue
    grep -qF "${file//\//\\}" <<<"$notice_text" || fail "NOTICE.txt does not name $file"
done < <(cd "$app" && find . -type f | sed 's|^\./||')
texts=$(grep -o 'licenses\\[A-Za-z0-9\\.+_-]*\.txt' <<<"$notice_text" | sort -u)
for text in $texts LICENSE.txt; do
    [ -f "$app/${text//\\//}" ] || fail "NOTICE.txt points to $text, which the zip lacks"
done
# The licence texts that the copyright files name in Debian's /usr/share/common-licenses.
for named in $(cat "$app"/licenses/*/*copyright.txt |
        grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*' | sed 's|.*/||; s/\.$//' | sort -u); do
    [ -f "$app/licenses/common-licenses/$named.txt" ] || fail "the zip lacks the text of $named"
done
commit=$(grep -o 'commit [0-9a-f]\{40\}' <<<"$notice_text" | head -n 1 | cut -d' ' -f2)
[ -n "$commit" ] || commit=$(grep -A1 'at commit$' <<<"$notice_text" | tail -n 1 | tr -d ' ')
[[ $commit =~ ^[0-9a-f]{40}$ ]] || fail "NOTICE.txt names no commit"
for wanted in "vellomir-$version-win64-source.zip" \
              "This software is based in part on the work of the Independent JPEG Group." \
              "only you can write to"; do
    grep -qF "$wanted" <<<"$notice_text" || fail "NOTICE.txt lacks \"$wanted\""
done
pass "NOTICE.txt names every file, its licence texts, commit ${commit:0:12} and the source zip"

# The source zip: Debian's source package of Qt whole (each tarball as its .dsc has it),
# Vellomir's source at the notice's commit, and from that source the same Qt build key as the
# Qt that the zip carries.
[ "$(basename "$source_zip")" = "vellomir-$version-win64-source.zip" ] ||
    fail "the source zip is not named after the zip: $source_zip"
mkdir "$work/source"
unzip -q "$source_zip" -d "$work/source"
source_root="$work/source/vellomir-$version-win64-source"
readme=$(tr -d '\r' <"$source_root/README.txt")
dsc=$(echo "$source_root"/qt6-base/*.dsc)
[ -f "$dsc" ] || fail "the source zip has no .dsc of qt6-base"
checked=0
while read -r sum size file; do
    [ -f "$source_root/qt6-base/$file" ] || fail "the source zip lacks $file"
    [ "$(sha256sum <"$source_root/qt6-base/$file" | cut -d' ' -f1)" = "$sum" ] ||
        fail "$file differs from what the .dsc says"
    checked=$((checked + 1))
done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
[ "$checked" -ge 2 ] || fail "the .dsc names $checked tarballs"
grep -qF "at commit $commit" <<<"$readme" || fail "the source zip's README names another commit"
zip_key=$(sed -n 's/.*cache folder was qt-\([0-9a-f]*\)\..*/\1/p' <<<"$(tr '\n' ' ' <<<"$readme")")
source_key=$(cd "$source_root/vellomir-$version" && source scripts/windows-qt.sh && vellomir_qt_key)
[ -n "$zip_key" ] && [ "$zip_key" = "$source_key" ] ||
    fail "the source zip's recipe gives Qt build key $source_key, the zip's Qt" \
        "${zip_key:-is not named}"
pass "the source zip holds qt6-base's $checked files as its .dsc has them, Vellomir at" \
    "${commit:0:12} and the recipe of Qt $source_key"

# The parts of other projects in Qt: each that Qt's attribution files in the source zip's Qt
# source list, and that the zip's Qt carries, credited in NOTICE.txt with its licence texts and
# copyright as the source has them (scripts/lib/qt-attributions.py).
credited=$(python3 "$scripts/lib/qt-attributions.py" check "$(echo "$source_root"/qt6-base/*.orig.tar.*)" \
    "$qt" "$app") || fail "the notice of Qt's parts: $credited"
pass "$credited"

# The program file: its version information (with the publisher and the copyright line), its
# icon and its application manifest as Windows resources, and the hardening that Windows offers
# (randomised high-entropy addresses, no execution of data, the stack protector and fortified
# functions).
exe="$app/vellomir.exe"
info=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' |
    grep -v '^$')
for wanted in Vellomir "$version" "Creates spellbooks for the AD&D 2nd Edition game"; do
    grep -qxF "$wanted" <<<"$info" || fail "the version information lacks \"$wanted\""
done
for key in CompanyName LegalCopyright; do
    value=$(grep -A1 -xF "$key" <<<"$info" | tail -n 1)
    [ -n "$value" ] && [ "$value" != "$key" ] || fail "the version information has no $key"
done
grep -A1 -xF LegalCopyright <<<"$info" | tail -n 1 | grep -q Copyright ||
    fail "LegalCopyright is no copyright line"
wrestool -l --type=14 "$exe" | grep -q IDI_ICON1 || fail "vellomir.exe carries no icon"
# Resource 1 of type RT_MANIFEST: the one Windows reads for a program.
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -s ' \n' ' ')
settings='xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings"'
for wanted in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
              "<longPathAware $settings>true</longPathAware>" \
              "<dpiAwareness $settings>PerMonitorV2</dpiAwareness>"; do
    grep -qF "$wanted" <<<"$manifest" || fail "the manifest lacks $wanted"
done
header=$(x86_64-w64-mingw32-objdump -p "$exe")
for wanted in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT __stack_chk_fail; do
    grep -qw "$wanted" <<<"$header" || fail "vellomir.exe lacks $wanted"
done
# Fortified calls show as imports of libssp-0.dll (__memcpy_chk and the like) only where the
# compiler could not prove a call safe: Debian 12's compiler leaves one, Debian 13's none. That
# the fortification is on is read from the compile flags instead.
[ -f "$compile_commands" ] || fail "no compile commands at $compile_commands"
unfortified=$(python3 "$here/../support/unfortified-sources.py" "$compile_commands")
[ -z "$unfortified" ] || fail "compiled without -D_FORTIFY_SOURCE=2: $unfortified"
pass "vellomir.exe carries its version information ($version, $(grep -A1 -xF CompanyName \
    <<<"$info" | tail -n 1)), icon and manifest (Windows 10 and 11, long paths, per-monitor" \
    "DPI v2), and is hardened"

# Someone else's style plugin, planted where Qt looks when it takes the folder above the
# program's for its own (an import library of Qt Core in lib\ is its sign): not loaded, as the
# program's qt.conf gives Qt the program's folder. The same plugin in the program's own plugins
# folder is loaded, which shows that the plugin would have been.
run_until_main_window() {
    local pid
    (cd "$app" && exec "${as_user[@]}" "${user_env[@]}" "$work/wine-run.sh" vellomir.exe) &
    pid=$!
    vellomir_wait_window Vellomir >/dev/null
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    as_user /usr/lib/wine/wineserver64 -w
}
as_user mkdir -p "$app/plugins/styles"
as_user cp "$work/x.dll" "$app/plugins/styles/x.dll"
run_until_main_window
as_user test -e "$app/plugins/styles/planted-style-loaded.txt" ||
    fail "the planted style plugin is not loaded even from the program's own plugins folder"
as_user rm -r "$app/plugins"
as_user mkdir -p "$home/lib" "$home/plugins/styles"
as_user touch "$home/lib/libQt6Core.a"
as_user cp "$work/x.dll" "$home/plugins/styles/x.dll"
run_until_main_window
as_user test -e "$home/plugins/styles/planted-style-loaded.txt" &&
    fail "the style plugin planted in the folder above the program's was loaded"
pass "a style plugin planted in the folder above the program's is not loaded (in the" \
    "program's own plugins folder it is)"

# The zip alone: no folder of the build is on Wine's DLL path.
(cd "$app" && exec "${as_user[@]}" "${user_env[@]}" "$work/wine-run.sh" vellomir.exe) &
app_pid=$!
main=$(vellomir_wait_window Vellomir)

# Frame styles, owner and task-bar button of every window of the title, one line each.
expect_window() {
    local title=$1 wanted=$2 line
    line=$(facts windows "$title")
    [ "$(echo "$line" | grep -c .)" -eq 1 ] || fail "$title: not one window: $line"
    for fact in $wanted; do
        [[ " $line " == *" $fact "* ]] || fail "$title: wanted $fact, Windows says: $line"
    done
    pass "$title: $wanted"
}
frame="caption=1 sizing=0 minimize=0 maximize=0 sysmenu=1 tool=0 visible=1"
expect_window Vellomir "$frame owner=none taskbar=1"
xprop -id "$main" _NET_WM_STATE | grep -q SKIP_TASKBAR && fail "Wine keeps the main window off the task bar"

# Generate with 2 spells of level 1, typed as 2.5e20: written back with the user's decimal
# comma, 2,5E+20, which reads as 2 (with a period it would stay too large, and no book would be
# made). Then the button pressed with Space after nine Tabs.
vellomir_activate_window "$main"
xdotool type --delay 50 2.5e20
for _ in $(seq 9); do xdotool key --delay 50 Tab; done
xdotool key space
# Written whole once its last line, the ninth level's header, is there.
wait_for grep -q 'Ninth Level Spells' "$book" 2>/dev/null ||
    fail "Generate wrote no spellbook.txt into the program's folder"
lines=$(grep -c . "$book")
[ "$lines" -eq 11 ] || fail "spellbook.txt holds $lines lines, not 9 headers and 2 spells"
grep -qvx '"[^"]*"'$'\r' "$book" && fail "a line of spellbook.txt is not a quoted text ending in CR LF"
[ "$(tail -c 2 "$book" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the last line lacks CR LF"
[ "$(head -n 1 "$book")" = $'"--First Level Spells--"\r' ] || fail "the first header is missing"
pass "Generate read 2.5e20 with the user's decimal comma and saved spellbook.txt in the" \
    "program's folder: 11 lines, each ending in CR LF"

# A read-only spellbook.txt: refused with a message, kept as it was, with nothing left beside it.
chmod a-w "$book"
before=$(sha256sum <"$book")
vellomir_activate_window "$main"
xdotool key space
message_box() { [ "$(xdotool search --onlyvisible --name '^Vellomir$' | grep -vcx "$main")" -ge 1 ]; }
wait_for message_box || fail "no message for a read-only spellbook.txt"
box=$(xdotool search --onlyvisible --name '^Vellomir$' | grep -vx "$main" | head -n 1)
vellomir_activate_window "$box"
xdotool key ctrl+c  # a message box copies its text
said=
for _ in $(seq 20); do
    said=$(facts clipboard)
    [ -n "$said" ] && break
    sleep 0.2
done
# In Windows' own words for a refused write (ERROR_ACCESS_DENIED, "Access is denied." on
# Windows), not a Unix errno's.
access_denied=$(facts message 5)
[ -n "$access_denied" ] || fail "Windows has no words for ERROR_ACCESS_DENIED"
[[ $said == *": $access_denied"* ]] ||
    fail "the message does not say, in Windows' words ($access_denied), why: $said"
xdotool key Return
[ "$(sha256sum <"$book")" = "$before" ] || fail "the read-only spellbook.txt was changed"
as_user test -w "$book" && fail "spellbook.txt lost its read-only attribute"
stray=$(ls -A "$app" | grep -i spellbook | grep -vx spellbook.txt || true)
[ -z "$stray" ] || fail "left beside spellbook.txt: $stray"
pass "a read-only spellbook.txt is kept and refused with: $(echo "$said" | grep 'not saved')"

# The File menu's item of the key $1, from the keyboard.
choose() {
    vellomir_activate_window "$main"
    vellomir_open_menu alt+f
    xdotool key "$1"
}
choose a
about=$(vellomir_wait_window 'About Vellomir')
expect_window "About Vellomir" "$frame owner=hidden taskbar=0 modalframe=1"
line=$(facts windows "About Vellomir")
[[ $line == *" client=251,304,"* ]] || fail "About's client area is not at 251, 304: $line"
pass "About's client area stands at 251, 304"
xprop -id "$about" _NET_WM_STATE | grep -q SKIP_TASKBAR || fail "Wine shows About in the task bar"
# No window owns the other: either comes to the front.
on_top() { xprop -root _NET_CLIENT_LIST_STACKING | awk '{print $NF}' | xargs printf '%d\n' |
    grep -qx "$1"; }
vellomir_activate_window "$main"
wait_for on_top "$main" || fail "the main window cannot come in front of About"
vellomir_activate_window "$about"
wait_for on_top "$about" || fail "About cannot come in front of the main window"
pass "either window comes to the front"

# File > Exit with About open: both close and the program ends.
choose x
wait_for sh -c "! kill -0 $app_pid 2>/dev/null" || fail "File > Exit did not end the program"
wait $app_pid 2>/dev/null || true
app_pid=
xdotool search --onlyvisible --name 'Vellomir' >/dev/null && fail "a window stayed open after Exit"
pass "File > Exit closes both windows and ends the program"
