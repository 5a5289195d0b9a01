#!/usr/bin/env bash
# What Debian's own screen reader, Orca, speaks for Vellomir used by the keyboard alone. Starts
# everything a blind user's desktop has: Xvfb with openbox, a D-Bus session that starts the
# accessibility bus, speech-dispatcher speaking through espeak-ng into ALSA's null device, and
# Orca writing its debug log, in its desktop or its laptop keyboard layout; then presses keys
# with xdotool and reads the SPEECH OUTPUT lines of that log: the caption of every field Tab
# reaches, a field's number after its caption, whole and once, by Tab and Shift+Tab, the outcome
# of Generate pressed with Space again and again and with Return, the list entered on its first
# line (a header spoken without dashes), the About window's title, texts and picture, the alert
# and the outcome of a save that fails and of a too-large count, and About reached when the main
# window closes, whose closing ends the program.
#
# Orca's speech can trail a key by an event, so each check waits until the whole transcript
# holds what it looks for (or a deadline passes), never for a fixed time. Orca stops every
# other Orca of the same user, so it runs in a process namespace of its own, where it sees no
# other; everything lives in a temporary folder, and every process ends with the namespace.
# Usage: orca-check.sh [--layout desktop|laptop] PROGRAM ABOUT-TEXT... (the About window's texts
# and picture text, in reading order)
set -euo pipefail
# The words compared below are Orca's and the program's in English: the check runs in the C
# locale on purpose, whatever language the tests are run in (Orca speaks the user's).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

here=$(cd "$(dirname "$0")" && pwd)
phase=outside
case ${1:-} in --in-namespace | --in-session) phase=${1#--}; shift ;; esac
layout=desktop
if [ "${1:-}" = --layout ]; then
    layout=$2
    shift 2
fi
case $layout in desktop | laptop) ;; *) echo "unknown keyboard layout $layout" >&2; exit 2 ;; esac
program=$(realpath "$1")
shift
about_texts=("$@")

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${log:-}" ]; then
        echo "Orca spoke:" >&2
        spoken | sed 's/^/   /' >&2
        echo "Vellomir wrote:" >&2
        grep -v keyEventError "$work/vellomir.err" 2>/dev/null | tail -n 20 | sed 's/^/   /' >&2
        if ((${orca_release:-0} >= 48)) && [ -f "$log" ]; then backlog >&2; fi
    fi
    exit 1
}

source "$here/../../scripts/lib/desktop.sh"
# Starts a process in the background and keeps its id; stops them, last first.
pids=()
start() { "$@" & pids+=($!); }
stop_all() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

case $phase in
outside)
    # What the check needs, as command:package; without one it skips and says why.
    missing=()
    for need in Xvfb:xvfb openbox:openbox xprop:x11-utils xdotool:xdotool \
        dbus-run-session:dbus-daemon orca:orca speech-dispatcher:speech-dispatcher \
        espeak-ng:espeak-ng unshare:util-linux; do
        command -v "${need%%:*}" >/dev/null || missing+=("${need#*:}")
    done
    [ ${#missing[@]} -eq 0 ] ||
        { echo "SKIP: Orca's check needs the Debian packages ${missing[*]}" >&2; exit 77; }
    # A new process namespace, with its own /proc so that Orca looks for other Orcas in it
    # only; unshare kills all that runs in it when it ends. Without root, a user namespace
    # gives the rights to make it.
    namespace=(unshare --pid --fork --kill-child --mount-proc)
    if ! "${namespace[@]}" true 2>/dev/null; then
        namespace=(unshare --user --map-root-user --pid --fork --kill-child --mount-proc)
        "${namespace[@]}" true 2>/dev/null ||
            { echo "SKIP: no process namespace can be made here" >&2; exit 77; }
    fi
    exec "${namespace[@]}" bash "$0" --in-namespace --layout "$layout" "$program" \
        "${about_texts[@]}"
    ;;

in-namespace)
    work=$(mktemp -d)
    trap 'stop_all; vellomir_stop_desktop; rm -rf "$work"' EXIT
    # The user's folders, all in the temporary one: nothing is read from or written to the
    # machine's own settings.
    export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
        XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=memory
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
        "$work/orca" "$work/app" "$work/speech-log"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # espeak-ng into ALSA's null device: speech without a sound card.
    cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<EOF
LogLevel 3
LogDir "$work/speech-log"
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
EOF

    vellomir_start_x 1024x768 "$work"
    vellomir_start_window_manager "$work"

    dbus-run-session -- bash "$0" --in-session --layout "$layout" "$program" "${about_texts[@]}" \
        2> >(grep -v -e 'dbus-daemon' -e 'SpiRegistry' -e 'XDG_RUNTIME_DIR' >&2) &&
        status=0 || status=$?
    exit "$status"
    ;;
esac

# In the session: speech, Orca and the program, then the keys.
work=$(dirname "$XDG_RUNTIME_DIR")
log=$work/orca.log
trap stop_all EXIT

# Orca's release, asked before Orca runs, which would stop this one as another Orca: the words
# that differ by release are set with the others below.
[[ $(orca --version 2>/dev/null) =~ [0-9]+ ]] ||
    { echo "FAIL: orca --version names no release" >&2; exit 1; }
orca_release=${BASH_REMATCH[0]}

start speech-dispatcher --run-single --timeout 0 >"$work/speech-dispatcher.out" 2>&1
speech_listens() {
    [ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ] && return 0
    vellomir_seen=$(tail -n 3 "$work/speech-dispatcher.out" | tr '\n' ' ')
    return 1
}
vellomir_wait_for 30 "speech-dispatcher's socket" speech_listens
# Orca writes its debug log in blocks, so the last lines could wait for later events; the
# user's customizations, which Orca runs at start, have it write each line out at once.
cat >"$work/orca/orca-customizations.py" <<'EOF'
import orca.debug

if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
EOF
# The keyboard layout, as Orca's preferences keep it: the desktop layout's Orca key is Insert,
# the laptop layout's Caps Lock, and each binds its own commands.
if [ "$layout" = laptop ]; then
    layout_settings='"keyboardLayout": 2, "orcaModifierKeys": ["Caps_Lock", "Shift_Lock"]'
else
    layout_settings='"keyboardLayout": 1, "orcaModifierKeys": ["Insert", "KP_Insert"]'
fi
cat >"$work/orca/user-settings.conf" <<EOF
{"general": {}, "pronunciations": {}, "keybindings": {},
 "profiles": {"default": {"profile": ["Default", "default"], $layout_settings}}}
EOF
/usr/bin/python3 -c 'import sys
from orca.backends import json_backend
general = json_backend.Backend(sys.argv[1]).getGeneral()
sys.exit(general["keyboardLayout"] != int(sys.argv[2]))' "$work/orca" \
    "$([ "$layout" = laptop ] && echo 2 || echo 1)" || fail "Orca does not read the $layout layout"
start orca --replace --user-prefs "$work/orca" --debug-file "$log" >"$work/orca.out" 2>&1

# The transcript: what Orca has spoken so far, one utterance a line.
spoken() {
    sed -n "s/^[0-9:.]* - SPEECH OUTPUT: '\(.*\)' *{'established'.*$/\1/p" "$log" 2>/dev/null
}
# Waits until the transcript holds the line $2 at least $1 times; false after $patience tenths
# of a second.
patience=200
heard() {
    local times=$1 line=$2
    for _ in $(seq "$patience"); do
        (($(spoken | grep -c -x -F -- "$line") >= times)) && return 0
        sleep 0.1
    done
    return 1
}
# Waits until a line spoken after the first $1 holds each of the texts that follow, in order.
heard_after() {
    local mark=$1
    shift
    for _ in $(seq "$patience"); do
        spoken | tail -n +$((mark + 1)) | in_order "$@" | grep -q . && return 0
        sleep 0.1
    done
    return 1
}
in_order() {
    awk -v texts="$(printf '%s\n' "$@")" '
        BEGIN { n = split(texts, want, "\n") }
        {
            rest = $0
            for (i = 1; i <= n; i++) {
                k = index(rest, want[i])
                if (k == 0) next
                rest = substr(rest, k + length(want[i]))
            }
            print
        }'
}
# Orca 48 handles the events it has queued by priority, a focus before the text changes that
# came earlier: what a step waited for can be spoken while older events wait, and one of them
# handled after the next key moves the focus is taken for that key's (a caret moved in a field
# the focus has come back to is spoken in place of the field's caption). So keys go once Orca
# has taken from its queue every event it put in ("Queued" and "Dequeued", by counter, in its
# log); Orca 43 logs no counters and keeps no such order.
still_queued() {
    awk '/EVENT MANAGER: Queued .* counter: [0-9]+$/ { queued[$NF] = $0; next }
         /EVENT MANAGER: Dequeued .* counter: [0-9]+$/ { delete queued[$NF] }
         /EVENT MANAGER: Pause queueing: .* Clear queue: True/ { delete queued }
         END { for (n in queued) print queued[n] }' "$log"
}
drained() {
    ((orca_release >= 48)) || return 0
    local _
    for _ in $(seq "$patience"); do
        [ -n "$(still_queued)" ] || return 0
        sleep 0.1
    done
    return 1
}
# What Orca 48 has not handled yet, for a failure's message: the events it queued and has not
# taken, and the last lines of its log.
backlog() {
    echo "Orca 48 queued and has not taken:"
    still_queued | cut -c 1-300 | sed 's/^/   /'
    echo "the end of Orca's log:"
    tail -n 15 "$log" | cut -c 1-300 | sed 's/^/   /'
}
# Presses keys once Orca has handled what came before; $mark is then the length of the
# transcript before them.
press() {
    drained || fail "Orca 48 is still handling events before the keys $*"
    mark=$(spoken | wc -l)
    xdotool key "$@"
}
# Types text once Orca has handled what came before.
type_text() {
    drained || fail "Orca 48 is still handling events before typing $1"
    xdotool type "$1"
}

# What each step brought, for the test's log: the lines spoken since the step before.
shown=0
step() {
    echo "== $1"
    spoken | tail -n +$((shown + 1)) | sed 's/^/   /'
    shown=$(spoken | wc -l)
}

# What Orca is to speak, in one place: a screen reader or toolkit that words a step otherwise
# changes it here.
say_screen_reader_on="Screen reader on."
say_main_window="Vellomir frame."
say_about_window="About Vellomir frame."
say_generate="Generate push button."
say_list="Spellbook."
say_menu_about="About."
say_alert="alert Vellomir."
say_field() { echo "$1 Level text."; }
say_outcome() { echo "Spellbook: $1 spells"; }  # then "." or ", not saved", and what was lowered
say_first_header="First Level Spells"
# Orca's Where Am I, which speaks the control that has its focus.
where_am_i=KP_Enter
[ "$layout" != laptop ] || where_am_i=Caps_Lock+Return
say_too_large="1st Level count is too large"
say_not_saved="was not saved"
# What ends a press's outcome: Orca 43 speaks the notification's label as a sentence.
told_end=.
say_main_window_again=$say_main_window
# Orca 48 (Debian 13) speaks a frame without the period, says "button", names a list with its
# size, speaks an outcome from Qt 6.8's announcement as its bare text, and a window activated
# again by the control that has the focus in it.
if ((orca_release >= 48)); then
    say_main_window="Vellomir frame" say_about_window="About Vellomir frame"
    say_generate="Generate button." say_list="Spellbook List with 13 items"
    say_main_window_again=$say_generate told_end=
fi

# Waits until, after the first $1 lines, a line holding the caption $2 comes before any line
# holding the text $3, and the text is then spoken whole in exactly one line.
heard_field() {
    local mark=$1 caption=$2 text=$3
    for _ in $(seq "$patience"); do
        if spoken | tail -n +$((mark + 1)) | awk -v caption="$caption" -v text="$text" '
            index($0, caption) && !seen_caption { seen_caption = 1; next }
            index($0, text) { if (!seen_caption) early = 1; else times++ }
            END { exit !(seen_caption && !early && times == 1) }'; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# Orca 48 keeps the description it last spoke for a control for up to two seconds, and clears
# such details all at once every two seconds ("GENERATOR: Clearing cache." in its log): a focus
# that comes back sooner is spoken with the description from before. Waits until Orca has
# cleared them once after now, as a user's slower keys would; Orca 43 keeps none.
details_forgotten() {
    ((orca_release >= 48)) || return 0
    local lines
    lines=$(wc -l <"$log")
    for _ in $(seq "$patience"); do
        tail -n +$((lines + 1)) "$log" | grep -q "GENERATOR: Clearing cache" && return 0
        sleep 0.1
    done
    return 1
}
# A fingerprint of the spellbook's bytes.
book() { md5sum <"$work/app/spellbook.txt" 2>/dev/null || true; }

heard 1 "$say_screen_reader_on" || fail "Orca did not start: $(tail -n 5 "$work/orca.out")"
shown=$(spoken | wc -l)

# Start: the window, then the field that has the focus, by its caption.
(cd "$work/app" && exec "$program" 2>"$work/vellomir.err") &
app=$!
pids+=($app)
heard 1 "$say_main_window" || fail "Orca does not name the main window"
heard 1 "$(say_field 1st)" || fail "Orca does not name the focused field by its caption"
step "start ($layout keyboard layout)"

# The counts 3 and 1, and Tab through every field by its caption onto Generate.
type_text 3
for ordinal in 2nd 3rd 4th 5th 6th 7th 8th 9th; do
    press Tab
    heard_after "$mark" "$(say_field $ordinal)" || fail "Tab to the $ordinal Level field is not spoken"
    [ "$ordinal" != 2nd ] || type_text 1
done
press Tab
heard_after "$mark" "$say_generate" || fail "Tab onto Generate is not spoken"
step "Tab through the fields onto Generate"

# Space on Generate, again and again: each press speaks its outcome where the focus stays, the
# same outcome too. Counted over the whole transcript, as an utterance may come late; each
# press is checked before the next, as a press after the focus had left would speak nothing.
for press in 1 2 3; do
    press space
    heard "$press" "$(say_outcome 4)$told_end" || fail "Space on Generate, press $press, is not spoken"
    step "Space on Generate, press $press"
done

# Onto the list, which starts on its first line, a header spoken without its dashes; and back
# onto Generate, which tells the last outcome as its description.
press Tab
heard_after "$mark" "$say_list" || fail "Tab onto the list is not spoken"
heard_after "$mark" "$say_first_header" || fail "entering the list does not speak its first line"
if spoken | tail -n +$((mark + 1)) | grep -q -e "-$say_first_header" -e "$say_first_header-"; then
    fail "the header is spoken with its dashes"
fi
details_forgotten || fail "Orca 48 does not clear the descriptions it keeps"
press shift+Tab
heard_after "$mark" "$say_generate" || fail "Shift+Tab back onto Generate is not spoken"
heard_after "$mark" "$(say_outcome 4)." || fail "Generate does not tell the last outcome"
step "Tab onto the list, Shift+Tab back onto Generate"

# File > About from the keyboard, until About's title is spoken; $mark is then the length of the
# transcript before A. A slow machine may take the keys before the menu is up, so they are
# tried again. Alt is held while F goes down and up, as a hand does: a menu that all three keys
# reach at once may close again at once.
choose_about() {
    patience=50
    for _ in 1 2 3; do
        mark=$(spoken | wc -l)
        xdotool keydown alt
        sleep 0.2
        xdotool key f
        sleep 0.2
        xdotool keyup alt
        heard_after "$mark" "$say_menu_about" && break
        xdotool key Escape
    done
    patience=200
    heard_after "$mark" "$say_menu_about" || fail "Alt+F does not open the File menu"
    press a
    heard_after "$mark" "$say_about_window" || fail "Orca does not speak About's title"
}

# File > About: the title, then every text and what the picture shows, in reading order.
choose_about
heard_after "$mark" "${about_texts[@]}" ||
    fail "Orca does not speak About's texts in order: ${about_texts[*]}"
step "File > About"
press alt+F4
if ! heard_after "$mark" "$say_generate"; then
    # Orca 48 may speak the main window alone here, its own focus moved to Generate without a
    # word: at the key it reads About's parent, then its states, and About is deleted between
    # the two (docs/upstream/orca-closed-qt-window.md). The program has no way round that; its
    # part, the focus back on Generate, is then what Orca's Where Am I finds. Anything else
    # spoken, or on Orca 43, is a fault.
    main_alone=$(spoken | tail -n +$((mark + 1)) | grep -c -x -F "$say_main_window" || true)
    ((orca_release >= 48 && main_alone > 0)) || fail "closing About does not bring the focus back"
    echo "note: Orca 48 spoke \"$say_main_window\" alone for the closed About (its race at a" \
        "deleted window, docs/upstream/orca-closed-qt-window.md); Where Am I tells the focus"
    press "$where_am_i"
    heard_after "$mark" Generate button ||
        fail "closing About does not bring the focus back: Where Am I does not find Generate"
fi
step "close About"

# A field's number after its caption, whole and once, reached by Tab and by Shift+Tab: "2.5" in
# the 9th Level field and "43" in the 8th, typed as Shift+Tab walks back from Generate.
press shift+Tab
heard_after "$mark" "$(say_field 9th)" || fail "Shift+Tab onto the 9th Level field is not spoken"
type_text 2.5
press shift+Tab
heard_after "$mark" "$(say_field 8th)" || fail "Shift+Tab onto the 8th Level field is not spoken"
type_text 43
step "2.5 into the 9th Level field, 43 into the 8th"
for move in "Tab 9th 2.5" "shift+Tab 8th 43" "shift+Tab 7th" "Tab 8th 43" "Tab 9th 2.5" \
    "Tab Generate" "shift+Tab 9th 2.5"; do
    read -r key field text <<<"$move"
    press "$key"
    if [ "$field" = Generate ]; then
        heard_after "$mark" "$say_generate" || fail "$key onto Generate is not spoken"
    elif [ -z "$text" ]; then
        heard_after "$mark" "$(say_field "$field")" || fail "$key onto the $field Level field"
    else
        heard_field "$mark" "$(say_field "$field")" "$text" ||
            fail "$key onto the $field Level field does not speak its caption, then $text whole, once"
    fi
    if [ "$field" = Generate ]; then
        step "$key onto Generate"
    else
        step "$key onto the $field Level field${text:+, which holds $text}"
    fi
done

# Return on Generate presses it: a new outcome, with the 43 lowered to the 22 names of the 8th
# level told in a few words (2.5 read as 2 is not), and a new file.
press Tab
heard_after "$mark" "$say_generate" || fail "Tab onto Generate is not spoken"
before=$(book)
press Return
heard_after "$mark" "$(say_outcome 28). Lowered: 8th Level to 22." ||
    fail "Return on Generate does not speak the new outcome and the lowered count"
[ "$(book)" != "$before" ] || fail "Return on Generate writes no new spellbook"
step "Return on Generate"

# A save that fails (a folder where the file goes): the outcome says so, then the alert, and the
# button's description does when the focus comes back to it.
rm "$work/app/spellbook.txt"
mkdir "$work/app/spellbook.txt"
press space
heard_after "$mark" "$(say_outcome 28), not saved" || fail "a failed save sounds like success"
heard_after "$mark" "$say_alert" || fail "the alert of a failed save is not spoken"
heard_after "$mark" "$say_not_saved" || fail "the alert's message of a failed save is not spoken"
step "Space on Generate with a folder in the file's place"
details_forgotten || fail "Orca 48 does not clear the descriptions it keeps"
press Return
heard_after "$mark" "$say_generate" || fail "closing the alert does not bring the focus back"
heard_after "$mark" "$(say_outcome 28), not saved" ||
    fail "back on Generate, its description does not say the book was not saved"
rmdir "$work/app/spellbook.txt"
step "Return on the alert"

# A too-large count: the alert speaks the failure, and the focus comes back to Generate.
press Tab Tab Tab Tab
heard_after "$mark" "$(say_field 1st)" || fail "Tab round to the 1st Level field is not spoken"
xdotool key ctrl+a
type_text 40000
press shift+Tab shift+Tab shift+Tab shift+Tab
heard_after "$mark" "$say_generate" || fail "Shift+Tab round onto Generate is not spoken"
step "40000 into the 1st Level field, back onto Generate"
press space
heard_after "$mark" "$say_alert" || fail "the alert is not spoken"
heard_after "$mark" "$say_too_large" || fail "the alert's message is not spoken"
step "Space on Generate with a too-large count"
press Return
heard_after "$mark" "$say_generate" || fail "closing the alert does not bring the focus back"
step "Return on the alert"

# The main window closed while About is open: About is then spoken, and closing it, the last
# window, ends the program.
choose_about
step "File > About again"
main=$(vellomir_wait_window Vellomir)
mark=$(spoken | wc -l)
vellomir_activate_window "$main"
heard_after "$mark" "$say_main_window_again" ||
    fail "the main window, activated again, is not spoken"
press alt+F4
heard_after "$mark" "$say_about_window" || fail "closing the main window does not bring About"
step "Alt+F4 on the main window"
press alt+F4
# Ended, or a zombie that nothing has waited for yet.
running() { ps -o stat= -p "$app" 2>/dev/null | grep -q '^[^Z]'; }
for _ in $(seq "$patience"); do running || break; sleep 0.1; done
! running || fail "closing About, the last window, does not end the program"
step "Alt+F4 on About"
echo "ok: Orca speaks the captions and numbers, every Generate, the list, About and the alerts" \
    "($layout keyboard layout)"
