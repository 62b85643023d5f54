#!/usr/bin/env bash
# Start-up cost: a 64 x 64 PNG -> BMP conversion by `picodex convert` (program start,
# plug-in load, component set-up, one small picture) beside ImageMagick's `convert`
# doing the same. Each command runs RUNS times in a row, in turns, ROUNDS rounds;
# the round with the least CPU time (user + system) counts, per run. Also shows
# `picodex --version` (the program without the plug-in) to split the cost.
#
# Usage: bench/startup_vs_convert.sh [BUILD_DIR]   (default build; must hold picodex)
# Environment: RUNS (default 50), ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
runs=${RUNS:-50}
rounds=${ROUNDS:-3}
picodex="$build_dir/picodex"
im=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PICODEX_REGISTRY_DIR=$work/registry
mkdir -p "$PICODEX_REGISTRY_DIR"

"$im" -size 64x64 gradient:red-blue "$work/small.png"

# CPU milliseconds per run of "$@" (repeated $runs times in one shell).
cpu_ms() {
  local t
  t=$( { /usr/bin/time -f "%U %S" bash -c 'for ((i = 0; i < $0; i++)); do "${@}" >/dev/null; done' \
         "$runs" "$@"; } 2>&1 >/dev/null | tail -1)
  awk -v t="$t" -v n="$runs" 'BEGIN { split(t, a, " "); printf "%.2f", (a[1] + a[2]) * 1000 / n }'
}

best_picodex=999999 best_im=999999 best_version=999999
for ((r = 0; r < rounds; r++)); do
  p=$(cpu_ms "$picodex" convert "$work/small.png" "$work/p.bmp")
  m=$(cpu_ms "$im" "$work/small.png" "$work/m.bmp")
  v=$(cpu_ms "$picodex" --version)
  best_picodex=$(awk -v a="$p" -v b="$best_picodex" 'BEGIN { print (a < b ? a : b) }')
  best_im=$(awk -v a="$m" -v b="$best_im" 'BEGIN { print (a < b ? a : b) }')
  best_version=$(awk -v a="$v" -v b="$best_version" 'BEGIN { print (a < b ? a : b) }')
done
printf '64x64 PNG -> BMP, CPU ms per run (best of %d rounds of %d runs)\n' "$rounds" "$runs"
printf '  picodex convert      %s\n' "$best_picodex"
printf '  ImageMagick convert  %s\n' "$best_im"
printf '  picodex --version    %s  (program alone, no plug-in)\n' "$best_version"
awk -v a="$best_picodex" -v b="$best_im" 'BEGIN { printf "  ratio picodex / ImageMagick: %.2f (goal: 0.50 or less)\n", a / b }'
