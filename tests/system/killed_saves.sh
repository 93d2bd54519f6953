#!/usr/bin/env bash
# kinetra-cli killed (SIGKILL) at random moments while it saves its results file and its
# record: after each kill each file holds its old contents or whole new ones, and nothing is
# left in the folder but what the next save removes. A plain target and a hard-linked one
# (the results file is written in place there; the record is replaced), side by side.
# Usage: tests/system/killed_saves.sh CLI [KILLS]   (default 300 a kind); fails on any bad file.
set -euo pipefail
cli=$1
kills=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
old_results=$(printf 'o%.0s' $(seq 40))
old_record='{"old": true}'
failed=0
whole_record() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d.get("old") or "tests" in d else 1)' "$1" 2>/dev/null; }
for kind in plain linked; do
    dir="$work/$kind"
    mkdir "$dir"
    bad=0 left=0 killed=0
    for _ in $(seq "$kills"); do
        printf '%s' "$old_results" >"$dir/r.KNR"
        printf '%s' "$old_record" >"$dir/r.json"
        if [ $kind = linked ]; then
            rm -f "$dir/other.KNR" "$dir/other.json"
            ln "$dir/r.KNR" "$dir/other.KNR"
            ln "$dir/r.json" "$dir/other.json"
        fi
        "$cli" --tests=cpu --runs=1 --save="$dir/r.KNR" --record="$dir/r.json" >/dev/null 2>&1 &
        pid=$!
        sleep "0.0$((RANDOM % 30))"
        kill -9 "$pid" 2>/dev/null && killed=$((killed + 1))
        wait "$pid" 2>/dev/null || true
        [ "$(stat -c %s "$dir/r.KNR")" = 40 ] || bad=$((bad + 1))
        whole_record "$dir/r.json" || bad=$((bad + 1))
        if [ $kind = linked ]; then
            # The other names keep the old contents or share the new ones, whole.
            [ "$(stat -c %s "$dir/other.KNR")" = 40 ] || bad=$((bad + 1))
            [ "$(cat "$dir/other.json")" = "$old_record" ] || bad=$((bad + 1))
        fi
        others=$(ls -A "$dir" | { grep -vxE '(r|other)\.(KNR|json)' || true; } | wc -l)
        left=$((left + (others > 0)))
        [ "$others" = 0 ] || ls -A "$dir" | { grep -vxE "(r|other)\.(KNR|json)" || true; } >>"$work/left.txt"
        # What a killed save left is removed by the next one.
        if ls -A "$dir" | grep -q '^\.kinetra-save-'; then
            "$cli" --tests=cpu --runs=1 --save="$dir/r.KNR" --record="$dir/r.json" >/dev/null 2>&1
            if ls -A "$dir" | grep -q '^\.kinetra-save-'; then
                echo "$kind: a leftover survived the next save"
                failed=1
            fi
        fi
    done
    echo "$kind targets: $kills runs ($killed killed), $bad bad files, $left times something left until the next save"
    [ "$bad" = 0 ] || failed=1
done
[ -s "$work/left.txt" ] && sed "s/^/left: /" "$work/left.txt"
exit $failed
