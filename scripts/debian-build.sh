#!/usr/bin/env bash
# Makes Vellomir's Debian source package from the last commit of a checkout (git archive: the
# upstream tarball, and packaging/debian/ as its debian/ folder) and builds it with
# dpkg-buildpackage, as an ordinary user: as root, as the user nobody. Installs nothing; the
# build dependencies must be there. SOURCE_DATE_EPOCH is the last commit's time, so that two
# builds of one commit give the same bytes. DEB_BUILD_OPTIONS and DEB_BUILD_MAINT_OPTIONS, the
# umask, the time zone and the locale are the caller's.
# Usage: scripts/debian-build.sh CHECKOUT OUT_DIR
# Leaves in OUT_DIR the .orig.tar.gz, .debian.tar.xz, .dsc, .deb, .buildinfo and .changes, and
# the unpacked tree the build ran in.
set -euo pipefail
checkout=$(realpath "$1")
out=$(realpath -m "$2")

changelog=$(git -C "$checkout" show HEAD:packaging/debian/changelog)
version=$(dpkg-parsechangelog -l- -S Version <<<"$changelog")
upstream=${version%-*}
tree=$out/vellomir-$upstream
export SOURCE_DATE_EPOCH=$(git -C "$checkout" log -1 --format=%ct)

mkdir -p "$out"
git -C "$checkout" archive --format=tar --prefix="vellomir-$upstream/" HEAD |
    gzip -9n >"$out/vellomir_$upstream.orig.tar.gz"
tar -xzf "$out/vellomir_$upstream.orig.tar.gz" -C "$out"
cp -a "$tree/packaging/debian" "$tree/debian"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    # dpkg-buildpackage's tools write only into the tree, its parent and HOME.
    mkdir -p "$out/home"
    chown -R nobody:nogroup "$out"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$out/home")
fi
# Every core, unless the caller's options say how many jobs.
options=${DEB_BUILD_OPTIONS:-}
[[ " $options " == *" parallel="* ]] || options="${options:+$options }parallel=$(nproc 2>/dev/null || echo 2)"
(cd "$tree" && "${as_user[@]}" env DEB_BUILD_OPTIONS="$options" \
    dpkg-buildpackage --build=full --no-sign)
