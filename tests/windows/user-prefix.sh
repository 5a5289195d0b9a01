#!/usr/bin/env bash
# Makes the Wine prefix of an ordinary user that the checks meeting the zip and the installer as a
# user (wine-check.sh, msi-check.sh) start from, each with a copy of its own, and keeps it in
# the folder PREFIX while Wine stays the same version (user-desktop.sh).
# Usage: user-prefix.sh PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/desktop.sh"
source "$here/user-desktop.sh"
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
kept=$(realpath -m "$1")
missing=()
vellomir_user_needs "the user's Wine prefix"
if [ "$(cat "$kept/.ready" 2>/dev/null)" = "$(vellomir_wine_version)" ]; then
    echo "ok: the user's Wine prefix in $kept is one of $(vellomir_wine_version)"
    exit 0
fi
vellomir_user_home
trap 'vellomir_user_stop; rm -rf "$work"' EXIT
started=$SECONDS
VELLOMIR_USER_PREFIX= vellomir_user_desktop "$work"
as_user /usr/lib/wine/wineserver64 -w
rm -rf "$kept" "$kept.new"
mkdir -p "$(dirname "$kept")"
cp -a "$home/prefix" "$kept.new"
vellomir_wine_version >"$kept.new/.ready"
mv "$kept.new" "$kept"
echo "ok: made the user's Wine prefix in $kept in $((SECONDS - started)) s"
