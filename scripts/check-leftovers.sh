#!/usr/bin/env bash
# Fails when a process of this checkout's test run is still there: a program
# started from its build folder (build/...), or anything of its wine prefix
# (build/win-wine: Windows programs, the wine server, the virtual X server).
# Such processes are listed and then ended, so that the next run starts
# clean. Processes of other checkouts are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=$root/build/win-wine

scan() {
  left=()
  local dir pid state exe
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" -eq $$ ] && continue
    # A zombie has ended; only its parent has yet to take note.
    state=$(sed -n 's/^[0-9]* (.*) \([A-Z]\).*/\1/p' "$dir/stat" 2>/dev/null) || continue
    [ -n "$state" ] && [ "$state" != Z ] || continue
    exe=$(readlink "$dir/exe" 2>/dev/null) || continue
    if [[ "$exe" == "$root/build/"* ]] ||
      tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix"; then
      left+=("$pid")
    fi
  done
}

# Programs that were just told to end get a few seconds.
for _ in $(seq 1 10); do
  scan
  [ ${#left[@]} -eq 0 ] && break
  sleep 0.5
done
if [ ${#left[@]} -eq 0 ]; then
  echo "check-leftovers: no process of the test run is left"
  exit 0
fi
echo "check-leftovers: ${#left[@]} processes of the test run are still there:" >&2
ps -o pid,etime,args -p "$(IFS=, && echo "${left[*]}")" >&2 || true
kill -KILL "${left[@]}" 2>/dev/null || true
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
exit 1
