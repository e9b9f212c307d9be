#!/usr/bin/env bash
# Draws the main window's three icon buttons (ImageMagick) at 32 px and, for
# screens scaled to 200 %, at 64 px (name@2x.png, which Qt picks by itself).
# Drawn at 128 px and scaled down, so the edges come out smooth.
set -euo pipefail
cd "$(dirname "$0")"
info=(-fill '#1f5fbf' -draw 'circle 64,64 64,8' -fill white -draw 'circle 64,36 64,27'
    -draw 'roundrectangle 55,52 73,104 4,4')
options=(-stroke '#404040' -strokewidth 9 -draw 'line 16,32 112,32' -draw 'line 16,64 112,64'
    -draw 'line 16,96 112,96' -strokewidth 6 -fill '#6aa0e8' -draw 'circle 44,32 44,18'
    -draw 'circle 84,64 84,50' -draw 'circle 56,96 56,82')
close=(-stroke '#c0392b' -strokewidth 18 -draw 'line 30,30 98,98' -draw 'line 98,30 30,98')
draw() { # NAME SHAPE...
    local name=$1
    shift
    convert -size 128x128 xc:none "$@" -resize 32x32 -depth 8 -strip "PNG32:$name.png"
    convert -size 128x128 xc:none "$@" -resize 64x64 -depth 8 -strip "PNG32:$name@2x.png"
}
draw info "${info[@]}"
draw options "${options[@]}"
draw close "${close[@]}"
