#!/usr/bin/env bash
# A window manager that ended on a server that keeps running (a desktop's, as -noreset here):
# the root window still names its check window, which is gone. The program takes no window
# manager to run there, and waits for no frame that never comes: the video test's frame rate
# is that of a server that never had one (before, a ninth of it), in the same invocations.
# Skipped without Xvfb, xdotool, openbox or xprop.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
for tool in openbox xprop; do
    command -v "$tool" > /dev/null || { echo "skipped: no $tool"; exit 0; }
done
fps() { # the median frame rate of three runs in one process
    env -u XDG_RUNTIME_DIR HOME="$work/home" TMPDIR="$work/tmp" "$build/kinetra-cli" \
        --tests=svga --runs=3 --processes=1 --format=csv |
        awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") m = i } $1 == "svga" { print $m }'
}
before=$(fps)
openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 300); do
    grep -q window <<< "$(xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null)" && break
    sleep 0.1
done
kill "$wm"
wait "$wm" 2> /dev/null || true
wm=
left="$(xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null)"
grep -q window <<< "$left" || { echo "skipped: the server dropped the window manager's check ($left)"; exit 0; }
after=$(fps)
again=$(fps)
echo "video test: $before FPS never managed, $after and $again FPS after a window manager ended"
python3 - "$before" "$after" "$again" <<'PY'
import sys
before, after, again = map(float, sys.argv[1:])
ratio = max(after, again) / before
assert ratio >= 0.6, f"after a window manager ended the video test runs at {ratio:.2f} of its rate"
PY
echo "a window manager gone: no wait for it"
