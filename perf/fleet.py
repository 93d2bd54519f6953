#!/usr/bin/env python3
"""A fleet under the package's Prometheus rules (packaging/kinetra-cli.rules.yml), simulated:
NODES nodes of one processor model over DAYS days of hourly runs, each run's figure the node's
own level times a run-to-run spread, and a few nodes degraded by 5 to 20 % from a random hour
on. The rules as the file states them: a node fires when its figure is below 0.9 of the
median of its peers' figures (KinetraSlowerThanPeers), or of its own median over the last 7
days (KinetraSlowerThanItsHistory), at two runs in a row (for: 1h, one run an hour).

Prints, per degradation, the hours from its start to the first alert, and the false alarms
(alerts of healthy nodes, and of degraded ones before they degraded) per 1,000 node-days,
against the goals: within 2 runs at 20 %, within a day at 10 %, at most 1 false alarm per
1,000 node-days.

Usage: perf/fleet.py [--run-spread SD] [--node-spread SD] [--seed N]
  --run-spread: the run-to-run spread of one node's figure, as a fraction (default 0.002:
    a run's median of 8 processes, of which records of one machine were at most 0.12 % apart
    quiet; a shared host moves more)
  --node-spread: how far nodes of one model differ (default 0.02)
"""
import argparse
import random
import statistics

p = argparse.ArgumentParser()
p.add_argument("--nodes", type=int, default=100)
p.add_argument("--days", type=int, default=30)
p.add_argument("--run-spread", type=float, default=0.002)
p.add_argument("--node-spread", type=float, default=0.02)
p.add_argument("--seed", type=int, default=20270102)
args = p.parse_args()
rng = random.Random(args.seed)
hours = args.days * 24
levels = [rng.gauss(1.0, args.node_spread) for _ in range(args.nodes)]
# A few nodes fail slow: each by one of the sizes, from a random hour after the first week.
sizes = [0.05, 0.10, 0.15, 0.20]
degraded = {}
for i, node in enumerate(rng.sample(range(args.nodes), 2 * len(sizes))):
    degraded[node] = (sizes[i % len(sizes)], rng.randrange(8 * 24, hours - 48))

figures = [[0.0] * hours for _ in range(args.nodes)]
for n in range(args.nodes):
    for h in range(hours):
        factor = 1.0
        if n in degraded and h >= degraded[n][1]:
            factor = 1.0 - degraded[n][0]
        figures[n][h] = levels[n] * factor * rng.gauss(1.0, args.run_spread)

below = [[False] * hours for _ in range(args.nodes)]
for h in range(hours):
    peers = statistics.median(figures[n][h] for n in range(args.nodes))
    for n in range(args.nodes):
        week = figures[n][max(0, h - 7 * 24) : h + 1]
        own = statistics.median(week)
        below[n][h] = figures[n][h] < 0.9 * peers or figures[n][h] < 0.9 * own

false_alarms, detected = 0, {}
for n in range(args.nodes):
    start = degraded[n][1] if n in degraded else hours
    firing = False
    for h in range(1, hours):
        alert = below[n][h] and below[n][h - 1]
        if alert and not firing:
            if h < start:
                false_alarms += 1
            elif n not in detected:
                detected[n] = h - start
        firing = alert

node_days = args.nodes * args.days
print(f"{args.nodes} nodes, {args.days} days of hourly runs; run-to-run spread "
      f"{args.run_spread:.2%}, between nodes {args.node_spread:.2%}")
print(f"{'degraded by':>12} {'hours to the first alert':>26}")
for size in sizes:
    hit = [detected.get(n) for n, (s, _) in degraded.items() if s == size]
    shown = ", ".join("never" if h is None else str(h) for h in hit)
    print(f"{size:>12.0%} {shown:>26}")
twenty = [detected.get(n) for n, (s, _) in degraded.items() if s == 0.20]
ten = [detected.get(n) for n, (s, _) in degraded.items() if s == 0.10]
print(f"false alarms: {false_alarms} in {node_days} node-days, "
      f"{1000 * false_alarms / node_days:.2f} per 1,000 (goal: at most 1)")
print("goal at 20 %: within 2 runs:", "met" if all(h is not None and h <= 2 for h in twenty) else "not met")
print("goal at 10 %: within a day:", "met" if all(h is not None and h <= 24 for h in ten) else "not met")
