# Read by cpack before it makes a package. Without `file` cpack cannot tell programs from other
# files, and without dpkg-shlibdeps (package dpkg-dev) it "succeeds" with a Debian package that
# declares no dependencies and so installs a program that cannot start. Stops cpack instead.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(missing "")
    find_program(VELLOMIR_FILE_COMMAND file)
    if(NOT VELLOMIR_FILE_COMMAND)
        list(APPEND missing "file (package file)")
    endif()
    find_program(VELLOMIR_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT VELLOMIR_DPKG_SHLIBDEPS)
        list(APPEND missing "dpkg-shlibdeps (package dpkg-dev)")
    endif()
    if(missing)
        list(JOIN missing " and " missing)
        message(FATAL_ERROR "The Debian package needs ${missing} to find its dependencies. "
                            "Install them (apt-get install file dpkg-dev) and package again, or "
                            "run scripts/package, which installs what it needs.")
    endif()
endif()
