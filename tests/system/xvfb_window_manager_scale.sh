#!/usr/bin/env bash
# Under a window manager (openbox on Xvfb) at the scale factors of high-density screens (1.5
# and 2): the main window's frame is centred on the screen, and the About box's on the main
# window's, each within a pixel of the program's own (the frame the window manager reports is
# in the server's pixels, the program places in its own). Skipped without Xvfb, xdotool or
# openbox.
set -euo pipefail
build="$1"
XVFB_SCREEN=2048x1536x24
source "$(dirname "$0")/xvfb_lib.sh"
for tool in openbox xprop xwininfo; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 0; }
done
openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm=$!
managed=
for _ in $(seq 300); do
    grep -q window <<< "$(xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null)" && managed=yes && break
    sleep 0.1
done
[ -n "$managed" ] || { echo "openbox did not start:"; cat "$work/openbox.log"; exit 1; }
sleep 1 # openbox takes a moment after it says it runs before it maps new windows

# visible NAME: the window of that name once it is mapped and framed.
visible() {
    local found=
    for _ in $(seq 300); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        [ -n "$found" ] && grep -q '= ' <<< "$(xprop -id "$found" _NET_FRAME_EXTENTS 2> /dev/null)" && break
        found=
        sleep 0.1
    done
    [ -n "$found" ] || { echo "no framed window $1"; cat "$work/openbox.log"; exit 1; }
    echo "$found"
}
# frame WINDOW: twice the centre of its frame, "X Y", in the server's pixels: where its
# client area is (xwininfo reads it off the server) less the frame's left and top, and its
# size with the frame.
frame() {
    read -r left right top bottom <<< "$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    read -r x y w h <<< "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 }
        /Absolute upper-left Y/ { y = $4 } /Width:/ { w = $2 } /Height:/ { h = $2 }
        END { print x, y, w, h }')"
    echo $((2 * (x - left) + w + left + right - 1)) $((2 * (y - top) + h + top + bottom - 1))
}
# near WHAT SCALE A B: A and B (twice a centre each) within a pixel of the program's own.
near() {
    python3 -c "import sys; sys.exit(abs($3 - $4) > 2 * $2 + 1)" ||
        { echo "x$2: $1 is off by $(( ($3 - $4) / 2 )) pixels of the server"; exit 1; }
}

for scale in 1.5 2; do
    (cd "$work" && exec env -u XDG_RUNTIME_DIR QT_SCALE_FACTOR=$scale HOME="$work/home" \
        TMPDIR="$work/tmp" "$build/kinetra") &
    app=$!
    win=$(visible '^Kinetra 1\.3$')
    sleep 0.5 # placed
    read -r mx my <<< "$(frame "$win")"
    near "the main window's centre across" "$scale" "$mx" 2047
    near "the main window's centre down" "$scale" "$my" 1535
    # The About box, from the window's menu (a click on no control).
    xdotool mousemove --window "$win" 2 2 click 3
    sleep 0.5
    xdotool key a
    about=$(visible '^About Kinetra$')
    sleep 0.5
    read -r ax ay <<< "$(frame "$about")"
    near "the About box's centre across" "$scale" "$ax" "$mx"
    near "the About box's centre down" "$scale" "$ay" "$my"
    echo "x$scale: the main window centred on the screen, the About box on it"
    kill "$app"
    wait "$app" 2>/dev/null || true
done
