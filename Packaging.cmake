# The Debian package: cpack -G DEB in the build folder (README, "Install").
set(VELLOMIR_PACKAGE_MAINTAINER "Vellomir developers <vellomir@example.org>" CACHE STRING
    "Maintainer line of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellomir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellomir developers")
set(CPACK_PACKAGE_CONTACT ${VELLOMIR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${VELLOMIR_COMMENT})
set(CPACK_PACKAGE_DESCRIPTION
    "Vellomir fills a wizard's spellbook at random. Type how many spells of each level the book \
holds, tick whether the Tome of Magic and Spells and Magic join the core list, and press \
Generate: the drawn spells are listed in the window and written to spellbook.txt.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLOMIR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Worked out by dpkg-shlibdeps; Debian's libqt6gui6 carries the X11 and JPEG plugins too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
