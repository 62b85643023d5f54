#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds, and runs every test: the normal
# build, then the sanitizer build (ASan + UBSan) with the fuzz targets replaying
# their corpora, then each fuzz target under libFuzzer for a few seconds, and last
# the Windows build (both DLLs and programs) with its tests under Wine.
# PICODEX_SKIP_SANITIZE=1, PICODEX_SKIP_FUZZ=1 or PICODEX_SKIP_WINDOWS=1 leave a
# stage out (local runs only; CI runs every stage).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh --test

jobs=$(nproc)
BUILD_DIR=build scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

if [[ "${PICODEX_SKIP_SANITIZE:-0}" != 1 ]]; then
  BUILD_DIR=build-asan BUILD_TYPE=Debug scripts/build.sh -DPICODEX_SANITIZE=ON
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" --timeout 600)
fi

if [[ "${PICODEX_SKIP_FUZZ:-0}" != 1 ]]; then
  BUILD_DIR=build-fuzz scripts/fuzz.sh
fi
if [[ "${PICODEX_SKIP_WINDOWS:-0}" != 1 ]]; then
  scripts/windows/build.sh
  bash tests/windows/run.sh build-win64
fi
echo "All tests passed."
