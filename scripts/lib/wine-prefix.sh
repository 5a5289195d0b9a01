# How the Wine sessions and the tests make a Wine prefix: wineboot makes one for each Wine and
# user once (some 10 s on two cores), and a copy of it is kept in ~/.cache/vellomir/wine/, so
# that a new build folder, or a fresh clone's, gets its prefixes in a fraction of a second. A
# prefix names no path of its own, and goes where it is copied. Sourced, not run.

# Makes the prefix $1 unless it is ready (its file .ready): from the copy kept as $2 for this
# Wine, or else by the command that follows, run with the prefix as its last argument, which
# makes it whole and ready; that prefix is then kept for the next time. The caller holds what
# keeps two makers of one prefix apart.
vellomir_wine_prefix() {
    local prefix=$1 name=$2 cache kept
    shift 2
    [ -f "$prefix/.ready" ] && return 0
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/vellomir/wine
    kept=$cache/$name-$(/usr/lib/wine/wine64 --version | tr -c 'a-zA-Z0-9.\n' -)
    rm -rf "$prefix"
    if [ -f "$kept/.ready" ]; then
        cp -a "$kept" "$prefix"
        return 0
    fi
    "$@" "$prefix"
    [ -f "$prefix/.ready" ] || return 1
    # Kept whole or not at all, also when two runs keep one at once.
    mkdir -p "$cache"
    rm -rf "$kept.$$"
    cp -a "$prefix" "$kept.$$"
    mv -T "$kept.$$" "$kept" 2>/dev/null || rm -rf "$kept.$$"
}
