#!/usr/bin/env bash
# The Svga test under a window manager against the same test on a bare X server: two Xvfb
# servers side by side, openbox on one, kinetra-cli's Svga in alternate invocations on each,
# so that the machine's drift falls on both alike. Prints the median of each side and their
# ratio (window manager / bare; goal at least 0.97: placing the window is part of showing it,
# and no wait for the window manager's timing is measured). Needs Xvfb and openbox.
# Usage: perf/svga_window_manager.sh [KINETRA-CLI] [ROUNDS]
set -euo pipefail
cli="${1:-build/kinetra-cli}"
rounds="${2:-20}"
out="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2> /dev/null || true; rm -rf "$out"' EXIT
for side in bare managed; do
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$out/$side.display" 2> /dev/null &
    pids+=($!)
done
for _ in $(seq 100); do [ -s "$out/bare.display" ] && [ -s "$out/managed.display" ] && break; sleep 0.1; done
bare=":$(cat "$out/bare.display")" managed=":$(cat "$out/managed.display")"
DISPLAY=$managed openbox --sm-disable > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    DISPLAY=$managed xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window && break
    sleep 0.1
done
sleep 1 # openbox maps new windows a moment after it says it runs
# One invocation's median; a failed one is said and left out.
svga() {
    DISPLAY=$1 "$cli" --tests=svga --runs=5 --processes=1 --format=csv > "$out/csv" 2> "$out/err" ||
        { echo "failed on $1: $(head -c 200 "$out/err")" >&2; return 0; }
    awk -F, '$1 == "svga" { print $7 }' "$out/csv"
}
for i in $(seq "$rounds"); do
    svga "$bare" >> "$out/bare"
    svga "$managed" >> "$out/managed"
done
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
b=$(median "$out/bare") m=$(median "$out/managed")
printf '%-10s %10s\n' side "frames/s"
printf '%-10s %10.1f\n' bare "$b" openbox "$m"
awk -v b="$b" -v m="$m" 'BEGIN { printf "ratio openbox / bare: %.3f (goal at least 0.97)\n", m / b }'
echo "($rounds invocations each of 5 runs, alternating; the median of each invocation's runs)"
