# How scripts/windows builds Qt for 64-bit Windows: Debian's own qt6-base source, of the same
# version as the host's Qt (whose moc, rcc and uic the cross build uses), cross-built with
# MinGW-w64 into a cache folder that outlives the checkout. This whole file, the toolchain file,
# the source version and the compiler's version make the folder's name, so a change to any of
# them builds Qt anew beside the old one. How the build's progress is shown is not part of it
# (scripts/windows-progress.sh). Sourced, not run.

# Core, Gui, Widgets, Test, the windows platform plugin and the image plugins; nothing else.
# Debian's source has no wintab (tablet events), and the DirectWrite font database of the
# windows plugin comes with direct2d, so that stays; the separate direct2d platform plugin goes.
VELLOMIR_QT_CONFIGURE=(
    -release -shared -opensource -confirm-license
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- -qt-host-path /usr
    -nomake examples -nomake tests
    -qt-zlib -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-pcre -no-freetype -no-zstd -no-icu
    -no-opengl -no-feature-vulkan -no-dbus -no-feature-tabletevent -no-feature-direct2d1_1
    -no-feature-sql -no-feature-network -no-feature-xml -no-feature-printsupport
    -no-feature-concurrent -no-feature-androiddeployqt -no-feature-windeployqt
)
# Qt's own flags, and the hardening that Vellomir itself has on Windows (cmake/WindowsBuild.cmake):
# the stack protector and fortified C library functions, which libssp-0.dll serves; no time
# stamps in the DLLs.
VELLOMIR_QT_HARDENING="-fstack-protector-strong -D_FORTIFY_SOURCE=2"
VELLOMIR_QT_CMAKE_FLAGS=(
    "-DCMAKE_C_FLAGS=$VELLOMIR_QT_HARDENING" "-DCMAKE_CXX_FLAGS=$VELLOMIR_QT_HARDENING"
    "-DCMAKE_SHARED_LINKER_FLAGS=-fstack-protector-strong -Wl,--no-insert-timestamp"
    "-DCMAKE_MODULE_LINKER_FLAGS=-fstack-protector-strong -Wl,--no-insert-timestamp"
    "-DCMAKE_EXE_LINKER_FLAGS=-fstack-protector-strong -Wl,--no-insert-timestamp"
)

vellomir_qt_multiarch() { dpkg-architecture -qDEB_HOST_MULTIARCH; }

# The Debian version of the host's Qt, which the Windows Qt must match.
vellomir_qt_source_version() { dpkg-query -W -f='${source:Version}' qt6-base-dev; }

vellomir_qt_cache() { echo "${XDG_CACHE_HOME:-$HOME/.cache}/vellomir"; }

# A short hash of everything that changes what the Qt build makes.
vellomir_qt_key() {
    {
        vellomir_qt_source_version
        dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
        x86_64-w64-mingw32-g++-posix --version
        cat scripts/windows-qt.sh cmake/mingw-w64-x86_64.cmake
    } | sha256sum | cut -c1-16
}

# One deb-src line for each Debian archive with a main component in the machine's apt lists.
vellomir_qt_debian_archives() {
    apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(COMPONENT) $(REPO_URI) $(RELEASE)' |
        awk '$1 == "deb" && $2 == "Debian" && $3 == "main" {
                 print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]", $4, $5, "main"
             }' | sort -u
}

# Fetches Debian's qt6-base source package of the host's version into $1, through apt with a
# sources list and package lists of its own, so that the machine's apt setup stays as it is and
# the .dsc and tarballs are checked against Debian's signed Release files.
vellomir_qt_fetch_source() {
    local folder=$1 version
    version=$(vellomir_qt_source_version)
    [ -f "$folder/.complete" ] && return 0
    rm -rf "$folder"
    mkdir -p "$folder/lists/partial" "$folder/download"
    # The Debian archives the machine's apt already uses, as source archives.
    local sources
    sources=$(vellomir_qt_debian_archives)
    if [ -z "$sources" ]; then
        apt-get update -q
        sources=$(vellomir_qt_debian_archives)
    fi
    [ -n "$sources" ] || { echo "apt knows no Debian archive to take Qt's source from" >&2; exit 1; }
    echo "$sources" >"$folder/sources.list"
    local apt=(apt-get -q -o "Dir::Etc::SourceList=$folder/sources.list"
               -o Dir::Etc::SourceParts=- -o "Dir::State::Lists=$folder/lists"
               -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
               -o "APT::Sandbox::User=$(id -un)")
    "${apt[@]}" update
    (cd "$folder/download" && "${apt[@]}" source --download-only "qt6-base=$version")
    touch "$folder/.complete"
}

# Qt's build in folder $1 (with the source in $1/source), to install into $2.
vellomir_qt_configure() {
    local build=$1 prefix=$2
    cd "$build/build"
    ../source/configure -prefix "$prefix" "${VELLOMIR_QT_CONFIGURE[@]}" -- \
        -G Ninja \
        "-DCMAKE_TOOLCHAIN_FILE=$prefix/toolchain/mingw-w64-x86_64.cmake" \
        "-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(vellomir_qt_multiarch)/cmake" \
        "${VELLOMIR_QT_CMAKE_FLAGS[@]}"
}

# Builds and installs Qt into $1 unless a complete build is there already, with the licences
# and Debian's copyright file of the source in $1/licenses. Only the downloaded source package
# and the installed Qt stay in the cache. Each step runs through vellomir_step, which keeps its
# output in a log.
vellomir_qt_build() {
    local prefix=$1 version package build
    [ -f "$prefix/.complete" ] && return 0
    version=$(vellomir_qt_source_version)
    package="$(vellomir_qt_cache)/qt6-base-$version"
    vellomir_step "fetching Qt's source" vellomir_qt_fetch_source "$package"

    build="$prefix.build"
    rm -rf "$prefix" "$build"
    mkdir -p "$build"
    # dpkg-source checks the tarballs against the .dsc and applies Debian's patches.
    vellomir_step "unpacking Qt's source" \
        dpkg-source -x "$package/download/qt6-base_${version#*:}.dsc" "$build/source"
    # Qt's own toolchain file loads this one again when Vellomir is built: keep a copy beside it.
    mkdir -p "$prefix/toolchain" "$prefix/licenses" "$build/build"
    cp cmake/mingw-w64-x86_64.cmake "$prefix/toolchain/"
    cp "$build/source/LICENSES/LGPL-3.0-only.txt" "$build/source/LICENSES/GPL-3.0-only.txt" \
        "$build/source/debian/copyright" "$prefix/licenses/"
    vellomir_step "configuring Qt" vellomir_qt_configure "$build" "$prefix"
    vellomir_step "building Qt" cmake --build "$build/build" --parallel "$(vellomir_jobs)"
    vellomir_step "installing Qt" cmake --install "$build/build"
    rm -rf "$build"
    touch "$prefix/.complete"
}
