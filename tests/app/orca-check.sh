#!/usr/bin/env bash
# What Debian's own screen reader, Orca, speaks for Vellomir used by the keyboard alone. Starts
# everything a blind user's desktop has: Xvfb with openbox, a D-Bus session that starts the
# accessibility bus, speech-dispatcher speaking through espeak-ng into ALSA's null device, and
# Orca writing its debug log; then presses keys with xdotool and reads the SPEECH OUTPUT lines
# of that log: the caption of every field Tab reaches, the outcome of Generate pressed three
# times with the focus kept on it, the About window's title, texts and picture when it opens,
# and the alert of a too-large count.
#
# Orca's speech can trail a key by an event, so each check waits until the whole transcript
# holds what it looks for (or a deadline passes), never for a fixed time. Orca stops every
# other Orca of the same user, so it runs in a process namespace of its own, where it sees no
# other; everything lives in a temporary folder, and every process ends with the namespace.
# Usage: orca-check.sh PROGRAM ABOUT-TEXT... (the About window's texts and picture text, in
# reading order)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
phase=outside
case ${1:-} in --in-namespace | --in-session) phase=${1#--}; shift ;; esac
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
    fi
    exit 1
}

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
    # A new process namespace, with its own /proc so that Orca looks for other Orcas in it
    # only; unshare kills all that runs in it when it ends. Without root, a user namespace
    # gives the rights to make it.
    namespace=(unshare --pid --fork --kill-child --mount-proc)
    if ! "${namespace[@]}" true 2>/dev/null; then
        namespace=(unshare --user --map-root-user --pid --fork --kill-child --mount-proc)
        "${namespace[@]}" true 2>/dev/null ||
            { echo "SKIP: no process namespace can be made here" >&2; exit 77; }
    fi
    exec "${namespace[@]}" bash "$0" --in-namespace "$program" "${about_texts[@]}"
    ;;

in-namespace)
    work=$(mktemp -d)
    trap 'stop_all; rm -rf "$work"' EXIT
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

    # A display number that no other X server holds, told by Xvfb once it listens.
    start Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$work/display")
    start openbox >/dev/null 2>&1
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
        grep -q 'window id' && break; sleep 0.05; done

    dbus-run-session -- bash "$0" --in-session "$program" "${about_texts[@]}" \
        2> >(grep -v -e 'dbus-daemon' -e 'SpiRegistry' -e 'XDG_RUNTIME_DIR' >&2) &&
        status=0 || status=$?
    exit "$status"
    ;;
esac

# In the session: speech, Orca and the program, then the keys.
work=$(dirname "$XDG_RUNTIME_DIR")
log=$work/orca.log
trap stop_all EXIT

# How Orca words what it speaks, by release: Orca 43 (Debian 12) ends a frame's name and role
# with a period, calls a push button "push button", names a list apart from its size, and
# speaks a Generate's outcome from the notification, once a press. Orca 48 (Debian 13) speaks
# a frame without the period, says "button", names a list with its size, and speaks the
# outcome from Qt 6.8's announcement. For a press whose outcome is new, Orca 48 first starts
# to speak the focused button's new description, and the announcement cuts it short at once:
# the outcome stands twice in the transcript.
# Asked before Orca runs, which would stop this one as another Orca.
[[ $(orca --version 2>/dev/null) =~ [0-9]+ ]] ||
    { echo "FAIL: orca --version names no release" >&2; exit 1; }
if ((BASH_REMATCH[0] >= 48)); then
    frame=frame button=button list="Spellbook List with 13 items" told="Spellbook: 4 spells"
    told_first=2
else
    frame=frame. button="push button" list=Spellbook. told="Spellbook: 4 spells."
    told_first=1
fi

start speech-dispatcher --run-single --timeout 0 >"$work/speech-dispatcher.out" 2>&1
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ] && break
    sleep 0.05
done
# Orca writes its debug log in blocks, so the last lines could wait for later events; the
# user's customizations, which Orca runs at start, have it write each line out at once.
cat >"$work/orca/orca-customizations.py" <<'EOF'
import orca.debug

if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
EOF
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
# Presses keys; $mark is then the length of the transcript before them.
press() {
    mark=$(spoken | wc -l)
    xdotool key "$@"
}

# What each step brought, for the test's log: the lines spoken since the step before.
shown=0
step() {
    echo "== $1"
    spoken | tail -n +$((shown + 1)) | sed 's/^/   /'
    shown=$(spoken | wc -l)
}

heard 1 "Screen reader on." || fail "Orca did not start: $(tail -n 5 "$work/orca.out")"
shown=$(spoken | wc -l)

# Start: the window, then the field that has the focus, by its caption.
(cd "$work/app" && exec "$program" 2>"$work/vellomir.err") &
pids+=($!)
heard 1 "Vellomir $frame" || fail "Orca does not name the main window"
heard 1 "1st Level text." || fail "Orca does not name the focused field by its caption"
step "start"

# The counts 3 and 1, and Tab through every field by its caption onto Generate.
xdotool type 3
for ordinal in 2nd 3rd 4th 5th 6th 7th 8th 9th; do
    press Tab
    heard_after "$mark" "$ordinal Level text." || fail "Tab to the $ordinal Level field is not spoken"
    [ "$ordinal" != 2nd ] || xdotool type 1
done
press Tab
heard_after "$mark" "Generate $button." || fail "Tab onto Generate is not spoken"
step "Tab through the fields onto Generate"

# Space on Generate, again and again: each press speaks its outcome where the focus stays, the
# same outcome too. Counted over the whole transcript, as an utterance may come late; each
# press is checked before the next, as a press after the focus had left would speak nothing.
for press in 1 2 3; do
    press space
    heard $((told_first + press - 1)) "$told" || fail "Space on Generate, press $press, is not spoken"
    step "Space on Generate, press $press"
done

# Onto the list and back: each tells the last outcome as its description.
press Tab
heard_after "$mark" "$list" || fail "Tab onto the list is not spoken"
heard_after "$mark" "Spellbook: 4 spells." || fail "the list does not tell what it holds"
press shift+Tab
heard_after "$mark" "Generate $button." || fail "Shift+Tab back onto Generate is not spoken"
heard_after "$mark" "Spellbook: 4 spells." || fail "Generate does not tell the last outcome"
step "Tab onto the list, Shift+Tab back onto Generate"

# File > About: the title, then every text and what the picture shows, in reading order. A
# slow machine may take the keys before the menu is up, so they are tried again.
# Alt is held while F goes down and up, as a hand does: a menu that all three keys reach at
# once may close again at once.
patience=50
for attempt in 1 2 3; do
    mark=$(spoken | wc -l)
    xdotool keydown alt
    sleep 0.2
    xdotool key f
    sleep 0.2
    xdotool keyup alt
    heard_after "$mark" "About." && break
    xdotool key Escape
done
patience=200
heard_after "$mark" "About." || fail "Alt+F does not open the File menu"
press a
heard_after "$mark" "About Vellomir $frame" || fail "Orca does not speak About's title"
heard_after "$mark" "${about_texts[@]}" ||
    fail "Orca does not speak About's texts in order: ${about_texts[*]}"
step "File > About"

# A too-large count: the alert speaks the failure, and the focus comes back to Generate.
press alt+F4
heard_after "$mark" "Generate $button." || fail "closing About does not bring the focus back"
press Tab Tab Tab Tab
heard_after "$mark" "1st Level text." || fail "Tab round to the 1st Level field is not spoken"
xdotool key ctrl+a
xdotool type 40000
press shift+Tab shift+Tab shift+Tab shift+Tab
heard_after "$mark" "Generate $button." || fail "Shift+Tab round onto Generate is not spoken"
step "close About, 40000 into the 1st Level field, back onto Generate"
press space
heard_after "$mark" "alert Vellomir." || fail "the alert is not spoken"
heard_after "$mark" "1st Level count is too large" || fail "the alert's message is not spoken"
step "Space on Generate with a too-large count"
press Return
heard_after "$mark" "Generate $button." || fail "closing the alert does not bring the focus back"
step "Return on the alert"
echo "ok: Orca speaks the captions, every Generate, About and the alert"
