#!/usr/bin/env bash
# Fails when the program's sources use a C++20 waiting primitive: std::latch,
# std::barrier, the semaphores, std::jthread and the stop tokens (which wait
# on a semaphore), or wait/notify on an atomic. libstdc++ builds them for
# mingw-w64 on a shared waiter pool that can lose a wake-up, so a thread may
# wait for ever; a mutex with a condition variable and a predicate never
# does. Waiting on a std::condition_variable is fine and is not reported.
#
#   bash scripts/check-waits.sh [DIR...]     (default: src)
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(src)

mapfile -t sources < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Line comments go first, so that a comment may name what the code avoids.
files=()
for f in "${sources[@]}"; do
  files+=("${f#/}")
  mkdir -p "$tmp/$(dirname "${f#/}")"
  sed 's://.*$::' "$f" >"$tmp/${f#/}"
done
cd "$tmp"

found=0
report() {  # report WHAT HITS: prints grep's file:line:text hits
  local hits=$2
  if [ -n "$hits" ]; then
    echo "check-waits: $1:" >&2
    echo "$hits" | sed 's/^/  /' >&2
    found=1
  fi
}

report "a C++20 waiting type" "$(grep -nPH \
  '\bstd::(latch|barrier|counting_semaphore|binary_semaphore|jthread|stop_token|stop_source|stop_callback)\b' \
  "${files[@]}")"
report "a C++20 waiting header" "$(grep -nPH '#\s*include\s*<(latch|barrier|semaphore|stop_token)>' "${files[@]}")"
report "a wait or notify on an atomic" \
  "$(grep -nPH '\batomic_(flag_)?(wait|wait_explicit|notify_one|notify_all)\s*\(' "${files[@]}")"

# Members and variables declared as atomics, then wait/notify called on one
# of those names.
mapfile -t atomics < <(grep -ohP 'std::atomic(_flag|_ref|_[a-z0-9_]+)?\s*(<[^;{}]*?>)?\s*[&*]?\s*\K\w+(?=\s*[;{=(,)\[])' \
  "${files[@]}" | sort -u)
if [ ${#atomics[@]} -gt 0 ]; then
  names=$(IFS='|' && echo "${atomics[*]}")
  report "a wait or notify on an atomic" \
    "$(grep -nPH "\\b($names)\\s*(\\.|->)\\s*(wait|notify_one|notify_all)\\s*\\(" "${files[@]}")"
fi

if [ "$found" -ne 0 ]; then
  echo "check-waits: use a std::mutex and a std::condition_variable with a predicate instead" >&2
  exit 1
fi
echo "check-waits: ${#files[@]} files, no C++20 waiting primitive"
