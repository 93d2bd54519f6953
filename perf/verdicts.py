#!/usr/bin/env python3
"""How often `kinetra-cli compare` gives a wrong verdict on the machine it runs on, measured
side by side in one run:

A/A: RECORDS records of this machine with the default settings, made while other work runs
(busy loops on a quarter of the CPUs), every pair compared: a `faster` or `slower` verdict
is wrong; the goal is at most 5 % of pairs per test.

A slower machine: records alternately alone (baseline) and in a cgroup with a CPU quota of
0.8 CPUs over a 2 ms period (contender), so that every run of a few milliseconds is held back
by the same share and nothing else disturbs it (the quota's own hold is not taken for other
work's), every baseline against every contender: CPU and FPU should be `slower` in at least
95 % of pairs, and the interval should hold the ratio that an independent timing of the same
kernels measures in at least 90 %: build/perf/independent, the same work done the same way on
its own clock, in eight fresh processes right beside each record in the same condition. Two
readings of it are printed: the pair's own (the median of its processes' figures beside the
two records: the same moments, with its own noise) and the whole run's (the medians of all
its figures in each condition). Cache's runs are shorter: its verdicts are printed, not
judged. (Needs root and a cpu cgroup controller; else the lane is left out.)

A shared host: records alone, then records beside busy loops on every CPU (neighbours that
started after the baseline), every alone against every beside: none may be `slower` (the
disturbed processes are set aside, and what is left decides or says `unknown`).

Goals, each said met or not at the end: the A/A intervals hold 1 in at least 93 % of pairs,
one and three a side; the printed ratio inside its interval in every comparison; the shared
host never `slower`; A/A wrong at most 5 % per test, one and three a side; the slower
machine found `slower` in 95 % of pairs one a side, and three a side as often, for CPU and FPU;
the interval of three a side holds the independent ratio in 90-97 % of pairs.

Usage: perf/verdicts.py [CLI] [RECORDS]   (default build/kinetra-cli, 10 records a kind)"""
import itertools
import json
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "kinetra-cli")
records = int(sys.argv[2]) if len(sys.argv) > 2 else 10
kernels = os.path.join(os.path.dirname(os.path.abspath(cli)), "perf", "independent")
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


def in_group(cmd, group):
    """`cmd` run in the cgroup `group` (None: where this script is)."""
    if group is None:
        return cmd
    return ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', group] + cmd


def record(name, group=None):
    path = os.path.join(work, name + ".json")
    subprocess.run(in_group([cli, "--record", path, "--format", "csv"], group), check=True,
                   stdout=subprocess.DEVNULL)
    return path


def independent(group=None):
    """The CPU and FPU kernels under an independent clock, each process's median, in as many
    fresh processes as a record has."""
    figures = {"cpu": [], "fpu": []}
    for _ in range(8):
        out = subprocess.run(in_group([kernels], group), check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            test, value = line.split()
            figures[test].append(float(value))
    return figures


def quota_group(cpus):
    """A cgroup with a CPU quota of `cpus` over a 2 ms period (the kernel takes no quota under
    1 ms), or None where none can be made."""
    own = open("/proc/self/cgroup").read().splitlines()
    v1 = [l.split(":", 2)[2] for l in own if l.split(":")[1] in ("cpu", "cpu,cpuacct")]
    v2 = [l.split(":", 2)[2] for l in own if l.startswith("0::")]
    try:
        if os.path.isdir("/sys/fs/cgroup/cpu") and v1:
            group = f"/sys/fs/cgroup/cpu{v1[0].rstrip('/')}/kinetra-verdicts-{os.getpid()}"
            os.mkdir(group)
            open(group + "/cpu.cfs_period_us", "w").write("2000")
            open(group + "/cpu.cfs_quota_us", "w").write(str(int(cpus * 2000)))
        elif v2:
            group = f"/sys/fs/cgroup{v2[0].rstrip('/')}/kinetra-verdicts-{os.getpid()}"
            os.mkdir(group)
            open(group + "/cpu.max", "w").write(f"{int(cpus * 2000)} 2000")
        else:
            return None
    except OSError:
        if os.path.isdir(group):
            os.rmdir(group)
        return None
    return group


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

# A slower machine: a CPU quota, alternately; the independent kernels beside each record.
group = quota_group(0.8)
alone, held, alone_ind, held_ind = [], [], [], []
try:
    for i in range(max(3, records // 2) if group else 0):
        alone.append(record(f"alone-{i}"))
        alone_ind.append(independent())
        held.append(record(f"held-{i}", group))
        held_ind.append(independent(group))
finally:
    if group:
        os.rmdir(group)
slower = {t: 0 for t in tests}
covered = {t: 0 for t in tests}
covered_pair = {t: 0 for t in tests}
verdicts = {t: {} for t in tests}
cross = list(itertools.product(range(len(alone)), range(len(held))))
truth = {t: statistics.median(x for f in held_ind for x in f[t]) /
         statistics.median(x for f in alone_ind for x in f[t]) for t in ("cpu", "fpu")} \
    if group else {}
for i, j in cross:
    got = compare(alone[i], held[j])
    for t in tests:
        v = got[t]["verdict"]
        slower[t] += v == "slower"
        verdicts[t][v] = verdicts[t].get(v, 0) + 1
        judge_interval(got[t], "slower machine")
        if t in ("cpu", "fpu"):
            lo, hi = got[t]["ci_low"], got[t]["ci_high"]
            covered[t] += lo is not None and lo <= truth[t] <= hi
            pair = statistics.median(held_ind[j][t]) / statistics.median(alone_ind[i][t])
            covered_pair[t] += lo is not None and lo <= pair <= hi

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
if group:
    print(f"\nA slower machine (a CPU quota of 0.8 over 2 ms) against alone: {len(cross)} pairs")
    print(f"{'':35} {'the interval holds the independent ratio (goal >= 90 %)':>56}")
    print("%-6s %28s %27s %28s" % ("test", "slower (goal >= 95 %)", "the pair's", "the whole run's"))
    for t in ("cpu", "fpu"):
        print(f"{t:6} {rate(slower[t], len(cross)):>28} {rate(covered_pair[t], len(cross)):>27}"
              f" {rate(covered[t], len(cross)):>28}")
    print(f"independent ratio held / alone: CPU {truth['cpu']:.3f}, FPU {truth['fpu']:.3f}")
    print("cache  (not judged) " + ", ".join(f"{v} {n}" for v, n in sorted(verdicts["cache"].items())))
else:
    print("\nno cgroup with a CPU quota can be made here: the slower machine is left out")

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
slower3 = {t: 0 for t in ("cpu", "fpu")}
covered3 = {t: 0 for t in ("cpu", "fpu")}
for x, y in cross3:
    got = compare([alone[i] for i in x], [held[j] for j in y])
    for t in ("cpu", "fpu"):
        slower3[t] += got[t]["verdict"] == "slower"
        judge_interval(got[t], "slower machine three a side")
        lo, hi = got[t]["ci_low"], got[t]["ci_high"]
        covered3[t] += lo is not None and lo <= truth[t] <= hi
print(f"\nThree records a side: A/A {len(aa3)} pairs, slower machine against alone "
      f"{len(cross3)} pairs")
print("%-6s %24s %24s %24s %26s" % ("test", "A/A faster or slower", "A/A interval holds 1",
                                     "held: slower", "interval holds (whole run)"))
for t in tests:
    print("%-6s %24s %24s %24s %26s" % (t, rate(wrong3[t], len(aa3)), rate(holds3[t], len(aa3)),
                                        rate(slower3[t], len(cross3)) if t in slower3 else "-",
                                        rate(covered3[t], len(cross3)) if t in covered3 else "-"))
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
for t in ("cpu", "fpu") if group else ():
    goals.append((f"{t} slower machine: one a side slower >= 95 %", slower[t] >= 0.95 * len(cross)))
    goals.append((f"{t} slower machine: three a side slower at least as often as one",
                  slower3[t] / len(cross3) >= slower[t] / len(cross)))
    goals.append((f"{t} slower machine: three a side interval holds 90-97 %",
                  0.90 <= covered3[t] / len(cross3) <= 0.97))
print("\nGoals")
for goal, met in goals:
    print(f"{'met' if met else 'NOT MET':8} {goal}")
