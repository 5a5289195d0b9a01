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
source "$here/../../scripts/lib/desktop.sh"
work=$(mktemp -d)
app_pid=
cleanup() {
    stop_program
    vellomir_stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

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

# An X server of the given size with openbox on it.
start_display() {
    vellomir_start_x "$1" "$work"
    vellomir_start_window_manager "$work"
}

start_program() {
    (cd "$work" && exec env "$@" "$program") &
    app_pid=$!
    main=$(vellomir_wait_window Vellomir)
}

stop_program() {
    [ -n "$app_pid" ] || return 0
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# File > About from the keyboard, as a user chooses it; prints the id of the About window that
# is then on the screen.
choose_about() {
    vellomir_activate_window "$main"
    vellomir_open_menu alt+f
    xdotool key a
    vellomir_wait_window 'About Vellomir'
}

wm_state() { xprop -id "$1" WM_STATE | sed -n 's/^\s*window state: //p'; }

# The client area's absolute left, top, width and height.
client_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

case $mode in
atspi)
    start_display 1024x768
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
    start_display 1366x768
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
    at_its_place() {
        read -r x y _ _ < <(client_geometry "$about")
        vellomir_seen="About at $x,$y"
        [ "$x $y" = "251 304" ]
    }
    vellomir_wait_for 30 "About at 251,304" at_its_place
    # About stays out of the task bar, the main window does not.
    xprop -id "$about" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "About has a task-bar entry"
    ! xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "the main window has no task-bar entry"

    # The window manager's state of About: $1 once it is.
    about_state() {
        vellomir_seen="About $(wm_state "$about")"
        [ "$vellomir_seen" = "About $1" ]
    }
    xdotool windowminimize "$about"
    vellomir_wait_for 30 "openbox to minimise About" about_state Iconic
    again=$(choose_about)
    [ "$again" = "$about" ] || fail "File > About made a second About window"
    vellomir_wait_for 30 "About back from minimised after File > About" about_state Normal
    echo "ok: About at 251,304 and back from minimised"
    stop_program

    # Twice the size on a small screen: 683 x 384 logical pixels, too low for 304 + About.
    start_program QT_SCALE_FACTOR=2
    about=$(choose_about)
    # Moved inside the screen once it is shown.
    inside() {
        read -r x y w h < <(client_geometry "$about")
        read -r left right top bottom < <(xprop -id "$about" _NET_FRAME_EXTENTS |
            sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1 \2 \3 \4/p')
        vellomir_seen="$w x $h at $x,$y, frame ${left:-?} ${right:-?} ${top:-?} ${bottom:-?}"
        [ -n "$bottom" ] &&
            ((x - left >= 0 && y - top >= 0 && x + w + right <= 1366 && y + h + bottom <= 768))
    }
    vellomir_wait_for 30 "About at scale 2 inside the 1366 x 768 screen" inside
    # Only as far up as it must: its left edge stays where it was placed.
    [ "$x" -eq 502 ] || fail "About at scale 2 moved sideways, to x = $x"
    echo "ok: About at scale 2 lies inside the screen ($w x $h at $x,$y)"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
