#!/bin/bash
# What a session of its own does for the measuring processes (kinetra-cli puts each in one):
# beside busy loops, one a CPU, started in the same session as the run and in another, the
# figures of CPU, FPU, Cache and the storage test with each process in a session of its own
# against the same with the processes in the run's session (KINETRA_CHILD_SESSION=shared),
# alternately (ABBA), and each against the same run on the quiet machine. Prints per lane the
# ratios own-session / shared-session and loaded / quiet (goal: the loaded runs' figures do
# not depend on which session the loops are in, and beside the run's own session's loops they
# are at least those of the shared session).
# Usage: perf/session.sh [CLI] [ROUNDS]; the storage test writes a test file in /var/tmp.
set -euo pipefail
cli=${1:-build/kinetra-cli}
rounds=${2:-2}
work="$(mktemp -d /var/tmp/kinetra-session-XXXXXX)"
loops=()
stop_loops() {
    for pid in "${loops[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    loops=()
}
trap 'stop_loops; rm -rf "$work"' EXIT
cpus="$(nproc)"

# One run's figures, as name=value lines: each test's median, and RND4K Q32's IOPS and p99.
run() {
    local label=$1
    shift
    "$@" "$cli" --tests=cpu,fpu,cache,storage --processes=4 --min-time=0.2 \
        --storage-dir="$work" --storage-size=64M --storage-time=1 --format=json \
        > "$work/$label.json" 2> /dev/null || true
    python3 - "$work/$label.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
for t in doc["tests"]:
    if t["ran"]:
        print(f'{t["test"]}={t["median"]}')
for p in doc.get("storage", {}).get("profiles", []):
    if p["profile"] == "RND4K Q32" and p["direction"] == "read" and not p["failure"]:
        print(f'rnd4k_iops={p["iops"]}')
        print(f'rnd4k_p99={p["latency_p99_seconds"]}')
PY
}

start_loops() { # same | other
    for _ in $(seq "$cpus"); do
        if [ "$1" = same ]; then
            sh -c 'while :; do :; done' &
        else
            setsid sh -c 'while :; do :; done' &
        fi
        loops+=($!)
    done
    sleep 0.5
}

declare -A sums counts
add() { # lane variant lines...
    local key=$1
    shift
    while IFS== read -r name value; do
        [ -n "$name" ] || continue
        sums["$key/$name"]="$(python3 -c "import math; print(${sums["$key/$name"]:-0} + math.log($value))")"
        counts["$key/$name"]=$(( ${counts["$key/$name"]:-0} + 1 ))
    done <<< "$*"
}

for r in $(seq "$rounds"); do
    add quiet "$(run "quiet$r")"
    for lane in same other; do
        start_loops "$lane"
        # ABBA: own, shared, shared, own.
        add "$lane/own" "$(run "$lane-own-a$r")"
        add "$lane/shared" "$(run "$lane-shared-a$r" env KINETRA_CHILD_SESSION=shared)"
        add "$lane/shared" "$(run "$lane-shared-b$r" env KINETRA_CHILD_SESSION=shared)"
        add "$lane/own" "$(run "$lane-own-b$r")"
        stop_loops
    done
done

python3 - "$rounds" <<PY
import math
sums = {$(for k in "${!sums[@]}"; do printf '"%s": %s, ' "$k" "${sums[$k]}"; done)}
counts = {$(for k in "${!counts[@]}"; do printf '"%s": %s, ' "$k" "${counts[$k]}"; done)}
def mean(key):
    return math.exp(sums[key] / counts[key]) if key in sums else float("nan")
figures = ["cpu", "fpu", "cache", "rnd4k_iops", "rnd4k_p99"]
print(f"beside {$cpus} busy loops, {$rounds} rounds ABBA; geometric means (p99: lower is better)")
print(f"{'figure':12} {'lane':6} {'own/shared':>11} {'own/quiet':>10} {'shared/quiet':>13}")
for lane in ["same", "other"]:
    for f in figures:
        own, shared, quiet = mean(f"{lane}/own/{f}"), mean(f"{lane}/shared/{f}"), mean(f"quiet/{f}")
        print(f"{f:12} {lane:6} {own / shared:11.3f} {own / quiet:10.3f} {shared / quiet:13.3f}")
for f in figures:
    print(f"{f:12} own session, loops in the same session / in another: "
          f"{mean(f'same/own/{f}') / mean(f'other/own/{f}'):.3f}")
print("goal: own/shared at least 1 for loops in the same session; the same / another near 1")
PY
