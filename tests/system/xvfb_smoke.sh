#!/usr/bin/env bash
# The real program on a real X server, driven with real input: tick CPU with Alt+C, Run with
# Alt+R, Stop, then Save through the file dialog with a typed name; the file must hold the CPU
# average (not zero) and nothing else; Esc ends the program. Skipped without Xvfb or xdotool.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
start_app
xdotool key alt+c
sleep 0.5
xdotool key alt+r
sleep 2
xdotool key alt+p
save_as smoke
size=$(stat -c %s "$work/smoke.KNR")
[ "$size" = 40 ] || { echo "smoke.KNR has $size bytes"; exit 1; }
cpu=$(average "$work/smoke.KNR" 0)
rest=$(od -A n -v -t x1 -j 8 "$work/smoke.KNR" | tr -d ' \n')
[ "$rest" = "$(printf '0%.0s' $(seq 64))" ] || { echo "other tests not zero: $rest"; exit 1; }
awk -v v="$cpu" 'BEGIN { exit !(v > 0) }' || { echo "CPU average $cpu"; exit 1; }
xdotool windowfocus --sync "$win"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "Esc did not end the program"; exit 1; fi
[ -z "$(ls -A "$work/home")" ] || { echo "the program stored files in HOME"; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] || { echo "the program left files in the temporary folder"; exit 1; }
echo "smoke: CPU average $cpu saved through the real dialog"
