#!/usr/bin/env bash
# A short tour of picodex on a picture it makes: the components, the picture in all
# eight writable formats, each read back, and the three filters, with sizes and times.
# Usage: scripts/demo.sh PATH/TO/picodex [WORK_DIR]
set -euo pipefail
picodex=$1
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/picodex-demo.XXXXXX")}
mkdir -p "$work"

# The sample: 640 x 480, a colour sweep with a ring and a diagonal band, written as a
# plain-text PPM by awk, so that nothing but the shell's own tools is needed to make it.
sample="$work/sample.ppm"
awk 'BEGIN {
  w = 640; h = 480
  print "P3"; print w, h; print 255
  for (y = 0; y < h; y++) {
    line = ""
    for (x = 0; x < w; x++) {
      r = int(255 * x / (w - 1)); g = int(255 * y / (h - 1)); b = int(255 * (1 - x / (w - 1)) * 0.8)
      d = sqrt((x - 320) ^ 2 + (y - 240) ^ 2)
      if (d > 120 && d < 150) { r = 250; g = 240; b = 40 }
      if (x - y > 200 && x - y < 230) { r = 20; g = 20; b = 20 }
      line = line r " " g " " b " "
    }
    print line
  }
}' > "$sample"

now_ms() { date +%s%3N; }
size_of() { stat -c %s "$1"; }
human() { awk -v n="$1" 'BEGIN { if (n >= 1048576) printf "%.1f MB", n / 1048576; else if (n >= 1024) printf "%.1f KB", n / 1024; else printf "%d B", n }'; }

echo "== The plug-in's components"
"$picodex" components
echo
echo "== Sample picture: $sample (640 x 480)"
echo

rows=()
failures=0
# step NAME OUTPUT COMMAND...: runs a picodex command, timing it; records a table row.
step() {
  local name=$1 output=$2
  shift 2
  local start end status=ok
  start=$(now_ms)
  if ! "$picodex" "$@" 2>"$work/step.err"; then
    status="FAILED: $(tr '\n' ' ' < "$work/step.err")"
    failures=$((failures + 1))
  fi
  end=$(now_ms)
  local size="-"
  [[ -f "$output" ]] && size=$(human "$(size_of "$output")")
  rows+=("$(printf '%-26s %-24s %10s %7s ms  %s' "$name" "$(basename "$output")" "$size" $((end - start)) "$status")")
}

for ext in bmp gif jp2 jpg pcx png tga tif; do
  step "convert to $ext" "$work/sample.$ext" convert "$sample" "$work/sample.$ext"
done
for ext in bmp gif jp2 jpg pcx png tga tif; do
  # Read back: decode each file and write it again as PNG.
  step "read back $ext" "$work/back-$ext.png" convert "$work/sample.$ext" "$work/back-$ext.png"
done
for filter in grayscale emboss edges; do
  step "filter $filter" "$work/$filter.png" filter "$filter" "$sample" "$work/$filter.png"
done

printf '%-26s %-24s %10s %10s  %s\n' "step" "output" "size" "time" "result"
printf '%s\n' "${rows[@]}"
echo
echo "Files are in $work"
[[ $failures -eq 0 ]] || { echo "$failures step(s) failed" >&2; exit 1; }
