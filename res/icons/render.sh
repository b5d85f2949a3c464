#!/usr/bin/env bash
# Renders the PNG icons from their SVG sources (ImageMagick), at the sizes the
# program uses. The PNGs are committed, so building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"

render() {  # source, size, output
  convert -density 768 -background none "$1" -resize "$2x$2" -define png:color-type=6 "$3"
}

render pelmora.svg 32 pelmora-32.png
render folder.svg 32 folder-32.png
render folder-16.svg 16 folder-16.png
render run.svg 32 run-32.png
render stop.svg 32 stop-32.png
