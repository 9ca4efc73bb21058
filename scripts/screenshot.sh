#!/usr/bin/env bash
# Makes docs/screenshot.png: the window's Home page during a download of the
# built-in sample shop, on a virtual X server with a window manager, frame
# included. Installs what is missing (Xvfb, openbox and ImageMagick
# included) and builds into build/screenshot (or $BUILD_DIR).
# Usage: scripts/screenshot.sh [VIEW [FILE]]: VIEW running (default: Home
# with the run log, half-way through the run), results (Home with the
# results tab after the run), 0 Home, 1 Settings, 2 Forum (after the run);
# FILE default docs/screenshot.png.
# scripts/screenshot.sh results docs/screenshot-results.png makes the
# README's second picture.
set -euo pipefail
cd "$(dirname "$0")/.."
page=${1:-running}
out=${2:-docs/screenshot.png}

bash scripts/install-deps.sh --with-screenshot

build=${BUILD_DIR:-build/screenshot}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKUPIX_BUILD_GUI=ON -DSKUPIX_BUILD_BENCH=OFF
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target skupix skupix_screenshot_demo

work=$(mktemp -d)
xvfb_pid=""
demo_pid=""
wm_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done

# Room for the window and the frame the window manager gives it.
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1
# The web view's sandbox refuses to run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p "$work/home"
SKUPIX_HOME="$work/home" "$build/tests/gui/skupix_screenshot_demo" "$work/skupix-demo" "$page" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!

for _ in $(seq 1200); do
  grep -q '^ready ' "$work/demo.out" 2>/dev/null && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready ' "$work/demo.out"; then
  echo "the demo run did not finish" >&2
  cat "$work/demo.err" >&2
  exit 1
fi

mkdir -p "$(dirname "$out")"
window=$(sed -n 's/^ready //p' "$work/demo.out")
import -frame -window "$window" "$out"
echo "wrote $out ($(find "$work/skupix-demo" -type f | wc -l) images saved by the run)"
