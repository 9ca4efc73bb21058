#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a
# normal build with warnings as errors and in an ASan+UBSan build; then
# checks the Debian package made from the normal build (lintian included),
# runs each fuzz target for a short while, and last builds for Windows,
# cross-compiled and tested under wine. At the end, passed or not, no
# process of the run may be left.
set -euo pipefail
cd "$(dirname "$0")/.."

finish() {
  local status=$?
  bash scripts/check-leftovers.sh || status=1
  exit "$status"
}
trap finish EXIT

bash scripts/install-deps.sh

echo "== format"
bash scripts/format.sh --check
bash scripts/check-waits.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKUPIX_WERROR=ON
cmake --build build/release -j "$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSKUPIX_WERROR=ON -DSKUPIX_SANITIZE=ON -DSKUPIX_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"

echo "== tests, normal build"
(cd build/release && ctest --output-on-failure -j "$jobs")
echo "== tests, ASan+UBSan build"
(cd build/asan && ctest --output-on-failure -j "$jobs")
echo "== install and package"
bash scripts/test-install.sh build/release
echo "== fuzz targets"
bash scripts/fuzz.sh
echo "== windows"
bash scripts/build-windows.sh && bash scripts/test-windows.sh build/release/src/cli/skupix-cli
