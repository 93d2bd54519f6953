#!/usr/bin/env bash
# The gate on its own machine: BASELINES baseline records (default 3, a minute's work apart,
# so that they see how the machine's pace moves between records), then the gate against them
# again and again, with its defaults (batches of 8 up to 24 processes). Prints per test how
# many gates ended faster, slower, same or undecided, the processes the gates spent, and the
# goals met or not.
#
# A/A (no QUOTA): every faster or slower is wrong. Goals: at most 1 gate in 20 with a wrong
# verdict; at least 15 in 20 fully decided (every test `same`); at most 24 processes a gate
# on average.
# LOAD=N: N busy loops run beside each gate (the contender side only, as on a shared host
# whose neighbours start after the baseline was made); SESSION=1 starts them in a session of
# their own (setsid), as another user's work. Goal: no gate exits 3 (slower) for them.
# QUOTA=Q: each gate in a cgroup with a CPU quota of Q CPUs over a 2 ms period (the kernel
# takes no quota under 1 ms), so that every run of a few milliseconds is held back (over a
# longer period a short run fits in the quota and is not): a machine about Q times as fast
# that nothing disturbs (the time the quota holds a run back is not taken for other work's).
# The true ratio is measured beside it: the CPU and FPU kernels of build/perf/independent in
# that cgroup against outside, on its own clock.
# Over so short a period the kernel's enforcement takes more than the quota says (on the build
# machine 0.8 gave a true 0.58 and 0.9 a true 0.53): the true ratio printed is what to read.
# SLOWER=S: a machine exactly S times as fast, with this one's noise: the gate's processes see
# a monotonic clock that runs 1/S times as fast (KINETRA_PRELOAD_SLOWER of the tests' preload,
# build/tests/libtest_preload.so), so every timed run lasts 1/S times as long.
# Goals (QUOTA or SLOWER): CPU found slower in at least 19 of 20 gates at a true 0.8 or below,
# 15 of 20 at 0.9; no faster. A 10 % change lies on the default band's edge: for 0.9 give a band below it
# (THRESHOLD=auto, or 0.05).
# THRESHOLD: the gate's --threshold (default 0.10 for all; per test as cpu=0.25,fpu=0.03, or
# auto: from the baseline's records).
# Usage: [LOAD=N [SESSION=1]] [QUOTA=Q | SLOWER=S] perf/gate_aa.sh [KINETRA-CLI] [GATES] [MIN-TIME]
#        [THRESHOLD] [BASELINES]
set -euo pipefail
cli="${1:-build/kinetra-cli}"
gates="${2:-20}"
minTime="${3:-0.1}"
threshold="${4:-0.10}"
baselines="${5:-3}"
load="${LOAD:-0}"
quota="${QUOTA:-}"
slower="${SLOWER:-}"
preload="$(dirname "$cli")/tests/libtest_preload.so"
if [ -n "$slower" ] && [ ! -f "$preload" ]; then
    echo "SLOWER needs the tests' preload: $preload (make build)"; exit 1
fi
out="$(mktemp -d)"
loops=()
group=""
stop_loops() {
    [ ${#loops[@]} -eq 0 ] || kill -- "${loops[@]}" 2> /dev/null || true
    [ "${SESSION:-0}" != 1 ] || [ ${#loops[@]} -eq 0 ] || pkill -s "${loops[0]}" 2> /dev/null || true
    loops=()
}
cleanup() {
    stop_loops
    [ -z "$group" ] || rmdir "$group" 2> /dev/null || true
    rm -rf "$out"
}
trap cleanup EXIT
if [ -n "$quota" ]; then
    source "$(dirname "$0")/quota_group.sh"
    quota_group "kinetra-gate-$$" "$quota" 2000 ||
        { echo "no cgroup with a CPU quota can be made here (root and a cpu controller)"; exit 1; }
fi
truth=""
independent="$(dirname "$cli")/perf/independent"
if [ -n "$group" ] && [ -x "$independent" ]; then
    for _ in 1 2 3; do
        "$independent" >> "$out/alone.txt"
        sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "$independent" >> "$out/held.txt"
    done
    truth="$(python3 - "$out" <<'PY'
import statistics, sys
def figures(path):
    out = {}
    for line in open(path):
        test, value = line.split()
        out.setdefault(test, []).append(float(value))
    return out
alone, held = figures(sys.argv[1] + "/alone.txt"), figures(sys.argv[1] + "/held.txt")
print(", ".join(f"{t} {statistics.median(held[t]) / statistics.median(alone[t]):.3f}"
                for t in alone))
PY
)"
fi
against=()
for b in $(seq "$baselines"); do
    "$cli" --min-time="$minTime" --processes=8 --record="$out/baseline$b.json" > /dev/null
    against+=(--against "$out/baseline$b.json")
done
exited3=0
for i in $(seq "$gates"); do
    for _ in $(seq "$load"); do
        if [ "${SESSION:-0}" = 1 ]; then
            setsid sh -c 'while :; do :; done' & loops+=($!)
        else
            (while :; do :; done) & loops+=($!)
        fi
    done
    status=0
    gate=("$cli" "${against[@]}" --min-time="$minTime" --batch=8 --max-processes=24
          --threshold="$threshold" --fail-on-slower --format=json)
    if [ -n "$slower" ]; then
        KINETRA_PRELOAD_SLOWER="$slower" LD_PRELOAD="$preload" "${gate[@]}" \
            > "$out/gate$i.json" 2> /dev/null || status=$?
    elif [ -n "$group" ]; then
        sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "${gate[@]}" \
            > "$out/gate$i.json" 2> /dev/null || status=$?
    else
        "${gate[@]}" > "$out/gate$i.json" 2> /dev/null || status=$?
    fi
    stop_loops
    [ "$status" != 3 ] || exited3=$((exited3 + 1))
done
python3 - "$out" "$gates" "$load" "$exited3" "$quota" "$threshold" "$truth" "$slower" <<'PY'
import glob, json, os, sys
folder, gates, load, exited3, quota, band, truth, slower = sys.argv[1], int(sys.argv[2]), \
    int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8]
counts, wrong, decided, processes, found = {}, 0, 0, [], 0
for path in sorted(glob.glob(os.path.join(folder, "gate*.json"))):
    doc = json.load(open(path))
    rows = doc["comparisons"]
    processes.append(doc["gate"]["processes"])
    if quota or slower:
        wrong += any(r["verdict"] == "faster" for r in rows)
        found += any(r["test"] == "cpu" and r["verdict"] == "slower" for r in rows)
    else:
        wrong += any(r["verdict"] in ("faster", "slower") for r in rows)
        decided += all(r["verdict"] == "same" for r in rows)
    for r in rows:
        verdict = r["verdict"] if r["verdict"] in ("faster", "slower", "same") else "undecided"
        counts.setdefault(r["test"], {}).setdefault(verdict, 0)
        counts[r["test"]][verdict] += 1
lane = (f"under a CPU quota of {quota}" if quota else
        f"of a machine {slower} times as fast" if slower else "A/A") + \
    (f", beside {load} busy loops" if load else "")
print(f"{gates} gates {lane}, --threshold={band}")
if truth:
    print(f"the true ratio (independent kernels in the quota's cgroup against outside): {truth}")
print(f"{'test':6} {'faster':>7} {'slower':>7} {'same':>7} {'undecided':>10}")
for test, c in counts.items():
    print(f"{test:6} " + " ".join(f"{c.get(v, 0):>{w}}" for v, w in
                                  (("faster", 7), ("slower", 7), ("same", 7), ("undecided", 10))))
mean = sum(processes) / len(processes)
print(f"processes a gate: {mean:.1f} on average, {min(processes)} to {max(processes)}")
goals = [(f"wrong verdicts in at most 1 of 20 gates: {wrong} of {gates}", wrong * 20 <= gates)]
if quota or slower:
    true = float(slower) if slower else min(float(t.split()[1]) for t in truth.split(", ")) \
        if truth else float(quota)
    need = 19 if true <= 0.8 else 15
    goals.append((f"CPU found slower in at least {need} of 20: {found} of {gates}",
                  found * 20 >= need * gates))
else:
    goals.append((f"fully decided in at least 15 of 20: {decided} of {gates}",
                  decided * 20 >= 15 * gates))
    goals.append((f"at most 24 processes a gate on average: {mean:.1f}", mean <= 24))
if load:
    goals.append((f"no gate exits 3 beside the busy loops: {exited3} of {gates}", exited3 == 0))
for goal, met in goals:
    print(f"{'met' if met else 'NOT MET':8} {goal}")
PY
