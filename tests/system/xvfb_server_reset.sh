#!/usr/bin/env bash
# Start-up on an X server that resets when its last client leaves (started without -noreset),
# beside busy loops: the window program shows its window and the video test runs, start after
# start. Where no display can be reached, or the toolkit cannot connect to one that seemed
# there, both programs end with their one line and status 1, never an abort. Skipped without
# Xvfb or xdotool.
set -euo pipefail
build="$1"
XVFB_RESETS=1
source "$(dirname "$0")/xvfb_lib.sh"
loops=()
stop_loops() { for l in "${loops[@]}"; do kill "$l" 2> /dev/null || true; done; }
trap 'stop_loops; cleanup' EXIT
for _ in $(seq $((2 * $(nproc)))); do (while :; do :; done) & loops+=($!); done
# Nothing else may be a client while a start checks the display and connects (xdotool's search
# is one): the program is left alone for its first seconds, then its window looked for.
for i in $(seq 8); do
    (cd "$work" && exec env -u XDG_RUNTIME_DIR HOME="$work/home" TMPDIR="$work/tmp" \
        "$build/kinetra") 2> "$work/err" &
    app=$!
    for _ in $(seq 30); do kill -0 "$app" 2> /dev/null || break; sleep 0.1; done
    shown=
    for _ in $(seq 100); do
        kill -0 "$app" 2> /dev/null || break
        shown=$(xdotool search --name '^Kinetra 1\.3$' 2> /dev/null || true)
        [ -n "$shown" ] && break
        sleep 0.2
    done
    [ -n "$shown" ] ||
        { status=0; wait "$app" || status=$?; echo "start $i: no window (status $status):"; cat "$work/err"; exit 1; }
    kill "$app"
    wait "$app" 2> /dev/null || true
    # The server is left with no client, and resets before the next start.
    sleep 0.5
done
echo "server that resets: 8 starts, each with its window"
for i in 1 2 3; do
    status=0
    (cd "$work" && HOME="$work/home" "$build/kinetra-cli" --tests=svga --runs=1 --processes=1) \
        > "$work/out" 2>&1 || status=$?
    [ "$status" = 0 ] || { echo "video test run $i: status $status:"; cat "$work/out"; exit 1; }
done
echo "server that resets: the video test ran 3 times"
stop_loops

# No display at all: a display number nobody serves; a Wayland socket nobody answers on.
mkdir -m 0700 "$work/runtime"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/runtime/dead-0"
expect_line() { # NAME STATUS-FILE OUTPUT-FILE LINE
    [ "$(cat "$2")" = 1 ] || { echo "$1: status $(cat "$2"), not 1:"; cat "$3"; exit 1; }
    grep -qx "$4" "$3" || { echo "$1: no line '$4':"; cat "$3"; exit 1; }
}
for kind in x11 wayland; do
    if [ "$kind" = x11 ]; then
        set -- env -u WAYLAND_DISPLAY DISPLAY=":$((n + 1))"
    else
        set -- env -u DISPLAY XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=dead-0 QT_QPA_PLATFORM=wayland
    fi
    status=0
    (cd "$work" && HOME="$work/home" "$@" "$build/kinetra") > "$work/out" 2>&1 || status=$?
    echo "$status" > "$work/status"
    expect_line "kinetra on $kind" "$work/status" "$work/out" \
        'kinetra: no display to show its window on (DISPLAY or WAYLAND_DISPLAY); kinetra-cli runs the tests without one'
    status=0
    (cd "$work" && HOME="$work/home" "$@" "$build/kinetra-cli" --tests=svga --runs=1 --processes=1) \
        > "$work/out" 2>&1 || status=$?
    echo "$status" > "$work/status"
    expect_line "kinetra-cli on $kind" "$work/status" "$work/out" 'Svga  FPS        0  not run: .*'
    ! grep -q 'Aborted\|signal 6' "$work/out" || { echo "kinetra-cli on $kind: an abort:"; cat "$work/out"; exit 1; }
done
echo "no display: each program says so in its line and ends with status 1"
