#!/usr/bin/env bash
# Renders the application icon's PNG sizes from quandrel.svg (needs rsvg-convert, Debian
# package librsvg2-bin). Only needed after the SVG changed; the PNGs are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" quandrel.svg -o "quandrel-$size.png"
done
