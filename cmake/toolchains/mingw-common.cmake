# Shared part of the mingw-w64 cross toolchains; the arch files set PICODEX_MINGW_ARCH
# and include this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PICODEX_MINGW_ARCH})
set(PICODEX_MINGW_TRIPLE ${PICODEX_MINGW_ARCH}-w64-mingw32)

# The -posix compilers: std::thread and std::mutex work with them.
set(CMAKE_C_COMPILER ${PICODEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICODEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PICODEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PICODEX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PICODEX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# The cross-built libraries (scripts/windows/deps.sh) and the toolchain's own
# runtime are the only places libraries and headers come from.
if(DEFINED ENV{PICODEX_WINDOWS_DEPS} AND NOT "$ENV{PICODEX_WINDOWS_DEPS}" STREQUAL "")
  set(PICODEX_WINDOWS_DEPS_ROOT "$ENV{PICODEX_WINDOWS_DEPS}")
else()
  set(PICODEX_WINDOWS_DEPS_ROOT /var/cache/picodex/windows-deps)
endif()
set(PICODEX_WINDOWS_PREFIX ${PICODEX_WINDOWS_DEPS_ROOT}/${PICODEX_MINGW_ARCH})
set(CMAKE_FIND_ROOT_PATH ${PICODEX_WINDOWS_PREFIX} /usr/${PICODEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first: the DLL and the program carry their dependencies.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

# pkg-config sees the cache's .pc files and nothing of the build machine.
set(ENV{PKG_CONFIG_LIBDIR} ${PICODEX_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")

