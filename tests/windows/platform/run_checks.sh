#!/usr/bin/env bash
# Builds the checks of the platform layer's Windows forms (registry, files, file
# replacement, known folders, code pages, libraries, and the resources that the
# generated resource script gives a module) as a 64-bit Windows program, runs it
# under Wine in a private prefix (under Xvfb when present, so the dialog manager can
# create the dialogs), and compiles the same sources for 32-bit Windows.
#
# Usage: tests/windows/platform/run_checks.sh [LINUX_BUILD_DIR]   (default: build)
# The Linux build provides the build-time tools and the dictionary and icons.
set -euo pipefail
cd "$(dirname "$0")/../../.."
src=$PWD
linux_build=${1:-build}
out=${PICODEX_CHECKS_DIR:-$src/build-win-checks}
mkdir -p "$out/bin/resources"

nice cmake --build "$linux_build" --target make_rc make_version picodex_dictionary picodex_plugin_resources -- -j2 >/dev/null
rm -rf "$out/bin/resources/icons"
cp -r "$linux_build/resources/icons" "$linux_build/resources/dictionary.bin" "$out/bin/resources/"
"$linux_build/tools/make_version" "$out/bin/resources/plugin_version.bin" 1.0.0 "picodex image plug-in" dll
"$linux_build/tools/make_rc" "$out/plugin.rc" "$src/resources" "$out/bin" \
  "$src/resources/plugin.resources" "$src/resources/windows/plugin.resources"

launcher=()
command -v ccache >/dev/null && launcher=(ccache)
flags=(-std=c++20 -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_POSIX_C_SOURCE=200809L
       -I"$src" -I"$src/include" -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers -O1)
platform_sources=(platform/win/windows/{registry,files,file_replacement,module,known_folders,codepage_conversion,system_info,win32_support,shell,load_trace}.cpp
                  platform/win/{unicode,version,codepage}.cpp)
libs=(-static -ladvapi32 -lshell32 -lole32 -lbcrypt -luuid)

# 32-bit: the resource script and every source compile.
i686-w64-mingw32-windres "$out/plugin.rc" -O coff -o "$out/plugin32.res.o"
for f in "${platform_sources[@]}"; do
  nice "${launcher[@]}" i686-w64-mingw32-g++-posix "${flags[@]}" -c "$src/$f" -o "$out/i686-$(basename "$f" .cpp).o"
done

# 64-bit: the checks, run under Wine.
x86_64-w64-mingw32-windres "$out/plugin.rc" -O coff -o "$out/plugin64.res.o"
objects=()
for f in "${platform_sources[@]}" tests/windows/platform/{platform_checks,system_calls}.cpp; do
  o="$out/x86_64-$(basename "$f" .cpp).o"
  nice "${launcher[@]}" x86_64-w64-mingw32-g++-posix "${flags[@]}" -c "$src/$f" -o "$o"
  objects+=("$o")
done
x86_64-w64-mingw32-g++-posix -o "$out/platform_checks.exe" "${objects[@]}" "$out/plugin64.res.o" "${libs[@]}"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/picodex-wine.XXXXXX")
trap 'WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
run=(/usr/lib/wine/wine64 "$out/platform_checks.exe" "Z:$out/bin/resources/dictionary.bin")
if command -v xvfb-run >/dev/null; then
  xvfb-run -a "${run[@]}" --dialogs
else
  "${run[@]}"
fi
