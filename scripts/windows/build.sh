#!/usr/bin/env bash
# Builds the Windows plug-in and host with the mingw-w64 cross compilers:
#   build-win32/picodex.dll, build-win32/picodex.exe   (32-bit, i686)
#   build-win64/picodex.dll, build-win64/picodex.exe   (64-bit, x86_64; the one Wine runs)
# First makes sure the cross-built libraries are in the cache (scripts/windows/deps.sh).
# Usage: scripts/windows/build.sh [i686|x86_64|all]    (default: all)
# BUILD_TYPE (default Release) and extra cmake arguments in PICODEX_WINDOWS_CMAKE_ARGS
# are passed to the configuration; PICODEX_WINDOWS_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."

which=${1:-all}
case "$which" in
  i686) arches=(i686) ;;
  x86_64) arches=(x86_64) ;;
  all) arches=(i686 x86_64) ;;
  *) echo "usage: $0 [i686|x86_64|all]" >&2; exit 2 ;;
esac

scripts/windows/deps.sh "$which"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs=${PICODEX_WINDOWS_JOBS:-$(nproc)}
read -r -a extra <<<"${PICODEX_WINDOWS_CMAKE_ARGS:-}"

for arch in "${arches[@]}"; do
  case "$arch" in
    i686) dir=build-win32 ;;
    x86_64) dir=build-win64 ;;
  esac
  start=$SECONDS
  # Release at -O2, the optimisation of the Linux build (CMake's -O3 only costs time).
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${launcher[@]}" "${extra[@]}" >/dev/null
  nice cmake --build "$dir" -j "$jobs"
  echo "$dir: built in $((SECONDS - start)) s" >&2
done
