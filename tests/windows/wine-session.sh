#!/usr/bin/env bash
# Runs a command in a Windows desktop made of Wine on an X server (Xvfb) under a window
# manager (openbox): starts them, readies a Wine prefix with fonts, exports WINEPREFIX and
# DISPLAY for wine-run.sh, runs the command and stops everything again.
# Usage: wine-session.sh PREFIX COMMAND [ARGUMENT...]
set -euo pipefail
prefix=$(realpath -m "$1")
shift
pids=()
cleanup() {
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do  # the X server last
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

display=$((200 + RANDOM % 500))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
pids+=($!)

# A prefix is made once and kept; Wine's own fonts are copied in, as a new prefix has none.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver64 -w
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
    touch "$prefix/.ready"
fi

"$@"
