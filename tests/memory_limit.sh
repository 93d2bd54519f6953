#!/usr/bin/env bash
# kinetra-cli in a cgroup with a memory limit (v1 or v2, whichever the host lets this test make
# a group in): the memory test keeps its working sets within it and says so; and where it
# cannot know the limit and is killed, the tests before it keep their figures, the report and
# the record are written and the kill is said.
set -euo pipefail
build="$(cd "$1" && pwd)"
cli="$build/kinetra-cli"
preload="$2" # makes the memory facts unreadable, as the test asks
if [ "$(id -u)" != 0 ]; then echo "needs root (to make a cgroup)"; exit 77; fi
work="$(mktemp -d)"
group=""
cleanup() {
    if [ -n "$group" ] && [ -d "$group" ]; then
        while read -r pid; do echo "$pid" > "$parent_procs" 2> /dev/null || true; done < "$group/cgroup.procs"
        rmdir "$group" 2> /dev/null || true
    fi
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
    parent_procs="/sys/fs/cgroup/memory$v1/cgroup.procs"
    echo "$limit" > "$group/memory.limit_in_bytes"
elif [ -n "$v2" ] && grep -qw memory "/sys/fs/cgroup$v2/cgroup.subtree_control" 2> /dev/null &&
    mkdir "/sys/fs/cgroup${v2%/}/kinetra-test-$$" 2> /dev/null; then
    group="/sys/fs/cgroup${v2%/}/kinetra-test-$$"
    parent_procs="/sys/fs/cgroup$v2/cgroup.procs"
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
grep -q '^CPU ' "$work/within.txt" && grep -q 'the sets end at .* left under a memory limit of 64 MiB' "$work/within.txt" \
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
