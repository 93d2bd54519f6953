#!/usr/bin/env python3
"""How far kinetra-cli's figures move between invocations on one machine, side by side:
the median of 10 invocations with the defaults (a warm-up run, runs until 5 and --min-time)
against the average of 10 invocations of 5 plain runs each (--runs 5: no warm-up).
Prints per test the spread, (max - min) / median of the 10 figures, and the half-range in
percent: the goal is within +-3 % for CPU, FPU and Cache."""
import json
import os
import subprocess
import sys

cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "kinetra-cli")
tests = "cpu,fpu,cache"
invocations = 10


def figures(extra, field):
    out = {}
    for _ in range(invocations):
        doc = json.loads(subprocess.run([cli, "--tests", tests, "--format", "json"] + extra,
                                        check=True, capture_output=True, text=True).stdout)
        for t in doc["tests"]:
            out.setdefault(t["test"], []).append(t[field])
    return out


# Interleaved, so that both see the same machine.
plain, default = {}, {}
for _ in range(2):
    for name, got in (("plain", figures(["--runs", "5"], "average")), ("default", figures([], "median"))):
        target = plain if name == "plain" else default
        for k, v in got.items():
            target.setdefault(k, []).extend(v)


def half_range(values):
    values = sorted(values)
    mid = values[len(values) // 2]
    return (values[-1] - values[0]) / 2 / mid * 100


print(f"{'test':6} {'--runs 5, average':>22} {'defaults, median':>20}   ({2 * invocations} invocations each)")
for test in tests.split(","):
    print(f"{test:6} {'+-%.1f %%' % half_range(plain[test]):>22} {'+-%.1f %%' % half_range(default[test]):>20}")
