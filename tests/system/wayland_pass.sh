#!/usr/bin/env bash
# The real program on a real Wayland compositor (weston, headless), natively, not through
# Xwayland: it opens, a pass with Svga completes and its video window closes itself, the result
# is saved through the real file dialog and holds an Svga average; kinetra-cli on the same
# display says the platform is wayland. Input goes through the accessibility interface.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in weston weston-screenshooter /usr/bin/convert /usr/bin/compare dbus-run-session /usr/bin/python3 /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/deps.sh installs it)"; exit 1; }
done
# A session bus of its own, which the accessibility bus is found through, started with HOME and
# the runtime folder already in the work folder: the buses' sockets and caches go there, not
# to the user's home.
if [ -z "${KINETRA_WAYLAND_SESSION:-}" ]; then
    work="$(mktemp -d)"
    mkdir -m 0700 "$work/runtime" && mkdir "$work/home"
    status=0
    env KINETRA_WAYLAND_SESSION="$work" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_HOME="$work/home/.local/share" \
        dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit' >&2) || status=$?
    rm -rf "$work"
    exit $status
fi

work="$KINETRA_WAYLAND_SESSION"
compositor= app=
cleanup() {
    kill ${app:+"$app"} ${compositor:+"$compositor"} 2> /dev/null || true
    wait 2> /dev/null || true
}
trap cleanup EXIT
unset DISPLAY
# --debug: for its screenshooter. No panel: its clock would change the screenshots.
printf '[shell]\npanel-position=none\nclock-format=none\n' > "$work/weston.ini"
weston --config="$work/weston.ini" --backend=headless-backend.so --use-pixman --debug \
    --socket=kinetra-test --idle-time=0 --width=1024 --height=768 > "$work/weston.log" 2>&1 &
compositor=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/kinetra-test" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/kinetra-test" ] || { echo "weston did not start"; cat "$work/weston.log"; exit 1; }
export WAYLAND_DISPLAY=kinetra-test QT_QPA_PLATFORM=wayland

# The accessibility bus first: the program looks for it when it starts.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null
# Its Wayland requests are logged (WAYLAND_DEBUG), which shows its windows come and go.
# The headless compositor has no seat (no keyboard, no pointer), and Qt 6.4's Wayland input
# method support dereferences the missing seat when it draws a text cursor: no input method
# here. A desktop session always has a seat.
(cd "$work" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 WAYLAND_DEBUG=client QT_IM_MODULE=none \
    exec "$build/kinetra") > "$work/app.log" 2>&1 &
app=$!
timeout 120 /usr/bin/python3 "$here/wayland_drive.py" pass "$work" \
    || { echo "the pass on Wayland did not complete"; tail -30 "$work/app.log"; exit 1; }
[ "$(stat -c %s "$work/wayland.KNR")" = 40 ] || { echo "wayland.KNR is not a results file"; exit 1; }
svga=$(od -A n -t fD -j 32 -N 8 "$work/wayland.KNR" | tr -d ' ')
awk -v v="$svga" 'BEGIN { exit !(v > 0) }' || { echo "Svga average $svga"; exit 1; }
# A window of its own on the compositor, which the program closed itself: the video window's
# title is "Please wait...", the progress window's "Please Wait...".
grep -q 'xdg_toplevel@[0-9]*\.set_title("Kinetra 1\.3")' "$work/app.log" \
    || { echo "the main window is no Wayland window"; tail -20 "$work/app.log"; exit 1; }
video=$(sed -n 's/.*xdg_toplevel@\([0-9]*\)\.set_title("Please wait\.\.\.").*/\1/p' "$work/app.log" | head -1)
[ -n "$video" ] || { echo "no video window was made"; exit 1; }
grep -q "xdg_toplevel@$video\.destroy()" "$work/app.log" || { echo "the video window did not close"; exit 1; }
# What the compositor shows after the pass: the Svga box is clear again, where ticking it
# changed the screen (its place found from the two pictures before the pass).
# The screenshots differ a little everywhere (weston's rendering): differences count from 10 %.
box=$(/usr/bin/convert "$work/before.png" "$work/ticked.png" -alpha off -compose difference \
    -composite -colorspace gray -threshold 10% -trim -format '%wx%h%X%Y' info:)
changed=$(/usr/bin/compare -metric AE -fuzz 10% "$work/before.png" "$work/after.png" -crop "$box" \
    null: 2>&1 || true)
echo "the Svga box at $box; pixels there unlike before it was ticked: $changed"
# KINETRA_KEEP_SHOTS=FOLDER keeps the screenshots of a failed run there: the work folder goes.
[ "$changed" = 0 ] || {
    echo "the screen does not show the pass's end"
    [ -z "${KINETRA_KEEP_SHOTS:-}" ] || cp "$work"/*.png "$KINETRA_KEEP_SHOTS"/
    exit 1
}
timeout 30 /usr/bin/python3 "$here/wayland_drive.py" quit
for _ in $(seq 100); do kill -0 "$app" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$app" 2> /dev/null; then echo "Cancel did not end the program"; exit 1; fi
app=

json="$("$build/kinetra-cli" --tests svga --runs 1 --format json)"
grep -q '"display_platform": "wayland"' <<< "$json" \
    || { echo "kinetra-cli did not run Svga on Wayland: $json"; exit 1; }
grep -q '"test": "svga", "unit": "FPS", "ran": true' <<< "$json" \
    || { echo "kinetra-cli's Svga did not run: $json"; exit 1; }
grep -q 'the drawing rate, not comparable with one from X11' <<< "$json" \
    || { echo "kinetra-cli does not say how to read Svga on Wayland: $json"; exit 1; }
echo "wayland: a pass with Svga at $svga FPS saved through the real dialog; kinetra-cli on wayland"
