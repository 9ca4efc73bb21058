#!/usr/bin/env bash
# Installs the Debian 12 packages skupix needs to build, test and run.
# Only what is missing is installed; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev nghttp2-server
  nlohmann-json3-dev
  libturbojpeg0-dev libpng-dev
  qt6-base-dev qt6-webengine-dev libgl-dev qt6-translations-l10n
  fonts-noto-cjk
  clang-format-14
  dpkg-dev file appstream desktop-file-utils man-db lintian
  chromium
)
if [ "${1:-}" = "--with-screenshot" ]; then
  packages+=(xvfb openbox x11-apps x11-xserver-utils imagemagick)
fi
# The other downloaders scripts/bench-parallel.sh runs beside skupix-cli.
if [ "${1:-}" = "--with-bench" ]; then
  packages+=(curl wget aria2)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
