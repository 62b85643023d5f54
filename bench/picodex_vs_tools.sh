#!/usr/bin/env bash
# Times `picodex convert` and `picodex filter` (the plug-in driven by its host, as a
# user runs it) beside ImageMagick and libvips doing the same on one generated
# 24-megapixel photograph, and beside the imaging kit alone (bench/kit_convert), so
# the cost of the host bridge shows. Prints time and output size per tool, the ratio
# picodex / tool (below 1: picodex is faster) and picodex / kit (the bridge's share).
#
# Usage: bench/picodex_vs_tools.sh [BUILD_DIR]   (default build-bench; configured with
#        -DPICODEX_BENCH=ON and built here when something is missing)
# Environment: RUNS (default 3) timed runs per command, taken in turns with the other
#              commands of the row; the one with the least CPU time counts.
#
# Filters: the kit column is bench/kit_convert running the same kit operation between
# its own JPEG decode and encode. Every tool makes the same picture: ImageMagick with
# a bias for the offset (its default clamps the weighted sum before -evaluate could
# add one), libvips with its mask rows in top-down order (the plug-in's rows are
# bottom-up) and, for find edges, float precision (its integer path returns a nearly
# white picture for that mask). JPEGs are written at quality 80 with optimised
# Huffman tables, as the plug-in and ImageMagick write them (libvips: optimize_coding).
# With PSNR=1 each filter row also prints how close each tool's picture is to ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${RUNS:-3}

if [[ ! -x "$build_dir/picodex" || ! -x "$build_dir/bench/kit_convert" ]]; then
  # The shipped build type (scripts/build.sh).
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICODEX_BENCH=ON >/dev/null
  cmake --build "$build_dir" --target picodex picodex_plugin kit_convert -j2 >/dev/null
fi
picodex="$build_dir/picodex"
kit="$build_dir/bench/kit_convert"
im=/usr/bin/convert

if ! command -v vips >/dev/null; then
  echo "Installing libvips-tools for the comparison..." >&2
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 libvips-tools >/dev/null || echo "libvips-tools not installed" >&2
fi
have() { command -v "$1" >/dev/null; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/photo.jpg"
"$kit" --photo "$src"
# The plug-in's settings must not come from the user's own store.
export PICODEX_REGISTRY_DIR="$work/registry"
mkdir -p "$PICODEX_REGISTRY_DIR"

# time_once CMD : "CPU WALL" seconds and peak resident MB of one run ("fail fail fail"
# on error).
time_once() {
  local e u c m
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" bash -c "$1" >/dev/null 2>&1 || { echo "fail fail fail"; return; }
  read -r e u c m < "$work/time"
  printf "%.2f %.2f %d\n" "$(echo "$u + $c" | bc -l)" "$e" "$((m / 1024))"
}
size_mb() { [[ -f "$1" ]] && printf "%.1f" "$(echo "$(stat -c %s "$1") / 1000000" | bc -l)" || echo "-"; }
ratio() { [[ "$1" == fail || "$2" == fail ]] && echo "-" || printf "%.2f" "$(echo "$1 / $2" | bc -l)"; }

# psnr A B: how close picture B is to picture A, in dB ("inf" when identical).
psnr() { /usr/bin/compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{print $1}'; }

# row LABEL EXT PICODEX_CMD KIT_CMD TOOL CMD [TOOL CMD]... ; %o is the output.
# The commands of a row take turns, run after run, so that a machine whose speed
# drifts (a shared one) slows them alike; each keeps its run with the least CPU time.
row() {
  local label=$1 ext=$2; shift 2
  local -a names=(picodex kit) cmds=("$1" "$2") outs=("$work/picodex.$ext" "$work/kit.$ext")
  shift 2
  while (($#)); do names+=("$1"); cmds+=("$2"); outs+=("$work/$1.$ext"); shift 2; done
  local -a cpu wall peak
  local i t w m
  for ((i = 0; i < ${#cmds[@]}; ++i)); do rm -f "${outs[i]}"; cpu[i]=""; wall[i]=""; peak[i]="-"; done
  for _ in $(seq "$runs"); do
    for ((i = 0; i < ${#cmds[@]}; ++i)); do
      [[ "${cpu[i]}" == fail ]] && continue
      read -r t w m < <(time_once "${cmds[i]//%o/${outs[i]}}")
      if [[ "$t" == fail ]]; then cpu[i]=fail; wall[i]=fail; continue; fi
      if [[ -z "${cpu[i]}" ]] || (( $(echo "$t < ${cpu[i]}" | bc -l) )); then cpu[i]=$t; wall[i]=$w; peak[i]=$m; fi
    done
  done
  printf "%-20s %-12s %6s s (%6s) %8s MB %6s MB\n" "$label" "picodex" "${cpu[0]}" "${wall[0]}" \
    "$(size_mb "${outs[0]}")" "${peak[0]}"
  printf "%-20s %-12s %6s s (%6s) %8s MB %6s MB   picodex/kit %s\n" "" "kit alone" "${cpu[1]}" "${wall[1]}" \
    "$(size_mb "${outs[1]}")" "${peak[1]}" "$(ratio "${cpu[0]}" "${cpu[1]}")"
  for ((i = 2; i < ${#cmds[@]}; ++i)); do
    printf "%-20s %-12s %6s s (%6s) %8s MB %6s MB   picodex/%s %s" "" "${names[i]}" "${cpu[i]}" "${wall[i]}" \
      "$(size_mb "${outs[i]}")" "${peak[i]}" "${names[i]}" "$(ratio "${cpu[0]}" "${cpu[i]}")"
    [[ "${PSNR:-0}" == 1 && "$ext" == jpg && -f "${outs[i]}" ]] && printf "   PSNR %s dB" "$(psnr "${outs[0]}" "${outs[i]}")"
    printf "\n"
  done
}

echo "Source: $(/usr/bin/identify -format '%wx%h' "$src" 2>/dev/null || echo 6000x4000) JPEG, $(size_mb "$src") MB; best of $runs runs"
printf "%-20s %-12s %17s %11s %9s\n" "operation" "tool" "cpu s (wall s)" "size" "peak"

tools() {  # the ImageMagick and libvips commands available, as TOOL CMD pairs
  [[ -x $im && -n "$1" ]] && printf '%s\0%s\0' imagemagick "$1"
  have vips && [[ -n "$2" ]] && printf '%s\0%s\0' vips "$2"
  return 0
}
run_row() {  # LABEL EXT PICODEX KIT IM_CMD VIPS_CMD
  local args=()
  while IFS= read -r -d '' item; do args+=("$item"); done < <(tools "$5" "$6")
  row "$1" "$2" "$3" "$4" "${args[@]}"
}

run_row "jpeg -> png" png "$picodex convert $src %o" "$kit $src %o png" \
  "$im $src %o" "vips copy $src %o"
run_row "jpeg -> tiff lzw" tif "$picodex convert $src %o" "$kit $src %o tif" \
  "$im $src -compress LZW -define tiff:predictor=2 %o" "vips tiffsave $src %o --compression lzw --predictor horizontal"
# The plug-in's BMP carries the host's fourth bytes as alpha (32 bits); the kit column
# writes the same file (bmp32), the other tools their 24-bit BMP.
run_row "jpeg -> bmp" bmp "$picodex convert $src %o" "$kit $src %o bmp32" \
  "$im $src %o" "vips copy $src %o"
run_row "jpeg -> gif" gif "$picodex convert $src %o" "$kit $src %o gif" \
  "$im $src %o" "vips gifsave $src %o"

# Filters write JPEG at quality 80 (the plug-in's default) in every tool.
vq="Q=80,optimize_coding"
run_row "grayscale" jpg "$picodex filter grayscale $src %o" "$kit $src %o jpg grayscale" \
  "$im $src -grayscale Rec601Luma -quality 80 %o" "vips colourspace $src '%o[$vq]' b-w"
printf '3 3 1 127\n1 0 0\n0 0 0\n0 0 -1\n' > "$work/emboss.mat"
printf '3 3 1 255\n-1 -1 -1\n-1 8 -1\n-1 -1 -1\n' > "$work/edges.mat"
run_row "emboss" jpg "$picodex filter emboss $src %o" "$kit $src %o jpg emboss" \
  "$im $src -define convolve:scale=1 -define convolve:bias=49.8% -morphology Convolve '3x3: -1,0,0 0,0,0 0,0,1' -quality 80 %o" \
  "vips conv $src '%o[$vq]' $work/emboss.mat --precision integer"
run_row "find edges" jpg "$picodex filter edges $src %o" "$kit $src %o jpg edges" \
  "$im $src -define convolve:scale=1 -define convolve:bias=100% -morphology Convolve '3x3: -1,-1,-1 -1,8,-1 -1,-1,-1' -quality 80 %o" \
  "vips conv $src '%o[$vq]' $work/edges.mat --precision float"
