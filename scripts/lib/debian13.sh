# The Debian 13 ("trixie") chroot that a Debian 12 machine builds and tests in: made once with
# debootstrap from the Debian archive the machine's apt already uses, kept in
# ~/.cache/vellomir/debian13 for later runs and clones, with its own caches (Qt for Windows,
# ccache) in its root's ~/.cache. A copy of the checkout is made in it for each run, and commands run
# there in a mount and process namespace of their own: /proc, /sys and /dev are mounted for the
# chroot in that namespace only, and end with it, however the run ends. Needs root (the callers
# re-run themselves through sudo). Sourced, not run; scripts/common.sh first.

vellomir_debian13_root() { echo "${XDG_CACHE_HOME:-$HOME/.cache}/vellomir/debian13"; }

# The main Debian archive among the machine's apt sources, the one its own release comes from.
vellomir_debian13_mirror() {
    local release
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(RELEASE) $(REPO_URI)' |
        awk -v release="$release" '$1 == "deb" && $2 == "Debian" && $3 == release {print $4}' |
        head -n 1
}

# Takes the chroot's lock, which two runs on one machine wait for rather than make the chroot
# twice or take the same folder in it for a stale one, in the descriptor VELLOMIR_DEBIAN13_LOCK.
vellomir_debian13_lock() {
    local root
    root=$(vellomir_debian13_root)
    mkdir -p "$(dirname "$root")"
    exec {VELLOMIR_DEBIAN13_LOCK}>"$root.lock"
    flock "$VELLOMIR_DEBIAN13_LOCK"
}

vellomir_debian13_unlock() { exec {VELLOMIR_DEBIAN13_LOCK}>&-; }

# Makes the chroot unless it is there.
vellomir_debian13_make() {
    vellomir_ensure_packages debootstrap debian-archive-keyring
    vellomir_debian13_lock
    vellomir_debian13_build
    vellomir_debian13_unlock
}

vellomir_debian13_build() {
    local root archive
    root=$(vellomir_debian13_root)
    [ -f "$root/.complete" ] && return 0
    archive=$(vellomir_debian13_mirror)
    if [ -z "$archive" ]; then
        apt-get update -q
        archive=$(vellomir_debian13_mirror)
    fi
    [ -n "$archive" ] ||
        { echo "apt knows no Debian archive to make the chroot from" >&2; return 1; }
    echo "Making the Debian 13 chroot from $archive in $root"
    rm -rf "$root" "$root.new"
    debootstrap --variant=minbase trixie "$root.new" "$archive"
    # No service that a package brings starts in the chroot.
    printf '#!/bin/sh\nexit 101\n' >"$root.new/usr/sbin/policy-rc.d"
    chmod 755 "$root.new/usr/sbin/policy-rc.d"
    touch "$root.new/.complete"
    mv "$root.new" "$root"
}

# Copies the checkout as it is (its tracked and new files, not its build folders, with a git
# repository at its commit, where git sees the same changes as here) into a folder of the
# chroot's that this run alone uses and holds locked while it lasts, and sets
# VELLOMIR_DEBIAN13_WORK to that folder (seen from outside) and VELLOMIR_DEBIAN13_SRC to the copy
# (seen from inside). A folder that no run holds was left by one that was killed, and goes. The
# caller removes its folder at the end.
vellomir_debian13_copy() {
    local root old work
    root=$(vellomir_debian13_root)
    vellomir_debian13_lock
    for old in "$root"/var/tmp/vellomir.*; do
        if [ -d "$old" ]; then flock -n "$old/lock" rm -rf "$old" || true; fi
    done
    work=$(mktemp -d "$root/var/tmp/vellomir.XXXXXX")
    # Open to the ordinary users that tests run some tools as, like a clone in a home folder.
    chmod 755 "$work"
    exec {VELLOMIR_DEBIAN13_HELD}>"$work/lock"
    flock "$VELLOMIR_DEBIAN13_HELD"
    vellomir_debian13_unlock
    mkdir "$work/src"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
            tar -c --null -T - -f - | tar -x -C "$work/src"
        git clone -q --bare --no-local . "$work/src/.git"
        git -C "$work/src" config core.bare false
        git -C "$work/src" update-ref --no-deref HEAD "$(git rev-parse HEAD)"
        git -C "$work/src" reset -q
    else
        tar -c --exclude='./build*' -f - . | tar -x -C "$work/src"
    fi
    VELLOMIR_DEBIAN13_WORK=$work
    VELLOMIR_DEBIAN13_SRC=${work#"$root"}/src
}

# Runs the command $2 in the copy in the chroot, in a mount and process namespace of its own;
# with the machine's network when $1 is "online", with a network namespace of its own (only a
# loopback) when it is "offline": X servers listen on abstract sockets, which the chroot would
# otherwise share with the machine, so that a program there could reach an X server of the same
# number that a test on the machine started. The chroot's root is made a mount point, so that the
# tests' own mount and process namespaces can be made in it; /proc is the new process namespace's.
vellomir_debian13_run() {
    local namespaces=(--mount --pid --fork --kill-child)
    [ "$1" = online ] || namespaces+=(--net)
    unshare "${namespaces[@]}" bash -c '
        root=$1 inside=$2 network=$3 command=$4
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
        mount --rbind /sys "$root/sys"
        if [ "$network" = offline ] && command -v ip >/dev/null; then ip link set lo up; fi
        exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
            TERM="${TERM:-dumb}" LANG=C.UTF-8 \
            bash -c "cd \"\$1\" && $command" _ "$inside"' \
        _ "$(vellomir_debian13_root)" "$VELLOMIR_DEBIAN13_SRC" "$1" "$2"
}

# Runs the script $2 of the checkout (the caller, from the checkout's root) once more as root,
# with the arguments after it, through sudo where it can work; otherwise says what the step
# needs and fails. $1 says what the step does, for the message.
vellomir_debian13_as_root() {
    local why=$1 script=$2
    shift 2
    [ "$(id -u)" -eq 0 ] && return 0
    if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
        exec sudo "$PWD/$script" "$@"
    fi
    echo "On Debian 12, $why in a Debian 13 chroot, which needs root: run it as root or" \
         "through sudo (the packages debootstrap and debian-archive-keyring, and about 5 GB" \
         "in ~/.cache/vellomir/debian13)" >&2
    exit 1
}
