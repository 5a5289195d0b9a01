#!/usr/bin/env bash
# Runs one Windows program under Wine, for ctest (the build's cross-compiling emulator) and the
# checks: in the Wine prefix and on the X display that wine-session.sh made, without Wine's
# own diagnostics, with the program's exit code.
set -euo pipefail
: "${WINEPREFIX:?run this inside tests/windows/wine-session.sh}"
: "${DISPLAY:?run this inside tests/windows/wine-session.sh}"
export WINEDEBUG=${WINEDEBUG:--all}
exec /usr/lib/wine/wine64 "$@"
