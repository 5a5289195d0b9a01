#!/usr/bin/env bash
# Runs a Windows test program under Wine as an ordinary user, as wine-run.sh does (same
# arguments), for the tests that file permissions matter to: Wine run as root ignores them.
# As root it runs as nobody, from a copy of the programs in a temporary folder of its reach;
# otherwise as the user who runs it. The user has a Wine prefix of their own, made once
# and kept beside the session's prefix in the build folder (in /tmp where the user cannot reach
# the build folder), in which a leading dot hides no file, as on Windows. As root it also gives
# the program a file of root's that the user may write (VELLOMIR_OTHER_USERS_BOOK).
# Usage (inside wine-session.sh): as-ordinary-user.sh [--dlls=FOLDER:FOLDER...] PROGRAM [ARG...]
set -euo pipefail
wine_scripts=$(cd "$(dirname "$0")/../../../scripts/lib" && pwd)  # wine-session.sh, wine-run.sh
source "$wine_scripts/wine-prefix.sh"
: "${WINEPREFIX:?run this inside $wine_scripts/wine-session.sh}"

dlls=()
if [[ ${1:-} == --dlls=* ]]; then
    dlls=("$1")
    shift
fi
program=$(realpath "$1")
shift

as_user=()
user=$(id -un)
if [ "$(id -u)" = 0 ]; then
    user=nobody
    as_user=(setpriv "--reuid=$user" "--regid=$(id -g "$user")" --clear-groups)
fi
place=$(dirname "$WINEPREFIX")/wine-$user
if ! "${as_user[@]}" test -x "$(dirname "$WINEPREFIX")"; then
    place=/tmp/vellomir-wine-$user-$(printf %s "$WINEPREFIX" | cksum | cut -d' ' -f1)
fi
if mkdir -m 755 "$place" 2>/dev/null && [ "${#as_user[@]}" != 0 ]; then
    chown "$user:" "$place"
fi
if [ -L "$place" ] || [ "$(stat -c %U "$place")" != "$user" ]; then
    echo "as-ordinary-user.sh: $place is not a folder of $user's" >&2
    exit 1
fi
prefix=$place/prefix
extra_env=()
as_the_user() {
    "${as_user[@]}" env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
        HOME="$place/home" USER="$user" LOGNAME="$user" WINEPREFIX="$prefix" "${extra_env[@]}" "$@"
}

# Tests run side by side: one makes the prefix, the others wait for it. Made once for this
# Wine and user and kept (scripts/lib/wine-prefix.sh).
user_prefix() {
    as_the_user mkdir -p "$place/home" "$prefix"
    as_the_user /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    as_the_user /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f \
        >/dev/null 2>&1
    as_the_user /usr/lib/wine/wineserver64 -w
    as_the_user touch "$prefix/.ready"
}
exec {lock}>>"$place/lock"
flock "$lock"
as_the_user mkdir -p "$place/home"
vellomir_wine_prefix "$prefix" "user-$user-dots-shown" user_prefix
flock -u "$lock"

wine_run=$wine_scripts/wine-run.sh
if [ "${#as_user[@]}" != 0 ]; then
    # The build folder may be out of the user's reach: the programs beside the test (the other
    # programs it starts) and wine-run.sh are copied to a folder that the user can read.
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    chmod 755 "$stage"
    cp "$wine_run" "$(dirname "$program")"/*.exe "$stage/"
    wine_run=$stage/wine-run.sh
    program=$stage/$(basename "$program")
    cd "$stage"
    # A book of root's that the user may write, in a folder of the user's, for the test of
    # another user's book, which reads its path on Wine's drive Z: in VELLOMIR_OTHER_USERS_BOOK.
    mkdir "$stage/others"
    chown "$user:" "$stage/others"
    printf 'the book of another user\r\n' >"$stage/others/spellbook.txt"
    chmod 0666 "$stage/others/spellbook.txt"
    others_book=Z:$stage/others/spellbook.txt
    extra_env=(VELLOMIR_OTHER_USERS_BOOK="${others_book//\//\\}")
fi
as_the_user "$wine_run" "${dlls[@]}" "$program" "$@"
