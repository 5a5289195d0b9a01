# How scripts/windows shows a long build: each step's output goes to a log file, and the
# terminal shows one line that is rewritten in place (the step, the build's percentage where
# ninja gives one, the time so far). Without a terminal (CI), a line per step and per tenth of
# the build. When a step fails, the log's last lines are shown. Sourced, not run.

# The log file and the start of the whole job, set by vellomir_progress_start.
VELLOMIR_PROGRESS_LOG=
VELLOMIR_PROGRESS_STARTED=
VELLOMIR_PROGRESS_TITLE=

# Starts a job titled $1 whose steps log to the file $2 (emptied).
vellomir_progress_start() {
    VELLOMIR_PROGRESS_TITLE=$1
    VELLOMIR_PROGRESS_LOG=$2
    VELLOMIR_PROGRESS_STARTED=$SECONDS
    : >"$VELLOMIR_PROGRESS_LOG"
}

vellomir_progress_elapsed() {
    local seconds=$((SECONDS - VELLOMIR_PROGRESS_STARTED))
    printf '%d min %02d s' $((seconds / 60)) $((seconds % 60))
}

# Shows the line $1, in place on a terminal, as a line of its own when $2 is "log" elsewhere.
vellomir_progress_show() {
    if [ -t 1 ]; then
        printf '\r\033[K%s' "$1"
    elif [ "${2:-}" = log ]; then
        printf '%s\n' "$1"
    fi
}

# Runs the command that follows $1 (the step's name) with its output in the log; ninja's
# "[done/total]" lines give the percentage. Returns the command's status, having shown the
# step's last 40 lines if it failed.
vellomir_step() {
    local step=$1 line percent= logged=-1 text shown
    shift
    local prefix="$VELLOMIR_PROGRESS_TITLE: $step" first
    echo "== $step: $*" >>"$VELLOMIR_PROGRESS_LOG"
    first=$(($(wc -l <"$VELLOMIR_PROGRESS_LOG") + 1))
    shown="$prefix, $(vellomir_progress_elapsed)"
    vellomir_progress_show "$shown" log
    # errexit is ignored in a condition, so the status is taken from PIPESTATUS instead.
    set +e
    (
        set -e
        "$@"
    ) </dev/null 2>&1 | while IFS= read -r line; do
        printf '%s\n' "$line" >>"$VELLOMIR_PROGRESS_LOG"
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] && [ "${BASH_REMATCH[2]}" -gt 0 ]; then
            percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
        fi
        text="$prefix, ${percent:+$percent %, }$(vellomir_progress_elapsed)"
        [ "$text" = "$shown" ] && continue
        shown=$text
        if [ -n "$percent" ] && [ $((percent / 10)) -gt "$logged" ]; then
            logged=$((percent / 10))
            vellomir_progress_show "$text" log
        else
            vellomir_progress_show "$text"
        fi
    done
    local status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -ne 0 ]; then
        [ -t 1 ] && echo
        echo "$VELLOMIR_PROGRESS_TITLE: $step failed after $(vellomir_progress_elapsed)." >&2
        echo "Its last lines in the log, $VELLOMIR_PROGRESS_LOG:" >&2
        tail -n "+$first" "$VELLOMIR_PROGRESS_LOG" | tail -n 40 | sed 's/^/    /' >&2
        return "$status"
    fi
}

# Ends the job with a line that stays.
vellomir_progress_done() {
    [ -t 1 ] && printf '\r\033[K'
    echo "$VELLOMIR_PROGRESS_TITLE: done in $(vellomir_progress_elapsed)" \
         "(log: $VELLOMIR_PROGRESS_LOG)"
}
