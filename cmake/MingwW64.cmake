# Cross-builds for 64-bit Windows with Debian's mingw-w64, and runs what it builds under wine so
# that ctest runs a Windows test program as any other:
#   cmake -S tests/windows -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/MingwW64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers: the C++ library's threads need them.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The toolchain's own DLLs (C++ library, threads) are linked in: wine finds none of them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# wine64 directly, not Debian's wrapper script, which belongs to another package and looks for a
# 32-bit wine first. Nothing may wait for a person: no display (scripts/test.sh runs under a
# virtual one, which wine would otherwise open), no offer to install Mono or Gecko, no debug
# chatter, and a prefix of the build's own, created on first use.
set(FOCALITH_WINE /usr/lib/wine/wine64 CACHE FILEPATH "The wine loader that runs the programs")
set(FOCALITH_WINESERVER /usr/lib/wine/wineserver64 CACHE FILEPATH "The wine server of the loader")
set(FOCALITH_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The wine prefix of this build")
# The environment apart, so that a test can put a command of its own between it and the loader.
set(FOCALITH_WINE_ENVIRONMENT
    ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${FOCALITH_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FOCALITH_WINE_ENVIRONMENT} ${FOCALITH_WINE})
