# How scripts/test runs its stages: each stage's output goes to a log file of its own, the
# terminal gets one line as each stage ends (passed or failed, and its time), and the summary at
# the end gives one line per stage, then each failed stage's failures and the end of its log.
# A failed stage does not stop the others: the summary tells them all. Sourced, not run.
#
# The logs folder holds, for each stage NAME, NAME.log and NAME.result ("STATUS SECONDS"), and
# the file "stages", the names in the order the stages started. A stage's name may hold a slash:
# debian13/default-tests is the stage default-tests of the logs adopted into debian13/.

VELLOMIR_STAGE_LOGS=
VELLOMIR_STAGES_STARTED=

# Begins a run whose logs go to the folder $1, emptied first.
vellomir_stages_begin() {
    VELLOMIR_STAGE_LOGS=$(realpath -m "$1")
    VELLOMIR_STAGES_STARTED=$SECONDS
    rm -rf "$VELLOMIR_STAGE_LOGS"
    mkdir -p "$VELLOMIR_STAGE_LOGS"
    : >"$VELLOMIR_STAGE_LOGS/stages"
}

vellomir_stage_time() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# Runs the stage $1: the command after it, with errexit, its output in the stage's log. Always
# returns 0; the result is in the stage's .result file (vellomir_stage_passed asks it).
vellomir_stage() {
    local name=$1 started=$SECONDS status=0 log
    shift
    log=$VELLOMIR_STAGE_LOGS/$name.log
    echo "$name" >>"$VELLOMIR_STAGE_LOGS/stages"
    echo "== $name: $* (log: ${log#"$PWD/"})"
    # Run as a job of its own, so that errexit holds in it (it would not in a condition).
    (
        set -e
        "$@"
    ) >"$log" 2>&1 &
    wait "$!" || status=$?
    echo "$status $((SECONDS - started))" >"$VELLOMIR_STAGE_LOGS/$name.result"
    if [ "$status" -eq 0 ]; then
        echo "== $name: passed in $(vellomir_stage_time $((SECONDS - started)))"
    else
        echo "== $name: FAILED (exit $status) after $(vellomir_stage_time $((SECONDS - started)))"
    fi
}

# Starts the stage $1 as vellomir_stage does, beside this script and the stages started so;
# vellomir_stages_wait waits for them all.
VELLOMIR_STAGE_JOBS=()
vellomir_stage_beside() {
    vellomir_stage "$@" &
    VELLOMIR_STAGE_JOBS+=("$!")
}

vellomir_stages_wait() {
    local job
    for job in "${VELLOMIR_STAGE_JOBS[@]}"; do wait "$job" || true; done
    VELLOMIR_STAGE_JOBS=()
}

# Whether the stage $1 ran and passed.
vellomir_stage_passed() {
    local result
    result=$(cat "$VELLOMIR_STAGE_LOGS/$1.result" 2>/dev/null) || return 1
    [ "${result%% *}" = 0 ]
}

# Takes the stages of the run that the stage $1 made, whose logs it left in our folder $1/, into
# this run's summary as $1/NAME, after the stage $1 itself, which moves to the end of the list
# (it may have started beside others).
vellomir_stages_adopt() {
    local parent=$1 list=$VELLOMIR_STAGE_LOGS/stages name
    grep -vxF "$parent" "$list" >"$list.new" || true
    echo "$parent" >>"$list.new"
    if [ -f "$VELLOMIR_STAGE_LOGS/$parent/stages" ]; then
        while read -r name; do
            echo "$parent/$name" >>"$list.new"
        done <"$VELLOMIR_STAGE_LOGS/$parent/stages"
    fi
    mv "$list.new" "$list"
}

# What a failed stage's log says of its failures: each failed test's lines, as ctest prints them
# with --output-on-failure (up to 60 lines each), and the log's last 25 lines.
vellomir_stage_excerpt() {
    local log=$1
    awk '
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
            taking = ($0 ~ /\*\*\*(Failed|Timeout|Exception)|  Failed  /); count = 0
        }
        /^The following tests FAILED:/ { taking = 0 }
        taking && count < 60 { print "    " $0; count++ }
    ' "$log"
    echo "    ... the log's last lines:"
    tail -n 25 "$log" | sed 's/^/    /'
}

# Prints the summary and returns 1 when any stage failed.
vellomir_stages_summary() {
    local name result status seconds failed=() logs=${VELLOMIR_STAGE_LOGS#"$PWD/"}
    echo
    echo "== Summary ($(vellomir_stage_time $((SECONDS - VELLOMIR_STAGES_STARTED))) in all;" \
         "the logs are in $logs/)"
    while read -r name; do
        result=$(cat "$VELLOMIR_STAGE_LOGS/$name.result" 2>/dev/null || echo "? 0")
        status=${result%% *} seconds=${result#* }
        if [ "$status" = 0 ]; then
            printf '  %-32s passed %8s\n' "$name" "$(vellomir_stage_time "$seconds")"
        else
            printf '  %-32s FAILED %8s  %s\n' "$name" "$(vellomir_stage_time "$seconds")" \
                "$logs/$name.log"
            failed+=("$name")
        fi
    done <"$VELLOMIR_STAGE_LOGS/stages"
    [ ${#failed[@]} -eq 0 ] && return 0
    for name in "${failed[@]}"; do
        # A stage whose own stages failed too is told by theirs.
        printf '%s\n' "${failed[@]}" | grep -q "^$name/" && continue
        echo
        echo "== $name failed: $logs/$name.log"
        vellomir_stage_excerpt "$VELLOMIR_STAGE_LOGS/$name.log"
    done
    return 1
}
