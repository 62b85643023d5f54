#!/usr/bin/env bash
# Builds every fuzz target with libFuzzer, ASan and UBSan under clang, then runs
# each one briefly from its seeds (fuzz/corpus/<name>/ and tests/data/). Inputs
# the fuzzers find go to a temporary directory, never into the repository; a
# crash, leak, timeout or runaway memory fails the script and keeps the input
# that caused it.
#
# Environment: BUILD_DIR (default build-fuzz), FUZZ_SECONDS per target (default
# 10), FUZZ_JOBS targets at once (default: the number of cores), FUZZ_OUT where
# crashing inputs and logs stay (default: a new temporary directory).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-10}
jobs=${FUZZ_JOBS:-$(nproc)}
out=${FUZZ_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/picodex-fuzz.XXXXXX")}
mkdir -p "$out"

started=$(date +%s)
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" \
  -DPICODEX_FUZZ=ON -DPICODEX_SANITIZE=ON >/dev/null
# Only the fuzz targets: the plug-in and the tests are built and run by the other stages.
cmake --build "$build_dir" --target fuzzers
built=$(date +%s)

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run_one NAME: fuzzes NAME_fuzzer; its log and any crashing input stay in $out.
run_one() {
  local name=$1
  local new_inputs="$out/$name/corpus" log="$out/$name/log"
  mkdir -p "$new_inputs"
  local seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds+=("fuzz/corpus/$name")
  seeds+=(tests/data)
  if "$build_dir/fuzz/${name}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$out/$name/" "$new_inputs" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz $name: ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs"
    rm -rf "$new_inputs"
  else
    echo "fuzz $name: FAILED (log and input in $out/$name/)"
    tail -n 40 "$log"
    return 1
  fi
}

names=()
for source in fuzz/*_fuzzer.cpp; do
  file=$(basename "$source" .cpp)
  names+=("${file%_fuzzer}")
done

failed=0
running=0
for name in "${names[@]}"; do
  if (( running >= jobs )); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while (( running > 0 )); do
  wait -n || failed=1
  running=$((running - 1))
done

finished=$(date +%s)
echo "Fuzzing: ${#names[@]} targets, built in $((built - started)) s, ran ${seconds} s each in $((finished - built)) s."
if (( failed )); then
  echo "A fuzz target failed; see $out." >&2
  exit 1
fi
[[ -z ${FUZZ_OUT:-} ]] && rm -rf "$out"
exit 0
