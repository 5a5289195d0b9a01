# The files a Debian system expects beside the program (licence, changelog, manual page), and
# the Debian package: scripts/package, or cpack -G DEB in the build folder (docs/building.md).
set(VELLOMIR_PACKAGE_MAINTAINER "Vellomir developers <vellomir@example.org>" CACHE STRING
    "Maintainer line of the Debian package")

include(GNUInstallDirs)
set(packaging ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(packaging/copyright.in ${packaging}/copyright @ONLY)
configure_file(packaging/changelog.in ${packaging}/changelog @ONLY)
configure_file(packaging/vellomir.6.in ${packaging}/vellomir.6 @ONLY)

# Compressed as Debian does: the most, and without a time stamp, so that builds repeat.
find_program(GZIP gzip REQUIRED)
foreach(file changelog vellomir.6)
    add_custom_command(OUTPUT ${packaging}/${file}.gz
        COMMAND ${GZIP} -9nc ${packaging}/${file} > ${packaging}/${file}.gz
        DEPENDS ${packaging}/${file} VERBATIM)
endforeach()
add_custom_target(packaging_files ALL
    DEPENDS ${packaging}/changelog.gz ${packaging}/vellomir.6.gz)

set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vellomir)
install(FILES ${packaging}/copyright ${packaging}/changelog.gz DESTINATION ${docdir})
install(FILES ${packaging}/vellomir.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME vellomir)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellomir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellomir developers")
set(CPACK_PACKAGE_CONTACT ${VELLOMIR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${VELLOMIR_COMMENT})
# The extended description, below the summary; Debian wraps nothing, so each line stays
# under 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vellomir fills a wizard's spellbook at random. Type how many spells of each
level the book holds, tick whether the Tome of Magic and Spells and Magic join
the core list, and press Generate: the drawn spells are listed in the window
and written to spellbook.txt.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLOMIR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELLOMIR_ABOUT_WEB})
# Worked out by dpkg-shlibdeps; Debian's libqt6gui6 carries the X11 and JPEG plugins too.
# cpack stops when the tools for it are missing (packaging/cpack-checks.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-checks.cmake)
find_program(VELLOMIR_FILE_COMMAND file)
find_program(VELLOMIR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VELLOMIR_FILE_COMMAND OR NOT VELLOMIR_DPKG_SHLIBDEPS)
    message(NOTICE "The Debian package needs file and dpkg-dev, which are not all installed: "
                   "cpack will stop. scripts/package installs them and makes the package.")
endif()
include(CPack)
