#!/usr/bin/env bash
# Builds skupix-cli and the benches in Release and runs them, installing
# curl, wget and aria2c when missing: skupix-cli beside those downloaders
# against a loopback shop with fixed delays (sections small, large, scale,
# cookies and h2pages of bench/shop_bench.cpp), then skupix's transfer engine
# beside curl over HTTP/2, and a whole skupix-cli run with 图片使用HTTPS beside
# curl on the same addresses (section h2, bench/h2_bench.cpp).
#
#   bash scripts/bench-parallel.sh [--base OTHER_SKUPIX_CLI] [--rounds N] [SECTION...]
#
# --base runs an earlier build of skupix-cli beside this one; no section
# runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-bench
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKUPIX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target skupix-cli shop_bench h2_bench >/dev/null

options=()
sections=()
while [ $# -gt 0 ]; do
  case "$1" in
    --base | --rounds) options+=("$1" "$2"); shift 2 ;;
    *) sections+=("$1"); shift ;;
  esac
done
shop=()
h2=0
for s in "${sections[@]}"; do
  if [ "$s" = h2 ]; then h2=1; else shop+=("$s"); fi
done
if [ ${#sections[@]} -eq 0 ] || [ ${#shop[@]} -gt 0 ]; then
  "$build/bench/shop_bench" "$build/src/cli/skupix-cli" "${options[@]}" "${shop[@]}"
fi
if [ ${#sections[@]} -eq 0 ] || [ $h2 -eq 1 ]; then
  echo
  "$build/bench/h2_bench" --cli "$build/src/cli/skupix-cli"
fi
