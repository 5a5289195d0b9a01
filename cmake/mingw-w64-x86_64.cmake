# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# C++ threads and Qt need). Used for Qt itself and, through Qt's own toolchain file that loads
# this one, for Vellomir.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELLOMIR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELLOMIR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLOMIR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLOMIR_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW tree only, programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VELLOMIR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
