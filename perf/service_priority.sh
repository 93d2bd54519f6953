#!/usr/bin/env bash
# Whether the systemd service's priorities change kinetra-cli's figures: the default tests at
# the normal priority and at the service's (nice 19, best-effort I/O class at its lowest
# priority), in alternate invocations, so that the machine's drift falls on both alike.
# Prints per test the median of each side and their ratio (service / normal).
# Usage: perf/service_priority.sh [KINETRA-CLI] [ROUNDS]
set -euo pipefail
cli="${1:-build/kinetra-cli}"
rounds="${2:-10}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for i in $(seq "$rounds"); do
    "$cli" --format csv > "$out/normal.$i"
    nice -n 19 ionice -c 2 -n 7 "$cli" --format csv > "$out/service.$i"
done
# The median column of each test's row, over the rounds.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-6s %14s %14s %8s\n' test normal service ratio
for test in cpu fpu cache; do
    n=$(cat "$out"/normal.* | awk -F, -v t="$test" '$1 == t { print $7 }' | median)
    s=$(cat "$out"/service.* | awk -F, -v t="$test" '$1 == t { print $7 }' | median)
    awk -v t="$test" -v n="$n" -v s="$s" 'BEGIN { printf "%-6s %14.1f %14.1f %8.3f\n", t, n, s, s / n }'
done
echo "($rounds invocations each, alternating; the median of each invocation's single results)"
