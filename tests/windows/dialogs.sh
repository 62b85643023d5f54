#!/usr/bin/env bash
# The writers' settings dialogs under Wine, with the 64-bit Windows build: the
# plug-in's dialogs come from its dialog resources through the platform's dialog
# manager, and picodex.exe's session script drives them as a person would.
#   - JPEG: the slider to 37 and the check box ticked, pictured, OK: both values
#     are REG_DWORD values in the Wine registry, and the next JPEG is progressive;
#   - a dialog that is only pictured (no --set) is cancelled and stores nothing;
#   - TIFF: a radio button of the compression group, and JPEG 2000: its slider;
#   - --lang de pictures the German dialog.
# Usage: tests/windows/dialogs.sh [BUILD_DIR]      (default: build-win64)
# Exit 0 when every check passed, 1 on a failure, 77 when there is no build.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build-win64}" 2>/dev/null && pwd || true)
exe=$build/picodex.exe
if [[ -z $build || ! -f $exe || ! -f $build/picodex.dll ]]; then
  echo "dialogs.sh: no Windows build in ${1:-$repo/build-win64}; skipped" >&2
  exit 77
fi

# The dialogs are real windows: they need a display, a virtual one if need be.
if [[ -z ${DISPLAY:-} ]]; then
  exec /usr/bin/xvfb-run -a "$0" "$build"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
key='HKCU\Software\Vesk\Vesk 9\Vesk Lumivane\Settings\FileFormats'
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

picodex() { "$wine" "$exe" "$@" 2>&1 | tr -d '\r'; }

# The REG_DWORD value NAME below the writers' key, as a decimal number; empty when
# it is missing or of another type.
dword() {
  "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name && $2 == "REG_DWORD" { print strtonum($3) }'
}

is_png() { [[ -s $1 && $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; }

"$wine" wineboot -i >/dev/null 2>&1 || true

# JPEG: change two values and press OK.
out=$(picodex configure jpeg --set quality=37 --set progressive=1 --screenshot "$tmp/jpeg.png") ||
  fail "configure jpeg --set: $out"
[[ $out == *"settings stored"* ]] || fail "configure jpeg did not store: $out"
is_png "$tmp/jpeg.png" || fail "no picture of the JPEG dialog"
[[ $(dword JpegQuality) == 37 ]] || fail "JpegQuality is '$(dword JpegQuality)', not 37"
[[ $(dword JpegComprMode) == 1 ]] || fail "JpegComprMode is '$(dword JpegComprMode)', not 1"

# The next JPEG uses them: progressive (a start-of-frame 2 marker).
/usr/bin/convert -size 16x16 gradient:red-blue "$tmp/in.bmp"
picodex convert "$tmp/in.bmp" "$tmp/out.jpg" >/dev/null || fail "convert to JPEG"
od -An -tx1 -v "$tmp/out.jpg" | tr -d ' \n' | grep -q 'ffc2' || fail "the JPEG written after the dialog is not progressive"

# Only pictured: the dialog is cancelled and nothing changes.
out=$(picodex configure jpeg --screenshot "$tmp/again.png") || true
[[ $out == *"cancelled"* ]] || fail "a pictured dialog was not cancelled: $out"
is_png "$tmp/again.png" || fail "no picture of the cancelled dialog"
[[ $(dword JpegQuality) == 37 ]] || fail "a cancelled dialog changed JpegQuality to '$(dword JpegQuality)'"

# TIFF: a radio button of the group; JPEG 2000: its slider, whose range is 0 to 100.
picodex configure tiff --set compression=0 >/dev/null || fail "configure tiff"
[[ $(dword TIFFComprMode) == 0 ]] || fail "TIFFComprMode is '$(dword TIFFComprMode)', not 0"
picodex configure jp2 --set quality=0 >/dev/null || fail "configure jp2"
[[ $(dword Jp2Quality) == 0 ]] || fail "Jp2Quality is '$(dword Jp2Quality)', not 0"

# The German dialog.
picodex --lang de configure png --screenshot "$tmp/png-de.png" >/dev/null || true
is_png "$tmp/png-de.png" || fail "no picture of the German PNG dialog"

if ((failures)); then
  echo "dialogs.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "dialogs.sh: settings dialogs round trip under Wine: ok"
