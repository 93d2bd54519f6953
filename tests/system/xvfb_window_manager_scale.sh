#!/usr/bin/env bash
# Under a window manager (openbox on Xvfb) at the scale factors of high-density screens (1.5
# and 2): the main window's frame is centred on the screen, the About box's on the main
# window's and the video window's on the screen, each within a pixel of the program's own (the frame the window manager reports is
# in the server's pixels, the program places in its own). Skipped without Xvfb, xdotool or
# openbox.
set -euo pipefail
build="$1"
XVFB_SCREEN=2048x1536x24
source "$(dirname "$0")/xvfb_lib.sh"
for tool in openbox xprop xwininfo xev; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 0; }
done
start_openbox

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
    win=$(framed '^Kinetra 1\.3$')
    sleep 0.5 # placed
    read -r mx my <<< "$(frame "$win")"
    near "the main window's centre across" "$scale" "$mx" 2047
    near "the main window's centre down" "$scale" "$my" 1535
    # The About box, from the window's menu (a click on no control).
    xdotool mousemove --window "$win" 2 2 click 3
    sleep 0.5
    xdotool key a
    about=$(framed '^About Kinetra$')
    sleep 0.5
    read -r ax ay <<< "$(frame "$about")"
    near "the About box's centre across" "$scale" "$ax" "$mx"
    near "the About box's centre down" "$scale" "$ay" "$my"
    # The video window, placed before it is mapped and never moved while it is up: its frame
    # as the X server's record of the frames has it (it lives a fraction of a second).
    xdotool key Return # the About box's OK
    sleep 0.5
    xdotool windowfocus --sync "$win"
    xdotool key alt+v
    sleep 0.3
    xev -root -event substructure > "$work/xev" 2>&1 &
    listener=$!
    sleep 0.3 # listening
    xdotool key alt+r
    for _ in $(seq 100); do grep -q '^UnmapNotify' "$work/xev" && break; sleep 0.1; done
    sleep 0.5
    kill "$listener"
    python3 - "$work/xev" "$scale" <<'PY'
import re, sys
text, scale = open(sys.argv[1]).read(), float(sys.argv[2])
events = re.findall(r"^(\w+Notify) event.*\n\s+(?:event|parent) 0x\w+, window (0x\w+)(?:, \((-?\d+),(-?\d+)\), width (\d+), height (\d+))?", text, re.M)
places, shown = {}, set()
for kind, window, x, y, w, h in events:
    if kind in ("ConfigureNotify", "CreateNotify") and window not in shown:
        places[window] = tuple(int(v) for v in (x, y, w, h))
    if kind == "MapNotify":
        shown.add(window)
frames = [w for w in shown if places.get(w, (0, 0, 0, 0))[3] > 250 * scale]
assert frames, "the video window's frame was never mapped:\n" + text[-2000:]
for frame in frames:
    x, y, w, h = places[frame]
    cx, cy = 2 * x + w - 1, 2 * y + h - 1 # twice the centre
    assert abs(cx - 2047) <= 2 * scale + 1 and abs(cy - 1535) <= 2 * scale + 1, \
        f"x{scale}: the video window's frame {w}x{h} is at {x},{y}, centred at {cx / 2},{cy / 2}"
PY
    echo "x$scale: the main window centred on the screen, the About box on it, the video window too"
    kill "$app"
    wait "$app" 2>/dev/null || true
done
