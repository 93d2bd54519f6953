# Shared by the tests that drive the real program on a real X server. Sourced; sets up a
# work folder, an Xvfb display, and the program started in the work folder with an empty HOME
# and temporary folder.
# Skips the test (exit 0) without Xvfb or xdotool.
build="$(cd "$build" && pwd)"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "skipped: no Xvfb/xdotool"; exit 0; }
work="$(mktemp -d)"
cleanup() { kill "${app:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
# A loaded machine (the other tests of a parallel run) can take seconds to start it.
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start within 30 s"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# Answering: on a loaded machine a client may come before the server takes connections.
for _ in $(seq 300); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo > /dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer"; exit 1; }
mkdir "$work/home" "$work/tmp"
chmod 0700 "$work/home" # a private home, which stands in for the runtime folder

# start_app [ARGS...]: starts the program and waits for its main window ($win). Without
# XDG_RUNTIME_DIR, where the toolkit would make a folder of its own in the temporary one.
start_app() {
    (cd "$work" && exec env -u XDG_RUNTIME_DIR HOME="$work/home" TMPDIR="$work/tmp" \
        "$build/kinetra" "$@") &
    app=$!
    win=$(timeout 20 xdotool search --sync --name '^Kinetra 1\.3$' | head -1)
    xdotool windowfocus --sync "$win"
}

# save_as NAME: Save through the real file dialog, typing NAME; waits for $work/NAME.KNR.
save_as() {
    xdotool windowfocus --sync "$win"
    xdotool key alt+s
    local dialog
    dialog=$(timeout 20 xdotool search --sync --name '^Save As$' | head -1)
    xdotool windowfocus --sync "$dialog"
    xdotool type "$1"
    xdotool key Return
    for _ in $(seq 50); do [ -s "$work/$1.KNR" ] && break; sleep 0.1; done
    sleep 0.2
}

# average FILE INDEX: the INDEX-th double (file order, from 0) of a results file.
average() { od -A n -t fD -j $((8 * $2)) -N 8 "$1" | tr -d ' '; }
