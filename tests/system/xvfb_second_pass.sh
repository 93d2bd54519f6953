#!/usr/bin/env bash
# Later passes in the same window measure what the first did: CPU and FPU, Run, Stop, Save,
# four times over. From the saved FPU averages (after 1, 2, 3 and 4 passes) each pass's own
# figure follows; the median of the later three, each after a file dialog, must not fall more
# than 35 % below the first (a median, so that one pass the machine disturbed does not decide;
# only below, as a first pass may be the slower one, on a core still cold). The vector state a
# dialog leaves costs half the speed or more, which this still sees; a machine shared with
# another suite moves a pass by up to a quarter, and now and then a whole window's passes. (BenchTest.EveryTestsClockStartsWithTheVector-
# StateClean checks the state itself, on any processor.)
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
# One window's four passes; true when the later ones keep up with the first.
passes() {
    start_app
    # CPU runs first in each pass and warms the core up: the figure compared is the FPU's.
    xdotool key alt+f
    for n in 1 2 3 4; do
        xdotool windowfocus --sync "$win"
        xdotool key alt+r
        sleep 0.5
        xdotool key alt+p
        save_as "pass$n"
    done
    kill "$app"
    wait "$app" 2> /dev/null || true
    awk -v a1="$(average "$work/pass1.KNR" 1)" -v a2="$(average "$work/pass2.KNR" 1)" \
        -v a3="$(average "$work/pass3.KNR" 1)" -v a4="$(average "$work/pass4.KNR" 1)" 'BEGIN {
        p2 = 2 * a2 - a1; p3 = 3 * a3 - 2 * a2; p4 = 4 * a4 - 3 * a3
        m = p2 < p3 ? (p3 < p4 ? p3 : (p2 < p4 ? p4 : p2)) : (p2 < p4 ? p2 : (p3 < p4 ? p4 : p3))
        printf "FPU passes: %.1f, %.1f, %.1f, %.1f MFlops (median of the later: %.1f)\n", a1, p2, p3, p4, m
        exit !(a1 > 0 && m > 0.65 * a1)
    }'
}
# A fault costs every later pass of every window; a loaded machine (a core shared with another
# suite halves a pass) disturbs one window's passes now and then: a second window decides.
passes || { rm -f "$work"/pass*.KNR; echo "once more, in a new window"; passes; }
