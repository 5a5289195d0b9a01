#!/usr/bin/env bash
# The running program ignores SIGPIPE and SIGXFSZ, so that a pipe whose reader left or a
# file-size limit fails a save with a message instead of ending the program. Started with both
# at their defaults, whatever this shell inherited.
# Usage: write-signals.sh PROGRAM
set -euo pipefail
work=$(mktemp -d)
cd "$work"
QT_QPA_PLATFORM=offscreen env --default-signal=PIPE,XFSZ "$1" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
ignored=0
for _ in $(seq 200); do
    ignored=$((16#$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status")))
    # Bit n-1 of the mask stands for signal n: SIGPIPE is 13, SIGXFSZ 25.
    if (((ignored >> 12) & 1 && (ignored >> 24) & 1)); then
        echo "ok: the program ignores SIGPIPE and SIGXFSZ"
        exit 0
    fi
    sleep 0.05
done
echo "FAIL: the program does not ignore SIGPIPE and SIGXFSZ (ignored signals $ignored)" >&2
exit 1
