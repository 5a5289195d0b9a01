# Shared by scripts/run, scripts/package and scripts/test: installs the Debian packages a step
# needs when they are missing, and builds a configured tree. Sourced, not run.

# What building and starting the program needs.
VELLOMIR_RUN_PACKAGES=(g++ cmake make pkgconf qt6-base-dev libxcb1-dev)
# What making the Debian package needs besides (packaging/debian/control has the build's own).
VELLOMIR_PACKAGING_PACKAGES=(dpkg-dev debhelper git libgtest-dev libgmock-dev lintian devscripts)
# What the tests of each ctest label need besides (docs/building.md). GoogleTest is all that
# `unit` needs; with the others the comma-locale, strace, FUSE and network-share tests run (none
# of them brings a service that starts on the machine).
VELLOMIR_UNIT_PACKAGES=(libgtest-dev libgmock-dev locales strace libfuse3-dev fuse3 pkgconf attr
                        sshfs openssh-sftp-server socat rclone iproute2)
VELLOMIR_DESKTOP_PACKAGES=(xvfb xdotool x11-utils imagemagick openbox dbus-daemon at-spi2-core
                           python3-pyatspi orca speech-dispatcher speech-dispatcher-espeak-ng
                           speech-dispatcher-audio-plugins espeak-ng)
VELLOMIR_PACKAGE_TEST_PACKAGES=("${VELLOMIR_PACKAGING_PACKAGES[@]}" desktop-file-utils appstream
                                man-db python3 xvfb xdotool x11-utils imagemagick
                                diffoscope-minimal)
# What scripts/windows and scripts/windows-zip need: the cross compiler, Qt's build and its host
# tools, the source fetch (apt, dpkg-source), GoogleTest's source, the icon maker, the zip and
# Qt's attribution files (python3), the installer (wixl, python3-olefile to pin what wixl leaves
# to the moment, msitools to read it), the signing step (osslsigncode, openssl) and the
# manifests' checks (python3-yaml), and for the tests Wine with an X server, a window manager
# and the tools that drive the windows.
VELLOMIR_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix cmake ninja-build qt6-base-dev
                           dpkg-dev debian-archive-keyring xz-utils googletest icoutils zip
                           unzip python3 wixl msitools python3-olefile osslsigncode openssl
                           python3-yaml wine64 xvfb openbox xdotool x11-utils ccache)
# What scripts/test checks the Fedora and Arch recipes with.
VELLOMIR_RECIPE_PACKAGES=(rpm rpmlint makepkg pacman-package-manager)
# Everything scripts/test runs: every label, the benchmarks, the format check and the compiler
# cache that the presets use.
VELLOMIR_TEST_PACKAGES=("${VELLOMIR_UNIT_PACKAGES[@]}" "${VELLOMIR_DESKTOP_PACKAGES[@]}"
                        "${VELLOMIR_PACKAGE_TEST_PACKAGES[@]}" "${VELLOMIR_RECIPE_PACKAGES[@]}"
                        libbenchmark-dev libxcb-damage0-dev clang-format ccache)

# Installs what scripts/test needs; its Debian 13 stage calls this in the chroot before the
# tests, which run there without a network.
vellomir_ensure_test_packages() {
    vellomir_ensure_packages "${VELLOMIR_RUN_PACKAGES[@]}" "${VELLOMIR_TEST_PACKAGES[@]}"
}

vellomir_jobs() { nproc 2>/dev/null || echo 2; }

# Installs the named packages that are not installed yet, as root or through sudo.
vellomir_ensure_packages() {
    local missing=() package installed
    # One question to dpkg for them all: the names of those installed, a line each. (dpkg-query
    # fails when it knows one of them not at all, which is a missing package here too.)
    installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
        awk '$2 == "install" && $4 == "installed" {print $1}')
    for package in "$@"; do
        grep -qxF "$package" <<<"$installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        # sudo only where it can work: without a password, or with a terminal to ask for one.
        if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
            as_root=(sudo)
        else
            echo "Vellomir needs these Debian packages: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            exit 1
        fi
    fi
    echo "Installing ${missing[*]}"
    # Another install (a second checkout's run, say) may hold the package lock: wait for it.
    local wait_lock=(-o DPkg::Lock::Timeout=900)
    "${as_root[@]}" apt-get "${wait_lock[@]}" update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${wait_lock[@]}" install -y -q \
        "${missing[@]}"
}

# The hardening flags dpkg-buildflags gives (hardening=+all unless DEB_BUILD_MAINT_OPTIONS says
# otherwise) as the environment of a first configure, in the array vellomir_flags: CMake reads
# CXXFLAGS and LDFLAGS, but not CPPFLAGS, so the fortification joins CXXFLAGS; debugging,
# optimisation and file paths stay the build type's. With $1 "whole", all the flags, as a
# distribution's build passes them to a build type of None. Flags the caller set are kept as
# they are.
vellomir_hardening_flags() {
    vellomir_flags=()
    if [ -n "${CXXFLAGS+set}${LDFLAGS+set}" ] || ! command -v dpkg-buildflags >/dev/null; then
        return 0
    fi
    local kind flags=() own='^(-g|-O[0-9gs]?|-ffile-prefix-map=.*)$'
    [ "${1:-}" != whole ] || own='^$'
    for kind in CPPFLAGS CXXFLAGS LDFLAGS; do
        flags+=($(DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS-hardening=+all} \
            dpkg-buildflags --get "$kind" | tr ' ' '\n' | grep -Ev "$own" || true))
        [ "$kind" = CPPFLAGS ] && continue
        vellomir_flags+=("$kind=${flags[*]}")
        flags=()
    done
}

# Configures the preset $1 of CMakePresets.json (the first time with the hardening flags, which
# the sanitizers go without: fortified functions hide accesses from AddressSanitizer; the
# recipes' build type None gets all of a distribution's flags) and builds it.
vellomir_build_preset() {
    vellomir_flags=()
    case $1 in
    sanitize) ;;
    recipes) vellomir_hardening_flags whole ;;
    *) vellomir_hardening_flags ;;
    esac
    env "${vellomir_flags[@]}" cmake --preset "$1"
    cmake --build --preset "$1" --parallel "$(vellomir_jobs)"
}
