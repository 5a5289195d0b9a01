# Shared by scripts/run and scripts/test: installs the Debian packages a step needs when they
# are missing, and builds a configured tree. Sourced, not run.

# What building and starting the program needs.
VELLOMIR_RUN_PACKAGES=(g++ cmake make pkgconf qt6-base-dev libxcb1-dev)
# What building and running every test needs besides.
VELLOMIR_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libxcb-damage0-dev
                        desktop-file-utils appstream dpkg-dev file xvfb xdotool imagemagick
                        x11-utils locales strace clang-format lintian devscripts man-db openbox
                        dbus-daemon at-spi2-core python3-pyatspi
                        orca speech-dispatcher speech-dispatcher-espeak-ng
                        speech-dispatcher-audio-plugins espeak-ng)

vellomir_jobs() { nproc 2>/dev/null || echo 2; }

# Installs the named packages that are not installed yet, as root or through sudo.
vellomir_ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'
        then
            missing+=("$package")
        fi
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
    "${as_root[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"
}

# Configures (once) and builds the tree in folder $1 with the CMake options that follow.
vellomir_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" --parallel "$(vellomir_jobs)"
}
