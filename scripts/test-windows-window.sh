#!/usr/bin/env bash
# Checks the native window skupix.exe under wine on a virtual X server
# (after scripts/build-windows.sh): window_smoke.exe finds every control of
# the layout by its ID with its place, size and caption and clicks through
# the pages; then a screenshot of the Home page goes to build/win-window.png
# and the window is closed. Then it downloads the sample shop through a new
# window and closes that. Needs no display and no network: Xvfb listens
# on a local socket only, and everything it started is ended at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export WINEDEBUG=-all
export WINEPREFIX=$root/build/win-wine
exe=build/win/src/window-win32/skupix.exe
smoke=build/win/tests/window-win32/window_smoke.exe
shot=$root/build/win-window.png
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
t=$(date +%s)

# Chinese captions need a CJK face behind the names the program and wine
# ask for; the caption buttons need wine's Marlett. Wine draws the window
# frame itself, so no window manager is needed.
reg=$(mktemp --suffix=.reg)
home=$(mktemp -d)
xvfb_pid=""
exe_pid=""
cleanup() {
  [ -n "$exe_pid" ] && kill "$exe_pid" 2>/dev/null && wait "$exe_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$reg" "$home"
}
trap cleanup EXIT
cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Microsoft YaHei UI"="Noto Sans CJK SC"
"Microsoft YaHei"="Noto Sans CJK SC"
"SimSun"="Noto Sans CJK SC"
"Tahoma"="Noto Sans CJK SC"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
REG
# A free display number.
display=""
for n in $(seq 90 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "test-windows-window: no free display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
# Programs of this prefix that run now would share a desktop without this
# display: their wineserver is let go first.
wineserver -w
wine regedit "$reg" >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The program's files go to a folder of the test's own; the save folder
# shown is a Windows one.
export SKUPIX_HOME="Z:$(echo "$home" | tr / '\\')"
printf '[全局设置]\r\n保存位置=C:\\skupix\\图片\r\n' | iconv -f UTF-8 -t GBK >"$home/配置.ini"
wine "$exe" >"$home.log" 2>&1 &
exe_pid=$!
status=0
timeout 300 wine "$smoke" || status=$?
import -window root -crop 760x590+260+105 +repage "$shot" 2>/dev/null || import -window root "$shot"
timeout 300 wine "$smoke" --close || status=$?
wait "$exe_pid" || { echo "skupix.exe ended with $?"; status=1; }
exe_pid=""
rm -f "$home.log"

# A download of the sample shop (on 127.0.0.1) through the window, into a
# fresh program folder; window_smoke.exe starts the shop and the program.
rm -rf "${home:?}"/*
timeout 300 wine "$smoke" --run "$(echo "$exe" | tr / '\\')" || status=$?
[ "$status" -eq 0 ] || { echo "== windows: window check failed"; exit 1; }
echo "== windows: window checked in $(($(date +%s) - t)) s, screenshot $shot"
