#!/usr/bin/env bash
# What the save does on file systems that misbehave: a write that writes nothing or stops part-way,
# a flush that fails for want of room, inode numbers that change, no rename, hidden names for
# files unlinked while open, short names, attributes that change between two reads. Each case
# mounts faulty_fs over a fresh folder, saves through it as an ordinary user, and says what the
# save must report and what the book must hold afterwards, with nothing left beside it (in the
# folder under the mount too) and within the save's patience. Nothing stays mounted.
# Usage: odd-file-systems.sh SAVE_BOOK_TOOL FAULTY_FS_TOOL [CASE] | --list
#   With CASE, that case alone: exit 0 when it passes, 1 when it fails, 77 when this machine
#   cannot run it. --list prints the names of the cases, one a line.
set -euo pipefail
# The tools print the system's words in English, and so must the shells that run them, whatever
# the caller's locale (one that is not installed would have bash warn into the compared output).
export LC_ALL=C
selected=${3:-}
[ "$1" != --list ] || selected=--list

skip() {
    echo "skip: $*"
    exit 77
}
# wanted CASE: whether CASE runs (chosen, or no case chosen); with --list, its name is printed
# instead.
wanted() {
    if [ "$selected" = --list ]; then
        echo "$1"
        return 1
    fi
    [ -z "$selected" ] || [ "$selected" = "$1" ]
}
ran=0

if [ "$selected" != --list ]; then
faulty_fs=${2:-}
if [ -z "$faulty_fs" ] || [ ! -x "$faulty_fs" ]; then
    skip "faulty_fs was not built: pkg-config found no fuse3 (install libfuse3-dev)"
fi
faulty_fs=$(realpath "$faulty_fs")
[ -c /dev/fuse ] || skip "no /dev/fuse here: the kernel has no FUSE"

if [ "$(id -u)" -eq 0 ]; then
    # Root mounts in a mount and process namespace of the test's own: the mount and faulty_fs
    # end with the test however it ends. The saves run as nobody, on a mount open to all users.
    if [ -z "${ODD_FILE_SYSTEMS_INSIDE:-}" ]; then
        id nobody >/dev/null 2>&1 && getent group nogroup >/dev/null &&
            command -v setpriv >/dev/null || skip "root saves as nobody, and needs the user" \
            "nobody, the group nogroup and setpriv (util-linux)"
        unshare --mount --propagation private --pid --fork --mount-proc true 2>/dev/null ||
            skip "root mounts only in a mount namespace of its own; unshare cannot make one here"
        ODD_FILE_SYSTEMS_INSIDE=1 exec unshare --mount --propagation private --pid --fork \
            --mount-proc --kill-child bash "$0" "$@"
    fi
    as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    owner=nobody:nogroup
    mount_options=(-o allow_other)
    unmount() { umount "$1" || umount -l "$1"; }
else
    command -v fusermount3 >/dev/null ||
        skip "an ordinary user mounts with fusermount3 (package fuse3)"
    [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse is not open to this user"
    as_user() { "$@"; }
    owner=
    # fusermount3 unmounts should faulty_fs die.
    mount_options=(-o auto_unmount)
    unmount() { fusermount3 -u "$1" || fusermount3 -u -z "$1"; }
fi
command -v setfattr >/dev/null || skip "setfattr is needed (package attr)"

work=$(mktemp -d)
chmod 0755 "$work"
# The ordinary user may not reach the build folder (a clone in a private folder).
install -m 0755 "$1" "$work/save_book"
mounted=
daemon=
stop_fs() {
    [ -z "$mounted" ] || unmount "$mounted" 2>/dev/null || true
    if [ -n "$daemon" ]; then
        local tick
        for tick in $(seq 50); do
            kill -0 "$daemon" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
    fi
    mounted=
    daemon=
}
trap 'stop_fs; rm -rf "$work"' EXIT
fi
failures=0
passes=0
problem() { problems+=("$*"); }
# The names in a folder on one line, the first few of many.
names_in() {
    local names
    names=$(ls -A "$1")
    if [ "$(wc -l <<<"$names")" -gt 6 ]; then
        echo "$(wc -l <<<"$names") names: $(head -n 5 <<<"$names" | tr '\n' ' ')..."
    else
        tr '\n' ' ' <<<"$names"
    fi
}
book=spellbook.txt
previous=$'"--First Level Spells--"\r\n"Sleep"\r\n'

# start_fs CASE FAULTS: mounts faulty_fs with FAULTS over the fresh folder $src at $mnt, waiting
# until the mount point stands for the mount.
start_fs() {
    local name=$1 faults=$2 tick
    dir=$work/$name
    src=$dir/src
    mnt=$dir/mnt
    mkdir -p "$src" "$mnt"
    [ -z "$owner" ] || chown "$owner" "$src"
    "$faulty_fs" "$src" "$mnt" "$faults" "${mount_options[@]}" >"$dir/fs.log" 2>&1 &
    daemon=$!
    local before now
    before=$(stat -c %d "$dir")
    for tick in $(seq 200); do
        now=$(stat -c %d "$mnt" 2>/dev/null || true)
        if [ -n "$now" ] && [ "$now" != "$before" ]; then
            mounted=$mnt
            return 0
        fi
        if ! kill -0 "$daemon" 2>/dev/null; then
            echo "FAIL $name: faulty_fs $faults ended before mounting: $(cat "$dir/fs.log")"
            return 1
        fi
        sleep 0.05
    done
    echo "FAIL $name: after 10 s $mnt is not yet the mount of faulty_fs $faults: its device is" \
        "still '$now' (the folder's own is $before); faulty_fs said: $(cat "$dir/fs.log")"
    return 1
}

# scene ROUTE: the previous book in $src. "copy" gives it one name, so that a copy may replace
# it; "in-place" a second name, so that it is rewritten in place; "new" makes none.
scene() {
    [ "$1" != new ] || return 0
    printf '%s' "$previous" >"$src/$book"
    [ "$1" != in-place ] || ln "$src/$book" "$src/campaign.txt"
    [ -z "$owner" ] || chown -h "$owner" "$src/$book"
}

# check_save CASE SIZE EXPECTED AFTER: saves a book of SIZE bytes through the mount and judges it.
#   EXPECTED: the message, letter for letter ("" when saved); "refused" for any one-line
#   message; "saved-or-refused"; or "!TEXT", refused with a message without TEXT.
#   AFTER: previous (the old book byte for byte); untouched (and not rewritten: the same inode,
#   times and bytes); copy or in-place (the new book, under a new inode or the same); saved
#   (the new book by either); absent (no book); as-said (saved: the new book; refused: the old
#   one, unless the message says it may be damaged).
# Always: a save returns within the patience, says one line or nothing, keeps the book's count
# of names, and leaves no other name in the folder, as the mount shows it and as it is.
check_save() {
    local name=$1 size=$2 expected=$3 after=$4
    local existed=false before_names='' before_stat='' links=1 output status=0 start elapsed
    problems=()
    if [ -e "$src/$book" ]; then
        existed=true
        cp -p "$src/$book" "$dir/before"
        before_stat=$(stat -c '%i %s %y %z' "$src/$book")
        links=$(stat -c %h "$src/$book")
    fi
    # A dead save's copy that the save is to remove is not expected afterwards.
    before_names=$(ls -A "$src" | { grep -vxF "${leftover:-/}" || true; })
    start=${EPOCHREALTIME/./}
    output=$(cd / && as_user timeout -k 5 20 "$work/save_book" "$mnt/$book" "$size" 2>&1) ||
        status=$?
    elapsed=$(((${EPOCHREALTIME/./} - start) / 1000))

    case $status in
    0 | 1) ;;
    124 | 137) problem "still saving after 20 s, killed" ;;
    *) problem "exited $status" ;;
    esac
    [ "$elapsed" -lt 3000 ] || problem "took $elapsed ms"
    if [ -n "$output" ] && ! [[ $output =~ ^[a-z-]+:\ [^$'\n']+$ ]]; then
        problem "said more than a step and a reason: '$output'"
    fi
    case $expected in
    "") [ "$status" -eq 0 ] && [ -z "$output" ] || problem "not saved: '$output'" ;;
    refused) [ "$status" -eq 1 ] || problem "saved, not refused" ;;
    saved-or-refused) ;;
    !*)
        [ "$status" -eq 1 ] || problem "saved, not refused"
        [[ $output != *"${expected#!}"* ]] || problem "said '$output'"
        ;;
    *) [ "$output" = "$expected" ] || problem "said '$output', not '$expected'" ;;
    esac

    local saved=false
    [ "$status" -ne 0 ] || saved=true
    if [ "$after" = as-said ]; then
        if $saved; then
            after=saved
        elif [[ $output == *"the previous book may be damaged" ]]; then
            after=any
        elif ! $existed; then
            after=absent
        else
            after=previous
        fi
    fi
    local held inode
    held=$(stat -c %s "$src/$book" 2>/dev/null || echo no)
    inode=$(stat -c %i "$src/$book" 2>/dev/null || true)
    case $after in
    absent) [ ! -e "$src/$book" ] || problem "a book was made" ;;
    previous | untouched)
        if ! $existed || ! cmp -s "$dir/before" "$src/$book"; then
            problem "previous book changed ($held bytes)"
        elif [ "$after" = untouched ] &&
            [ "$(stat -c '%i %s %y %z' "$src/$book")" != "$before_stat" ]; then
            problem "previous book rewritten in place"
        fi
        ;;
    copy | in-place | saved)
        if [ "$held" != "$size" ]; then
            problem "holds $held bytes, not the new $size"
        elif [ "$after" = copy ] && [ "$inode" = "${before_stat%% *}" ]; then
            problem "rewritten in place, not replaced by a copy"
        elif [ "$after" = in-place ] && [ "$inode" != "${before_stat%% *}" ]; then
            problem "replaced by a copy, not rewritten in place"
        fi
        ;;
    esac
    if [ -e "$src/$book" ] && [ "$(stat -c %h "$src/$book")" != "$links" ]; then
        problem "the book has $(stat -c %h "$src/$book") names, not $links"
    fi

    local names=$before_names
    if ! $existed && [ -e "$src/$book" ]; then
        names=$(printf '%s\n%s' "$before_names" "$book" | sed '/^$/d' | sort)
    fi
    [ "$(ls -A "$src")" = "$names" ] || problem "left $(names_in "$src")"
    [ "$(ls -A "$mnt")" = "$names" ] || problem "the mount shows $(names_in "$mnt")"

    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok   $name ($elapsed ms)"
        passes=$((passes + 1))
    else
        local joined
        joined=$(printf '%s; ' "${problems[@]}")
        echo "FAIL $name: ${joined%; }"
        failures=$((failures + 1))
    fi
}

# fs_case CASE FAULTS ROUTE SIZE EXPECTED AFTER: one save into a fresh scene on its own mount.
fs_case() {
    local name=$1 faults=$2 route=$3
    wanted "$name" || return 0
    ran=$((ran + 1))
    if start_fs "$name" "$faults"; then
        scene "$route"
        check_save "$name" "$4" "$5" "$6"
    else
        failures=$((failures + 1))
    fi
    stop_fs
}

# A sound mount first: were it broken, every other case would fail for that reason alone.
fs_case plain-mount none copy 300 "" copy
if [ -z "$selected" ] && [ "$failures" -ne 0 ]; then
    echo "the mount itself does not work: the cases below would say nothing of the save"
    echo "$passes passed, $failures failed"
    exit 1
fi

# A write that writes nothing is a lack of room, on every route, and never a loop.
fs_case write-zero-copy     write-zero copy     300 "write: No space left on device" previous
fs_case write-zero-in-place write-zero in-place 300 "write: No space left on device" previous
fs_case write-zero-new      write-zero new      300 "write: No space left on device" absent

# The copy's flush fails for want of room: the book is left as it was, not rewritten in place.
fs_case copy-flush-no-space fsync=ENOSPC copy 300 "flush: No space left on device" untouched
fs_case copy-flush-quota    fsync=EDQUOT copy 300 "flush: Disk quota exceeded"     untouched
fs_case new-flush-no-space  fsync=ENOSPC new  300 "flush: No space left on device" absent

# No copy can be confirmed where inode numbers change at each look; none is left, and the
# file system is not taken for another program.
fs_case unstable-inodes     unstable-inodes copy 300 "!another program" previous
fs_case unstable-inodes-new unstable-inodes new  300 "!another program" absent

# Without rename the book is rewritten in place.
fs_case no-rename          rename=ENOSYS     copy 300 "" in-place
fs_case rename-unsupported rename=EOPNOTSUPP copy 300 "" in-place
fs_case no-rename-new      rename=ENOSYS     new  300 "" saved
# Without hard links a new book is renamed into place.
fs_case no-hard-links-new  link=EPERM        new  300 "" saved

# A new book has one name once it is published, also where the removal of the name it was
# written under fails; and where a file unlinked while open keeps a hidden name, so that the
# next save may still replace it by a copy.
fs_case unlink-fails-new unlink=EIO new 300 saved-or-refused as-said
if wanted hidden-names; then
    ran=$((ran + 1))
    if start_fs hidden-names hide-open-unlink; then
        check_save hidden-names-new-book 300 "" saved
        check_save hidden-names-next-save 400 "" copy
    else
        failures=$((failures + 1))
    fi
    stop_fs
fi

# Shares through FUSE. rclone without its cache answers every read of an attribute with EIO, and
# keeps none: the copy takes the file's place all the same. smbnetfs answers a listing of them
# with EIO and then fails every call on the mount for seconds: the list is never asked for.
fs_case cloud-attributes getxattr=EIO,listxattr=EIO                           copy 300 "" copy
fs_case smb-attributes   getxattr=EOPNOTSUPP,listxattr=EIO,listing-breaks copy 300 "" copy
# Where a rewrite in place cannot work (rclone takes writes only one after the other from the
# start), the message says so before the system's words.
fs_case cannot-rewrite-in-place sequential-writes,no-fallocate in-place 300 \
    "reserve: its file system cannot rewrite it in place (Illegal seek)" previous
# An SMB server renames, renames over and removes no file that is open: the book the save holds
# is rewritten in place and its copy goes, a first book gets its name, and a dead save's copy
# goes.
fs_case smb-busy     busy-while-open                           copy 300 "" in-place
fs_case smb-busy-new busy-while-open,no-noreplace,link=EPERM new  300 "" saved
# There a first book is then written under its name; where that fails, it goes again.
fs_case smb-busy-new-full busy-while-open,no-noreplace,link=EPERM,write-stops=400 new 300 \
    "write: No space left on device" absent
if wanted smb-busy-leftover; then
    ran=$((ran + 1))
    if start_fs smb-busy-leftover busy-while-open; then
        leftover=.spellbook.txt.Ab12Cd
        printf 'dead' >"$src/$leftover"
        [ -z "$owner" ] || chown "$owner" "$src/$leftover"
        check_save smb-busy-leftover 300 "" saved
        leftover=
    else
        failures=$((failures + 1))
    fi
    stop_fs
fi
# Where libfuse hides an open file that is removed by renaming it, and renames fail: the copy that
# could not be renamed goes all the same.
fs_case hidden-names-no-rename hide-open-unlink,rename=ENOSYS copy 300 "" in-place

# Names of at most 7 letters, for the book and its copy: saved by either route.
book=b.txt
fs_case short-names     name-max=7 copy 300 "" saved
fs_case short-names-new name-max=7 new  300 "" saved
book=spellbook.txt

# An attribute that grows between its size and its read: saved or refused within the patience,
# never a crash (the sanitizers' build runs this too).
if wanted growing-attribute; then
    ran=$((ran + 1))
    if start_fs growing-attribute xattr-grows; then
        scene copy
        setfattr -n user.campaign -v "$(printf 'Greyhawk%.0s' $(seq 40))" "$src/$book"
        check_save growing-attribute 300 saved-or-refused as-said
    else
        failures=$((failures + 1))
    fi
    stop_fs
fi

# A book grown in place on a file system that cannot reserve room, its write stopping part-way
# (in the part past the old end, or in the part over the old bytes): put back whole, or said to
# be possibly damaged; never the old book with a piece of the new one appended.
previous=$(printf '%040d' 0)
fs_case stops-past-the-end   no-fallocate,write-stops=1000 in-place 3000 refused as-said
fs_case stops-over-old-bytes no-fallocate,write-stops=2970 in-place 3000 refused as-said

[ "$selected" != --list ] || exit 0
echo "$passes passed, $failures failed"
[ "$ran" -gt 0 ] || { echo "no case is named $selected" >&2; exit 2; }
[ "$failures" -eq 0 ]
