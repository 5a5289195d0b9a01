#!/usr/bin/env bash
# Runs one Windows program under Wine, for ctest (the build's cross-compiling emulator) and the
# checks: in the Wine prefix and on the X display that wine-session.sh made, without Wine's
# own diagnostics, with the program's exit code. --dlls names the Linux folders, separated by
# colons, where Wine also looks for the DLLs that the program loads (Qt's and the compiler's).
# Usage: wine-run.sh [--dlls=FOLDER:FOLDER...] PROGRAM [ARGUMENT...]
set -euo pipefail
: "${WINEPREFIX:?run this inside scripts/lib/wine-session.sh}"
: "${DISPLAY:?run this inside scripts/lib/wine-session.sh}"
if [[ ${1:-} == --dlls=* ]]; then
    IFS=: read -ra folders <<<"${1#--dlls=}"
    shift
    # Wine's drive Z: is the Linux root.
    WINEPATH=$(printf 'Z:%s;' "${folders[@]}")
    export WINEPATH=${WINEPATH//\//\\}
fi
export WINEDEBUG=${WINEDEBUG:--all}
exec /usr/lib/wine/wine64 "$@"
