#!/usr/bin/env bash
# The program on a real X server (Xvfb), as users meet it:
#   atspi           what a screen reader reads over the AT-SPI bus (atspi-check.py)
#   window-manager  under openbox: the main window's icon, About at its fixed place and out of
#                   the task bar, back from minimised by File > About, and inside a small
#                   screen at scale 2
# Usage: desktop-check.sh MODE PROGRAM
set -euo pipefail
mode=$1
program=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do  # the X server last
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/window-manager.sh"

# What each check needs, as command:package; without one the check skips and says why.
needs=(Xvfb:xvfb xdotool:xdotool xprop:x11-utils xwininfo:x11-utils openbox:openbox
       /usr/bin/python3:python3)
[ "$mode" = atspi ] && needs+=(dbus-run-session:dbus-daemon /usr/libexec/at-spi-bus-launcher:at-spi2-core)
missing=()
for need in "${needs[@]}"; do
    command -v "${need%%:*}" >/dev/null || [[ " ${missing[*]} " == *" ${need#*:} "* ]] ||
        missing+=("${need#*:}")
done
if [ "$mode" = atspi ] && [ -x /usr/bin/python3 ] &&
    ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    missing+=(python3-pyatspi)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: $mode needs the Debian packages ${missing[*]}" >&2
    exit 77
fi

# Starts an X server of the given size and, if asked, openbox on it.
start_display() {
    local size=$1 manager=${2:-}
    # A display number that no other X server holds, told by Xvfb once it listens.
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$work/display")
    for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
    [ -n "$manager" ] || return 0
    start_window_manager "$work"
}

start_program() {
    (cd "$work" && exec env "$@" "$program") &
    pids+=($!)
    app_pid=$!
    main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vellomir$' | head -n 1)
}

stop_program() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
}

# File > About from the keyboard, as a user chooses it; prints the id of the About window that
# is then on the screen, or nothing. A slow machine may take the keys before the menu is up, so
# the keys are tried again, a few times.
choose_about() {
    local attempt about
    for attempt in 1 2 3; do
        xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus --sync "$main"
        sleep 0.2
        xdotool key alt+f
        sleep 0.5
        xdotool key a
        about=$(timeout 5 xdotool search --sync --onlyvisible --name '^About Vellomir$' |
            head -n 1 || true)
        if [ -n "$about" ]; then
            echo "$about"
            return
        fi
        xdotool key Escape
    done
}

wm_state() { xprop -id "$1" WM_STATE | sed -n 's/^\s*window state: //p'; }

# The client area's absolute left, top, width and height.
client_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

case $mode in
atspi)
    start_display 1024x768 openbox
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    # A session bus of its own, and the accessibility bus it starts on demand.
    dbus-run-session -- bash -c '
        (cd "$1" && exec "$2") &
        app=$!
        /usr/bin/python3 "$3"
        status=$?
        kill $app
        exit $status' _ "$work" "$program" "$here/atspi-check.py" 2> >(grep -v -e 'dbus-daemon' \
        -e 'XDG_RUNTIME_DIR' -e 'SpiRegistry' >&2)
    ;;
window-manager)
    start_display 1366x768 openbox
    start_program LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loaded"
    # The task bar's icon: every size built in, pixel for pixel as the desktop's icons, read
    # without loading an image plugin (which would load them all, and libjpeg).
    for size in 16 22 24 32 48 64; do
        /usr/bin/python3 "$here/window-icon-check.py" "$main" \
            "$here/../../app/desktop/icons/vellomir-$size.png" >/dev/null || fail "main window's icon"
    done
    plugins=$(cat "$work"/loaded.* | sed -n 's|^.*file=\([^ ]*/imageformats/[^ ]*\).*$|\1|p' |
        sort -u)
    [ -z "$plugins" ] || fail "the start loads image plugins: $plugins"
    echo "ok: the main window carries Vellomir's icon, read without image plugins"
    about=$(choose_about)
    [ -n "$about" ] || fail "File > About shows no About window"
    read -r x y _ _ < <(client_geometry "$about")
    [ "$x $y" = "251 304" ] || fail "About stands at $x,$y, not at 251,304"
    # About stays out of the task bar, the main window does not.
    xprop -id "$about" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "About has a task-bar entry"
    ! xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "the main window has no task-bar entry"

    xdotool windowminimize --sync "$about"
    [ "$(wm_state "$about")" = Iconic ] || fail "openbox did not minimise About"
    again=$(choose_about)
    [ -n "$again" ] || fail "File > About leaves the minimised About window off the screen"
    [ "$again" = "$about" ] || fail "File > About made a second About window"
    for _ in $(seq 40); do [ "$(wm_state "$about")" = Normal ] && break; sleep 0.05; done
    [ "$(wm_state "$about")" = Normal ] || fail "About stays minimised after File > About"
    echo "ok: About at 251,304 and back from minimised"
    stop_program

    # Twice the size on a small screen: 683 x 384 logical pixels, too low for 304 + About.
    start_program QT_SCALE_FACTOR=2
    about=$(choose_about)
    [ -n "$about" ] || fail "File > About shows no About window at scale 2"
    sleep 0.3
    read -r x y w h < <(client_geometry "$about")
    read -r left right top bottom < <(xprop -id "$about" _NET_FRAME_EXTENTS |
        sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1 \2 \3 \4/p')
    ((x - left >= 0 && y - top >= 0 && x + w + right <= 1366 && y + h + bottom <= 768)) ||
        fail "About at scale 2 is off the screen: $w x $h at $x,$y, frame $left $right $top $bottom"
    # Only as far up as it must: its left edge stays where it was placed.
    [ "$x" -eq 502 ] || fail "About at scale 2 moved sideways, to x = $x"
    echo "ok: About at scale 2 lies inside the screen ($w x $h at $x,$y)"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
