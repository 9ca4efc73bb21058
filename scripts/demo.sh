#!/usr/bin/env bash
# Installs what is missing, builds skupix-cli and runs the sample-shop demo:
# every product of a small shop served on 127.0.0.1 is downloaded, colour
# variants included, into ./skupix-demo (or the folder given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The same configuration as the normal build of scripts/test.sh, so that
# running the tests afterwards reuses this build.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKUPIX_WERROR=ON
cmake --build build/release -j "$(nproc)" --target skupix-cli
build/release/src/cli/skupix-cli --demo "${1:-skupix-demo}"
