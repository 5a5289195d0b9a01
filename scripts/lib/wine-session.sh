#!/usr/bin/env bash
# Runs a command in a Windows desktop made of Wine on an X server (Xvfb) under a window
# manager (openbox), each started once the one before is ready (scripts/lib/desktop.sh): readies
# a Wine prefix with fonts (scripts/lib/wine-prefix.sh), exports WINEPREFIX and DISPLAY for wine-run.sh, runs the command and
# stops everything again.
# Usage: wine-session.sh PREFIX COMMAND [ARGUMENT...]
set -euo pipefail
source "$(dirname "$0")/desktop.sh"
source "$(dirname "$0")/wine-prefix.sh"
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

# A prefix is made once and kept (scripts/lib/wine-prefix.sh); Wine's own fonts are copied in,
# as a new prefix has none.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
vellomir_session_prefix() {
    mkdir -p "$1"
    WINEPREFIX=$1 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    WINEPREFIX=$1 /usr/lib/wine/wineserver64 -w
    cp /usr/share/wine/fonts/*.ttf "$1/drive_c/windows/Fonts/"
    touch "$1/.ready"
}
vellomir_wine_prefix "$prefix" "session-$(id -un)" vellomir_session_prefix
export WINEPREFIX=$prefix

"$@"
