#!/usr/bin/env bash
# The Prometheus rules the package ships, checked and tested with Prometheus's own tools
# (promtool check rules, promtool test rules) on fleets made up here, an hourly run a node:
#   - twelve nodes of one processor, one falling to 0.8 of its peers: it alone fires, within
#     two runs, and no other node before or after;
#   - a node that reboots in the middle of a run (its metrics kept, the run said stopped): no
#     test down, nothing slower;
#   - a node whose run was busy, slower for it: nothing fires;
#   - a fleet of two processor models, one much slower: each node against its own model's.
# Skipped without promtool.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
command -v promtool > /dev/null || { echo "skipped: no promtool"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$src/packaging/kinetra-cli.rules.yml" "$work/"
promtool check rules "$work/kinetra-cli.rules.yml"
python3 - "$work/tests.yml" <<'PY'
import sys
HOURS = 48  # of runs, one an hour; samples a minute apart, as a scrape gives them
MINUTES = HOURS * 60

def flat(value, minutes=MINUTES):
    return f"{value}x{minutes - 1}"

def falls(before, after, at_hour):
    return f"{before}x{at_hour * 60 - 1} {after}x{(HOURS - at_hour) * 60 - 1}"

def node(name, model, cpu, busy="0", interrupted="0", up="1"):
    return [
        (f'kinetra_info{{instance="{name}",cpu_model="{model}"}}', flat(1)),
        (f'kinetra_cpu_rating{{instance="{name}",threads="1"}}', cpu),
        (f'kinetra_run_busy{{instance="{name}"}}', busy),
        (f'kinetra_run_interrupted{{instance="{name}"}}', interrupted),
        (f'kinetra_test_up{{instance="{name}",test="cpu",threads="1"}}', up),
        (f'kinetra_last_success_timestamp_seconds{{instance="{name}",test="cpu",threads="1"}}', flat(1797000000)),
    ]

def test(name, nodes, checks):
    lines = [f"  # {name}", "  - interval: 1m", "    input_series:"]
    for n in nodes:
        for series, values in n:
            lines += [f"      - series: '{series}'", f"        values: '{values}'"]
    lines.append("    alert_rule_test:")
    for hour, alert, firing in checks:
        lines += [f"      - eval_time: {hour}h", f"        alertname: {alert}"]
        if not firing:
            lines.append("        exp_alerts: []")
            continue
        lines.append("        exp_alerts:")
        for labels, summary in firing:
            lines.append("          - exp_labels:")
            lines += [f"              {k}: {v}" for k, v in labels.items()]
            lines += ["            exp_annotations:", f'              summary: "{summary}"']
    return lines

slow = {"instance": "n12", "cpu_model": "A", "threads": "1", "severity": "warning"}
fleet = [node(f"n{i:02}", "A", flat(1000 + i)) for i in range(1, 12)]
fleet.append(node("n12", "A", falls(1006, 805, 24)))
out = ["rule_files:", "  - kinetra-cli.rules.yml", "evaluation_interval: 1m", "tests:"]
out += test("twelve nodes of one processor, one falling to 0.8 of its peers", fleet, [
    (23, "KinetraSlowerThanPeers", []),
    (24, "KinetraSlowerThanPeers", []),  # pending: one run says it
    (26, "KinetraSlowerThanPeers", [(slow, "n12 is 80.06% of its peers (A)")]),
    (47, "KinetraSlowerThanPeers", [(slow, "n12 is 80.06% of its peers (A)")]),
    (26, "KinetraSlowerThanItsHistory", [({"instance": "n12", "threads": "1", "severity": "warning"},
                                            "n12 is 80.02% of its own last week")]),
    (26, "KinetraTestDown", []),
])
reboot = [node(f"n{i:02}", "A", flat(1000 + i)) for i in range(1, 12)]
# Stopped mid-run at hour 20: its metrics are those of its last run, and it says it was stopped.
reboot.append(node("n12", "A", flat(1006), interrupted=falls(0, 1, 20), up=flat(1)))
out += test("a node that reboots in the middle of a run", reboot, [
    (22, "KinetraTestDown", []), (22, "KinetraSlowerThanPeers", []),
    (22, "KinetraSlowerThanItsHistory", []),
])
busy = [node(f"n{i:02}", "A", flat(1000 + i)) for i in range(1, 12)]
busy.append(node("n12", "A", falls(1006, 805, 24), busy=falls(0, 1, 24)))
out += test("a node whose run was busy", busy, [
    (27, "KinetraSlowerThanPeers", []), (27, "KinetraSlowerThanItsHistory", []),
])
models = [node(f"a{i}", "A", flat(1000 + i)) for i in range(6)]
models += [node(f"b{i}", "B", flat(600 + i)) for i in range(6)]
out += test("a fleet of two processor models", models, [
    (30, "KinetraSlowerThanPeers", []),
])
never = [node("n01", "A", flat(1000))]
never[0][5] = ('kinetra_last_success_timestamp_seconds{instance="n01",test="svga",threads="1"}', flat(0))
never[0][4] = ('kinetra_test_up{instance="n01",reason="no display",test="svga",threads="1"}', flat(0))
out += test("a test that never made its figures", never, [
    (3, "KinetraTestDown", [({"instance": "n01", "reason": "no display", "test": "svga", "threads": "1",
                              "severity": "warning"},
                             "n01: Kinetra's svga test did not make its figures (no display)")]),
    (3, "KinetraTestNeverSucceeded", [({"instance": "n01", "test": "svga", "threads": "1",
                                        "severity": "warning"},
                                       "n01: Kinetra's svga test has never made its figures")]),
])
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
cd "$work"
promtool test rules tests.yml
echo "rules: a slow node among its peers fires within two runs; stops, busy runs and other models do not"
