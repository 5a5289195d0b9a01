# The Windows desktop of an ordinary user, for the checks that meet the zip and the installer as
# a user does (wine-check.sh, msi-check.sh): a home of their own in the check's folder, an X
# server with openbox (scripts/lib/desktop.sh), and a Wine prefix made for that user with Wine's
# own fonts, which a new prefix lacks. Run as root, the user is nobody: Wine run by root ignores
# permissions and the read-only attribute. Sourced, after scripts/lib/desktop.sh.

# Skips the check $1 (exit 77), naming the Debian packages it lacks, unless each command:package
# that follows is there with what the desktop needs; a package the caller put into the array
# missing already counts as lacking.
vellomir_user_needs() {
    local what=$1 need
    shift
    for need in /usr/lib/wine/wine64:wine64 Xvfb:xvfb openbox:openbox xdotool:xdotool \
        xprop:x11-utils "$@"; do
        command -v "${need%%:*}" >/dev/null || missing+=("${need#*:}")
    done
    [ ${#missing[@]} -eq 0 ] ||
        { echo "SKIP: $what needs the Debian packages ${missing[*]}" >&2; exit 77; }
}

# The check's own folder, open to the user, in work, and the user's home in it, in home.
vellomir_user_home() {
    work=$(mktemp -d)
    chmod 755 "$work"
    home="$work/home"
    mkdir "$home"
    as_user=() user_env=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody:nogroup "$home"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
}

# Runs a command as the user, with their prefix and display.
as_user() { "${as_user[@]}" "${user_env[@]}" "$@"; }

# Starts the X server and openbox with their logs in the folder $1, and gives the user a prefix:
# a copy of the one that user-prefix.sh keeps in VELLOMIR_USER_PREFIX for this Wine, which takes
# a fraction of a second, or else one made anew, which takes some ten.
vellomir_user_desktop() {
    vellomir_start_x 1024x768 "$1"
    vellomir_start_window_manager "$1"
    user_env=(env HOME="$home" WINEPREFIX="$home/prefix" DISPLAY="$DISPLAY" WINEDEBUG=-all
              WINEDLLOVERRIDES="mscoree,mshtml=")
    local kept=${VELLOMIR_USER_PREFIX:-}
    if [ -n "$kept" ] && [ "$(cat "$kept/.ready" 2>/dev/null)" = "$(vellomir_wine_version)" ]; then
        cp -a "$kept" "$home/prefix"
        return 0
    fi
    as_user /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    as_user /usr/lib/wine/wineserver64 -w
    as_user cp /usr/share/wine/fonts/*.ttf "$home/prefix/drive_c/windows/Fonts/"
}

vellomir_wine_version() { /usr/lib/wine/wine64 --version; }

# Stops the user's Wine and the desktop, for the check's exit trap.
vellomir_user_stop() {
    [ -z "${DISPLAY:-}" ] || as_user /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    vellomir_stop_desktop
}

# Waits up to 20 seconds for a test to hold.
wait_for() {
    local _
    for _ in $(seq 100); do "$@" && return 0; sleep 0.2; done
    return 1
}
