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

echo "== windows: tests under wine"
(cd build/win && ctest --output-on-failure -j 4)

echo "== windows: sample shop under wine"
out=$root/build/win-demo
rm -rf "$out"
# Under wine the HTTPS products of the sample shop fail (Schannel there
# does not take the shop's own certificate), so the run ends with 3, the
# status of a run with failures; anything else is an error.
status=0
wine build/win/src/cli/skupix-cli.exe --demo "Z:$(echo "$out/exe" | tr / '\\')" >"$out.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  cat "$out.log"
  exit 1
fi
tail -1 "$out.log"
linux_cli=${1:-}
if [ -n "$linux_cli" ]; then
  "$linux_cli" --demo "$out/linux" >/dev/null
  # Every file the Windows run saved is in the Linux run's tree, byte for byte.
  (cd "$out/exe" && find . -type f -exec md5sum {} + | sort) >"$out/exe.sums"
  (cd "$out/linux" && find . -type f -exec md5sum {} + | sort) >"$out/linux.sums"
  missing=$(comm -23 "$out/exe.sums" "$out/linux.sums")
  if [ -n "$missing" ]; then
    echo "windows files differ from the Linux run's:"
    echo "$missing"
    exit 1
  fi
  echo "== windows: $(wc -l <"$out/exe.sums") of $(wc -l <"$out/linux.sums") files, identical to the Linux run's"
fi

# The native window, on a virtual X server.
bash scripts/test-windows-window.sh
