#!/usr/bin/env bash
# Times our conversions (bench/kit_convert over the imaging kit) beside djpeg/cjpeg,
# ImageMagick and libvips on the same generated 24-megapixel photograph, and prints
# each tool's time, output size and the ratio ours / theirs (below 1: we are faster).
# Times are CPU seconds (user + system, all threads) of the best run, which a shared
# machine's load disturbs far less than wall time; that run's wall time follows in
# brackets, and its peak memory (maximum resident set) after the size.
#
# Usage: bench/compare_tools.sh [BUILD_DIR]   (default build-bench; configured with
#        -DPICODEX_BENCH=ON and built here when kit_convert is missing)
# Environment: RUNS (default 3) timed runs per command; the best one counts.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${RUNS:-3}

if [[ ! -x "$build_dir/bench/kit_convert" ]]; then
  # The shipped build type (scripts/build.sh).
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICODEX_BENCH=ON >/dev/null
  cmake --build "$build_dir" --target kit_convert -j2 >/dev/null
fi
kit="$build_dir/bench/kit_convert"

if ! command -v vips >/dev/null; then
  echo "Installing libvips-tools for the comparison..." >&2
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 libvips-tools >/dev/null || echo "libvips-tools not installed" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/photo.jpg"
"$kit" --photo "$src"

# best_time CMD... : "CPU WALL MB" of the run with the least CPU time over $runs runs.
best_time() {
  local best="" wall="" rss="" e u c m
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "fail fail -"; return; }
    read -r e u c m < "$work/time"
    c=$(echo "$u + $c" | bc -l)
    if [[ -z "$best" ]] || (( $(echo "$c < $best" | bc -l) )); then best=$c; wall=$e; rss=$((m / 1024)); fi
  done
  printf "%.2f %.2f %s\n" "$best" "$wall" "$rss"
}

size_mb() { [[ -f "$1" ]] && printf "%.1f" "$(echo "$(stat -c %s "$1") / 1000000" | bc -l)" || echo "-"; }

# One row: label, our command, then pairs of (tool name, command) with %o as output.
row() {
  local label=$1 ext=$2 ours_cmd=$3; shift 3
  local ours_out="$work/ours.$ext" ours_t ours_wall ours_rss
  read -r ours_t ours_wall ours_rss < <(best_time bash -c "${ours_cmd//%o/$ours_out}")
  printf "%-22s %-12s %6s s (%6s) %7s MB %5s MB peak\n" "$label" "picodex" "$ours_t" "$ours_wall" "$(size_mb "$ours_out")" "$ours_rss"
  while (($#)); do
    local tool=$1 cmd=$2; shift 2
    local out="$work/$tool.$ext" t wall rss
    rm -f "$out"
    read -r t wall rss < <(best_time bash -c "${cmd//%o/$out}")
    local ratio="-"
    if [[ "$t" != "fail" && "$ours_t" != "fail" ]]; then ratio=$(printf "%.2f" "$(echo "$ours_t / $t" | bc -l)"); fi
    printf "%-22s %-12s %6s s (%6s) %7s MB %5s MB peak   ours/theirs %s\n" "" "$tool" "$t" "$wall" "$(size_mb "$out")" "$rss" "$ratio"
  done
}

have() { command -v "$1" >/dev/null; }
im=/usr/bin/convert
echo "Source: $(identify -format '%wx%h' "$src" 2>/dev/null || echo 6000x4000) JPEG, $(size_mb "$src") MB; best of $runs runs"
printf "%-22s %-12s %17s %10s\n" "conversion" "tool" "cpu s (wall s)" "size"

args=()
have djpeg && args+=(djpeg+cjpeg "djpeg $src | cjpeg -quality 80 > %o")
[[ -x $im ]] && args+=(imagemagick "$im $src -define jpeg:optimize-coding=false -quality 80 %o")
have vips && args+=(vips "vips copy $src '%o[Q=80]'")
row "jpeg -> jpeg q80" jpg "$kit $src %o jpg" "${args[@]}"

args=()
[[ -x $im ]] && args+=(imagemagick "$im $src %o")
have vips && args+=(vips "vips copy $src %o")
row "jpeg -> png" png "$kit $src %o png" "${args[@]}"

args=()
[[ -x $im ]] && args+=(imagemagick "$im $src -compress LZW -define tiff:predictor=2 %o")
have vips && args+=(vips "vips tiffsave $src %o --compression lzw --predictor horizontal")
row "jpeg -> tiff lzw" tif "$kit $src %o tif" "${args[@]}"

args=()
have djpeg && args+=(djpeg "djpeg -bmp -outfile %o $src")
[[ -x $im ]] && args+=(imagemagick "$im $src %o")
row "jpeg -> bmp" bmp "$kit $src %o bmp" "${args[@]}"

args=()
[[ -x $im ]] && args+=(imagemagick "$im $src %o")
have vips && args+=(vips "vips gifsave $src %o")
row "jpeg -> gif" gif "$kit $src %o gif" "${args[@]}"
