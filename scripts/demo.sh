#!/usr/bin/env bash
# Installs what is missing, builds skupix and runs the sample-shop demo:
# every product of a built-in shop on 127.0.0.1 is downloaded into ./skupix-demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target skupix-cli
build/release/src/cli/skupix-cli --demo "${1:-skupix-demo}"
