# Cross build for 32-bit Windows with Debian's g++-mingw-w64-i686:
#   cmake -S . -B build-win32 -G Ninja --toolchain cmake/mingw-w64-i686.cmake \
#         -DRARO_WIN32_PREFIX=$PWD/build-win32/deps/prefix
# RARO_WIN32_PREFIX is where scripts/build-win32-deps put the cross-built LZO and GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(RARO_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which GCC 12's win32 model lacks. Every
# binary links its runtime statically, so none needs libwinpthread-1.dll at run time.
find_program(CMAKE_C_COMPILER NAMES ${RARO_MINGW_TRIPLE}-gcc-posix ${RARO_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${RARO_MINGW_TRIPLE}-g++-posix ${RARO_MINGW_TRIPLE}-g++
             REQUIRED)
# Programs, too, carry their runtime (libgcc, libstdc++, winpthread), so Wine or a bare Windows
# runs them without any DLL of the compiler's beside them. The module's flags are its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(CMAKE_RC_COMPILER NAMES ${RARO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot and the build-local prefix, never from the
# host's /usr; programs (objdump, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RARO_MINGW_TRIPLE})
if(RARO_WIN32_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${RARO_WIN32_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RARO_WIN32_PREFIX)

# Test programs run under Wine, in a prefix of this build folder (made by scripts/test-win32).
# mscoree and mshtml are switched off so that Wine never offers to install Mono or Gecko.
#
# RARO_WINE_CHINESE_EMULATOR runs a program as on a Chinese Windows (a test program's
# CROSSCOMPILING_EMULATOR): Wine takes the ANSI code page from the Unix locale, and zh_CN.UTF-8
# (compiled into the build folder's locale/ by scripts/test-win32, found through LOCPATH) makes it
# 936, GBK, while file names on disk stay UTF-8.
find_program(RARO_WINE NAMES wine)
if(RARO_WINE)
  set(RARO_WINE_ENVIRONMENT
      WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR env ${RARO_WINE_ENVIRONMENT} ${RARO_WINE})
  endif()
  set(RARO_WINE_CHINESE_EMULATOR
      env ${RARO_WINE_ENVIRONMENT} LOCPATH=${CMAKE_BINARY_DIR}/locale LC_ALL=zh_CN.UTF-8
      ${RARO_WINE})
endif()
