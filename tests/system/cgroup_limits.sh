#!/usr/bin/env bash
# kinetra-cli in cgroups with limits (v1 or v2, whichever the host lets this test make a group
# in). A memory limit: the memory test keeps its working sets within it and says so; and where
# it cannot know the limit and is killed, the tests before it keep their figures, the report
# and the record are written and the kill is said. A CPU quota: the run says it ran under one,
# its record keeps it, what the quota cost shows in what a series of a second kept up, and
# compare notes sides that ran under different limits.
set -euo pipefail
build="$(cd "$1" && pwd)"
cli="$build/kinetra-cli"
preload="$2" # makes the memory facts unreadable, as the test asks
if [ "$(id -u)" != 0 ]; then echo "needs root (to make a cgroup)"; exit 77; fi
# Under AddressSanitizer what the program frees is held back (its quarantine, up to 256 MiB),
# which a memory limit would count as the test's own: a little is enough for its checks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1"
work="$(mktemp -d)"
group="" cpu_group=""
cleanup() {
    for g in "$group" "$cpu_group"; do
        [ -n "$g" ] && [ -d "$g" ] && rmdir "$g" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
limit=$((64 << 20))
# v1: the memory controller's own folder of this process; v2: the unified one, where the group
# of this process lets a child have the memory controller.
v1="$(sed -n 's/^[0-9]*:memory:\(.*\)$/\1/p' /proc/self/cgroup)"
v2="$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)"
if [ -n "$v1" ] && [ -d "/sys/fs/cgroup/memory$v1" ] && mkdir "/sys/fs/cgroup/memory${v1%/}/kinetra-test-$$" 2> /dev/null; then
    group="/sys/fs/cgroup/memory${v1%/}/kinetra-test-$$"
    echo "$limit" > "$group/memory.limit_in_bytes"
elif [ -n "$v2" ] && grep -qw memory "/sys/fs/cgroup$v2/cgroup.subtree_control" 2> /dev/null &&
    mkdir "/sys/fs/cgroup${v2%/}/kinetra-test-$$" 2> /dev/null; then
    group="/sys/fs/cgroup${v2%/}/kinetra-test-$$"
    echo "$limit" > "$group/memory.max"
    echo 0 > "$group/memory.swap.max" 2> /dev/null || true
else
    echo "no cgroup with a memory controller can be made here"; exit 77
fi
echo "cgroup: $group"
in_group() { sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "$@"; }

# Within the limit: the curve ends where it fits, says why, and the run succeeds.
status=0
in_group "$cli" --tests=memory,cpu --runs=2 --processes=1 --record="$work/within.json" \
    > "$work/within.txt" 2> "$work/within.err" || status=$?
cat "$work/within.txt"
[ "$status" = 0 ] || { echo "exit $status"; cat "$work/within.err"; exit 1; }
grep -q '^CPU ' "$work/within.txt" && tr -s '\n ' '  ' < "$work/within.txt" |
    grep -q 'the sets end at .* left under a memory limit of 64 MiB' \
    || { echo "the capped curve was not said"; exit 1; }
python3 - "$work/within.json" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
memory = record["memory"]
assert memory["ran"] and memory["capped"], memory
assert memory["cgroup_limit_bytes"] == 64 << 20, memory
assert max(p["bytes"] for p in memory["points"]) <= 32 << 20, memory["points"][-1]
PY

# The limit unknown to the program: the memory test's process is killed, the run is not.
status=0
in_group env LD_PRELOAD="$preload" KINETRA_PRELOAD_NO_MEMORY_FACTS=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$cli" --tests=memory,cpu --runs=2 --processes=1 --record="$work/killed.json" \
    > "$work/killed.txt" 2> "$work/killed.err" || status=$?
cat "$work/killed.txt" "$work/killed.err"
[ "$status" = 1 ] || { echo "exit $status, not 1"; exit 1; }
grep -q "memory: the test's process was killed by signal 9" "$work/killed.err" \
    || { echo "the kill was not said"; exit 1; }
grep -q '^CPU ' "$work/killed.txt" || { echo "the CPU figures were lost"; exit 1; }
python3 - "$work/killed.json" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
assert [t["test"] for t in record["tests"] if t["ran"]] == ["cpu"], record["tests"]
assert not record["memory"]["ran"] and "killed" in record["memory"]["message"], record["memory"]
PY
echo "under a memory limit: the curve fits, and a killed memory test takes nothing else with it"

# A neighbour in the group takes memory while the memory test runs (120 MiB, the neighbour 90):
# the test's process is the one killed, and the working sets it measured before are kept,
# said cut short by the limit.
set_limit() {
    if [ -f "$group/memory.max" ]; then echo "$1" > "$group/memory.max"
    else echo "$1" > "$group/memory.limit_in_bytes"; fi
}
set_limit $((120 << 20))
status=0
in_group "$cli" --tests=memory --record="$work/neighbour.json" \
    > "$work/neighbour.txt" 2> "$work/neighbour.err" &
run=$!
sleep 2
in_group python3 -c 'import time; taken = b"x" * (90 << 20); time.sleep(4)' || true
wait "$run" || status=$?
cat "$work/neighbour.txt" "$work/neighbour.err"
[ "$status" = 1 ] || { echo "exit $status, not 1"; exit 1; }
python3 - "$work/neighbour.json" <<'PY'
import json, sys
memory = json.load(open(sys.argv[1]))["memory"]
assert memory["ran"] and memory["points"], memory
message = memory["message"]
assert message.startswith("cut short: the test's process was killed by signal 9"), message
assert "memory limit of 120 MiB" in message and "working sets measured before it are kept" in message, message
PY
grep -q "memory: cut short" "$work/neighbour.err" || { echo "the cut was not said"; exit 1; }
echo "a neighbour's memory: the memory test's process is killed, the sets it measured are kept"

# The storage test's peak preset under 64 MiB: its profile whose buffers the limit cannot hold
# (4 queues of 32 MiB) is not run, and says why; the others run, and nothing is killed.
set_limit "$limit"
mkdir "$work/storage"
status=0
in_group "$cli" --tests=storage --storage-preset=peak --storage-dir="$work/storage" \
    --storage-size=64M --storage-time=0.2 --storage-runs=1 --format=json \
    > "$work/peak.json" 2> "$work/peak.err" || status=$?
cat "$work/peak.err"
[ "$status" = 1 ] || { echo "exit $status, not 1"; exit 1; }
! grep -q "killed" "$work/peak.err" || { echo "the storage test's process was killed"; exit 1; }
python3 - "$work/peak.json" <<'PY'
import json, sys
profiles = json.load(open(sys.argv[1]))["storage"]["profiles"]
refused = [p for p in profiles if p["failure"]]
ran = [p for p in profiles if not p["failure"]]
assert refused and all(p["profile"].startswith("SEQ1M Q32") for p in refused), profiles
assert all("its cgroup's memory limit of 64 MiB leaves" in p["failure"] for p in refused), refused
assert ran and all(p["iops"] > 0 for p in ran), ran
PY
echo "the peak preset under 64 MiB: the profile that would not fit is not run, and says why"

# A CPU quota of 0.7 CPUs (v1's cfs quota, or v2's cpu.max).
v1cpu="$(sed -n 's/^[0-9]*:\([^:]*,\)*cpu\(,[^:]*\)*:\(.*\)$/\3/p' /proc/self/cgroup | head -1)"
v1mount="$(awk '$3 == "cgroup" && $4 ~ /(^|,)cpu(,|$)/ { print $2; exit }' /proc/mounts)"
if [ -n "$v1mount" ] && mkdir "$v1mount${v1cpu%/}/kinetra-test-$$" 2> /dev/null; then
    cpu_group="$v1mount${v1cpu%/}/kinetra-test-$$"
    echo 100000 > "$cpu_group/cpu.cfs_period_us"
    echo 70000 > "$cpu_group/cpu.cfs_quota_us"
elif [ -n "$v2" ] && grep -qw cpu "/sys/fs/cgroup$v2/cgroup.subtree_control" 2> /dev/null &&
    mkdir "/sys/fs/cgroup${v2%/}/kinetra-cpu-test-$$" 2> /dev/null; then
    cpu_group="/sys/fs/cgroup${v2%/}/kinetra-cpu-test-$$"
    echo "70000 100000" > "$cpu_group/cpu.max"
else
    echo "no cgroup with a CPU controller can be made here: the quota is not tried"; exit 0
fi
in_cpu_group() { sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$cpu_group" "$@"; }
# A series of a second: long beside the quota's period of 0.1 s, so that what the quota costs
# shows in what the series kept up.
in_cpu_group "$cli" --tests=cpu --min-time=1 --processes=1 --record="$work/quota.json" > "$work/quota.txt"
cat "$work/quota.txt"
grep -q '^note: a CPU quota of 0.70 CPUs' "$work/quota.txt" || { echo "the quota was not said"; exit 1; }
"$cli" --tests=cpu --runs=6 --processes=1 --record="$work/whole.json" > /dev/null
python3 - "$work/quota.json" "$work/whole.json" "$work/quota.txt" <<'PY'
import json, sys
quota, whole = (json.load(open(p))["machine"] for p in sys.argv[1:3])
assert quota["cpu_quota"] == 0.7 and whole["cpu_quota"] is None, (quota, whole)
assert any(n.startswith("a CPU quota of 0.70 CPUs") for n in quota["notes"]), quota["notes"]
cpu = json.load(open(sys.argv[1]))["tests"][0]
# On a busy host the quota's pauses and the host's other work also slow runs down, and the
# median with them; the fastest tenth of the runs is what the CPU gives between pauses.
fast = sorted(cpu["results"])[len(cpu["results"]) * 9 // 10]
kept = cpu["sustained"] / fast
assert kept < 0.8 and cpu["span_seconds"] >= 1, f"under a 0.7 CPU quota it kept up {kept:.2f}: {cpu}"
print(f"under the quota the series kept up {kept:.2f} of its fastest runs over {cpu['span_seconds']:.2f} s")
of_median = cpu["sustained"] / cpu["median"]
print(f"and {of_median:.2f} of its median")
assert (of_median < 0.9) == ("kept up" in open(sys.argv[3]).read()), \
    "the note under 90 % of the median does not match the figures"
PY
"$cli" compare "$work/whole.json" "$work/quota.json" > "$work/compare.txt" || true
# (Where the suite itself runs under an affinity mask, both sides say it too.)
# (The note is wrapped to 80 columns, a long path too: read without its blanks.)
tr -d ' \n' < "$work/compare.txt" |
    grep -qE "note:thesidesranunderdifferentlimits:baseline(none|CPUs[0-9,-]+of[0-9]+),$work/quota.jsonaCPUquotaof0.70CPUs" ||
    { cat "$work/compare.txt"; echo "compare did not note the limits"; exit 1; }
echo "under a CPU quota: the run says so, its record keeps it, compare notes it"
