#!/usr/bin/env bash
# The video test's window under a real X server: while its frames are drawn, the border around
# the picture shows the window's own background, not pieces of the windows under it. Grabs the
# screen as soon as the window is up and looks at the border strips.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
command -v import >/dev/null || { echo "skipped: no ImageMagick import"; exit 0; }
start_app
xdotool key alt+v
sleep 0.3
xdotool key alt+r
# The video window: "Please wait..." as the progress window is (xdotool matches names without
# regard to case), but taller than it.
video=
for _ in $(seq 400); do
    for id in $(xdotool search --onlyvisible --name '^Please wait\.\.\.$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$HEIGHT" -gt 200 ] && video=$id
    done
    [ -n "$video" ] && break
    sleep 0.02
done
[ -n "$video" ] || { echo "the video window did not show"; exit 1; }
# The whole screen, as the user sees it, with both windows' places on it.
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$video")"
# The strips above and left of the picture (which starts 15 pixels in): one colour each, the
# window's background, the same as the main window's.
colours() { /usr/bin/convert "$work/screen.png" -crop "$1" +repage -unique-colors -format '%w' info:; }
top=$(colours "${WIDTH}x12+${X}+${Y}")
left=$(colours "12x${HEIGHT}+${X}+${Y}")
echo "colours in the video window's top border: $top, left border: $left"
[ "$top" = 1 ] && [ "$left" = 1 ]
