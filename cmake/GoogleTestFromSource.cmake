# GoogleTest for a cross build, made with the build's own compiler from Debian's googletest
# source package, which is never downloaded: the host's libraries are of no use to a Windows
# program. Gives the targets that find_package(GTest) gives.
set(VELLOMIR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's source, for builds that cannot use the host's GoogleTest")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELLOMIR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main)
    # GoogleTest is not held to this project's warnings.
    set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS "")
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
endforeach()
# Listing a test program's cases needs Wine: do it when the tests run, not when they are built.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
