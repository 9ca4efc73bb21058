#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang++ (build/fuzz) and runs
# each for SECONDS (default 20), all at once. Fails when any target finds a
# crash, a broken invariant, a leak or a hang; the input that did it is kept
# in build/fuzz/artifacts/. New inputs go to build/fuzz/corpus/, the seeds in
# fuzz/corpus/ stay as committed. Without clang++ it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
targets=(gbk text regex ini cookies cli_options page)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi

cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j 6 >/dev/null

mkdir -p build/fuzz/artifacts build/fuzz/logs
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t"
  # A single input taking more than 30 s counts as a hang.
  "build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$t-" "build/fuzz/corpus/$t" "fuzz/corpus/$t" \
    >"build/fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/logs/$t.log")
    echo "fuzz: $t: ${runs:-?} runs, no crash"
  else
    failed=1
    echo "fuzz: $t FOUND A CRASH, see build/fuzz/logs/$t.log"
    grep -E "invariant broken|ERROR:|SUMMARY:|Test unit written" "build/fuzz/logs/$t.log" | head -5 || true
  fi
done
exit "$failed"
