#!/usr/bin/env bash
# The gate on its own machine (A/A): BASELINES baseline records (default 3, a minute's work
# apart, so that they see how the machine's pace moves between records), then the gate against
# them again and again. Every verdict of faster or slower is a wrong one; the gate promises at most 5 % of
# gates with one over all its looks. Prints per test how many gates ended faster, slower,
# same or undecided, and the share with a wrong verdict.
# THRESHOLD: the gate's --threshold (default 0.10 for all; per test as cpu=0.25,fpu=0.03).
# LOAD=N: N busy loops run beside each gate (the contender side only, as on a shared host
# whose neighbours start after the baseline was made); the goal is then that no gate exits 3
# (slower) for them, with --fail-on-slower.
# Usage: [LOAD=N] perf/gate_aa.sh [KINETRA-CLI] [GATES] [MIN-TIME] [THRESHOLD] [BASELINES]
set -euo pipefail
cli="${1:-build/kinetra-cli}"
gates="${2:-20}"
minTime="${3:-0.1}"
threshold="${4:-0.10}"
baselines="${5:-3}"
load="${LOAD:-0}"
out="$(mktemp -d)"
loops=()
stop_loops() { [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2> /dev/null || true; loops=(); }
trap 'stop_loops; rm -rf "$out"' EXIT
against=()
for b in $(seq "$baselines"); do
    "$cli" --min-time="$minTime" --processes=8 --record="$out/baseline$b.json" > /dev/null
    against+=(--against "$out/baseline$b.json")
done
exited3=0
for i in $(seq "$gates"); do
    for _ in $(seq "$load"); do (while :; do :; done) & loops+=($!); done
    status=0
    "$cli" "${against[@]}" --min-time="$minTime" --batch=8 --max-processes=24 \
        --threshold="$threshold" --fail-on-slower --format=csv > "$out/gate$i.csv" 2> /dev/null ||
        status=$?
    stop_loops
    [ "$status" != 3 ] || exited3=$((exited3 + 1))
done
python3 - "$out" "$gates" "$load" "$exited3" <<'PY'
import csv, glob, os, sys
folder, gates, load, exited3 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
counts, wrong = {}, 0
for path in sorted(glob.glob(os.path.join(folder, "gate*.csv"))):
    rows = list(csv.DictReader(open(path)))
    wrong += any(r["verdict"] in ("faster", "slower") for r in rows)
    for r in rows:
        verdict = r["verdict"] if r["verdict"] in ("faster", "slower", "same") else "undecided"
        counts.setdefault(r["test"], {}).setdefault(verdict, 0)
        counts[r["test"]][verdict] += 1
print(f"{'test':6} {'faster':>7} {'slower':>7} {'same':>7} {'undecided':>10}")
for test, c in counts.items():
    print(f"{test:6} " + " ".join(f"{c.get(v, 0):>{w}}" for v, w in
                                  (("faster", 7), ("slower", 7), ("same", 7), ("undecided", 10))))
print(f"gates with a wrong verdict: {wrong} of {gates} ({100 * wrong / gates:.0f} %, promised at most 5 %)")
if load:
    print(f"beside {load} busy loops: {exited3} of {gates} gates exited 3 (goal: none): "
          + ("met" if exited3 == 0 else "not met"))
PY
