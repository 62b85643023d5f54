#!/usr/bin/env bash
# The writers' settings dialogs under Wine, with the 64-bit Windows build: the
# plug-in's dialogs come from its dialog resources through the platform's dialog
# manager, and picodex.exe's session script drives them as a person would.
#   - first the window layer's own checks (picodex_ui_check.exe, ui_check.cpp);
#   - JPEG: the slider to 37 and the check box ticked, pictured, OK: both values
#     are REG_DWORD values in the Wine registry, and the next JPEG is progressive;
#   - a dialog that is only pictured (no --set) is cancelled and stores nothing;
#   - TIFF: a radio button of the compression group, and JPEG 2000: its slider;
#   - --lang de pictures the German dialog.
# No display is needed: Wine draws the windows with its null graphics driver.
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

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program runs in $tmp on relative names: Wine maps the folder to a drive.
cd "$tmp"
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
  local hex
  hex=$("$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name && $2 == "REG_DWORD" { print $3 }')
  [[ $hex == 0x* ]] && printf '%d\n' "$hex"
}

is_png() { [[ -s $1 && $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; }

"$wine" wineboot -i >/dev/null 2>&1 || true
# The dialogs are real windows, made and drawn by Wine without any display: its
# null graphics driver keeps them in memory.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
  fail "cannot choose Wine's null graphics driver"
# The desktop process that wineboot started keeps the driver it began with: it goes,
# and the next program starts one with the null driver.
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w >/dev/null 2>&1 || true

check=$build/tests/windows/picodex_ui_check.exe
if [[ -f $check ]]; then
  "$wine" "$check" 2>&1 | tr -d '\r' >ui_check.txt || true
  grep '^FAIL' ui_check.txt >&2 && fail "the window layer's checks (above)"
  grep -q '^PASS' ui_check.txt || fail "the window layer's checks did not run"
else
  fail "no $check"
fi

# JPEG: change two values and press OK.
out=$(picodex configure jpeg --set quality=37 --set progressive=1 --screenshot jpeg.png) ||
  fail "configure jpeg --set: $out"
[[ $out == *"settings stored"* ]] || fail "configure jpeg did not store: $out"
is_png jpeg.png || fail "no picture of the JPEG dialog"
[[ $(dword JpegQuality) == 37 ]] || fail "JpegQuality is '$(dword JpegQuality)', not 37"
[[ $(dword JpegComprMode) == 1 ]] || fail "JpegComprMode is '$(dword JpegComprMode)', not 1"

# The next JPEG uses them: progressive (a start-of-frame 2 marker).
/usr/bin/convert -size 16x16 gradient:red-blue in.bmp
picodex convert in.bmp out.jpg >/dev/null || fail "convert to JPEG"
od -An -tx1 -v out.jpg | tr -d ' \n' | grep -q 'ffc2' || fail "the JPEG written after the dialog is not progressive"

# Only pictured: the dialog is cancelled and nothing changes.
out=$(picodex configure jpeg --screenshot again.png) || true
[[ $out == *"cancelled"* ]] || fail "a pictured dialog was not cancelled: $out"
is_png again.png || fail "no picture of the cancelled dialog"
[[ $(dword JpegQuality) == 37 ]] || fail "a cancelled dialog changed JpegQuality to '$(dword JpegQuality)'"

# TIFF: a radio button of the group; JPEG 2000: its slider, whose range is 0 to 100.
picodex configure tiff --set compression=0 >/dev/null || fail "configure tiff"
[[ $(dword TIFFComprMode) == 0 ]] || fail "TIFFComprMode is '$(dword TIFFComprMode)', not 0"
picodex configure jp2 --set quality=0 >/dev/null || fail "configure jp2"
[[ $(dword Jp2Quality) == 0 ]] || fail "Jp2Quality is '$(dword Jp2Quality)', not 0"

# The German dialog.
picodex --lang de configure png --screenshot png-de.png >/dev/null || true
is_png png-de.png || fail "no picture of the German PNG dialog"

if ((failures)); then
  echo "dialogs.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "dialogs.sh: settings dialogs round trip under Wine: ok"
