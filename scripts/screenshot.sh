#!/usr/bin/env bash
# Makes docs/screenshot.png: the window's Home page during a download of the
# built-in sample shop (and one missing product), on a virtual X server with
# a window manager, frame included. Installs what is missing (Xvfb, openbox,
# xrdb and ImageMagick included) and builds into build/screenshot (or
# $BUILD_DIR).
# Usage: scripts/screenshot.sh [VIEW [FILE [DPI]]]: VIEW running (default:
# Home with the run log, half-way through the run), results (Home with the
# results tab after the run), 0 Home, 1 Settings, 2 Forum (after the run);
# FILE default docs/screenshot.png; DPI the desktop's font DPI (Xft.dpi) the
# picture is taken at: 96 (default), 120 (125 %) or 144 (150 %).
# scripts/screenshot.sh results docs/screenshot-results.png makes the
# README's second picture.
# The script fails when a control is cut off: when it lies outside the
# widget that holds it, or a side of its frame does not show. Each picture
# at 96 DPI is checked at 120 and 144 DPI as well, without a picture.
set -euo pipefail
cd "$(dirname "$0")/.."
page=${1:-running}
out=${2:-docs/screenshot.png}
dpi=${3:-}

bash scripts/install-deps.sh --with-screenshot

build=${BUILD_DIR:-build/screenshot}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKUPIX_BUILD_GUI=ON -DSKUPIX_BUILD_BENCH=OFF
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target skupix skupix_screenshot_demo

work=$(mktemp -d)
xvfb_pid=""
demo_pid=""
wm_pid=""
stop_all() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  demo_pid="" wm_pid="" xvfb_pid=""
}
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT

# The run at a font DPI; with a file, the window's picture goes there.
shoot() {
  local at_dpi=$1 picture=$2
  # A free display number.
  local display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  # Room for the window at 150 % and the frame the window manager gives it;
  # no reset when the last client goes, which would drop the resources.
  Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  # The desktop's font DPI, as a desktop sets it for its programs.
  echo "Xft.dpi: $at_dpi" >"$work/resources"
  xrdb -nocpp -load "$work/resources"
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 1
  # The web view's sandbox refuses to run as root.
  [ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
  rm -rf "$work/home" "$work/skupix-demo"
  mkdir -p "$work/home"
  : >"$work/demo.out"
  SKUPIX_HOME="$work/home" "$build/tests/gui/skupix_screenshot_demo" "$work/skupix-demo" "$page" >"$work/demo.out" 2>"$work/demo.err" &
  demo_pid=$!
  for _ in $(seq 1200); do
    grep -q '^ready ' "$work/demo.out" 2>/dev/null && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready ' "$work/demo.out"; then
    echo "the demo run did not finish at $at_dpi DPI" >&2
    grep -v '^ \*\|^$' "$work/demo.err" | grep -i 'clipped' >&2 || tail -20 "$work/demo.err" >&2
    return 1
  fi
  if [ -n "$picture" ]; then
    mkdir -p "$(dirname "$picture")"
    local window
    window=$(sed -n 's/^ready //p' "$work/demo.out")
    import -frame -window "$window" "$picture"
    echo "wrote $picture at $at_dpi DPI ($(find "$work/skupix-demo" -type f | wc -l) images saved by the run)"
  else
    echo "checked the window at $at_dpi DPI: nothing cut off"
  fi
  stop_all
}

if [ -n "$dpi" ]; then
  shoot "$dpi" "$out"
else
  shoot 96 "$out"
  shoot 120 ""
  shoot 144 ""
fi
