#!/usr/bin/env python3
"""How often `kinetra-cli compare` gives a wrong verdict on the machine it runs on, measured
side by side in one run:

A/A: RECORDS records of this machine with the default settings, made while other work runs
(busy loops on a quarter of the CPUs), every pair compared: a `faster` or `slower` verdict
is wrong; the goal is at most 5 % of pairs per test.

Shared core: records pinned to one CPU, alternately alone (baseline) and with a busy loop
pinned to the same CPU (contender), every baseline against every contender: CPU and FPU
should be `slower` in at least 95 % of pairs, and the interval should hold the ratio that an
independent timing of the same kernels (build/perf/kernels, its own clock, made in the same
two conditions right beside each record) measures in at least 90 %. Cache's runs fit in one
time slice, so a shared core need not slow them: its verdicts are printed, not judged.

Usage: perf/verdicts.py [CLI] [RECORDS]   (default build/kinetra-cli, 10 records a kind)"""
import itertools
import json
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "kinetra-cli")
records = int(sys.argv[2]) if len(sys.argv) > 2 else 10
kernels = os.path.join(os.path.dirname(os.path.abspath(cli)), "perf", "kernels")
tests = ["cpu", "fpu", "cache"]
work = tempfile.mkdtemp(prefix="kinetra-verdicts-")


def busy_loops(cpus):
    """Busy loops, one per CPU given (None: unpinned)."""
    loops = []
    for cpu in cpus:
        cmd = ["sh", "-c", "while :; do :; done"]
        if cpu is not None:
            cmd = ["taskset", "-c", str(cpu)] + cmd
        loops.append(subprocess.Popen(cmd))
    return loops


def stop(loops):
    for p in loops:
        p.kill()
        p.wait()


def record(name, pin=None):
    path = os.path.join(work, name + ".json")
    cmd = [cli, "--record", path, "--format", "csv"]
    if pin is not None:
        cmd = ["taskset", "-c", str(pin)] + cmd
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return path


def independent(pin):
    """The CPU and FPU kernels' medians under the independent clock."""
    out = subprocess.run(["taskset", "-c", str(pin), kernels, "15"], check=True,
                         capture_output=True, text=True).stdout
    figures = {}
    for test, label in (("cpu", "CPU (rating) independent"), ("fpu", "FPU (MFlops) independent")):
        m = re.search(re.escape(label) + r"\s+([0-9.]+)", out)
        figures[test] = float(m.group(1))
    return figures


def compare(a, b):
    doc = json.loads(subprocess.run([cli, "compare", "--format", "json", a, b], check=True,
                                    capture_output=True, text=True).stdout)
    return {c["test"]: c for c in doc["comparisons"]}


def rate(n, total):
    return f"{n:3d} of {total:3d} ({100.0 * n / total:5.1f} %)"


affinity = sorted(os.sched_getaffinity(0))
# A/A while other work runs.
others = busy_loops([None] * max(1, len(affinity) // 4))
try:
    same_machine = [record(f"aa-{i}") for i in range(records)]
finally:
    stop(others)
wrong = {t: 0 for t in tests}
inconclusive = {t: 0 for t in tests}
pairs = list(itertools.combinations(same_machine, 2))
for a, b in pairs:
    got = compare(a, b)
    for t in tests:
        wrong[t] += got[t]["verdict"] in ("faster", "slower")
        inconclusive[t] += got[t]["verdict"] == "inconclusive"

# One CPU shared with a busy loop, alternately; the independent kernels beside each record.
pin = affinity[-1]
alone, shared, alone_ind, shared_ind = [], [], [], []
for i in range(max(3, records // 2)):
    alone.append(record(f"alone-{i}", pin))
    alone_ind.append(independent(pin))
    loop = busy_loops([pin])
    try:
        shared.append(record(f"shared-{i}", pin))
        shared_ind.append(independent(pin))
    finally:
        stop(loop)
slower = {t: 0 for t in tests}
held = {t: 0 for t in tests}
verdicts = {t: {} for t in tests}
cross = list(itertools.product(range(len(alone)), range(len(shared))))
for i, j in cross:
    got = compare(alone[i], shared[j])
    for t in tests:
        v = got[t]["verdict"]
        slower[t] += v == "slower"
        verdicts[t][v] = verdicts[t].get(v, 0) + 1
        if t in ("cpu", "fpu"):
            truth = shared_ind[j][t] / alone_ind[i][t]
            lo, hi = got[t]["ci_low"], got[t]["ci_high"]
            held[t] += lo is not None and lo <= truth <= hi

print(f"kinetra-cli compare on {len(affinity)} CPUs, {records} records of the defaults a kind")
print(f"\nA/A, other work on {max(1, len(affinity) // 4)} CPUs: {len(pairs)} pairs")
print(f"{'test':6} {'faster or slower (goal <= 5 %)':>36} {'inconclusive':>26}")
for t in tests:
    print(f"{t:6} {rate(wrong[t], len(pairs)):>36} {rate(inconclusive[t], len(pairs)):>26}")
print(f"\nCPU {pin} shared with a busy loop against alone: {len(cross)} pairs")
print(f"{'test':6} {'slower (goal >= 95 %)':>28} {'interval holds the independent ratio':>38}")
for t in ("cpu", "fpu"):
    print(f"{t:6} {rate(slower[t], len(cross)):>28} {rate(held[t], len(cross)):>38}")
ratios = [s["cpu"] / a["cpu"] for a, s in zip(alone_ind, shared_ind)]
print(f"independent CPU ratio shared / alone: {min(ratios):.3f} to {max(ratios):.3f}")
print("cache  (not judged) " + ", ".join(f"{v} {n}" for v, n in sorted(verdicts["cache"].items())))
