#!/usr/bin/env bash
# The real program under a window manager (openbox on Xvfb): its window, frame and all, is in
# the middle of the screen, as its user sees it, found on a screenshot of the screen; and so
# is the video test's window, from the moment it is up.
# Skipped without Xvfb, xdotool, openbox or ImageMagick.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
for tool in openbox xprop /usr/bin/import /usr/bin/convert; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 0; }
done
openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
sleep 1 # openbox takes a moment after it says it runs before it maps new windows
(cd "$work" && exec env -u XDG_RUNTIME_DIR HOME="$work/home" TMPDIR="$work/tmp" "$build/kinetra") &
app=$!
for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --name "^Kinetra 1\.3$" 2>/dev/null | head -1) || true
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "the window was not mapped"; cat "$work/openbox.log"; exit 1; }
xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '= ' || { echo "the window manager framed nothing"; exit 1; }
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

# The video test's window is where it belongs from its first frame to its last: its frame
# centred on the screen the whole time it is up, never moved while it is drawn.
xdotool windowfocus --sync "$win"
xdotool key alt+v
sleep 0.3
xdotool key alt+r
places=()
for _ in $(seq 2000); do
    video=
    for id in $(xdotool search --onlyvisible --name '^Please wait\.\.\.$' 2>/dev/null); do
        # Where the client area is on the screen (xdotool's position adds the frame's corner).
        place=$(xwininfo -id "$id" 2> /dev/null | awk '/Absolute upper-left X/ { x = $NF }
            /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
            END { if (h > 200) print x "," y "," w "," h }') || true
        [ -n "$place" ] && video=$id
    done
    if [ -n "$video" ]; then
        extents=$(xprop -id "$video" _NET_FRAME_EXTENTS 2> /dev/null | sed -n 's/.*= //p' | tr -d ' ') || true
        [ -n "$extents" ] && places+=("$place,$extents")
    elif [ "${#places[@]}" -gt 0 ]; then
        break # it has closed
    fi
done
[ "${#places[@]}" -gt 0 ] || { echo "the video window was never seen framed"; exit 1; }
distinct=$(printf '%s\n' "${places[@]}" | sort -u)
echo "video window: ${#places[@]} looks, at $(echo "$distinct" | tr '\n' ' ')"
[ "$(echo "$distinct" | wc -l)" = 1 ] || { echo "the video window moved while it was up"; exit 1; }
IFS=, read -r x y w h left right top bottom <<< "$distinct"
cx=$((2 * (x - left) + w + left + right - 1)) cy=$((2 * (y - top) + h + top + bottom - 1))
if [ $((cx - 1023)) -lt -2 ] || [ $((cx - 1023)) -gt 2 ] || [ $((cy - 767)) -lt -2 ] ||
    [ $((cy - 767)) -gt 2 ]; then
    echo "the video window's frame is centred at $((cx / 2)),$((cy / 2)), not in the middle"
    exit 1
fi
echo "window manager: the video window is centred from its first frame on"
