#!/usr/bin/env bash
# Runs a command in a Windows desktop made of Wine on an X server (Xvfb) under a window
# manager (openbox), each started once the one before is ready (scripts/lib/desktop.sh): readies
# a Wine prefix with fonts, exports WINEPREFIX and DISPLAY for wine-run.sh, runs the command and
# stops everything again.
# Usage: wine-session.sh PREFIX COMMAND [ARGUMENT...]
set -euo pipefail
source "$(dirname "$0")/desktop.sh"
prefix=$(realpath -m "$1")
shift
logs=$(mktemp -d)
cleanup() {
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    vellomir_stop_desktop
    rm -rf "$logs"
}
trap cleanup EXIT
vellomir_start_x 1024x768 "$logs"
vellomir_start_window_manager "$logs"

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
