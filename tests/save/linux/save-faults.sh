#!/usr/bin/env bash
# What a save does when the system fails it from outside: a fault injected into one of its
# system calls (strace -e inject), a kill, a file-size or memory limit, a pipe whose reader
# leaves or never reads, a second program rewriting the same file, no /proc. Each case says
# what the save must report and what the book must hold afterwards, with nothing left beside it.
# Usage: save-faults.sh SAVE_BOOK_TOOL [CASE] | --list
#   With CASE, that case alone: exit 0 when it passes, 1 when it fails, 77 when this machine
#   cannot run it. --list prints the names of the cases, one a line.
set -euo pipefail
# The tools print the system's words in English, and so must the shells that run them, whatever
# the caller's locale (one that is not installed would have bash warn into the compared output).
export LC_ALL=C.UTF-8
selected=${2:-}
tool=
if [ "$1" = --list ]; then selected=--list; else tool=$(realpath "$1"); fi
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
previous=$'"--First Level Spells--"\r\n"Sleep"\r\n'
failures=0
passes=0
skips=0
# What the cases that follow need and this machine lacks; empty when it has it all.
lacking=

# wanted CASE: whether CASE runs: chosen (or no case chosen), and what it needs is here; with
# --list, its name is printed instead.
wanted() {
    if [ "$selected" = --list ]; then
        echo "$1"
        return 1
    fi
    [ -z "$selected" ] || [ "$selected" = "$1" ] || return 1
    if [ -n "$lacking" ]; then
        echo "skip $1: $lacking"
        skips=$((skips + 1))
        return 1
    fi
}

# Makes the case's folder with the previous book; a second name makes the save rewrite the file
# in place, one name lets it replace the file by a renamed copy.
# A route of "new" makes no book: the save makes the first one.
scene() {
    local dir=$1 route=$2
    mkdir "$dir"
    [ "$route" != new ] || return 0
    printf '%s' "$previous" >"$dir/spellbook.txt"
    if [ "$route" = in-place ]; then ln "$dir/spellbook.txt" "$dir/campaign.txt"; fi
}

# verdict NAME DIR EXPECTED_OUTPUT OUTPUT STATUS AFTER LISTING INODE
#   AFTER: previous (the old book, byte for byte), copy or in-place (the new book of SIZE bytes
#   under a new inode or the same one), absent (no book at all), or any.
verdict() {
    local name=$1 dir=$2 expected=$3 output=$4 status=$5 after=$6 listing=$7 inode=$8
    local problems=() size
    if [ "$expected" = "<killed>" ]; then
        [ "$status" -eq 137 ] || problems+=("exited $status, not killed")
        expected=""
    fi
    [ "$output" = "$expected" ] || problems+=("said '$output', not '$expected'")
    if [ -z "$expected" ]; then
        [ "$status" -eq 0 ] || [ "$status" -eq 137 ] || problems+=("exited $status")
    elif [ "$status" -eq 137 ]; then
        problems+=("killed")
        [ "$status" -eq 0 ] || problems+=("exited $status")
    else
        [ "$status" -ne 0 ] || problems+=("reported success")
    fi
    case $after in
    absent)
        [ ! -e "$dir/spellbook.txt" ] || problems+=("a book was made")
        ;;
    previous)
        [ "$(cat "$dir/spellbook.txt"; echo .)" = "$previous." ] || problems+=("previous book changed")
        ;;
    copy | in-place)
        size=$(stat -c %s "$dir/spellbook.txt" 2>/dev/null || echo none)
        [ "$size" = "$book_size" ] || problems+=("holds $size bytes, not the new $book_size")
        if [ "$after" = copy ]; then
            [ "$(stat -c %i "$dir/spellbook.txt" 2>/dev/null)" != "$inode" ] ||
                problems+=("rewritten in place")
        else
            [ "$(stat -c %i "$dir/spellbook.txt" 2>/dev/null)" = "$inode" ] ||
                problems+=("replaced by a copy")
        fi
        ;;
    esac
    [ "$(ls -A "$dir")" = "$listing" ] || problems+=("left $(ls -A "$dir" | tr '\n' ' ')")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok   $name"
        passes=$((passes + 1))
    else
        echo "FAIL $name: ${problems[*]}"
        failures=$((failures + 1))
    fi
}

# save NAME ROUTE SIZE EXPECTED_OUTPUT AFTER [COMMAND ...]: saves a book of SIZE bytes into a
# fresh scene through COMMAND (which runs the tool with the path and size after it).
save() {
    local name=$1 route=$2 size=$3 expected=$4 after=$5
    shift 5
    wanted "$name" || return 0
    local dir=$work/$name
    scene "$dir" "$route"
    book_size=$size
    local listing inode output status=0
    listing=$(ls -A "$dir")
    # A first book that is saved is all the folder holds afterwards.
    if [ "$route" = new ] && [ "$after" = copy ]; then listing=spellbook.txt; fi
    inode=$(stat -c %i "$dir/spellbook.txt" 2>/dev/null || true)
    # Within the save's patience: a save that never returns fails its row, not the whole test.
    output=$("$@" timeout 20 "$tool" "$dir/spellbook.txt" "$size" 2>&1) || status=$?
    [ "$status" -ne 124 ] || output="<still saving after 20 s>"
    verdict "$name" "$dir" "$expected" "$output" "$status" "$after" "$listing" "$inode"
}

# inject FAULT... COMMAND...: runs COMMAND under strace, failing system calls as each FAULT
# ("write:error=EIO:when=1") asks.
inject() {
    local arguments=(-f -qq -o /dev/null)
    while [[ $1 == *:* && $1 != /* ]]; do
        arguments+=(-e "inject=$1")
        shift
    done
    strace "${arguments[@]}" "$@"
}

limited() { bash -c "$1"' && exec "$@"' _ "${@:2}"; }
# Room for the standard three descriptors and one more, whatever the caller left open.
one_descriptor() { bash -c 'for fd in $(seq 3 64); do eval "exec $fd>&-"; done; ulimit -n 4 &&
    exec "$@"' _ "$@"; }
without_proc() { unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o size=4k none /proc && exec "$@"' _ "$@"; }

# Injected faults at each step of both routes keep the previous book whole.
save rename-write        rename   300 "write: Input/output error"    previous inject write:error=EIO:when=1
save rename-too-large    rename   300 "write: File too large"        previous inject write:error=EFBIG:when=1
save rename-identity     rename   300 ""                             in-place inject fchmod:error=EPERM:when=1
save rename-attributes   rename   300 ""                             in-place inject flistxattr:error=EIO:when=1
save rename-fsync        rename   300 "flush: Input/output error"    previous inject fsync:error=EIO:when=1
save rename-link         rename   300 "publish: Input/output error"  previous inject linkat:error=EIO:when=1
save rename-rename       rename   300 "publish: Input/output error"  previous inject renameat,renameat2:error=EIO:when=1
save rename-busy         rename   300 ""                             in-place inject renameat,renameat2:error=EBUSY:when=1
save rename-killed       rename   300 "<killed>"                     previous inject write:signal=KILL:when=1
# Only the folder's flush fails: the new book stands, but the save says it may not last.
save rename-flush-folder rename   300 "flush-folder: Input/output error" copy inject fsync:error=EIO:when=2
save in-place-reserve    in-place 300 "reserve: No space left on device" previous inject fallocate:error=ENOSPC:when=1
save in-place-write      in-place 300 "write: Input/output error"    previous inject pwrite64:error=EIO:when=1
save in-place-truncate   in-place 10  "truncate: Input/output error" previous inject ftruncate:error=EIO:when=1
save in-place-fsync      in-place 300 "flush: Input/output error"    previous inject fsync:error=EIO:when=1
# A file system without fallocate: the room is taken by writing past the old end first.
save no-fallocate        in-place 300 ""                             in-place inject fallocate:error=EOPNOTSUPP:when=1
save no-fallocate-full   in-place 300 "reserve: No space left on device" previous \
    inject fallocate:error=EOPNOTSUPP:when=1 pwrite64:error=ENOSPC:when=1
save no-fallocate-write  in-place 300 "write: Input/output error"    previous \
    inject fallocate:error=EOPNOTSUPP:when=1 pwrite64:error=EIO:when=2
# The old bytes cannot go back either: the save says so.
save restore-fails       in-place 10 "truncate: Input/output error; the previous book may be damaged" \
    any inject ftruncate:error=EIO:when=1 pwrite64:error=EIO:when=2+
# A full copy-on-write disk, where the reserved room does not hold: nothing of the file
# changed, so nothing is said to be damaged.
save in-place-no-room    in-place 300 "write: No space left on device" previous inject pwrite64:error=ENOSPC
# The flush of a brand-new book fails: no book is made.
save new-book-flush      new      300 "flush: Input/output error"    absent   inject fsync:error=EIO:when=1
# A short book rewritten in place by a shorter one whose flush after the cut fails: put back whole.
save in-place-shorter-flush in-place 10 "flush: Input/output error"  previous inject fsync:error=EIO:when=1
# A file system whose write takes nothing (a full FUSE file system, some devices): a full disk, on
# every route, never a save that goes round for ever.
save write-takes-nothing     rename 300 "write: No space left on device" previous \
    inject write,pwrite64:retval=0:when=1
save write-takes-nothing-new new    300 "write: No space left on device" absent \
    inject write:retval=0:when=1..2
# A copy written whole whose flush then finds no room (a thin disk, a quota at write-back): not
# saved, and the book is not rewritten on that disk.
save rename-fsync-no-room rename 300 "flush: No space left on device" previous \
    inject fsync:error=ENOSPC:when=1
save rename-fsync-quota   rename 300 "flush: Disk quota exceeded"     previous \
    inject fsync:error=EDQUOT:when=1
# A file system that renames nothing: the book is rewritten in place, a first book made under its
# name.
save renames-unsupported rename 300 ""                             in-place \
    inject renameat,renameat2:error=ENOSYS
save renames-refused     rename 300 ""                             in-place \
    inject renameat,renameat2:error=EOPNOTSUPP
save new-without-renames new    300 ""                             copy \
    inject linkat,renameat,renameat2:error=ENOSYS
# A signal interrupting a call is no failure.
save eintr-write         in-place 300 ""                             in-place inject pwrite64:error=EINTR:when=1
save eintr-fallocate     in-place 300 ""                             in-place inject fallocate:error=EINTR:when=1
save eintr-ftruncate     in-place 10  ""                             in-place inject ftruncate:error=EINTR:when=1
save eintr-fsync         rename   300 ""                             copy     inject fsync:error=EINTR:when=1
save eintr-link          rename   300 ""                             copy     inject linkat:error=EINTR:when=1
save eintr-rename        rename   300 ""                             copy     inject renameat,renameat2:error=EINTR:when=1
# A file system without locks (ENOLCK) is rewritten unlocked.
save no-locks            in-place 300 ""                             in-place inject fcntl:error=ENOLCK:when=1
# A file the file system fails as it is opened: said so before the system's words.
save open-refused        rename   300 "open: its file system refused it (Input/output error)" \
    previous strace -f -qq -o /dev/null -P "$work/open-refused/spellbook.txt" \
    -e inject=openat:error=EIO:when=2
# Too few descriptors to open the folder: said so, on either route, before a byte changes.
save rename-no-descriptors   rename   300 "open: Too many open files" previous one_descriptor
save in-place-no-descriptors in-place 300 "open: Too many open files" previous one_descriptor
# No descriptor or no memory just as the book's folder is opened: said so, not taken for a folder
# that may only be searched, whose book a copy could not replace.
folder_fault() { strace -f -qq -o /dev/null -P "$work/$1" -e inject=openat:error="$2":when=1 "${@:3}"; }
save folder-no-descriptors rename 300 "open: Too many open files" previous \
    folder_fault folder-no-descriptors EMFILE
save folder-no-memory      rename 300 "open: Cannot allocate memory" previous \
    folder_fault folder-no-memory ENOMEM
# A file-size limit smaller than the book: an error, not a signal that kills the program.
save rename-size-limit   rename   8000 "write: File too large"   previous limited 'ulimit -f 4'
save in-place-size-limit in-place 8000 "write: File too large"   previous limited 'ulimit -f 4'
# An old book of gigabytes, rewritten in place under a memory limit far below its size.
if wanted huge-old-book; then
    dir=$work/huge-old-book
    scene "$dir" in-place
    truncate -s 3G "$dir/spellbook.txt"
    book_size=300
    inode=$(stat -c %i "$dir/spellbook.txt")
    status=0
    output=$(limited 'ulimit -v 300000' "$tool" "$dir/spellbook.txt" 300 2>&1) || status=$?
    verdict huge-old-book "$dir" "" "$output" "$status" in-place "$(ls -A "$dir")" "$inode"
fi

# Rewritten in place, a book of a few KB comes back whole after a fault at any step past the
# first byte; an old book over 1 MiB, of which only the overwritten part is kept, cannot get its
# tail back once it is cut, and the save says so.
kept_previous=$previous
previous=$(head -c 5000 /dev/urandom | base64 -w 76)
save few-kb-truncate     in-place 3000 "truncate: Input/output error" previous inject ftruncate:error=EIO:when=1
save few-kb-flush        in-place 3000 "flush: Input/output error"   previous inject fsync:error=EIO:when=1
save few-kb-put-back     in-place 7000 "flush: Input/output error"   previous inject fsync:error=EIO:when=1
previous=$(head -c 1500000 /dev/urandom | base64 -w 76)
save large-old-book-cut  in-place 3000 "flush: Input/output error; the previous book may be damaged" \
    any inject fsync:error=EIO:when=2
save large-old-book-truncate in-place 3000 "truncate: Input/output error" previous inject ftruncate:error=EIO:when=1
previous=$kept_previous

# Without /proc: the same routes, and the old bytes still go back after a fault.
unshare --mount true 2>/dev/null || lacking="no mount namespace here"
save no-proc-rename     rename   300 ""                          copy     without_proc
save no-proc-in-place   in-place 300 "write: Input/output error" previous \
    without_proc strace -f -qq -o /dev/null -e inject=pwrite64:error=EIO:when=1
# The first book without O_TMPFILE has one name, renamed into place or linked and unlinked.
one_name() {
    local name=$1 links
    [ -d "$work/$name" ] || return 0  # not run
    links=$(stat -c %h "$work/$name/spellbook.txt" 2>/dev/null || echo none)
    if [ "$links" = 1 ]; then
        echo "ok   $name: one name"
        passes=$((passes + 1))
    else
        echo "FAIL $name: the book has $links names"
        failures=$((failures + 1))
    fi
}
save no-proc-new        new      300 ""                          copy     without_proc
one_name no-proc-new
save no-proc-new-linked new      300 ""                          copy \
    without_proc strace -f -qq -o /dev/null -e inject=renameat2:error=EINVAL
one_name no-proc-new-linked
# Without O_TMPFILE a kill can leave the named copy; the next save removes it, but never the copy
# of a save still running.
if wanted leftover-removed; then
    dir=$work/leftover-removed
    scene "$dir" rename
    status=0
    without_proc strace -f -qq -o /dev/null -e inject=renameat,renameat2:signal=KILL \
        "$tool" "$dir/spellbook.txt" 300 >/dev/null 2>&1 || status=$?
    left=$(ls -A "$dir" | tr '\n' ' ')
    status=0
    output=$("$tool" "$dir/spellbook.txt" 300 2>&1) || status=$?
    book_size=300
    if [ "$left" = "spellbook.txt " ]; then
        echo "FAIL leftover-removed: the killed save left nothing to remove"
        failures=$((failures + 1))
    else
        verdict leftover-removed "$dir" "" "$output" "$status" copy spellbook.txt ""
    fi
fi
if wanted running-copy-kept; then
    dir=$work/running-copy-kept
    scene "$dir" rename
    without_proc strace -f -qq -o /dev/null -e inject=renameat,renameat2:delay_enter=1000000 \
        "$tool" "$dir/spellbook.txt" 300 a >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    status=0
    output=$("$tool" "$dir/spellbook.txt" 400 b 2>&1) || status=$?
    wait "$slow" || status=$?
    book_size=300
    verdict running-copy-kept "$dir" "" "$output$(cat "$work/slow.out")" "$status" copy \
        spellbook.txt ""
fi
lacking=

# A working folder whose path is longer than PATH_MAX: still the renamed copy, from the folder
# that was opened.
if wanted deep-working-folder; then
    deep=$work/deep
    mkdir "$deep"
    part=$(printf 'f%.0s' $(seq 200))
    held=$(cd "$deep" && for _ in $(seq 24); do mkdir "$part" && cd "$part"; done &&
        printf '%s' "$previous" >spellbook.txt && before=$(stat -c %i spellbook.txt) &&
        "$tool" spellbook.txt 300 && echo "$(stat -c '%s %i' spellbook.txt) $before")
    read -r size after before <<<"$held"
    if [ "$size" = 300 ] && [ "$after" != "$before" ]; then
        echo "ok   deep-working-folder"
        passes=$((passes + 1))
    else
        echo "FAIL deep-working-folder: $held"
        failures=$((failures + 1))
    fi
fi

# A file this user may write but not read: no old bytes to put back once the new ones are
# written, and the save says so.
id nobody >/dev/null 2>&1 && getent group nogroup >/dev/null && [ "$(id -u)" -eq 0 ] ||
    lacking="needs root and the user nobody"
if wanted write-only; then
    dir=$work/write-only
    scene "$dir" in-place
    chmod 0711 "$work"
    # The ordinary user may not reach the build folder (a clone in a private folder).
    install -m 0755 "$tool" "$work/save_book"
    chown nobody:nogroup "$dir/spellbook.txt"
    chmod 0200 "$dir/spellbook.txt"
    book_size=300
    status=0
    output=$(inject fsync:error=EIO:when=1 setpriv --reuid=nobody --regid=nogroup \
        --clear-groups "$work/save_book" "$dir/spellbook.txt" 300 2>&1) || status=$?
    verdict write-only "$dir" "flush: Input/output error; the previous book may be damaged" \
        "$output" "$status" any "$(ls -A "$dir")" ""
fi
lacking=

# Named pipes: a reader that leaves half-way, and one that never reads.
pipe_case() {
    local name=$1 reader=$2 expected=$3
    local dir=$work/$name output status=0 attempt
    wanted "$name" || return 0
    mkdir "$dir"
    mkfifo "$dir/spellbook.txt"
    bash -c "$reader" _ "$dir/spellbook.txt" &
    pids+=($!)
    # The reader opens the pipe in the background; until it has, the pipe has no reader.
    for attempt in $(seq 100); do
        status=0
        output=$("$tool" "$dir/spellbook.txt" 1000000 2>&1) || status=$?
        [ "$output" = "open: it is a named pipe that no program is reading" ] || break
        sleep 0.05
    done
    verdict "$name" "$dir" "$expected" "$output" "$status" any spellbook.txt ""
}
pipe_case pipe-reader-leaves 'head -c 1000 "$1" >/dev/null' "write: Broken pipe"
pipe_case pipe-reader-never-reads 'exec 3<"$1"; sleep 60' \
    "write: the program reading it takes no more"
# A reader that takes a page now and then, never pausing as long as the save's patience: the
# patience is for the whole save, not for each pause.
pipe_case pipe-reader-trickles 'exec 3<"$1"; while dd bs=4096 count=1 <&3 >/dev/null 2>&1; do sleep 1.5; done' \
    "write: the program reading it takes no more"

# Two programs rewriting one hard-linked book at once, one slowed before it cuts the file:
# one whole book wins, never one's head cut to the other's length.
if wanted two-savers; then
    dir=$work/two-savers
    scene "$dir" in-place
    printf '%9000s' '' >"$dir/spellbook.txt"
    inject ftruncate:delay_enter=1000000 "$tool" "$dir/spellbook.txt" 4000 a >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    status=0
    output=$("$tool" "$dir/spellbook.txt" 6000 b 2>&1) || status=$?
    wait "$slow" || status=$?
    held="$(stat -c %s "$dir/spellbook.txt") bytes of $(tr -s 'ab' <"$dir/spellbook.txt" | head -c 3)"
    if [ "$status" -eq 0 ] && [ -z "$output$(cat "$work/slow.out")" ] &&
        { [ "$held" = "4000 bytes of a" ] || [ "$held" = "6000 bytes of b" ]; }; then
        echo "ok   two-savers"
        passes=$((passes + 1))
    else
        echo "FAIL two-savers: the file holds $held; said '$output' and '$(cat "$work/slow.out")'"
        failures=$((failures + 1))
    fi
fi

# Two programs making the first book at once, the first slowed before it names its new file:
# both succeed, neither takes the other's file away, and the mode the second one gave it stays.
if wanted two-first-books; then
    dir=$work/two-first-books
    mkdir "$dir"
    inject linkat:delay_enter=1000000:when=1 "$tool" "$dir/spellbook.txt" 300 a >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    status=0
    output=$(umask 077 && "$tool" "$dir/spellbook.txt" 400 b 2>&1) || status=$?
    wait "$slow" || status=$?
    held="$(stat -c '%s %a' "$dir/spellbook.txt") $(tr -s 'ab' <"$dir/spellbook.txt" | head -c 3)"
    if [ "$status" -eq 0 ] && [ -z "$output$(cat "$work/slow.out")" ] && [ "$held" = "300 600 a" ] &&
        [ "$(ls -A "$dir")" = spellbook.txt ]; then
        echo "ok   two-first-books"
        passes=$((passes + 1))
    else
        echo "FAIL two-first-books: the file holds $held; said '$output' and '$(cat "$work/slow.out")'"
        failures=$((failures + 1))
    fi
fi

# Another program puts a file of its own under the name just as a rewrite in place starts (slowed
# once it holds the lock), and the flush then fails: the book keeps its own bytes, never that
# file's put back into it; the file is saved over on the next round, as any file under the name
# is, and kept as it was when that fails too.
if wanted swapped-as-rewrite-starts; then
    dir=$work/swapped-as-rewrite-starts
    scene "$dir" in-place
    printf 'theirs' >"$dir/theirs.txt"
    inject fcntl:delay_exit=1000000:when=1 fsync:error=EIO:when=1 "$tool" \
        "$dir/spellbook.txt" 300 >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    mv "$dir/theirs.txt" "$dir/spellbook.txt"
    wait "$slow" || true
    if [ "$(cat "$dir/campaign.txt"; echo .)" = "$previous." ] &&
        [ "$(cat "$dir/spellbook.txt")" = theirs ] &&
        [ "$(cat "$work/slow.out")" = "flush: Input/output error" ] &&
        [ "$(ls -A "$dir" | tr '\n' ' ')" = "campaign.txt spellbook.txt " ]; then
        echo "ok   swapped-as-rewrite-starts"
        passes=$((passes + 1))
    else
        echo "FAIL swapped-as-rewrite-starts: said '$(cat "$work/slow.out")'; the book holds" \
            "'$(head -c 20 "$dir/campaign.txt")', the name '$(head -c 20 "$dir/spellbook.txt")'"
        failures=$((failures + 1))
    fi
fi

# The book swapped for a named pipe between the save's first look and its opening: the save
# starts over with what the name now is, and the pipe's reader gets the book.
if wanted swapped-before-opening; then
    dir=$work/swapped-before-opening
    scene "$dir" rename
    inject faccessat2:delay_exit=1000000:when=1 "$tool" "$dir/spellbook.txt" 300 \
        >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    rm "$dir/spellbook.txt"
    mkfifo "$dir/spellbook.txt"
    timeout 10 cat "$dir/spellbook.txt" >"$work/read.out" &
    pids+=($!)
    status=0
    wait "$slow" || status=$?
    book_size=300
    verdict swapped-before-opening "$dir" "" "$(cat "$work/slow.out")" "$status" any \
        spellbook.txt ""
    for _ in $(seq 50); do [ "$(stat -c %s "$work/read.out")" -lt 300 ] || break; sleep 0.1; done
    if [ "$(stat -c %s "$work/read.out")" != 300 ]; then
        echo "FAIL swapped-before-opening: the pipe's reader got $(stat -c %s "$work/read.out") bytes"
        failures=$((failures + 1))
    fi
fi

# A first book on a file system with hard links but no rename that never replaces (no O_TMPFILE
# without /proc): another program gives the name to a file of its own, with two names, as the
# book is linked in. That file is saved over as any file under the name is, both its names
# holding the new book, and not replaced.
unshare --mount true 2>/dev/null || lacking="no mount namespace here"
if wanted first-book-name-taken; then
    dir=$work/first-book-name-taken
    scene "$dir" new
    without_proc strace -f -qq -o /dev/null -e inject=renameat2:error=EINVAL \
        -e inject=linkat:delay_enter=1000000:when=1 "$tool" "$dir/spellbook.txt" 300 \
        >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    printf 'theirs' >"$dir/theirs.txt"
    ln "$dir/theirs.txt" "$dir/spellbook.txt"
    status=0
    wait "$slow" || status=$?
    book_size=300
    if [ "$(stat -c %s "$dir/theirs.txt")" = 300 ]; then
        verdict first-book-name-taken "$dir" "" "$(cat "$work/slow.out")" "$status" any \
            $'spellbook.txt\ntheirs.txt' ""
    else
        echo "FAIL first-book-name-taken: their file's other name holds" \
            "'$(head -c 20 "$dir/theirs.txt")'; said '$(cat "$work/slow.out")'"
        failures=$((failures + 1))
    fi
fi
lacking=

# Another user racing root in a shared sticky folder, each race made certain by a delay at the
# step it aims at. They need root, the user nobody and setpriv.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
[ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && getent group nogroup >/dev/null &&
    command -v setpriv >/dev/null ||
    lacking="it races root against another user, and needs root, the user nobody and setpriv"
[ -n "$lacking" ] || [ "$selected" = --list ] || chmod 0711 "$work"

# spellbook.txt is root's own link to a name not yet made in a shared folder; while root
# reads the link, nobody makes that name a link to a place only root may write. No file is
# made there: the kernel would not follow nobody's link, nor any link on a nosymfollow mount.
shared_link_case() {
    local name=$1 expected=$2 dir=$work/$1 status=0 output
    shift 2
    wanted "$name" || return 0
    mkdir -p "$dir/shared" "$dir/private"
    chmod 0755 "$dir"
    chmod 0700 "$dir/private"
    ln -s shared/book.txt "$dir/spellbook.txt"
    output=$("$@" bash -c '
        [ -z "$3" ] || mount -t tmpfs -o nosymfollow,mode=1777 none "$2/shared"
        chmod 1777 "$2/shared"
        strace -f -qq -o /dev/null -e inject=readlinkat:delay_exit=1000000:when=1 \
            "$1" "$2/spellbook.txt" 300 >"$2.out" 2>&1 &
        sleep 0.3
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
            ln -s "$2/private/made.txt" "$2/shared/book.txt"
        wait $! || true
        cat "$2.out"
        ls -A "$2/private"' _ "$tool" "$dir" "${nosymfollow:-}" 2>&1) || status=$?
    if [ "$output" = "$expected" ]; then
        echo "ok   $name"
        passes=$((passes + 1))
    else
        echo "FAIL $name: said and made '$output', not '$expected'"
        failures=$((failures + 1))
    fi
}
outer=$lacking
[ -n "$lacking" ] || unshare --mount true 2>/dev/null || lacking="no mount namespace to mount one in"
nosymfollow=1 shared_link_case shared-link-on-a-nosymfollow-mount \
    "open: Too many levels of symbolic links" unshare --mount --propagation private
lacking=$outer
[ -n "$lacking" ] || [ "$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)" = 1 ] ||
    lacking="the kernel's protection of links in shared folders (fs.protected_symlinks) is off \
here, so the kernel would follow it too"
shared_link_case shared-link-of-another-user "open: Permission denied" env
lacking=$outer

# Root without CAP_FSETID (a container's root, say): the write drops the set-id bits of
# nobody's book, and the save puts them back (the set-group-id bit of a group that root is
# in: the kernel gives no other without CAP_FSETID).
if wanted set-id-without-fsetid; then
    dir=$work/set-id-without-fsetid
    scene "$dir" in-place
    chown nobody:root "$dir/spellbook.txt"
    chmod 06755 "$dir/spellbook.txt"
    book_size=300
    status=0
    output=$(setpriv --bounding-set=-fsetid --inh-caps=-fsetid "$tool" "$dir/spellbook.txt" 300 \
        2>&1) || status=$?
    verdict set-id-without-fsetid "$dir" "" "$output" "$status" in-place "$(ls -A "$dir")" \
        "$(stat -c %i "$dir/spellbook.txt")"
    if [ "$(stat -c %a "$dir/spellbook.txt")" != 6755 ]; then
        echo "FAIL set-id-without-fsetid: mode $(stat -c %a "$dir/spellbook.txt"), not 6755"
        failures=$((failures + 1))
    fi
fi

# Another program replaces a hard-linked book by a read-only file of its own just before the
# rewrite in place: that file is judged on the next round (and kept, being read-only), and
# nothing is written through the name into it, nor into the book it replaced.
if wanted replaced-before-rewrite; then
    dir=$work/replaced-before-rewrite
    scene "$dir" in-place
    printf 'theirs' >"$dir/theirs.txt"
    chmod 0444 "$dir/theirs.txt"
    inject flistxattr:delay_exit=1000000:when=1 "$tool" "$dir/spellbook.txt" 300 \
        >"$work/root.out" 2>&1 &
    slow=$!
    sleep 0.3
    mv "$dir/theirs.txt" "$dir/spellbook.txt"
    status=0
    wait "$slow" || status=$?
    if [ "$(cat "$work/root.out")" = "open: Permission denied" ] &&
        [ "$(cat "$dir/spellbook.txt")" = theirs ] &&
        [ "$(cat "$dir/campaign.txt"; echo .)" = "$previous." ]; then
        echo "ok   replaced-before-rewrite"
        passes=$((passes + 1))
    else
        echo "FAIL replaced-before-rewrite: said '$(cat "$work/root.out")'; the book holds" \
            "'$(head -c 20 "$dir/spellbook.txt")', its old name '$(head -c 20 "$dir/campaign.txt")'"
        failures=$((failures + 1))
    fi
fi

# Root saves nobody's book in a sticky folder; while root would rename its copy over the
# book, nobody swaps any copy of theirs for a link. The book stays the file it was.
if wanted sticky-folder-copy; then
    dir=$work/sticky-folder-copy
    scene "$dir" rename
    chmod 1777 "$dir"
    chown nobody:nogroup "$dir/spellbook.txt"
    inode=$(stat -c %i "$dir/spellbook.txt")
    inject renameat,renameat2:delay_enter=1000000:when=1 "$tool" "$dir/spellbook.txt" 300 \
        >"$work/root.out" 2>&1 &
    slow=$!
    sleep 0.3
    as_nobody bash -c 'for copy in "$1"/.spellbook.txt.*; do
        [ -e "$copy" ] && rm -f "$copy" && ln -s "$1/../stolen.txt" "$copy"; done; true' _ "$dir"
    status=0
    wait "$slow" || status=$?
    book_size=300
    if [ -L "$dir/spellbook.txt" ]; then
        echo "FAIL sticky-folder-copy: the book became nobody's link"
        failures=$((failures + 1))
    else
        verdict sticky-folder-copy "$dir" "" "$(cat "$work/root.out")" "$status" in-place \
            spellbook.txt "$inode"
    fi
fi

# Without /proc, so without O_TMPFILE, the copy has a name from the start: until it has the
# book's mode it is this user's alone, and another user never reads an owner-only book through it.
outer=$lacking
[ -n "$lacking" ] || unshare --mount true 2>/dev/null || lacking="no mount namespace here"
if wanted named-copy-private; then
    dir=$work/named-copy-private
    scene "$dir" rename
    chmod 0600 "$dir/spellbook.txt"
    without_proc strace -f -qq -o /dev/null -e inject=fchmod:delay_enter=1000000:when=1 \
        "$tool" "$dir/spellbook.txt" 300 >"$work/slow.out" 2>&1 &
    slow=$!
    sleep 0.3
    read=$(as_nobody bash -c 'for copy in "$1"/.spellbook.txt.*; do
        [ ! -e "$copy" ] || head -c 8 "$copy" 2>/dev/null && echo " read ${copy##*/}"; done' \
        _ "$dir" || true)
    status=0
    wait "$slow" || status=$?
    book_size=300
    if [ -z "$read" ] && [ "$(stat -c %a "$dir/spellbook.txt")" = 600 ]; then
        verdict named-copy-private "$dir" "" "$(cat "$work/slow.out")" "$status" copy \
            spellbook.txt ""
    else
        echo "FAIL named-copy-private: nobody read '$read'; the book's mode is" \
            "$(stat -c %a "$dir/spellbook.txt")"
        failures=$((failures + 1))
    fi
fi
lacking=$outer

lacking=

[ "$selected" != --list ] || exit 0
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ] || exit 1
if [ -n "$selected" ] && [ "$passes" -eq 0 ]; then
    [ "$skips" -gt 0 ] || { echo "no case is named $selected" >&2; exit 2; }
    exit 77  # the case chosen cannot run here
fi
