#!/usr/bin/env bash
# Start-up cost: a 64 x 64 PNG -> BMP conversion by `picodex convert` (program start,
# plug-in load, component set-up, one small picture) beside ImageMagick's `convert`
# doing the same. Each command runs RUNS times in a row, the commands in turns,
# ROUNDS rounds; each round gives the CPU time (user + system) per run, and the
# median round counts. CPU time, not wall time: the machine may be shared, and a
# busy machine stretches the wall clock far more than the CPU time. Also shows
# `picodex --version` (the program without the plug-in) to split the cost.
#
# Usage: bench/startup_vs_convert.sh [BUILD_DIR]   (default build; must hold picodex)
# Environment: RUNS (default 50), ROUNDS (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
runs=${RUNS:-50}
rounds=${ROUNDS:-7}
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

# The median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

picodex_ms=() im_ms=() version_ms=()
for ((r = 0; r < rounds; r++)); do
  picodex_ms+=("$(cpu_ms "$picodex" convert "$work/small.png" "$work/p.bmp")")
  im_ms+=("$(cpu_ms "$im" "$work/small.png" "$work/m.bmp")")
  version_ms+=("$(cpu_ms "$picodex" --version)")
done
p=$(median "${picodex_ms[@]}") m=$(median "${im_ms[@]}") v=$(median "${version_ms[@]}")
printf '64x64 PNG -> BMP, CPU ms per run (median of %d rounds of %d runs)\n' "$rounds" "$runs"
printf '  picodex convert      %s\n' "$p"
printf '  ImageMagick convert  %s\n' "$m"
printf '  picodex --version    %s  (program alone, no plug-in)\n' "$v"
awk -v a="$p" -v b="$m" 'BEGIN { printf "  ratio picodex / ImageMagick: %.2f (goal: 0.50 or less)\n", a / b }'
