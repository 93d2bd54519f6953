#!/usr/bin/env bash
# A later pass in the same window measures what the first did: FPU alone, Run, Stop, Save,
# three times over. From the saved averages (1, 2 and 3 passes) each later pass's own figure
# must be within 15 % of the first's, though the file dialog ran in between.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
start_app
xdotool key alt+f
for name in one two three; do
    xdotool windowfocus --sync "$win"
    xdotool key alt+r
    sleep 0.5
    xdotool key alt+p
    save_as "$name"
done
a1=$(average "$work/one.KNR" 1)
a2=$(average "$work/two.KNR" 1)
a3=$(average "$work/three.KNR" 1)
awk -v a1="$a1" -v a2="$a2" -v a3="$a3" 'BEGIN {
    p2 = 2 * a2 - a1; p3 = 3 * a3 - 2 * a2
    printf "FPU passes: %.1f, %.1f, %.1f MFlops\n", a1, p2, p3
    exit !(a1 > 0 && p2 > 0.85 * a1 && p2 < 1.15 * a1 && p3 > 0.85 * a1 && p3 < 1.15 * a1)
}'
