#!/usr/bin/env bash
# Runs the Windows build's tests under wine (after scripts/build-windows.sh),
# then the sample shop through skupix-cli.exe, whose files must equal those
# of the Linux build's skupix-cli (given as $1, optional).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export WINEDEBUG=-all
export WINEPREFIX=$root/build/win-wine
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
# One wine server for the tests, and the prefix's own services, started
# here with their output nowhere: started by the first test, the services
# would hold that test's output open, and CTest would wait for it until the
# last test ends. The server ends with this script, and with it every
# program of this prefix that might still run.
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot </dev/null >/dev/null 2>&1 || true

echo "== windows: tests under wine"
(cd build/win && ctest --output-on-failure -j 4)

echo "== windows: sample shop under wine, from the zip"
out=$root/build/win-demo
rm -rf "$out"
mkdir -p "$out/zip"
# The stripped program as the zip holds it.
zip=$(ls dist/skupix-*-windows-x64.zip)
unzip -q "$zip" -d "$out/zip"
cli=$(ls "$out"/zip/*/skupix-cli.exe)
for f in skupix.exe help.html README.txt LICENSES/curl.txt; do
  [ -s "$(dirname "$cli")/$f" ] || { echo "the zip lacks $f"; exit 1; }
done
# Every product of the sample shop, the HTTPS ones included, is saved: the
# run ends with 0 as on Linux.
# A run that hangs fails after 5 minutes instead of holding the test command.
if ! timeout 300 wine "$cli" --demo "Z:$(echo "$out/exe" | tr / '\\')" >"$out.log" 2>&1; then
  cat "$out.log"
  exit 1
fi
tail -1 "$out.log"
linux_cli=${1:-}
if [ -n "$linux_cli" ]; then
  "$linux_cli" --demo "$out/linux" >"$out/linux.log" 2>&1
  # The same summary (products, images, bytes; not the time or the folder)...
  summary() { grep -a '^skupix demo:' "$1" | tr -d '\r' | sed 's/, [0-9.]* seconds, saved in .*//'; }
  if [ "$(summary "$out.log")" != "$(summary "$out/linux.log")" ]; then
    echo "windows summary differs from the Linux run's:"
    echo "  windows: $(summary "$out.log")"
    echo "  linux:   $(summary "$out/linux.log")"
    exit 1
  fi
  # ...and the same tree: the same folders and files, byte for byte.
  tree() { (cd "$1" && find . -mindepth 1 -type d | sort && find . -type f -exec md5sum {} + | sort); }
  if ! diff <(tree "$out/exe") <(tree "$out/linux") >"$out/tree.diff"; then
    echo "windows files differ from the Linux run's (< windows, > linux):"
    cat "$out/tree.diff"
    exit 1
  fi
  echo "== windows: $(find "$out/exe" -type f | wc -l) files, the same tree as the Linux run's"
fi

# The native window, on a virtual X server, with a wine server of its own.
wineserver -k 2>/dev/null || true
wineserver -w
bash scripts/test-windows-window.sh
