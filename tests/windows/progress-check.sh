#!/usr/bin/env bash
# How scripts/windows shows Qt's long build (scripts/windows-progress.sh): a step's whole output
# goes to the log and not to the terminal; on a terminal one line is rewritten in place with
# ninja's percentage, elsewhere a line per step and per tenth; a failing step returns its
# status and shows the log's last lines; the log of a new job starts empty.
# Usage: progress-check.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# A job of two steps: a build that prints ninja's lines among warnings, and a step that fails.
cat >"$work/job.sh" <<'EOF'
set -euo pipefail
source "$1"
build() {
    for i in $(seq 20); do echo "[$i/20] Building CXX object $i.obj"; echo "warning: unused $i"; done
}
broken() { echo "configure: looking"; echo "configure: no compiler"; false; echo "not reached"; }
vellomir_progress_start "Qt for Windows" "$2"
vellomir_step "building Qt" build
vellomir_step "installing Qt" broken
vellomir_progress_done
EOF

echo "left over" >"$work/qt.log"
status=0
bash "$work/job.sh" "$here/../../scripts/windows-progress.sh" "$work/qt.log" \
    >"$work/out" 2>"$work/err" || status=$?
[ "$status" -ne 0 ] || fail "a failing step did not fail the job"
grep -q 'not reached' "$work/qt.log" && fail "the failing step went on after its error"
grep -q 'left over' "$work/qt.log" && fail "the log kept the lines of an earlier job"
[ "$(grep -c '^\[[0-9]*/20\] Building' "$work/qt.log")" -eq 20 ] || fail "the log lacks build lines"
grep -q 'warning: unused 7' "$work/qt.log" || fail "the log lacks the warnings"
grep -q 'warning: unused' "$work/out" "$work/err" && fail "the warnings reached the terminal"
grep -q 'done in' "$work/out" && fail "a failed job said it was done"
pass "every line of each step goes to the log, none to the terminal; a failing step fails the job"

# Without a terminal: a line when a step starts and one per tenth of the build (0 to 100 %).
lines=$(grep -c '^Qt for Windows: building Qt' "$work/out")
[ "$lines" -eq 12 ] || fail "without a terminal, $lines lines for the build, not 12: $(cat "$work/out")"
grep -q '^Qt for Windows: building Qt, 50 %, 0 min [0-9][0-9] s$' "$work/out" ||
    fail "no line with the step, the percentage and the time: $(cat "$work/out")"
grep -q '^Qt for Windows: installing Qt failed after' "$work/err" || fail "the failed step is not named"
grep -q '^    configure: no compiler$' "$work/err" || fail "the step's last lines are not shown"
pass "without a terminal, a line per step and per tenth; a failure shows the log's last lines"

# On a terminal: the line is rewritten in place.
if command -v script >/dev/null 2>&1; then
    script -qec "bash '$work/job.sh' '$here/../../scripts/windows-progress.sh' '$work/tty.log'" \
        /dev/null >"$work/tty" 2>&1 || true
    [ "$(tr -cd '\n' <"$work/tty" | wc -c)" -le 8 ] || fail "the terminal got a line per update"
    grep -q $'\r\e\\[KQt for Windows: building Qt, 100 %' "$work/tty" ||
        fail "the line is not rewritten in place: $(cat -v "$work/tty")"
    pass "on a terminal the line is rewritten in place"
else
    echo "skipped: script (bsdutils) is missing, so the terminal's line is not checked"
fi
