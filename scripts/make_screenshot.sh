#!/usr/bin/env bash
# Makes res/screenshot/kinetra.png, the picture software centres show: the real window on an
# Xvfb display after one pass of CPU, FPU and Cache against the reference file of a machine
# this project measured (res/reference).
# Usage: scripts/make_screenshot.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
source "$root/tests/system/xvfb_lib.sh"
start_app "$root/res/reference/kinetra-reference-2026.KNR"
for key in alt+c alt+f alt+h; do xdotool key "$key"; done
xdotool key alt+r
sleep 4 # the pass, and its results drawn
xdotool key alt+p
xdotool mousemove 1000 700 # no tool tip in the picture
sleep 0.5
/usr/bin/import -window "$win" "$work/shot.png"
/usr/bin/convert "$work/shot.png" -strip "$root/res/screenshot/kinetra.png"
echo "res/screenshot/kinetra.png: $(/usr/bin/identify -format '%wx%h' "$root/res/screenshot/kinetra.png")"
