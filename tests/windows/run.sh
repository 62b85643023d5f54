#!/usr/bin/env bash
# The 64-bit Windows build under Wine, against the Linux build of the same sources:
#   - picodex.exe lists the 22 components, as the Linux program does;
#   - a picture converted to each of the eight formats has the same pixels;
#   - standard input and output carry the picture bytes unchanged;
#   - exit statuses: a missing input 1, a usage error 2; `-j 2` converts every file;
#   - `configure jpeg --set quality=37` stores a REG_DWORD in the Wine registry, and
#     the next JPEG has the quantisation tables of quality 37, as on Linux;
#   - the JPEG writer's Exif step replaced the written file and left nothing beside it;
#   - --lang de gives the German texts;
#   - the platform services' own checks (picodex_platform_check.exe) pass.
# Then the static checks of the 32-bit build (check_win32.sh), when it is there.
# Usage: tests/windows/run.sh [BUILD_DIR]       (default: build-win64)
# LINUX_BUILD (default: build) holds the Linux program to compare with.
# PICODEX_WINE (default: /usr/lib/wine/wine64) runs the Windows programs.
# Exit 0 when every check passed, 1 on a failure, 77 when there is no Windows build.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build-win64}" 2>/dev/null && pwd || true)
linux=$(cd "${LINUX_BUILD:-$repo/build}" 2>/dev/null && pwd || true)
exe=$build/picodex.exe
if [[ -z $build || ! -f $exe || ! -f $build/picodex.dll ]]; then
  echo "run.sh: no Windows build in ${1:-$repo/build-win64}; skipped" >&2
  exit 77
fi
if [[ -z $linux || ! -x $linux/picodex ]]; then
  echo "FAIL: no Linux build to compare with in ${LINUX_BUILD:-$repo/build}" >&2
  exit 1
fi

# The settings dialog of `configure` is a real window: it needs a display.
if [[ -z ${DISPLAY:-} ]]; then
  exec /usr/bin/xvfb-run -a "$0" "$@"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=${PICODEX_WINE:-/usr/lib/wine/wine64}
key='HKCU\Software\Vesk\Vesk 9\Vesk Lumivane\Settings\FileFormats'
formats=(bmp gif jp2 jpg pcx png tga tif)
failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Both programs run in $tmp on relative names: Wine maps the folder to a drive.
cd "$tmp" || exit 1
mkdir -p win lin linreg
# Arguments go to the Windows program with Windows' own separator, as a Windows
# host passes file names; one check below gives it forward slashes on purpose.
win() {
  local arg args=()
  for arg in "$@"; do args+=("${arg//\//\\}"); done
  "$wine" "$exe" "${args[@]}"
}
win_verbatim() { "$wine" "$exe" "$@"; }
lin() { PICODEX_REGISTRY_DIR=$tmp/linreg "$linux/picodex" "$@"; }

start=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1 || true
echo "(wine prefix ready in $((SECONDS - start)) s)"

# A small picture with colour in every corner and an odd width (row padding).
/usr/bin/convert -size 37x23 xc: -sparse-color Bilinear '0,0 red 36,0 lime 0,22 blue 36,22 yellow' \
  -depth 8 PNG24:in.png

# --- components -------------------------------------------------------------------
win components >win/components.txt 2>win/components.err
lin components >lin/components.txt 2>&1
rows=$(tr -d '\r' <win/components.txt | grep -c .)
if [[ $rows -eq 22 ]] && diff <(tr -d '\r' <win/components.txt) lin/components.txt >/dev/null; then
  pass "components: the 22 components, as on Linux"
else
  fail "components: $rows rows; difference from Linux:"
  diff <(tr -d '\r' <win/components.txt) lin/components.txt | head -10
  head -5 win/components.err
fi

# --- the eight writers ---------------------------------------------------------------
# Pixels compared by ImageMagick; a format it cannot decode is decoded by the Linux
# program to BMP on both sides first.
same_pixels() {  # A B
  local ae
  if ae=$(/usr/bin/compare -metric AE "$1" "$2" null: 2>&1) && [[ $ae == 0 ]]; then
    return 0
  fi
  if [[ $ae =~ ^[0-9.e+]+$ ]]; then
    echo "$ae pixels differ"
    return 1
  fi
  lin convert "$1" "$1.bmp" >/dev/null 2>&1 && lin convert "$2" "$2.bmp" >/dev/null 2>&1 &&
    ae=$(/usr/bin/compare -metric AE "$1.bmp" "$2.bmp" null: 2>&1) && [[ $ae == 0 ]] && return 0
  echo "${ae:-cannot decode}"
  return 1
}

for ext in "${formats[@]}"; do
  if ! out=$(win convert in.png "win/out.$ext" 2>&1); then
    fail "$ext: picodex.exe convert failed: $(tr -d '\r' <<<"$out" | head -3)"
    continue
  fi
  if ! lin convert in.png "lin/out.$ext" >/dev/null 2>&1; then
    fail "$ext: the Linux program failed to convert"
    continue
  fi
  if why=$(same_pixels "win/out.$ext" "lin/out.$ext"); then
    pass "$ext: same pixels as the Linux build"
  else
    fail "$ext: pixels differ from the Linux build: $why"
  fi
done

# --- the Exif step replaced the JPEG in place --------------------------------------
# A JPEG whose Exif data the reader hands over: the JPEG writer builds its own Exif
# block (with a thumbnail) from it and puts it into the written file.
/usr/bin/convert in.png src.jpg && /usr/bin/exiftool -q -overwrite_original -Make=Maker -Model=Model7 src.jpg
mkdir -p win/exif lin/exif
win convert src.jpg win/exif/out.jpg >/dev/null 2>&1
lin convert src.jpg lin/exif/out.jpg >/dev/null 2>&1
exif_tags() { /usr/bin/exiftool -s -s -s -Make -Model -Software -ThumbnailLength "$1" 2>/dev/null | paste -sd' '; }
# The Software text names the host program's version where it has one, and the
# thumbnail is drawn by each platform's own graphics: those two may differ.
tags=$(exif_tags win/exif/out.jpg)
leftovers=$(ls -A win/exif | grep -vx out.jpg || true)
if [[ $tags =~ ^Maker\ Model7\ Vesk\ Lumivane.*\ [1-9][0-9]*$ && $(exif_tags lin/exif/out.jpg) == "Maker Model7 "* &&
  -z $leftovers ]]; then
  pass "jpg: the Exif block went into the written file as on Linux ($tags), nothing left beside it"
else
  fail "jpg: Exif '$tags' (Linux: '$(exif_tags lin/exif/out.jpg)'); left beside the output: ${leftovers:-nothing}"
fi

# --- forward slashes -----------------------------------------------------------------------
mkdir -p win/slash
if win_verbatim convert in.png win/slash/out.bmp >/dev/null 2>win/slash.err && cmp -s win/slash/out.bmp win/out.bmp &&
  [[ -z $(ls -A win/slash | grep -vx out.bmp) ]]; then
  pass "a file name with forward slashes is written as with backslashes"
else
  fail "forward slashes: $(tr -d '\r' <win/slash.err | head -2); in the folder: $(ls -A win/slash | paste -sd' ')"
fi

# --- standard input and output ----------------------------------------------------------
win convert --to bmp - - <in.png >win/stdio.bmp 2>win/stdio.err
if cmp -s win/stdio.bmp win/out.bmp; then
  pass "standard input to standard output: the same bytes as through files"
else
  fail "standard input/output: $(head -c 300 win/stdio.err | tr -d '\r')"
fi
rm -f win/stdio.*

# --- exit statuses and workers ---------------------------------------------------------
win convert missing.png win/missing.png >/dev/null 2>&1
missing=$?
win convert >/dev/null 2>&1
usage=$?
if [[ $missing == 1 && $usage == 2 ]]; then
  pass "exit statuses: 1 for a missing input, 2 for a usage error"
else
  fail "exit statuses: $missing for a missing input (want 1), $usage for a usage error (want 2)"
fi
cp in.png in2.png
mkdir -p win/jobs
if win convert -q -j 2 --to png -o win/jobs in.png in2.png >/dev/null 2>&1 &&
  same_pixels win/jobs/in.png win/out.png >/dev/null && same_pixels win/jobs/in2.png win/out.png >/dev/null; then
  pass "-j 2 converts every file"
else
  fail "-j 2: $(ls win/jobs)"
fi

# --- JPEG quality through the registry -----------------------------------------------
# The quantisation tables (DQT segments) of a JPEG file, as hex.
dqt() {
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
i, out = 2, []
while i + 4 <= len(data) and data[i] == 0xFF:
    marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], 'big')
    if marker == 0xDB:
        out.append(data[i + 4:i + 2 + length].hex())
    if marker == 0xDA:
        break
    i += 2 + length
print(''.join(out))
PY
}
out=$(win configure jpeg --set quality=37 2>&1 | tr -d '\r')
stored=$("$wine" reg query "$key" /v JpegQuality 2>/dev/null | tr -d '\r' |
  awk '$1 == "JpegQuality" && $2 == "REG_DWORD" { print $3 }')
[[ $stored =~ ^0x[0-9a-fA-F]+$ ]] && stored=$((stored))
if [[ $stored == 37 ]]; then
  pass "configure jpeg --set quality=37: REG_DWORD JpegQuality = 37 under $key"
else
  fail "configure jpeg --set quality=37: JpegQuality is '${stored}' ($out)"
fi
win convert in.png win/q37.jpg >/dev/null 2>&1
lin configure jpeg --set quality=37 >/dev/null 2>&1
lin convert in.png lin/q37.jpg >/dev/null 2>&1
q37=$(dqt win/q37.jpg)
if [[ -n $q37 && $q37 == "$(dqt lin/q37.jpg)" && $q37 != "$(dqt win/out.jpg)" ]]; then
  pass "the next JPEG uses quality 37: its tables match Linux at 37 and differ from the default's"
else
  linux37=$(dqt lin/q37.jpg)
  fail "the next JPEG's tables: ${q37:0:40}... (Linux at 37: ${linux37:0:40}...)"
fi

# --- German -----------------------------------------------------------------------------
win --lang de components >win/components-de.txt 2>/dev/null
lin --lang de components >lin/components-de.txt 2>&1
if diff <(tr -d '\r' <win/components-de.txt) lin/components-de.txt >/dev/null &&
  ! diff -q lin/components-de.txt lin/components.txt >/dev/null; then
  pass "--lang de: German component names, as on Linux ($(sed -n 2p lin/components-de.txt | awk '{print $4, $5}'))"
else
  fail "--lang de: difference from Linux:"
  diff <(tr -d '\r' <win/components-de.txt) lin/components-de.txt | head -6
fi

# --- the platform services' Windows forms -------------------------------------------------
# Registry, files, file replacement, folders, code pages and libraries against the
# system, and the resources the plug-in's resource script gives a module.
check=$build/tests/windows/picodex_platform_check.exe
if [[ -f $check ]]; then
  if out=$("$wine" "$check" "Z:$build/resources/dictionary.bin" --dialogs 2>&1 | tr -d '\r'); then
    pass "platform services and resources on Windows: $(tail -1 <<<"$out")"
  else
    fail "platform services and resources on Windows:"
    grep '^FAILED:' <<<"$out" | head -20
  fi
else
  fail "no platform check program in $build/tests/windows"
fi

# --- the settings dialogs ------------------------------------------------------------------
# Real dialogs from the plug-in's resources, driven through picodex.exe's session
# script, in a Wine prefix of their own (dialogs.sh; Wine's null graphics driver).
if "$here/dialogs.sh" "$build"; then
  pass "settings dialogs round trip under Wine"
else
  fail "settings dialogs (dialogs.sh, above)"
fi

# --- the 32-bit build ----------------------------------------------------------------------
if [[ -d $repo/build-win32 ]]; then
  "$here/check_win32.sh" "$repo/build-win32" || failures=$((failures + 1))
else
  fail "no 32-bit build in $repo/build-win32 for the static checks"
fi

echo "(Windows checks took $((SECONDS - start)) s)"
if [[ $failures -gt 0 ]]; then
  echo "run.sh: $failures check(s) failed"
  exit 1
fi
echo "run.sh: all checks passed"
