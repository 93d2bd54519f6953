#!/usr/bin/env bash
# The real program at the scale factors of high-density screens (1.5 and 2): a full bar of the
# chart keeps its right edge inside the Result frame, read pixel by pixel off a screenshot.
# Skipped without Xvfb, xdotool or ImageMagick.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
for tool in xwininfo /usr/bin/import /usr/bin/convert; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 0; }
done
for scale in 1.5 2; do
    QT_SCALE_FACTOR=$scale start_app
    # CPU and Cache: on any machine of today far past the 300 % at which a bar is full.
    xdotool key alt+c alt+h alt+r
    sleep 0.5
    for _ in $(seq 100); do
        # Read whole before it is searched (a grep that stops early breaks the writer's pipe).
        grep -q '"Please Wait\.\.\."' <<< "$(xwininfo -root -tree)" || break
        sleep 0.1
    done
    sleep 0.5 # the rows drawn again
    read -r x y <<< "$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')"
    /usr/bin/import -window root "$work/shot.png"
    # Device pixels of a window pixel: the middle of window pixel n is at (n + 0.5) * scale.
    python3 - "$work/shot.png" "$scale" "$x" "$y" <<'PY'
import subprocess, sys
shot, scale, x0, y0 = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def colour(x, y):
    px = lambda n: int(x0 + (n + 0.5) * scale)
    out = subprocess.run(["/usr/bin/convert", shot, "-crop", f"1x1+{px(x)}+{int(y0 + (y + 0.5) * scale)}",
                          "txt:-"], capture_output=True, text=True, check=True).stdout
    return out.splitlines()[1].split()[2]
for row, top in (("CPU", 35), ("Cache", 125)):
    for y in (top + 3, top + 7, top + 12):
        edge, frame = colour(449, y), colour(450, y)
        assert edge == "#000000", f"x{scale}: the full {row} bar's right edge at row {y} is {edge}, not black"
        assert frame != "#000000", f"x{scale}: no frame after the {row} bar at row {y}"
print(f"x{scale}: the full bars end inside the frame")
PY
    kill "$app"
    wait "$app" 2>/dev/null || true
done
