#!/usr/bin/env bash
# The save onto network shares through their real FUSE clients, each against a server of the
# test's own on 127.0.0.1 in a network namespace of its own: sshfs to OpenSSH's SFTP server
# (reached straight over TCP, without sshd, which the tests do not install), and rclone mount
# over a local folder with its cache off or caching writes. Each case saves through the mount
# and reads the book on the server's side: the new bytes exactly, or the old book whole with a
# step and a reason, and nothing left beside it. One server and one mount for all of a client's
# cases; nothing stays mounted or running.
# Usage: network-shares.sh sshfs|rclone-off|rclone-writes SAVE_BOOK_TOOL
#   SHARE_RATE (a tc rate: 160kbit is 20 KiB/s) slows the loopback link, for measuring how long
#   each save takes (every case prints it).
set -euo pipefail
export LC_ALL=C

skip() {
    echo "skip: $*"
    exit 77
}
client=$1
needs=()
case $client in
sshfs) needs=(sshfs:sshfs /usr/lib/openssh/sftp-server:openssh-sftp-server socat:socat
              strace:strace) ;;
rclone-off | rclone-writes) needs=(rclone:rclone) ;;
*)
    echo "usage: $0 sshfs|rclone-off|rclone-writes SAVE_BOOK_TOOL" >&2
    exit 2
    ;;
esac
missing=()
for need in "${needs[@]}" setpriv:util-linux ip:iproute2; do
    command -v "${need%%:*}" >/dev/null || [ -x "/usr/sbin/${need%%:*}" ] || missing+=("${need#*:}")
done
[ ${#missing[@]} -eq 0 ] || skip "$client needs the Debian packages ${missing[*]}"
[ -c /dev/fuse ] || skip "no /dev/fuse here: the kernel has no FUSE"
[ "$(id -u)" -eq 0 ] || skip "the server and the mount run in namespaces of the test's own, which" \
    "only root may make"
id nobody >/dev/null 2>&1 && getent group nogroup >/dev/null ||
    skip "the ordinary user's cases save as nobody, and need the user nobody and group nogroup"

# Mounts, the network and the processes end with the namespaces, however the test ends.
if [ -z "${NETWORK_SHARES_INSIDE:-}" ]; then
    unshare --mount --propagation private --net --pid --fork --mount-proc true 2>/dev/null ||
        skip "unshare cannot make the mount, network and process namespaces here"
    NETWORK_SHARES_INSIDE=1 exec unshare --mount --propagation private --net --pid --fork \
        --mount-proc --kill-child bash "$0" "$@"
fi
ip link set lo up
if [ -n "${SHARE_RATE:-}" ]; then
    # A token bucket passes no packet larger than its burst: Ethernet's packets, not loopback's.
    ip link set lo mtu 1500
    tc qdisc add dev lo root tbf rate "$SHARE_RATE" burst 3000 latency 200ms
fi

work=$(mktemp -d)
chmod 0755 "$work"
# The ordinary user may not reach the build folder (a clone in a private folder).
install -m 0755 "$2" "$work/save_book"
srv=$work/srv
mnt=$work/mnt
mkdir -m 0777 "$srv"
mkdir "$mnt"
trap 'umount -l "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
passes=0
previous=$'"--First Level Spells--"\r\n"Sleep"\r\n'

# Waits until $mnt is the mount of the client started as $1 (its process).
mounted() {
    local daemon=$1 before tick
    before=$(stat -c %d "$work")
    for tick in $(seq 200); do
        [ "$(stat -c %d "$mnt" 2>/dev/null)" = "$before" ] || return 0
        kill -0 "$daemon" 2>/dev/null || break
        sleep 0.05
    done
    echo "FAIL $client: the mount did not come up: $(cat "$work"/*.log 2>/dev/null)"
    exit 1
}

mode=
case $client in
sshfs)
    # OpenSSH's SFTP server, a process for each connection, on a port of the test's own: what
    # an SSH server runs for sshfs, less the SSH transport, which changes nothing of the files.
    socat TCP-LISTEN:2222,bind=127.0.0.1,reuseaddr,fork EXEC:/usr/lib/openssh/sftp-server \
        2>"$work/server.log" &
    server=$!
    for _ in $(seq 100); do
        (: </dev/tcp/127.0.0.1/2222) 2>/dev/null && break
        sleep 0.05
    done
    # As a user mounts a folder of a server's account (root's here) for every local user;
    # reconnecting after the server went away.
    sshfs "127.0.0.1:$srv" "$mnt" -f -o allow_other,reconnect,directport=2222 \
        >"$work/sshfs.log" 2>&1 &
    mounted $!
    ;;
rclone-*)
    mode=${client#rclone-}
    rclone mount "$srv" "$mnt" --vfs-cache-mode "$mode" --vfs-write-back 0s --allow-other \
        --config "$work/rclone.conf" --cache-dir "$work/cache" >"$work/rclone.log" 2>&1 &
    mounted $!
    ;;
esac

# The book as the server holds it: rclone caching writes uploads it a moment after the save.
server_bytes() {
    local file=$1 wanted=$2 tick
    for tick in $(seq 50); do
        [ "$(stat -c %s "$file" 2>/dev/null)" != "$wanted" ] || break
        [ "$mode" = writes ] || break
        sleep 0.1
    done
    cat "$file" 2>/dev/null
}

# share_case CASE SIZE EXPECTED AFTER [COMMAND...]: saves a book of SIZE bytes ("n"s) into
# spellbook.txt in the folder CASE (or $in) through the mount, with COMMAND before the tool.
#   EXPECTED: the message ("" when saved) or "refused" for any one-line message.
#   AFTER: copy (the new bytes under a new file), saved (the new bytes), previous (the old book
#   byte for byte) or absent (no book).
# Always: nothing but the book in the folder, as the server holds it.
share_case() {
    local name=$1 size=$2 expected=$3 after=$4 output status=0 problems=() inode book start
    shift 4
    local dir=$srv/${in:-$name}
    book=$dir/spellbook.txt
    inode=$(stat -c %i "$book" 2>/dev/null || echo none)
    start=${EPOCHREALTIME/./}
    output=$(cd / && "$@" timeout -k 5 20 "$work/save_book" "$mnt/${in:-$name}/spellbook.txt" \
        "$size" n 2>&1) || status=$?
    local elapsed=$(((${EPOCHREALTIME/./} - start) / 1000))
    # Within the save's patience on a fast link.
    [ -n "${SHARE_RATE:-}" ] || [ "$elapsed" -lt 3000 ] || problems+=("took $elapsed ms")
    case $expected in
    "") [ "$status" -eq 0 ] && [ -z "$output" ] || problems+=("not saved: '$output'") ;;
    refused) [ "$status" -eq 1 ] && [ -n "$output" ] || problems+=("said '$output', $status") ;;
    *) [ "$output" = "$expected" ] || problems+=("said '$output', not '$expected'") ;;
    esac
    case $after in
    copy | saved)
        [ "$(server_bytes "$book" "$size")" = "$(printf "%${size}s" '' | tr ' ' n)" ] ||
            problems+=("the server holds $(stat -c %s "$book" 2>/dev/null || echo no) bytes, not the new $size")
        [ "$after" != copy ] || [ "$(stat -c %i "$book")" != "$inode" ] ||
            problems+=("rewritten in place, not replaced by a copy")
        ;;
    previous)
        [ "$(cat "$book" 2>/dev/null; echo .)" = "$previous." ] || problems+=("previous book changed")
        ;;
    absent) [ ! -e "$book" ] || problems+=("a book was made") ;;
    esac
    local names
    names=$(ls -A "$dir" | tr '\n' ' ')
    if [ "$after" = absent ]; then
        [ -z "$names" ] || problems+=("left $names")
    else
        [ "$names" = "spellbook.txt " ] || problems+=("left $names")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok   $client $name ($elapsed ms)"
        passes=$((passes + 1))
    else
        local joined
        joined=$(printf '%s; ' "${problems[@]}")
        echo "FAIL $client $name: ${joined%; }"
        failures=$((failures + 1))
    fi
}

# scene CASE [OWNER]: the case's folder with the previous book, written through the mount as a
# save before would have; "new" for none.
scene() {
    mkdir -m 0777 "$mnt/$1"
    [ "${2:-}" = new ] || printf '%s' "$previous" >"$mnt/$1/spellbook.txt"
}
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# Replacing a book, and a first one: the new bytes on the server, nothing beside them. (rclone
# caching writes uploads the renamed copy into the server's file.)
scene replace
share_case replace 5000 "" "$([ "$mode" = writes ] && echo saved || echo copy)" env
scene first-book new
share_case first-book 5000 "" saved env
# The largest book the program writes: every spell of every book.
scene largest-book
share_case largest-book 8287 "" "$([ "$mode" = writes ] && echo saved || echo copy)" env

if [ "$client" = sshfs ]; then
    # nobody's book on the server, which shows it as theirs: rewritten in place, as the copy is
    # the server account's.
    scene replace-as-user
    chown nobody:nogroup "$srv/replace-as-user/spellbook.txt"
    share_case replace-as-user 5000 "" saved as_nobody

    # The server's side of every session goes while the save flushes its copy: not saved, the
    # old book whole, and (sshfs reconnecting) the copy gone.
    scene server-killed
    # (LeakSanitizer, in the sanitizers' build, cannot run under strace.)
    (cd / && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        strace -f -qq -o /dev/null -e inject=fsync:delay_enter=1000000:when=1 \
        "$work/save_book" "$mnt/server-killed/spellbook.txt" 5000 n >"$work/killed.out" 2>&1) &
    sleep 0.5
    # Each connection's processes: the listener's children and theirs (the SFTP servers).
    sessions=$(ps -o pid= --ppid "$server")
    for session in $sessions $(for s in $sessions; do ps -o pid= --ppid "$s"; done); do
        kill -KILL "$session" 2>/dev/null || true
    done
    status=0
    wait $! || status=$?
    output=$(cat "$work/killed.out")
    left=$(ls -A "$srv/server-killed" | tr '\n' ' ')
    if [ "$status" -eq 1 ] && [[ $output =~ ^[a-z-]+:\ [^$'\n']+$ ]] &&
        [ "$(cat "$srv/server-killed/spellbook.txt"; echo .)" = "$previous." ] &&
        [ "$left" = "spellbook.txt " ]; then
        echo "ok   $client server-killed: $output"
        passes=$((passes + 1))
    else
        echo "FAIL $client server-killed: exited $status, said '$output'; the server holds" \
            "$(stat -c %s "$srv/server-killed/spellbook.txt") bytes and $left"
        failures=$((failures + 1))
    fi
    # A save killed on the share leaves its copy; the next save removes it, also an ordinary
    # user's, whose copies the server shows as its account's (root's).
    scene save-killed new
    (cd / && as_nobody strace -f -qq -o /dev/null -e inject=fsync:signal=KILL:when=1 \
        "$work/save_book" "$mnt/save-killed/spellbook.txt" 5000 n) >/dev/null 2>&1 || true
    if compgen -G "$srv/save-killed/.spellbook.txt.*" >/dev/null; then
        in=save-killed share_case save-killed-next-save 5000 "" saved as_nobody
    else
        echo "FAIL $client save-killed: the killed save left no copy to remove"
        failures=$((failures + 1))
    fi

    # A share with no room for the new book: the old one whole, nothing left.
    mkdir -m 0777 "$srv/full"
    mount -t tmpfs -o size=16k,mode=0777 none "$srv/full"
    printf '%s' "$previous" >"$srv/full/spellbook.txt"
    share_case full 100000 refused previous env
    umount "$srv/full"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
