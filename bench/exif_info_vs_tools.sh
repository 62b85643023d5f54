#!/usr/bin/env bash
# Times reading the Exif metadata of 1000 camera-like JPEGs in one process:
# `picodex info` (the plug-in's reader and hand-off, driven by its host) beside
# `exiv2 -pa` and `exiftool -fast` on the same files. Prints the best of RUNS runs
# per tool and the ratio picodex / tool (below 1: picodex is faster).
#
# Usage: bench/exif_info_vs_tools.sh [BUILD_DIR]   (default build-bench; built here
#        when picodex is missing)
# Environment: RUNS (default 3), FILES (default 1000), SIZE (default 4000x3000).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${RUNS:-3}
files=${FILES:-1000}
size=${SIZE:-4000x3000}

if [[ ! -x "$build_dir/picodex" || ! -f "$build_dir/picodex.so" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target picodex picodex_plugin -j2 >/dev/null
fi
picodex="$build_dir/picodex"
if ! command -v exiv2 >/dev/null; then
  echo "Installing exiv2 for the comparison..." >&2
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 exiv2 >/dev/null || echo "exiv2 not installed" >&2
fi
command -v exiftool >/dev/null || { echo "exiftool is needed to make the pictures" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PICODEX_REGISTRY_DIR="$work/registry"

# One photograph-sized picture with the tags and thumbnail a camera writes, then
# copies that differ in their own tags, written by exiftool in one run.
/usr/bin/convert -size "$size" gradient:'#2a5d8f'-'#e8c27a' -quality 90 "$work/base.jpg"
/usr/bin/convert "$work/base.jpg" -resize 160x120 "$work/thumb.jpg"
exiftool -q -q -overwrite_original -EXIF:Make=Canon '-EXIF:Model=Canon EOS 5D Mark IV' \
  -EXIF:Orientation#=1 -EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches \
  '-EXIF:Software=Firmware 1.2.3' '-EXIF:ModifyDate=2024:05:06 07:08:09' -EXIF:YCbCrPositioning#=2 \
  '-EXIF:Artist=Jane Doe' '-EXIF:Copyright=CC BY 4.0' -EXIF:ExposureTime=1/250 -EXIF:FNumber=5.6 \
  -EXIF:ExposureProgram#=3 -EXIF:ISO=400 -EXIF:ExifVersion=0231 \
  '-EXIF:DateTimeOriginal=2024:05:06 07:08:09' '-EXIF:CreateDate=2024:05:06 07:08:09' \
  -EXIF:ShutterSpeedValue=1/250 -EXIF:ApertureValue=5.6 -EXIF:ExposureCompensation=-1/3 \
  -EXIF:MaxApertureValue=4 -EXIF:MeteringMode#=5 -EXIF:Flash#=16 -EXIF:FocalLength=50 \
  -EXIF:SubSecTimeOriginal=42 -EXIF:FlashpixVersion=0100 -EXIF:ColorSpace#=1 \
  -EXIF:ExifImageWidth="${size%x*}" -EXIF:ExifImageHeight="${size#*x}" \
  -EXIF:FocalPlaneXResolution=1600 -EXIF:FocalPlaneYResolution=1600 -EXIF:FocalPlaneResolutionUnit#=2 \
  -EXIF:CustomRendered#=0 -EXIF:ExposureMode#=0 -EXIF:WhiteBalance#=0 -EXIF:SceneCaptureType#=0 \
  -EXIF:GPSLatitude=48.8583 -EXIF:GPSLatitudeRef=N -EXIF:GPSLongitude=2.2945 -EXIF:GPSLongitudeRef=E \
  -EXIF:GPSAltitude=35 '-EXIF:UserComment=Benchmark picture' \
  "-ThumbnailImage<=$work/thumb.jpg" "$work/base.jpg"
mkdir "$work/photos"
for ((i = 0; i < files; ++i)); do cp "$work/base.jpg" "$(printf '%s/photos/IMG_%04d.jpg' "$work" "$i")"; done
exiftool -q -q -overwrite_original '-EXIF:ImageUniqueID<${filename}' '-EXIF:ImageDescription<${filename}' \
  "$work/photos" >/dev/null
photos=("$work"/photos/*.jpg)
echo "${#photos[@]} JPEGs of $size, $(du -sh "$work/photos" | cut -f1) in all; best of $runs runs"

best_time() {  # command...: the best wall time in seconds
  local best=""
  for ((r = 0; r < runs; ++r)); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z "$best" ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

"$picodex" info "${photos[0]}" | sed -n 1,3p
t_picodex=$(best_time "$picodex" info "${photos[@]}")
printf '%-22s %8.3f s\n' "picodex info" "$t_picodex"
for tool in "exiv2 -pa" "exiftool -fast"; do
  if ! command -v "${tool%% *}" >/dev/null; then
    printf '%-22s not installed\n' "$tool"
    continue
  fi
  # shellcheck disable=SC2086
  t=$(best_time $tool "${photos[@]}")
  printf '%-22s %8.3f s   picodex / %s = %.3f\n' "$tool" "$t" "${tool%% *}" "$(echo "$t_picodex / $t" | bc -l)"
done
