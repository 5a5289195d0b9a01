# Starts openbox on $DISPLAY for the desktop checks and waits until it manages windows. Sourced
# by desktop-check.sh and orca-check.sh, which give it a fail function and a pids array (the
# processes they stop at the end) and a folder for openbox's output as its argument.
#
# Ready once it lists the clients: openbox names itself earlier, while it is still starting, and
# a window mapped in between may never be managed, nor shown, nor given the focus. On a busy
# machine it now and then fails to open a display that other clients reach: it is then started
# again. An X server that leaves a client unanswered for 10 seconds ends the check with a
# message instead of holding it.
start_window_manager() {
    local out=$1/openbox.log attempt clients status
    for attempt in 1 2 3; do
        openbox >"$out" 2>&1 &
        pids+=($!)
        for _ in $(seq 200); do
            clients=$(timeout 10 xprop -root _NET_CLIENT_LIST 2>/dev/null) && status=0 || status=$?
            [ "$status" -ne 124 ] || fail "the X server on $DISPLAY does not answer xprop"
            grep -q '^_NET_CLIENT_LIST(WINDOW)' <<<"$clients" && return 0
            kill -0 "${pids[-1]}" 2>/dev/null || break
            sleep 0.05
        done
        kill -0 "${pids[-1]}" 2>/dev/null && fail "openbox started on $DISPLAY lists no clients"
        echo "openbox ended at its start ($(tr '\n' ' ' <"$out")), once more" >&2
    done
    fail "openbox does not start on $DISPLAY: $(cat "$out")"
}
