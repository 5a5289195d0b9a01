# The X desktop that scripts and tests start the program on: an X server (Xvfb) on a display
# number no other server holds, openbox managing windows, and the program's windows mapped and
# active. Each step waits until what it started is ready, never for a fixed time, and every wait
# is bounded: when one runs out, it fails with what it waited for and what it saw instead.
# Sourced, not run. Needs xvfb and x11-utils (xprop, xwininfo); openbox for a window manager,
# xdotool for the windows. The caller may define fail (a message, then exit); the processes
# started are stopped by vellomir_stop_desktop, which the caller's exit trap calls.

vellomir_desktop_pids=()
# The window manager on $DISPLAY, for the scripts that a script which started it runs too.
vellomir_window_manager=${VELLOMIR_WINDOW_MANAGER:-}

# Ends the script with a message, through the caller's fail where it has one.
vellomir_desktop_fail() {
    if declare -F fail >/dev/null; then
        fail "$@"
    fi
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the command that follows $1 (seconds) and $2 (what it waits for) every tenth of a second
# until it succeeds. The command may leave in vellomir_seen what it saw, for the message when
# the time runs out.
vellomir_wait_for() {
    local limit=$1 what=$2 deadline
    shift 2
    deadline=$((SECONDS + limit))
    vellomir_seen=
    until "$@"; do
        ((SECONDS < deadline)) ||
            vellomir_desktop_fail "waited $limit s for $what; saw ${vellomir_seen:-nothing}"
        sleep 0.1
    done
}

# An X query that a busy or stuck server may leave unanswered: bounded too.
vellomir_x() { timeout 20 "$@" 2>&1; }

# Starts Xvfb with a screen of $1 (WIDTHxHEIGHT), its output in the folder $2, and exports its
# DISPLAY once it answers.
vellomir_start_x() {
    local size=$1 logs=$2
    rm -f "$logs/display"
    vellomir_window_manager=
    unset VELLOMIR_WINDOW_MANAGER
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
    vellomir_desktop_pids+=($!)
    x_started() {
        [ -s "$logs/display" ] && return 0
        kill -0 "${vellomir_desktop_pids[-1]}" 2>/dev/null ||
            vellomir_desktop_fail "Xvfb ended at its start: $(tr '\n' ' ' <"$logs/xvfb.log")"
        vellomir_seen="no display number from Xvfb yet"
        return 1
    }
    vellomir_wait_for 30 "Xvfb to listen" x_started
    export DISPLAY=:$(cat "$logs/display")
    x_answers() { vellomir_seen=$(vellomir_x xprop -root -len 0 _NET_SUPPORTED); }
    vellomir_wait_for 30 "the X server on $DISPLAY to answer" x_answers
}

# Starts openbox on $DISPLAY, its output in the folder $1, and waits until it manages windows:
# once it keeps the list of its clients. It names itself earlier, while it is still starting,
# and a window mapped in between may never be managed, nor shown, nor given the focus. On a
# busy machine it now and then fails to open a display that other clients reach: it is then
# started again.
vellomir_start_window_manager() {
    local log=$1/openbox.log attempt pid
    for attempt in 1 2 3; do
        openbox >"$log" 2>&1 &
        pid=$!
        vellomir_desktop_pids+=("$pid")
        managing() {
            vellomir_seen=$(vellomir_x xprop -root _NET_CLIENT_LIST) || true
            [[ $vellomir_seen == _NET_CLIENT_LIST\(WINDOW\)* ]] && return 0
            kill -0 "$pid" 2>/dev/null || return 0
            vellomir_seen="\"$vellomir_seen\" from xprop -root _NET_CLIENT_LIST"
            return 1
        }
        vellomir_wait_for 30 "openbox on $DISPLAY to list its clients" managing
        if kill -0 "$pid" 2>/dev/null; then
            vellomir_window_manager=openbox
            export VELLOMIR_WINDOW_MANAGER=openbox
            return 0
        fi
        echo "openbox ended at its start ($(tr '\n' ' ' <"$log")), once more" >&2
    done
    vellomir_desktop_fail "openbox does not start on $DISPLAY: $(cat "$log")"
}

# The ids of the mapped windows whose name is $1 exactly, one a line; under the window manager
# only those it manages.
vellomir_windows_named() {
    local id ids managed=
    ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) || true
    [ -z "$vellomir_window_manager" ] || managed=$(vellomir_x xprop -root _NET_CLIENT_LIST)
    for id in $ids; do
        [ -z "$vellomir_window_manager" ] ||
            [[ ", ${managed#*# }, " == *", $(printf '0x%x' "$id"), "* ]] || continue
        echo "$id"
    done
}

# What the desktop shows, for a message: each mapped window's name.
vellomir_mapped_windows() {
    local names
    names=$(xdotool search --onlyvisible --name . 2>/dev/null | while read -r id; do
        printf '"%s" ' "$(xdotool getwindowname "$id" 2>/dev/null)"
    done)
    echo "${names:-no mapped window}"
}

# Prints the id of a window named $1, waiting up to $2 seconds (60 unless given) until one is
# mapped (and managed, under the window manager); the first if there are several.
vellomir_wait_window() {
    local name=$1 limit=${2:-60} found
    mapped() {
        found=$(vellomir_windows_named "$name" | head -n 1)
        [ -n "$found" ] && return 0
        vellomir_seen=$(vellomir_mapped_windows)
        return 1
    }
    vellomir_wait_for "$limit" "a window named \"$name\" mapped on $DISPLAY" mapped
    echo "$found"
}

# The window that has the keyboard: the X input focus, and under the window manager only once
# it names the same window active. A key pressed after that reaches the program after its focus
# event, so that the program takes it as its active window's.
vellomir_active_window() {
    local focus active
    focus=$(vellomir_x xdotool getwindowfocus) || focus=none
    if [ -n "$vellomir_window_manager" ]; then
        active=$(vellomir_x xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
        [ -n "$active" ] && [ "$((active))" = "$focus" ] || focus="none (focus $focus, active ${active:-none})"
    fi
    echo "$focus"
}

# Makes the window $1 the active one and waits until it is, asking again each second.
vellomir_activate_window() {
    local id=$1 asked=-1
    active() {
        local now
        now=$(vellomir_active_window)
        [ "$now" = "$id" ] && return 0
        vellomir_seen="window $now active"
        if ((SECONDS > asked)); then
            asked=$SECONDS
            if [ -n "$vellomir_window_manager" ]; then
                xdotool windowactivate "$id" 2>/dev/null || true
            else
                xdotool windowfocus "$id" 2>/dev/null || true
            fi
        fi
        return 1
    }
    vellomir_wait_for 30 "window $id to be active" active
}

# Presses the keys $1 (alt+f, say) on the active window and waits until a popup menu is mapped.
vellomir_open_menu() {
    local keys=$1
    open() {
        local id
        # A menu is a window that the window manager leaves alone (override-redirect), found by
        # its class: it may have no name, and Qt names its type only the first time.
        for id in $(xdotool search --onlyvisible --class . 2>/dev/null); do
            xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
        done
        vellomir_seen="no menu, but $(vellomir_mapped_windows)"
        return 1
    }
    xdotool key "$keys"
    vellomir_wait_for 30 "a popup menu mapped on $DISPLAY after $keys" open
}

# Stops what this file started, the X server last.
vellomir_stop_desktop() {
    local i pid
    for ((i = ${#vellomir_desktop_pids[@]} - 1; i >= 0; i--)); do
        pid=${vellomir_desktop_pids[i]}
        kill "$pid" 2>/dev/null || continue
        wait "$pid" 2>/dev/null || true
    done
    vellomir_desktop_pids=()
}
