#!/usr/bin/env bash
# Under a window manager (openbox on Xvfb) at a scale of 2 on a screen of 1024 by 768, where the
# main window's frame is taller than the screen: the frame starts within the screen, its title
# bar at the top, not above it. Skipped without Xvfb, xdotool or openbox.
set -euo pipefail
build="$1"
XVFB_SCREEN=1024x768x24
source "$(dirname "$0")/xvfb_lib.sh"
for tool in openbox xprop xwininfo; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 0; }
done
start_openbox
(cd "$work" && exec env -u XDG_RUNTIME_DIR QT_SCALE_FACTOR=2 HOME="$work/home" \
    TMPDIR="$work/tmp" "$build/kinetra") &
app=$!
win=$(framed '^Kinetra 1\.3$')
sleep 0.5 # placed
read -r left _ top _ <<< "$(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
read -r x y h <<< "$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $4 }
    /Absolute upper-left Y/ { y = $4 } /Height:/ { h = $2 } END { print x, y, h }')"
echo "frame's corner at $((x - left)),$((y - top)); the frame $((h + top + 1)) pixels high"
[ $((y - top)) -eq 0 ] && [ $((x - left)) -ge 0 ] ||
    { echo "the frame does not start at the screen's top"; exit 1; }
echo "x2 on a small screen: the main window's frame starts at the top of the screen"
