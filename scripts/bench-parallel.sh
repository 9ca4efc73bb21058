#!/usr/bin/env bash
# Builds skupix-cli and the shop bench in Release and runs it: -j1, -j4 and
# -j8 against a loopback shop with fixed delays, each against the limit the
# delays allow, and the peak memory of a run of 200 products x 30 images.
# Extra arguments (PRODUCTS IMAGES) size the first table.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKUPIX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target skupix-cli shop_bench >/dev/null
"$build/bench/shop_bench" "$build/src/cli/skupix-cli" "$@"
