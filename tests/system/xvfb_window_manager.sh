#!/usr/bin/env bash
# The real program under a window manager (openbox on Xvfb): its window, frame and all, is in
# the middle of the screen, as its user sees it, found on a screenshot of the screen; and so
# is the video test's window, from the moment it is up.
# Skipped without Xvfb, xdotool, openbox or ImageMagick.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
for tool in openbox xprop xev /usr/bin/import /usr/bin/convert; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 0; }
done
start_openbox
(cd "$work" && exec env -u XDG_RUNTIME_DIR HOME="$work/home" TMPDIR="$work/tmp" "$build/kinetra") &
app=$!
for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --name "^Kinetra 1\.3$" 2>/dev/null | head -1) || true
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "the window was not mapped"; cat "$work/openbox.log"; exit 1; }
framed=
for _ in $(seq 300); do
    grep -q '= ' <<< "$(xprop -id "$win" _NET_FRAME_EXTENTS 2> /dev/null)" && framed=yes && break
    sleep 0.1
done
if [ -z "$framed" ]; then
    echo "the window manager framed nothing (window $win)"
    xprop -root _NET_CLIENT_LIST _NET_SUPPORTING_WM_CHECK || true
    xwininfo -id "$win" -children || true
    cat "$work/openbox.log"
    exit 1
fi
sleep 0.5 # placed
# The screen is black but for the framed window: its bounding box is the frame.
/usr/bin/import -window root "$work/shot.png"
read -r w h x y <<< "$(/usr/bin/convert "$work/shot.png" -trim -format '%w %h %X %Y' info:)"
x=${x#+} y=${y#+}
cx=$((2 * x + w - 1)) cy=$((2 * y + h - 1)) # twice the centre, in whole pixels
echo "frame ${w}x${h} at ${x},${y}"
if [ $((cx - 1023)) -lt -2 ] || [ $((cx - 1023)) -gt 2 ] || [ $((cy - 767)) -lt -2 ] ||
    [ $((cy - 767)) -gt 2 ]; then
    echo "the frame's centre is at $((cx / 2)),$((cy / 2)), not in the middle of the 1024x768 screen"
    exit 1
fi
echo "window manager: the framed window is centred"

# The server's windows under the main window's: its controls are no windows of the server's,
# before the owned windows (progress, video) as after them.
windows_before=$(xwininfo -id "$win" -tree | grep -c '0x')

# The video test's window is where it belongs from its first frame to its last: its frame
# placed centred on the screen before it is mapped, and never moved while it is up. The X
# server's own record of the frames (xev on the root window) says so whatever the timing;
# sampling the window from outside could miss a window that lives a quarter of a second.
xdotool windowfocus --sync "$win"
xdotool key alt+v
sleep 0.3
xev -root -event substructure > "$work/xev" 2>&1 &
xev=$!
sleep 0.3 # listening
xdotool key alt+r
# The progress window, looked at while the pass runs: what it tells the window manager.
progress=
for _ in $(seq 200); do
    progress=$(xwininfo -root -tree | awk '/"Please Wait\.\.\."/ { print $1 }' | head -1) || true
    [ -n "$progress" ] && break
    sleep 0.01
done
[ -n "$progress" ] || { echo "the progress window was not seen"; exit 1; }
xprop -id "$progress" _MOTIF_WM_HINTS _NET_WM_STATE _NET_WM_ALLOWED_ACTIONS > "$work/progress.props" 2>&1 || true
xprop -id "$win" _MOTIF_WM_HINTS > "$work/main.props" 2>&1 || true
for _ in $(seq 100); do grep -q '^UnmapNotify' "$work/xev" && break; sleep 0.1; done
sleep 0.5 # the progress window's end too
kill "$xev"
origin=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x "," y }')
python3 - "$work/xev" "$origin" <<'PY'
import re, sys
# Each event: its header line, then the line naming the window and its geometry.
text = open(sys.argv[1]).read()
events = re.findall(r"^(\w+Notify) event.*\n\s+(?:event|parent) 0x\w+, window (0x\w+)(?:, \((-?\d+),(-?\d+)\), width (\d+), height (\d+))?", text, re.M)
# A frame's place is where it was when it was first mapped; a configure while it is mapped is
# a move.
places, mapped, shown, moved = {}, set(), set(), []
for kind, window, x, y, w, h in events:
    if kind == "ConfigureNotify" and window in mapped:
        moved.append((window, x, y, w, h))
    if kind in ("ConfigureNotify", "CreateNotify") and window not in shown:
        places[window] = tuple(int(v) for v in (x, y, w, h))
    if kind == "MapNotify":
        mapped.add(window)
        shown.add(window)
    if kind == "UnmapNotify":
        mapped.discard(window)
# The video window's frame: the one mapped that is taller than 250 pixels.
frames = [w for w in shown if places.get(w, (0, 0, 0, 0))[3] > 250]
assert frames, "the video window's frame was never mapped:\n" + text[-2000:]
for frame in frames:
    x, y, w, h = places[frame]
    cx, cy = 2 * x + w - 1, 2 * y + h - 1 # twice the centre
    print(f"video window: frame {w}x{h} at {x},{y}")
    assert abs(cx - 1023) <= 2 and abs(cy - 767) <= 2, f"its frame's centre is at {cx // 2},{cy // 2}"
    assert not [m for m in moved if m[0] == frame], f"it moved while it was up: {moved}"
# The progress window's frame (the other one mapped) at the main window's client origin: its
# title bar inside the main window, not over the main window's own.
ox, oy = (int(v) for v in sys.argv[2].split(","))
small = [w for w in shown if 0 < places.get(w, (0, 0, 0, 0))[3] <= 250]
assert small, "the progress window's frame was never mapped:\n" + text[-2000:]
for frame in small:
    x, y, w, h = places[frame]
    print(f"progress window: frame {w}x{h} at {x},{y}, the main window's client area at {ox},{oy}")
    assert abs(x - ox) <= 1 and abs(y - oy) <= 1, "the progress window's frame is not at its owner's client origin"
PY
echo "window manager: the video window is centred from its first frame on, the progress window's frame at the main window's client origin"

# What each window asks of the window manager (Motif's hints: flags, functions, decorations):
# the main window a title, a menu and a minimise button, and to be moved, minimised and
# closed; the progress window a title only, moved only, and no task bar entry. Openbox keeps
# its own buttons whatever a window asks; window managers that honour the hints show these.
python3 - "$work/main.props" "$work/progress.props" <<'PY'
import sys
def hints(path):
    text = open(path).read()
    line = next((l for l in text.splitlines() if l.startswith("_MOTIF_WM_HINTS")), "")
    return [int(v, 16) for v in line.split("=", 1)[1].split(",")][:3] if "=" in line else None, text
cases = [  # window, flags, functions, decorations
    ("main", sys.argv[1], 0x3, 0x2 | 0x4 | 0x8 | 0x20, 0x2 | 0x4 | 0x8 | 0x10 | 0x20),
    ("progress", sys.argv[2], 0x3, 0x4, 0x2 | 0x8),
]
for name, path, flags, functions, decorations in cases:
    got, text = hints(path)
    assert got == [flags, functions, decorations], f"{name} window's hints: {got}\n{text}"
    print(f"{name} window: hints {[hex(v) for v in got]}")
_, text = hints(sys.argv[2])
assert "_NET_WM_STATE_SKIP_TASKBAR" in text, f"the progress window has a task bar entry:\n{text}"
# What the window manager lets be done with it (EWMH's allowed actions, which openbox honours
# where it keeps the buttons it draws): moved, never resized or maximised.
actions = next((l for l in text.splitlines() if l.startswith("_NET_WM_ALLOWED_ACTIONS")), "")
assert "_NET_WM_ACTION_MOVE" in actions, actions
assert "RESIZE" not in actions and "MAXIMIZE" not in actions, actions
PY
echo "window manager: each window asks for its own buttons, the progress window for none"
windows_after=$(xwininfo -id "$win" -tree | grep -c '0x')
[ "$windows_after" = "$windows_before" ] ||
    { echo "the main window's server windows went from $windows_before to $windows_after"; exit 1; }
echo "window manager: the main window's controls stay within it ($windows_before server windows)"
