#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG (run after
# changing the drawing; the PNGs are committed). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" scalable/apps/org.orvane.Orvane.svg -o "${size}x${size}/apps/org.orvane.Orvane.png"
done
