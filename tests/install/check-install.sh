#!/usr/bin/env bash
# Checks an installation of Vellomir.
#   files    install into STAGE and check every file and the desktop entry and metainfo
#   program  start the staged program under Xvfb, open About and check its picture shows
#   runpath  check the library search paths of every program in BUILD and of the staged one
#   package  build the Debian source package of the last commit twice as an ordinary user, at
#            two paths with two umasks, time zones and locales, and check that the two .deb are
#            the same bytes, that lintian finds nothing to say about either package, and the
#            package's fields, files, licence, manual page, hardening and search path
#   fedora   packaging/fedora/vellomir.spec: rpmbuild makes its source package, rpmlint finds
#            no fault, and in a build with its options its %files are what the install holds
#   arch     packaging/arch/PKGBUILD: makepkg reads it, with the version and the libraries
# A check whose tool is missing skips (exit 77) and names the Debian package that has it.
# Usage: check-install.sh MODE BUILD STAGE APP_ID VERSION [BINDIR MANDIR DATADIR DATAROOTDIR]
# (the folders the build installs into, as CMake has them: games, share/man, share and share
# unless given; relative ones lie under the prefix /usr that the install is staged with)
set -euo pipefail
mode=$1 build=$2 stage=$3 id=$4 version=$5
# Under the staged root: an absolute folder as it is, a relative one under the prefix.
staged() { case $1 in /*) echo "${1#/}" ;; *) echo "usr/$1" ;; esac; }
bindir=$(staged "${6:-games}") mandir=$(staged "${7:-share/man}") datadir=$(staged "${8:-share}")
datarootdir=$(staged "${9:-share}")
program=$bindir/vellomir
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scripts=$source_dir/scripts

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

# Skips unless every named command:package is there.
need() {
    local tool missing=()
    for tool in "$@"; do
        command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
    done
    [ ${#missing[@]} -eq 0 ] || skip "$mode needs the Debian packages ${missing[*]}"
}

icon_sizes=(16 22 24 32 48 64 128 256)
# What `cmake --install` puts under the prefix: the program, its manual page, its licence and
# what desktops read.
expected_files() {
    echo "$program"
    echo "$datarootdir/licenses/vellomir/LICENSE"
    echo "$mandir/man6/vellomir.6"
    desktop_files "$datadir"
}
# What desktops read, in the data folder $1.
desktop_files() {
    echo "$1/applications/$id.desktop"
    echo "$1/metainfo/$id.metainfo.xml"
    echo "$1/icons/hicolor/scalable/apps/$id.svg"
    for size in "${icon_sizes[@]}"; do
        echo "$1/icons/hicolor/${size}x${size}/apps/$id.png"
    done
}
# What the Debian package holds: the licence is in Debian's copyright file, and the manual page
# is compressed.
package_files() {
    echo "usr/games/vellomir"
    echo "usr/share/doc/vellomir/changelog.Debian.gz"
    echo "usr/share/doc/vellomir/copyright"
    echo "usr/share/lintian/overrides/vellomir"
    echo "usr/share/man/man6/vellomir.6.gz"
    desktop_files usr/share
}

# The entries of the library search paths (RPATH and RUNPATH) in an ELF file's dynamic section,
# one a line; an empty entry gives an empty line.
search_path_entries() {
    readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)) .*: \[\(.*\)\]$/\2/p' | tr ':' '\n'
}

# The loader reads an empty or relative entry as the working folder, where spellbook.txt goes and
# anyone may leave a library. Built programs may name absolute folders and their own ($ORIGIN).
check_built_search_path() {
    local entry
    while IFS= read -r entry; do
        case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *) fail "$1 searches the working folder for libraries: entry '$entry'" ;;
        esac
    done < <(search_path_entries "$1")
}

# An installed program names a folder only when it needs a library from it that the system's
# folders lack: an absolute folder holding one of the libraries it needs, nothing else.
check_installed_search_path() {
    local entry needed library holds
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED) .*: \[\(.*\)\]$/\1/p')
    while IFS= read -r entry; do
        [[ $entry == /* ]] || fail "the installed $(basename "$1") searches '$entry' for libraries"
        holds=no
        for library in $needed; do
            [ -e "$entry/$library" ] && holds=yes
        done
        [ "$holds" = yes ] ||
            fail "the installed $(basename "$1") searches '$entry', which holds none of its libraries"
    done < <(search_path_entries "$1")
}

case $mode in
files)
    rm -rf "$stage"
    # Under a umask that lets the group write, as some systems have it: the folders made are
    # still 755, and each file has the mode the install gives it, so that installs repeat.
    (umask 002 && DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null)
    # The staged install is there for the other checks even when this one skips.
    need file:file desktop-file-validate:desktop-file-utils appstreamcli:appstream
    modes=$(cd "$stage" && find . -mindepth 1 -printf '%M %p\n' | sort -k2)
    grep -v -e '^drwxr-xr-x ' -e "^-rwxr-xr-x ./$program\$" \
        -e "^-rw-r--r-- ./\($mandir\|$datadir\|$datarootdir\)/" <<<"$modes" &&
        fail "the install under umask 002 gave the modes above"
    diff <(expected_files | sort) <(cd "$stage" && find . -type f | sed 's|^\./||' | sort) ||
        fail "the installed files differ from the expected ones"
    for size in "${icon_sizes[@]}"; do
        file "$stage/$datadir/icons/hicolor/${size}x${size}/apps/$id.png" |
            grep -q "PNG image data, $size x $size" || fail "the ${size}px icon is not ${size}px"
    done
    desktop="$stage/$datadir/applications/$id.desktop"
    desktop-file-validate "$desktop" || fail "desktop entry"
    grep -qx "Icon=$id" "$desktop" || fail "desktop entry names another icon"
    grep -qx "Exec=vellomir" "$desktop" || fail "desktop entry starts another program"
    grep -qx "Categories=Game;RolePlaying;" "$desktop" || fail "desktop entry categories"
    appstreamcli validate --no-net "$stage/$datadir/metainfo/$id.metainfo.xml" ||
        fail "metainfo"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
        "$stage/$datadir/metainfo/$id.metainfo.xml" || fail "metainfo launches another entry"
    echo "install_files: ok"
    ;;
program)
    need convert:imagemagick
    shots=$(mktemp -d)
    trap 'rm -rf "$shots"' EXIT
    # The staged program, with nothing of the build folder beside it. The screenshots skip
    # (77) when a tool of theirs is missing, and so does this check then.
    status=0
    "$scripts/screenshots" "$stage/$program" "$shots" >/dev/null || status=$?
    [ "$status" -ne 77 ] || skip "the screenshots cannot be taken here"
    [ "$status" -eq 0 ] || fail "scripts/screenshots failed"
    grep -q '^"--Ninth Level Spells--"' "$shots/spellbook.txt" || fail "no spellbook written"
    # X11 docks pair the window with its launcher by the class part of WM_CLASS.
    class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' "$shots/wm-class.txt")
    grep -qx "StartupWMClass=$class" "$stage/$datadir/applications/$id.desktop" ||
        fail "the desktop entry's StartupWMClass is not the window's class '$class'"
    read -r width height < <(/usr/bin/convert "$shots/about-window.png" -format '%w %h\n' info:)
    # The picture stands in the right third: dark where it shows, the light window colour
    # where a missing picture or image plugin left the area empty.
    mean=$(/usr/bin/convert "$shots/about-window.png" \
        -crop "$((width / 5))x$((height * 2 / 5))+$((width * 7 / 10))+$((height / 5))" \
        -colorspace Gray -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m < 0.6) }' || fail "no picture in About (brightness $mean)"
    echo "installed_program_shows_its_picture: ok (picture brightness $mean)"
    ;;
runpath)
    need readelf:binutils
    checked=0
    while IFS= read -r -d '' file; do
        readelf -h "$file" >/dev/null 2>&1 || continue  # not an ELF file
        check_built_search_path "$file"
        checked=$((checked + 1))
    done < <(find "$build" -path "$stage" -prune -o -type f -perm -u+x -print0)
    [ "$checked" -gt 0 ] || fail "no program found in $build"
    check_installed_search_path "$stage/$program"
    echo "search paths: ok ($checked built programs and the installed one)"
    ;;
package)
    git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
        skip "the source package is made with git archive, and git finds no commit in $source_dir (no checkout, or one of another user: see git's safe.directory)"
    need git:git dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian \
        hardening-check:devscripts diffoscope:diffoscope-minimal man:man-db python3:python3
    # The build as an ordinary user: as root, as nobody (scripts/debian-build.sh).
    if [ "$(id -u)" -eq 0 ]; then
        need setpriv:util-linux
        id nobody >/dev/null 2>&1 || skip "there is no user nobody to build as"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        as_user=()
    fi
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    chmod 755 "$out"
    # The ordinary user's tools start where they can: the build folder may lie in a home that
    # only its owner enters (root's, say).
    cd "$out"
    missing=$(cd "$source_dir/packaging" && dpkg-checkbuilddeps -P nocheck debian/control 2>&1) ||
        skip "the build dependencies are not all installed: $missing"

    # The second build elsewhere, deeper, with another umask, time zone and locale: a German
    # one compiled into the folder when the machine has its source, else the C locale's other
    # name.
    locale=(LC_ALL=C.UTF-8)
    if command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/de_DE ]; then
        localedef -i de_DE -f UTF-8 "$out/locales/de_DE.UTF-8" >/dev/null 2>&1 || true
        [ -e "$out/locales/de_DE.UTF-8/LC_CTYPE" ] &&
            locale=(LOCPATH="$out/locales" LC_ALL=de_DE.UTF-8)
    fi
    echo "Packaging the last commit, $(git -C "$source_dir" log -1 --format='%h %s')"
    # The tests ran in this build already; the two package builds go without them. They get
    # Debian's own compiler flags, as on a build daemon: debhelper would take any that the shell
    # running the tests exports in their place (without -g, say).
    own_flags=(-u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS)
    # Four jobs each, which the test's PROCESSORS holds for them.
    options="nocheck parallel=4"
    (umask 022 && env "${own_flags[@]}" TZ=UTC LC_ALL=C DEB_BUILD_OPTIONS="$options" \
        "$scripts/debian-build.sh" "$source_dir" "$out/first") >"$out/first.log" 2>&1 ||
        { tail -n 40 "$out/first.log" >&2; fail "the first package build failed"; }
    (umask 002 &&
        env "${own_flags[@]}" TZ=Pacific/Kiritimati "${locale[@]}" DEB_BUILD_OPTIONS="$options" \
        "$scripts/debian-build.sh" "$source_dir" "$out/second/build/again") \
        >"$out/second.log" 2>&1 ||
        { tail -n 40 "$out/second.log" >&2; fail "the second package build failed"; }
    arch=$(dpkg --print-architecture)
    debian_version=$(dpkg-parsechangelog -l "$source_dir/packaging/debian/changelog" -S Version)
    deb="$out/first/vellomir_${debian_version}_$arch.deb"
    again="$out/second/build/again/vellomir_${debian_version}_$arch.deb"
    [ -f "$deb" ] || fail "no package named $(basename "$deb")"
    if ! cmp -s "$deb" "$again"; then
        diffoscope --text - "$deb" "$again" | head -n 200 >&2 || true
        fail "two builds of one commit gave different packages (diffoscope above)"
    fi
    echo "ok: two builds give the same $(basename "$deb"), $(stat -c %s "$deb") bytes"

    info=$(dpkg-deb --info "$deb")
    for field in "Package: vellomir" "Version: $debian_version" "Section: games"; do
        grep -q "^ $field\$" <<<"$info" || fail "package info lacks '$field'"
    done
    depends=$(grep '^ Depends:' <<<"$info")
    for dependency in libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libc6; do
        grep -q "$dependency" <<<"$depends" || fail "package does not depend on $dependency"
    done
    grep -q '^ Maintainer: .\+' <<<"$info" || fail "package has no maintainer"
    grep -q '^ Description: [a-z]' <<<"$info" ||
        fail "the package's synopsis is no noun phrase in lower case"
    grep -q '^ Homepage: https\?://' <<<"$info" || fail "package has no homepage"
    diff <(package_files | sort) \
        <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort) ||
        fail "the package's files differ from the expected ones"

    # Debian's own judges: lintian says nothing at all, even pedantically, on the source
    # package, the binary package and the upload (.changes) of each build, ...
    # The package follows the policy of Debian 12, the oldest release it is built on
    # (Standards-Version 4.6.2), which Debian 13's lintian, knowing 4.7.2, calls out of date.
    newer_policy=()
    [ "$(. /etc/os-release && echo "$VERSION_ID")" = 12 ] ||
        newer_policy=(--suppress-tags out-of-date-standards-version)
    for changes in "$out"/first/*.changes "$out"/second/build/again/*.changes; do
        report=$("${as_user[@]}" env HOME="$out/first/home" lintian --pedantic --info --display-info \
            --fail-on error,warning,info,pedantic "${newer_policy[@]}" "$changes" 2>&1) ||
            fail "lintian on $(basename "$changes"): $report"
        [ -z "$report" ] || fail "lintian on $(basename "$changes"): $report"
    done
    files="$out/files"
    dpkg-deb -x "$deb" "$files"
    # ... and hardening-check finds PIE, the stack protector, RELRO and immediate binding (the
    # control-flow protection is not among the flags Debian 12 gives). Its
    # fortify test looks for checked calls, and the program makes none that the compiler could
    # not prove safe (see packaging/debian/vellomir.lintian-overrides): that the fortification
    # is on is read from the program's compile flags instead.
    # Branch protection is an arm64 feature, which Debian 13's hardening-check looks for on
    # every architecture; Debian 12's knows nothing of it.
    others=()
    if [ "$(dpkg --print-architecture)" != arm64 ] &&
        [[ $(hardening-check --help 2>&1 || true) == *--nobranchprotection* ]]; then
        others=(--nobranchprotection)
    fi
    hardening-check --nofortify --nocfprotection "${others[@]}" "$files/usr/games/vellomir" ||
        fail "hardening-check"
    # From the compile commands the Debian build's CMake wrote: every source of the program.
    commands=$(echo "$out"/first/vellomir-*/obj-*/compile_commands.json)
    [ -f "$commands" ] || fail "the Debian build wrote no compile_commands.json"
    unfortified=$(python3 "$source_dir/tests/support/unfortified-sources.py" "$commands")
    [ -z "$unfortified" ] || fail "compiled without -D_FORTIFY_SOURCE=2: $unfortified"
    check_installed_search_path "$files/usr/games/vellomir"

    copyright="$files/usr/share/doc/vellomir/copyright"
    grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no licence"
    grep -q 'Permission is hereby granted, free of charge' "$copyright" ||
        fail "the copyright file lacks the licence text"
    zcat "$files/usr/share/doc/vellomir/changelog.Debian.gz" | head -n 1 |
        grep -q "^vellomir ($version-[0-9.]*) " ||
        fail "the changelog's first entry is not $version"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$files/usr/share/man/man6/vellomir.6.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page: $warnings"
    echo "debian_package: ok"
    ;;
fedora)
    need rpmbuild:rpm rpmspec:rpm rpmlint:rpmlint
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    # The recipe and the tarball with the modes a release gives them, whatever the umask of the
    # tree they come from (git archive's default leaves files group-writable, and root's tar
    # keeps the modes, as in a package build's tree): rpmlint warns of a recipe of mode 664.
    mkdir -p "$out/SPECS"
    spec=$out/SPECS/vellomir.spec
    install -m 644 "$source_dir/packaging/fedora/vellomir.spec" "$spec"
    # Fedora's macros that Debian's rpm lacks, as Fedora defines them.
    fedora=(--define "_topdir $out" --define "_metainfodir %{_datadir}/metainfo")
    [ "$(rpmspec "${fedora[@]}" -q --srpm --qf '%{version}' "$spec")" = "$version" ] ||
        fail "the spec's Version is not $version"
    mkdir -p "$out/SOURCES"
    tar -C "$source_dir" --exclude='./build*' --exclude=./.git --transform "s|^\.|vellomir-$version|" \
        --mode=go-w -czf "$out/SOURCES/vellomir-$version.tar.gz" .
    rpmbuild "${fedora[@]}" --nodeps -bs "$spec" >"$out/rpmbuild.log" 2>&1 ||
        fail "rpmbuild -bs: $(cat "$out/rpmbuild.log")"
    # What Debian's rpmlint asks beyond Fedora, whose own settings it lacks: a signature (a
    # build system's key signs), Packager and Group tags and a BuildRoot (which Fedora's
    # guidelines leave out), and Fedora's list of licence names. Where a dictionary is
    # installed (Debian 13's rpmlint has one), it lacks two words of the description: spellbook
    # and the txt of spellbook.txt; any other word it does not know is still reported.
    cat >"$out/rpmlint.toml" <<'TOML'
Filters = ["no-signature", "no-packager-tag", "no-group-tag", "no-buildroot-tag",
           "spelling-error \\('(spellbooks?|txt)',"]
ValidLicenses = ["MIT"]
TOML
    report=$(rpmlint -c "$out/rpmlint.toml" "$spec" "$out"/SRPMS/*.src.rpm 2>&1) ||
        fail "rpmlint: $report"
    grep -q ' 0 errors, 0 warnings' <<<"$report" || fail "rpmlint: $report"
    # In a build with the recipe's folders (the recipes preset), each line of %files names
    # something the install holds, and the install holds nothing that %files leaves out.
    if [ "$bindir" = usr/bin ] && [ -d "$stage/usr" ]; then
        patterns=$(rpmspec "${fedora[@]}" --parse "$spec" 2>/dev/null |
            sed -n '/^%files/,/^%changelog/p' | sed '1d;$d; s/^%license //; /^$/d')
        staged=$(cd "$stage" && find . -type f | sed 's|^\.||' | sort)
        while read -r pattern; do
            matched=no
            for file in $staged; do
                # shellcheck disable=SC2053
                [[ $file == $pattern ]] && matched=yes
            done
            [ "$matched" = yes ] || fail "%files names $pattern, which the install lacks"
        done <<<"$patterns"
        for file in $staged; do
            matched=no
            while read -r pattern; do
                # shellcheck disable=SC2053
                [[ $file == $pattern ]] && matched=yes
            done <<<"$patterns"
            [ "$matched" = yes ] || fail "the install holds $file, which %files leaves out"
        done
        echo "ok: %files names every installed file"
    else
        echo "(%files is compared with the install in a build with the recipe's options: the recipes preset)"
    fi
    echo "fedora_recipe: ok ($(basename "$out"/SRPMS/*.src.rpm))"
    ;;
arch)
    need makepkg:makepkg pacman:pacman-package-manager
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    cp "$source_dir/packaging/arch/PKGBUILD" "$out/"
    # makepkg refuses root: as root, it runs as nobody, in a folder of that user's.
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        need setpriv:util-linux
        id nobody >/dev/null 2>&1 || skip "there is no user nobody to run makepkg as"
        chown -R nobody:nogroup "$out"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    cd "$out"
    info=$("${as_user[@]}" env HOME="$out" makepkg --printsrcinfo 2>&1) || fail "makepkg: $info"
    for wanted in "pkgver = $version" "depends = glibc" "depends = gcc-libs" \
        "depends = qt6-base" "depends = libxcb" "makedepends = cmake" "makedepends = gtest"; do
        grep -qxF "	$wanted" <<<"$info" || fail "the PKGBUILD lacks $wanted: $info"
    done
    echo "arch_recipe: ok"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
