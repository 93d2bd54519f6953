#!/usr/bin/env bash
# kinetra-cli killed (SIGKILL) at random moments while it saves: after each kill the results
# file must hold its old 40 bytes or a new whole file, and nothing else may be left in its
# folder but what the next save removes. A plain target and a hard-linked one (written in
# place), side by side; prints the counts.
# Usage: perf/killed_saves.sh [CLI] [KILLS]   (default build/kinetra-cli, 300 a kind)
set -euo pipefail
cli=${1:-$(dirname "$0")/../build/kinetra-cli}
kills=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
old=$(printf 'o%.0s' $(seq 40))
for kind in plain linked; do
    dir="$work/$kind"
    mkdir "$dir"
    bad=0 left=0
    for _ in $(seq "$kills"); do
        printf '%s' "$old" >"$dir/r.KNR"
        [ $kind = linked ] && { rm -f "$dir/other.KNR"; ln "$dir/r.KNR" "$dir/other.KNR"; }
        "$cli" --tests=cpu --runs=1 --save="$dir/r.KNR" >/dev/null 2>&1 &
        pid=$!
        sleep "0.0$((RANDOM % 60))"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        size=$(stat -c %s "$dir/r.KNR")
        if [ "$size" != 40 ]; then bad=$((bad + 1)); fi
        others=$(ls -A "$dir" | { grep -vxE 'r\.KNR|other\.KNR' || true; } | wc -l)
        left=$((left + (others > 0)))
        # What a killed save left is removed by the next one.
        ls -A "$dir" | grep -q '^\.kinetra-save-' && "$cli" --tests=cpu --runs=1 --save="$dir/r.KNR" >/dev/null 2>&1
        if ls -A "$dir" | grep -q '^\.kinetra-save-'; then echo "$kind: a leftover survived the next save"; exit 1; fi
    done
    echo "$kind target: $kills kills, $bad files not 40 bytes, $left times something left until the next save"
done
