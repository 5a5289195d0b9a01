# What an install carries beside the program and its desktop files: the manual page, plain (a
# distribution's packaging compresses it as it does its own), and the licence, where Fedora and
# Arch keep licences. A distribution's own files (Debian's copyright, changelog and lintian
# overrides) come from its packaging: packaging/debian/ for Debian (docs/packaging.md).
include(GNUInstallDirs)
configure_file(packaging/vellomir.6.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/vellomir.6 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/vellomir.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/vellomir)
