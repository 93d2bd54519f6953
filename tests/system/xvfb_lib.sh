# Shared by the tests that drive the real program on a real X server. Sourced; sets up a
# work folder, an Xvfb display (of XVFB_SCREEN, 1024x768x24 unless set), and the program
# started in the work folder with an empty HOME and temporary folder.
# Skips the test (exit 0) without Xvfb or xdotool.
build="$(cd "$build" && pwd)"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "skipped: no Xvfb/xdotool"; exit 0; }
work="$(mktemp -d)"
cleanup() { kill "${app:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# A display of its own, a number picked at random among many: the lowest free one (what
# -displayfd takes) may be one whose server of another test has just ended and is still
# letting go of its sockets, which then leaves the new server's clients without a way in. The
# server is ours once it answers and the number's lock file names it (another test may take
# the number first: then ours ends, and another number is tried). A loaded machine can take
# seconds.
xvfb=
for _ in $(seq 30); do
    n=$((200 + RANDOM % 700))
    [ -e "/tmp/.X$n-lock" ] && continue
    # -noreset: the server resets when its last client leaves, and refuses clients meanwhile;
    # a desktop's server, which its window manager keeps a client of, does not. XVFB_RESETS=1
    # leaves it out, as xvfb-run and CI services start the server.
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp \
        $([ -n "${XVFB_RESETS:-}" ] || echo -noreset) 2> "$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 150); do
        kill -0 "$xvfb" 2> /dev/null || break
        xdpyinfo -display ":$n" > /dev/null 2>&1 && break
        sleep 0.1
    done
    if kill -0 "$xvfb" 2> /dev/null && xdpyinfo -display ":$n" > /dev/null 2>&1 &&
        [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2> /dev/null)" = "$xvfb" ]; then
        export DISPLAY=":$n"
        break
    fi
    kill "$xvfb" 2> /dev/null || true
    xvfb=
done
[ -n "$xvfb" ] || { echo "no Xvfb could be started:"; cat "$work/xvfb.log"; exit 1; }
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

# start_openbox: a window manager on the display ($wm), once it says it runs and has had the
# moment it takes before it maps new windows. (Each output is read whole before it is
# searched: a grep that stops at its first match ends the writer with a broken pipe, which
# pipefail takes for a failure.)
start_openbox() {
    openbox --sm-disable > "$work/openbox.log" 2>&1 &
    wm=$!
    local managed=
    for _ in $(seq 300); do
        grep -q window <<< "$(xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null)" && managed=yes && break
        sleep 0.1
    done
    [ -n "$managed" ] || { echo "openbox did not start:"; cat "$work/openbox.log"; exit 1; }
    sleep 1
}

# framed NAME: the window of that name once it is mapped and a window manager has framed it.
framed() {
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
