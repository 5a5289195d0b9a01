#!/usr/bin/env bash
# What a Windows screen reader is given of Vellomir, read through UI Automation under Wine by
# uia_client.exe (UiaClient.cpp), as Narrator and NVDA read it: one row of what a screen-reader
# user meets per run. The zip's program is unpacked into a folder of its own and started there,
# driven by the keyboard and the mouse, and its elements are read after each step. Debian 13's
# Wine 10 walks the tree and records the notifications raised; a row that it cannot show (a
# pattern's properties) skips (77) and says what Wine lacks. Either way the lines of what was
# called and what came back are printed. Runs inside wine-session.sh.
# Usage: uia-check.sh ROW ZIP UIA_CLIENT_EXE ABOUT_TEXT... PICTURE_TEXT
# ROW: window, count-fields, count-field-values, count-field-labels, check-boxes,
#      check-box-toggle, generate, list, menu, about, notification
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$(cd "$here/../../scripts/lib" && pwd)/wine-run.sh
[ $# -ge 4 ] || { echo "usage: $0 ROW ZIP UIA_CLIENT_EXE ABOUT_TEXT... PICTURE_TEXT" >&2; exit 2; }
# VELLOMIR_UIA_ZIP names another zip to read in place of ZIP, such as one built elsewhere.
row=$1 zip=${VELLOMIR_UIA_ZIP:-$2} client=$3
shift 3
about_texts=("${@:1:$#-1}")
picture_text=${!#}
[ -f "$zip" ] || { echo "FAIL: no $zip: scripts/windows makes it" >&2; exit 1; }
for tool in xdotool unzip; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is missing (Debian package $tool; scripts/windows installs it)"; exit 77; }
done

work=$(mktemp -d)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# Runs the client; its lines without Windows' line ends, and its exit code.
uia() {
    local status=0
    "$wine_run" "$client" "$@" >"$work/uia.out" 2>&1 || status=$?
    tr -d '\r' <"$work/uia.out"
    return "$status"
}
wine_version=$(uia probe | sed -n 's/^wine: //p')
echo "Wine $wine_version"
skip() { echo "SKIP: Wine $wine_version $*"; exit 77; }

# Waits up to 20 seconds for a test to hold.
wait_for() {
    local _
    for _ in $(seq 100); do "$@" && return 0; sleep 0.2; done
    return 1
}

unzip -q "$zip" -d "$work"
app=$(echo "$work"/vellomir-*-win64)
book="$app/spellbook.txt"
# Wine's own record of the program's UI Automation calls, where the notification row reads the
# notifications the program raises.
trace=-all
[ "$row" = notification ] && trace=-all,fixme+uiautomation,trace+uiautomation
(cd "$app" && WINEDEBUG=$trace exec "$wine_run" vellomir.exe 2>"$work/program.log") &
app_pid=$!
main=
find_main() { main=$(xdotool search --onlyvisible --name '^Vellomir$' 2>/dev/null | head -n 1); }
for _ in $(seq 300); do find_main && [ -n "$main" ] && break; sleep 0.2; done
[ -n "$main" ] || fail "the main window did not open"
keys() { xdotool windowactivate --sync "$main"; xdotool key --delay 80 "$@"; }
typed() { xdotool windowactivate --sync "$main"; xdotool type --delay 80 "$1"; }

# The elements of the windows of a title (with "navigate frontmost", of the one in front),
# walked by UiaNavigate, one line each: depth, control type and name=, value=, help=...
tree=
read_tree() {
    local status=0
    tree=$(uia tree "$@") || status=$?
    echo "$tree" | sed 's/^/  /'
    [ "$status" -eq 0 ] ||
        fail "uia_client tree \"$1\" ended with $status: $(echo "$tree" | tail -n 1)"
}
# The line of the element of that type and name, and a property of it.
element() { grep -P "^\d+\t$1\tname=\Q$2\E(\t|$)" <<<"$tree" | head -n 1; }
property() { element "$1" "$2" | tr '\t' '\n' | sed -n "s/^$3=//p"; }
need() { [ -n "$(element "$1" "$2")" ] || fail "no $1 \"$2\" in the tree"; }
# A property that this Wine cannot read shows as "(error 0x...)".
unreadable() { [[ $1 == "(error "* ]]; }

levels=("1st Level" "2nd Level" "3rd Level" "4th Level" "5th Level" "6th Level" "7th Level"
        "8th Level" "9th Level")
# From the first count field: Tab to Generate, and Space presses it.
to_generate() { keys $(printf 'Tab %.0s' {1..9}); }
generate() {
    local before
    before=$(stat -c %.9Y.%s.%i "$book" 2>/dev/null || true)
    xdotool windowactivate --sync "$main"
    xdotool key space
    wait_for sh -c "[ -f '$book' ] && [ \"\$(stat -c %.9Y.%s.%i '$book')\" != '$before' ]" ||
        [ -d "$book" ] || fail "Generate wrote no spellbook.txt"
    sleep 0.5
}
# The book's spells, and the screen reader's words for its lines: headers without dashes.
spells() { grep -vc '^"--' "$book"; }
spoken_lines() { tr -d '\r"' <"$book" | sed 's/^--\(.*\)--$/\1/'; }

case $row in
window)
    read_tree Vellomir
    [ "$(head -n 2 <<<"$tree" | tail -n 1 | cut -f1-3)" = $'0\tWindow\tname=Vellomir' ] ||
        fail "the window is not Window \"Vellomir\""
    for level in "${levels[@]}"; do need Edit "$level"; need Text "$level"; done
    need Button Generate
    need CheckBox "Include Tome of Magic"
    need CheckBox "Include Spells and Magic"
    need List Spellbook
    need MenuBar ""
    need MenuItem File
    [ -z "$(grep -P '^0\t' <<<"$tree" | sed 1d)" ] || fail "more than one root"
    pass "Window \"Vellomir\" holds the nine Edits and their Texts, Button \"Generate\", the two" \
        "CheckBoxes, List \"Spellbook\" and the MenuBar with MenuItem \"File\""
    ;;
count-fields)
    read_tree Vellomir
    for level in "${levels[@]}"; do
        # The caption's Text comes right after its field, as the caption stands under it.
        grep -A1 -P "^\d+\tEdit\tname=\Q$level\E\t" <<<"$tree" | tail -n 1 |
            grep -qP "^\d+\tText\tname=\Q$level\E\t" ||
            fail "Edit \"$level\" is not followed by the Text of its caption"
    done
    pass "each count field is an Edit named by the caption under it, whose Text follows it"
    ;;
count-field-values)
    typed 43
    keys Tab
    typed 2.5
    read_tree Vellomir
    first=$(property Edit "1st Level" value)
    unreadable "$first" &&
        skip "cannot read the Value pattern's Value (UiaGetPropertyValue(30045) returns ${first#(error }"
    [ "$first" = 43 ] || fail "Edit \"1st Level\" has value \"$first\", not 43"
    [ "$(property Edit "2nd Level" value)" = 2.5 ] || fail "Edit \"2nd Level\" has no value 2.5"
    pass "the count fields' values are their texts, 43 and 2.5"
    ;;
count-field-labels)
    read_tree Vellomir
    for level in "${levels[@]}"; do
        label=$(property Edit "$level" labeledby)
        if unreadable "$label" || [ -z "$label" ]; then
            # Qt's provider gives no LabeledBy: Wine says E_FAIL, Windows "not supported".
            echo "SKIP: Edit \"$level\" has no LabeledBy (${label:-empty}): Qt's UI Automation" \
                "provider gives none (docs/upstream/qt-uia-labeled-by.md); its name is its caption"
            exit 77
        fi
        [ "$label" = "Text:$level" ] || fail "Edit \"$level\" is labelled by $label"
    done
    pass "each count field is labelled by its caption's Text"
    ;;
check-boxes)
    read_tree Vellomir
    need CheckBox "Include Tome of Magic"
    need CheckBox "Include Spells and Magic"
    pass "CheckBox \"Include Tome of Magic\" and CheckBox \"Include Spells and Magic\""
    ;;
check-box-toggle)
    read_tree Vellomir
    state=$(property CheckBox "Include Tome of Magic" toggle)
    unreadable "$state" &&
        skip "cannot read the Toggle pattern's ToggleState (UiaGetPropertyValue(30086) returns" \
            "${state#(error }"
    [ "$state" = 0 ] || fail "Include Tome of Magic starts with toggle state $state"
    IFS=, read -r x y width height <<<"$(property CheckBox "Include Tome of Magic" rect)"
    xdotool mousemove --sync $((x + 6)) $((y + height / 2)) click 1
    sleep 0.5
    read_tree Vellomir
    [ "$(property CheckBox "Include Tome of Magic" toggle)" = 1 ] ||
        fail "a click left Include Tome of Magic's toggle state at" \
            "$(property CheckBox "Include Tome of Magic" toggle)"
    pass "a click on Include Tome of Magic turns its toggle state from 0 to 1"
    ;;
generate)
    typed 3
    to_generate
    generate
    read_tree Vellomir
    outcome="Spellbook: $(spells) spells"
    said="$(property Button Generate help) $(property Button Generate description)"
    [[ " $said " == *" $outcome "* ]] ||
        fail "after a Generate, Button \"Generate\" holds \"$said\", not \"$outcome\""
    [ "$(property Button Generate focused)" = true ] || fail "Generate lost the focus"
    # A book that cannot be saved: a folder in the way.
    rm "$book"
    mkdir "$book"
    generate
    box=
    wait_for sh -c "[ \$(xdotool search --onlyvisible --name '^Vellomir$' | grep -vcx $main) -ge 1 ]" ||
        fail "no message for a book that could not be saved"
    box=$(xdotool search --onlyvisible --name '^Vellomir$' | grep -vx "$main" | head -n 1)
    read_tree Vellomir navigate frontmost  # the message box, in front, of the same title
    grep -qP '^1\tText\tname=The spellbook was not saved to .*spellbook\.txt: ' <<<"$tree" ||
        fail "the message box has no Text that says why the book was not saved"
    need Button OK
    xdotool windowactivate --sync "$box"
    xdotool key Return
    wait_for sh -c "! xdotool search --onlyvisible --name '^Vellomir$' | grep -qvx $main" ||
        fail "the message did not close"
    read_tree Vellomir
    said="$(property Button Generate help) $(property Button Generate description)"
    [[ $said == *"$outcome, not saved"* ]] ||
        fail "after a Generate that could not save, Button \"Generate\" holds \"$said\""
    pass "after a Generate Button \"Generate\" keeps the focus and holds \"$outcome\"; the message" \
        "box of a book not saved is read with its Text and Button \"OK\", and then Generate holds" \
        "\"$outcome, not saved\""
    ;;
list)
    typed 2
    to_generate
    generate
    read_tree Vellomir
    list=$(element List Spellbook)
    [ -n "$list" ] || fail "no List \"Spellbook\""
    depth=$(cut -f1 <<<"$list")
    items=$(grep -A1000 -P "^\d+\tList\tname=Spellbook\t" <<<"$tree" | sed 1d |
        awk -F'\t' -v d="$((depth + 1))" '$1 == d && $2 == "ListItem" {sub(/^name=/, "", $3); print $3}')
    [ "$items" = "$(spoken_lines)" ] ||
        fail "the list's items are not the book's lines, headers without dashes: $items"
    help=$(property List Spellbook help)
    key=$(property List Spellbook accesskey)
    [ "$help" != Spellbook ] && [ -z "$key" ] ||
        fail "List \"Spellbook\" has help text \"$help\" and access key \"$key\""
    # Tab into the list makes its first line current; once Tab has moved on to the box after
    # the list, no line has the focus.
    keys Tab Tab
    sleep 0.5
    read_tree Vellomir
    [ "$(property CheckBox "Include Tome of Magic" focused)" = true ] ||
        fail "Tab from the list did not move the focus to Include Tome of Magic"
    focused_lines=$(grep -P '^\d+\tListItem\t.*\tfocused=true(\t|$)' <<<"$tree" | cut -f3 || true)
    [ -z "$focused_lines" ] ||
        fail "with the focus on Include Tome of Magic, the list says its line has it: $focused_lines"
    pass "List \"Spellbook\" holds $(grep -c . <<<"$items") ListItems named as the book's lines," \
        "headers without dashes; its help text is \"$help\", and it has no access key; its" \
        "current line has no focus once the focus has left the list"
    ;;
menu)
    read_tree Vellomir
    [ "$(property MenuItem File accesskey)" = Alt+F ] || fail "MenuItem \"File\" has no access key Alt+F"
    keys alt+f
    sleep 0.5
    read_tree Vellomir navigate frontmost  # the open menu, a window of its own in front
    about_key=$(property MenuItem About accesskey)
    exit_key=$(property MenuItem Exit accesskey)
    [ "${about_key^^}" = ALT+A ] || fail "MenuItem \"About\" has access key \"$about_key\""
    [ "${exit_key^^}" = ALT+X ] || fail "MenuItem \"Exit\" has access key \"$exit_key\""
    keys Escape
    pass "MenuBar with MenuItem \"File\" (Alt+F), and in it \"About\" ($about_key) and" \
        "\"Exit\" ($exit_key), as the menu underlines them"
    ;;
about)
    keys alt+f
    sleep 0.5
    keys a
    wait_for sh -c "xdotool search --onlyvisible --name '^About Vellomir$' >/dev/null" ||
        fail "File > About opened no About window"
    sleep 0.5
    read_tree "About Vellomir"
    [ "$(grep -P '^0\t' <<<"$tree" | cut -f2,3)" = $'Window\tname=About Vellomir' ] ||
        fail "About is not Window \"About Vellomir\""
    texts=$(awk -F'\t' '$2 == "Text" {sub(/^name=/, "", $3); print $3}' <<<"$tree")
    [ "$texts" = "$(printf '%s\n' "${about_texts[@]}")" ] ||
        fail "About's Texts, in order, are: $texts"
    need Image "$picture_text"
    pass "Window \"About Vellomir\" with its ${#about_texts[@]} texts as Texts in reading order" \
        "and Image \"$picture_text\""
    ;;
notification)
    raised() { grep -a 'UiaRaiseNotificationEvent' "$work/program.log" || true; }
    uia probe | grep -qx 'UiaRaiseNotificationEvent: exported' ||
        fail "Wine $wine_version has no UiaRaiseNotificationEvent: nothing can raise a notification"
    # The listener is the screen reader that has asked for the window when the user presses
    # Generate: Qt raises nothing before a client has asked.
    ("$wine_run" "$client" events Vellomir 15 | tr -d '\r' >"$work/events.txt") &
    listener=$!
    wait_for grep -qx listening "$work/events.txt" || fail "the event listener did not start"
    # The same book twice, which must be told twice, then one that lowers a count.
    typed 2
    to_generate
    expected=()
    for _ in 1 2; do
        generate
        expected+=("Spellbook: $(spells) spells")
    done
    keys shift+Tab
    typed 99
    keys Tab
    generate
    ninth=$(tr -d '\r' <"$book" | sed -n '/^"--Ninth Level Spells--"$/,$p' | sed 1d | grep -c .)
    expected+=("Spellbook: $(spells) spells. Lowered: 9th Level to $ninth.")
    sleep 1
    # Each notification the program raised, with its kind, processing and words, as Wine's
    # record of the call has them.
    mapfile -t calls < <(raised | sed -n 's/.*UiaRaiseNotificationEvent *(\(.*\)).*/\1/p')
    printf '  raised: %s\n' "${calls[@]}"
    words=$(printf '%s\n' "${calls[@]}" | sed -n 's/^[^,]*, \([0-9]*\), \([0-9]*\), L"\(.*\)", L".*"$/\1 \2 \3/p')
    [ "$words" = "$(printf '4 2 %s\n' "${expected[@]}")" ] ||
        fail "the program raised ${#calls[@]} notifications, not one per Generate with" \
            "$(printf '"%s" ' "${expected[@]}")"
    wait "$listener" || true
    sed 's/^/  /' "$work/events.txt"
    [ -z "$(sed -n '/^listening$/,$p' "$work/events.txt" | grep '^focus' || true)" ] ||
        fail "a Generate moved the focus"
    delivered=$(grep -c '^notification' "$work/events.txt" || true)
    if [ "$delivered" -eq 0 ] && raised | grep -q ': stub'; then
        note="Wine $wine_version delivers none to a client: its UiaRaiseNotificationEvent is a stub"
    else
        [ "$delivered" -eq "${#expected[@]}" ] ||
            fail "$delivered notification events reached the client, not ${#expected[@]}"
        note="the client received each"
    fi
    pass "each Generate raised one notification (kind Other, processing All) with the words" \
        "that Linux announces, also for the same book twice, and the focus stayed; $note"
    ;;
*)
    echo "no row $row" >&2
    exit 2
    ;;
esac
