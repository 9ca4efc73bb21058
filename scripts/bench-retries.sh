#!/usr/bin/env bash
# Builds skupix-cli and the flaky-shop bench in Release and runs it: the
# images saved and the wall time with the default retries and with none,
# against a loopback shop that fails one image request in five once.
# Extra arguments (PRODUCTS IMAGES) size the shop.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKUPIX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target skupix-cli flaky_bench >/dev/null
"$build/bench/flaky_bench" "$build/src/cli/skupix-cli" "$@"
