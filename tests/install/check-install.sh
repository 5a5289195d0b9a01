#!/usr/bin/env bash
# Checks an installation of Vellomir.
#   files    install into STAGE and check every file and the desktop entry and metainfo
#   program  start the staged program under Xvfb, open About and check its picture shows
#   package  build the Debian package and check its name, version, dependencies and files
# Usage: check-install.sh MODE BUILD STAGE APP_ID VERSION
set -euo pipefail
mode=$1 build=$2 stage=$3 id=$4 version=$5
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

icon_sizes=(16 22 24 32 48 64 128 256)
expected_files() {
    echo "usr/bin/vellomir"
    echo "usr/share/applications/$id.desktop"
    echo "usr/share/metainfo/$id.metainfo.xml"
    echo "usr/share/icons/hicolor/scalable/apps/$id.svg"
    for size in "${icon_sizes[@]}"; do
        echo "usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    done
}

case $mode in
files)
    rm -rf "$stage"
    DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
    diff <(expected_files | sort) <(cd "$stage" && find . -type f | sed 's|^\./||' | sort) ||
        fail "the installed files differ from the expected ones"
    for size in "${icon_sizes[@]}"; do
        file "$stage/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" |
            grep -q "PNG image data, $size x $size" || fail "the ${size}px icon is not ${size}px"
    done
    desktop="$stage/usr/share/applications/$id.desktop"
    desktop-file-validate "$desktop" || fail "desktop entry"
    grep -qx "Icon=$id" "$desktop" || fail "desktop entry names another icon"
    grep -qx "Exec=vellomir" "$desktop" || fail "desktop entry starts another program"
    grep -qx "Categories=Game;RolePlaying;" "$desktop" || fail "desktop entry categories"
    appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml" ||
        fail "metainfo"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
        "$stage/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo launches another entry"
    echo "install_files: ok"
    ;;
program)
    shots=$(mktemp -d)
    trap 'rm -rf "$shots"' EXIT
    # The staged program, with nothing of the build folder beside it.
    "$scripts/screenshots" "$stage/usr/bin/vellomir" "$shots" >/dev/null
    grep -q '^"--Ninth Level Spells--"' "$shots/spellbook.txt" || fail "no spellbook written"
    read -r width height < <(/usr/bin/convert "$shots/about-window.png" -format '%w %h\n' info:)
    # The picture stands in the right third: dark where it shows, the light window colour
    # where a missing picture or image plugin left the area empty.
    mean=$(/usr/bin/convert "$shots/about-window.png" \
        -crop "$((width / 5))x$((height * 2 / 5))+$((width * 7 / 10))+$((height / 5))" \
        -colorspace Gray -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m < 0.6) }' || fail "no picture in About (brightness $mean)"
    echo "installed_program_shows_its_picture: ok (picture brightness $mean)"
    ;;
package)
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    (cd "$build" && cpack -G DEB -B "$out" >/dev/null)
    deb="$out/vellomir_${version}_$(dpkg --print-architecture).deb"
    [ -f "$deb" ] || fail "no package named $(basename "$deb")"
    info=$(dpkg-deb --info "$deb")
    for field in "Package: vellomir" "Version: $version" "Section: games"; do
        grep -q "^ $field\$" <<<"$info" || fail "package info lacks '$field'"
    done
    depends=$(grep '^ Depends:' <<<"$info")
    for dependency in libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libc6; do
        grep -q "$dependency" <<<"$depends" || fail "package does not depend on $dependency"
    done
    grep -q '^ Maintainer: .\+' <<<"$info" || fail "package has no maintainer"
    grep -q '^ Description: .\+' <<<"$info" || fail "package has no description"
    diff <(expected_files | sort) \
        <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort) ||
        fail "the package's files differ from the expected ones"
    echo "debian_package: ok"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
