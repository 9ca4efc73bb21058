#!/usr/bin/env bash
# Remakes the PNG icons from skupix.svg (needs rsvg-convert from librsvg2-bin).
# The PNGs are kept in the repository so that a build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 256; do
  rsvg-convert -w "$size" -h "$size" skupix.svg -o "skupix-$size.png"
done
