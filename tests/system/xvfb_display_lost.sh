#!/usr/bin/env bash
# The display goes away while kinetra-cli runs the video test: the report still comes, with
# what ran and why Svga could not finish. Skipped without Xvfb.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
# First a series of the video test by its measured time, as a default run makes it: it ends,
# after its least of runs (its runs are timed in the module, and counted).
timeout 120 "$build/kinetra-cli" --tests=svga --processes=1 --min-time=0.2 --format=json \
    > "$work/series.json" || { echo "the video test's series by time did not end well"; exit 1; }
python3 -c 'import json, sys
svga = json.load(open(sys.argv[1]))["tests"][0]
assert svga["ran"] and svga["runs"] >= 5, svga' "$work/series.json"
"$build/kinetra-cli" --tests=cpu,svga --runs=50 >"$work/out" 2>"$work/err" &
cli=$!
# The display goes once the video test's window shows (CPU has run by then); its 50 runs
# take many seconds.
for _ in $(seq 600); do
    [ -n "$(xdotool search --onlyvisible --name '^Please wait\.\.\.$' 2>/dev/null)" ] && break
    sleep 0.1
done
sleep 0.5
kill -0 "$cli" 2>/dev/null ||
    { echo "the run ended before the display could be taken away:"; cat "$work/out" "$work/err"; exit 1; }
kill "$xvfb"
status=0
wait "$cli" || status=$?
[ "$status" = 1 ] || { echo "exit status $status"; cat "$work/out" "$work/err"; exit 1; }
grep -q '^CPU   rating    50 ' "$work/out" || { echo "no CPU row:"; cat "$work/out"; exit 1; }
grep -q 'Svga .*the video test could not finish' "$work/out" \
    || { echo "no word of Svga:"; cat "$work/out"; exit 1; }
echo "display lost: the report came, CPU with it"
