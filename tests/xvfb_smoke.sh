#!/usr/bin/env bash
# The real program on a real X server, driven with real input: tick CPU with Alt+C, Run with
# Alt+R, Stop, then Save through the file dialog with a typed name; the file must hold the CPU
# average (not zero) and nothing else; Esc ends the program. Skipped without Xvfb or xdotool.
set -euo pipefail
build="$1"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "skipped: no Xvfb/xdotool"; exit 0; }
work="$(mktemp -d)"
cleanup() { kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
mkdir "$work/home"
(cd "$work" && HOME="$work/home" exec "$build/kinetra") &
app=$!
win=$(timeout 20 xdotool search --sync --name '^Kinetra 1\.3$' | head -1)
xdotool windowfocus --sync "$win"
xdotool key alt+c
sleep 0.5
xdotool key alt+r
sleep 2
xdotool key alt+p alt+s
dialog=$(timeout 20 xdotool search --sync --name '^Save As$' | head -1)
xdotool windowfocus --sync "$dialog"
xdotool type smoke
xdotool key Return
for _ in $(seq 50); do [ -s "$work/smoke.KNR" ] && break; sleep 0.1; done
size=$(stat -c %s "$work/smoke.KNR")
[ "$size" = 40 ] || { echo "smoke.KNR has $size bytes"; exit 1; }
cpu=$(od -A n -t fD -N 8 "$work/smoke.KNR" | tr -d ' ')
rest=$(od -A n -v -t x1 -j 8 "$work/smoke.KNR" | tr -d ' \n')
[ "$rest" = "$(printf '0%.0s' $(seq 64))" ] || { echo "other tests not zero: $rest"; exit 1; }
awk -v v="$cpu" 'BEGIN { exit !(v > 0) }' || { echo "CPU average $cpu"; exit 1; }
xdotool windowfocus --sync "$win"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "Esc did not end the program"; exit 1; fi
[ -z "$(ls -A "$work/home")" ] || { echo "the program stored files in HOME"; exit 1; }
echo "smoke: CPU average $cpu saved through the real dialog"
