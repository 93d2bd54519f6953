#!/usr/bin/env python3
"""How often `kinetra-cli compare` gives a wrong verdict on the machine it runs on, measured
side by side in one run:

A/A: RECORDS records of this machine with the default settings, made while other work runs
(busy loops on a quarter of the CPUs), every pair compared: a `faster` or `slower` verdict
is wrong; the goal is at most 5 % of pairs per test.

A slower machine: records alternately alone (baseline) and of a machine exactly 0.8 times as
fast with this one's noise (contender): their processes see a monotonic clock that runs 1.25
times as fast (KINETRA_PRELOAD_SLOWER of the tests' preload, build/tests/libtest_preload.so),
so every timed run lasts 1.25 times as long, and nothing else differs. Every baseline against
every contender: each test should be `slower` in at least 95 % of pairs, and the interval of
three records a side should hold the true ratio, 0.8, in 90-97 % of pairs. (A CPU quota is no
such machine: over a period short enough to hold back runs of milliseconds the kernel takes
more than the quota says, and by how much depends on each run's length.)

A shared host: records alone, then records beside busy loops on every CPU (neighbours that
started after the baseline), every alone against every beside: none may be `slower` (the
disturbed processes are set aside, and what is left decides or says `unknown`).

Goals, each said met or not at the end: the A/A intervals hold 1 in at least 93 % of pairs,
one and three a side; the printed ratio inside its interval in every comparison; the shared
host never `slower`; A/A wrong at most 5 % per test, one and three a side; the slower
machine found `slower` in 95 % of pairs one a side, and three a side as often, every test;
the interval of three a side holds the true ratio in 90-97 % of pairs.

Usage: perf/verdicts.py [CLI] [RECORDS]   (default build/kinetra-cli, 10 records a kind)"""
import itertools
import json
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "kinetra-cli")
records = int(sys.argv[2]) if len(sys.argv) > 2 else 10
preload = os.path.join(os.path.dirname(os.path.abspath(cli)), "tests", "libtest_preload.so")
true_ratio = 0.8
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


def record(name, slower=False):
    path = os.path.join(work, name + ".json")
    env = dict(os.environ)
    if slower:
        env.update(LD_PRELOAD=preload, KINETRA_PRELOAD_SLOWER=str(true_ratio))
    subprocess.run([cli, "--record", path, "--format", "csv"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return path


def compare(a, b):
    """One record against one, or (lists) several records a side."""
    sides = [a, "vs", b] if isinstance(a, str) else a + ["vs"] + b
    doc = json.loads(subprocess.run([cli, "compare", "--format", "json"] + sides, check=True,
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
holds = {t: 0 for t in tests}
outside = []  # comparisons whose printed ratio lies outside their interval


def judge_interval(row, where):
    lo, hi = row["ci_low"], row["ci_high"]
    if lo is not None and not lo <= row["ratio"] <= hi:
        outside.append(f"{where} {row['test']}: {row['ratio']} outside {lo}-{hi}")
    return lo is not None and lo <= 1 <= hi


pairs = list(itertools.combinations(same_machine, 2))
for a, b in pairs:
    got = compare(a, b)
    for t in tests:
        wrong[t] += got[t]["verdict"] in ("faster", "slower")
        inconclusive[t] += got[t]["verdict"] == "inconclusive"
        holds[t] += judge_interval(got[t], "A/A")

# A shared host: records alone, then records while busy loops run on every CPU (neighbours
# that start after the baseline was made), alone against beside. Their processes are set
# aside as disturbed: a `slower` verdict blames the machine for its neighbours.
alone_host, beside_host = [], []
for i in range(max(3, records // 2)):
    alone_host.append(record(f"host-alone-{i}"))
    loops = busy_loops([None] * len(affinity))
    try:
        beside_host.append(record(f"host-beside-{i}"))
    finally:
        stop(loops)
blamed = {t: 0 for t in tests}
host_verdicts = {t: {} for t in tests}
host_pairs = list(itertools.product(alone_host, beside_host))
for a, b in host_pairs:
    got = compare(a, b)
    for t in tests:
        v = got[t]["verdict"]
        blamed[t] += v == "slower"
        host_verdicts[t][v] = host_verdicts[t].get(v, 0) + 1
        judge_interval(got[t], "shared host")

# A slower machine, alternately.
lane = os.path.exists(preload)
alone, held = [], []
for i in range(max(3, records // 2) if lane else 0):
    alone.append(record(f"alone-{i}"))
    held.append(record(f"held-{i}", slower=True))
slower = {t: 0 for t in tests}
covered = {t: 0 for t in tests}
cross = list(itertools.product(range(len(alone)), range(len(held))))
for i, j in cross:
    got = compare(alone[i], held[j])
    for t in tests:
        slower[t] += got[t]["verdict"] == "slower"
        judge_interval(got[t], "slower machine")
        lo, hi = got[t]["ci_low"], got[t]["ci_high"]
        covered[t] += lo is not None and lo <= true_ratio <= hi

print(f"kinetra-cli compare on {len(affinity)} CPUs, {records} records of the defaults a kind")
print(f"\nA/A, other work on {max(1, len(affinity) // 4)} CPUs: {len(pairs)} pairs")
print(f"{'test':6} {'faster or slower (goal <= 5 %)':>34} {'inconclusive':>24}"
      f" {'interval holds 1 (goal >= 93 %)':>34}")
for t in tests:
    print(f"{t:6} {rate(wrong[t], len(pairs)):>34} {rate(inconclusive[t], len(pairs)):>24}"
          f" {rate(holds[t], len(pairs)):>34}")
print(f"\nA shared host: {len(alone_host)} records alone against {len(beside_host)} beside "
      f"{len(affinity)} busy loops, {len(host_pairs)} pairs")
for t in tests:
    print(f"{t:6} slower (goal: none) {rate(blamed[t], len(host_pairs))}; "
          + ", ".join(f"{v} {n}" for v, n in sorted(host_verdicts[t].items())))
if lane:
    print(f"\nA slower machine ({true_ratio} times as fast) against alone: {len(cross)} pairs")
    print("%-6s %28s %40s" % ("test", "slower (goal >= 95 %)", f"the interval holds {true_ratio}"))
    for t in tests:
        print(f"{t:6} {rate(slower[t], len(cross)):>28} {rate(covered[t], len(cross)):>40}")
else:
    print(f"\nno {preload} (make build): the slower machine is left out")

# Three records a side: disjoint triples of the A/A records, and triples of alone against
# triples of held.
triples = list(itertools.combinations(range(len(same_machine)), 3))
aa3 = [(x, y) for x, y in itertools.combinations(triples, 2) if not set(x) & set(y)][::37][:45]
wrong3 = {t: 0 for t in tests}
holds3 = {t: 0 for t in tests}
for x, y in aa3:
    got = compare([same_machine[i] for i in x], [same_machine[i] for i in y])
    for t in tests:
        wrong3[t] += got[t]["verdict"] in ("faster", "slower")
        holds3[t] += judge_interval(got[t], "A/A three a side")
cross3 = list(itertools.product(itertools.combinations(range(len(alone)), 3),
                                itertools.combinations(range(len(held)), 3)))
slower3 = {t: 0 for t in tests}
covered3 = {t: 0 for t in tests}
for x, y in cross3:
    got = compare([alone[i] for i in x], [held[j] for j in y])
    for t in tests:
        slower3[t] += got[t]["verdict"] == "slower"
        judge_interval(got[t], "slower machine three a side")
        lo, hi = got[t]["ci_low"], got[t]["ci_high"]
        covered3[t] += lo is not None and lo <= true_ratio <= hi
print(f"\nThree records a side: A/A {len(aa3)} pairs, slower machine against alone "
      f"{len(cross3)} pairs")
print("%-6s %24s %24s %24s %26s" % ("test", "A/A faster or slower", "A/A interval holds 1",
                                     "held: slower", f"interval holds {true_ratio}"))
for t in tests:
    print("%-6s %24s %24s %24s %26s" % (t, rate(wrong3[t], len(aa3)), rate(holds3[t], len(aa3)),
                                        rate(slower3[t], len(cross3)) if lane else "-",
                                        rate(covered3[t], len(cross3)) if lane else "-"))
for line in outside:
    print("ratio outside its interval: " + line)

# The goals, met or not.
goals = []
for t in tests:
    goals.append((f"A/A {t} one a side <= 5 %", wrong[t] <= 0.05 * len(pairs)))
    goals.append((f"A/A {t} three a side <= 5 %", wrong3[t] <= 0.05 * len(aa3)))
    goals.append((f"A/A {t} one a side: the interval holds 1 >= 93 %",
                  holds[t] >= 0.93 * len(pairs)))
    goals.append((f"A/A {t} three a side: the interval holds 1 >= 93 %",
                  holds3[t] >= 0.93 * len(aa3)))
    goals.append((f"shared host {t}: never slower for the neighbours", blamed[t] == 0))
goals.append(("the ratio inside its interval, always", not outside))
for t in tests if lane else ():
    goals.append((f"{t} slower machine: one a side slower >= 95 %", slower[t] >= 0.95 * len(cross)))
    goals.append((f"{t} slower machine: three a side slower at least as often as one",
                  slower3[t] / len(cross3) >= slower[t] / len(cross)))
    goals.append((f"{t} slower machine: three a side interval holds 90-97 %",
                  0.90 <= covered3[t] / len(cross3) <= 0.97))
print("\nGoals")
for goal, met in goals:
    print(f"{'met' if met else 'NOT MET':8} {goal}")
