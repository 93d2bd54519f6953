#!/usr/bin/env bash
# Storage verdicts with one record a side, as a user makes them: PAIRS A/A pairs of default
# storage runs on a direct-I/O loop device (consecutive records of one device, each pair's
# rows counted: how many are wrong, how many decided `same`), then PAIRS runs of the same
# device throttled to half its IOPS and half its bandwidth (the cgroup's blkio throttle, v1),
# each against an unthrottled record: how often the throttled rates (RND4K Q32 IOPS, SEQ1M Q8
# MiB/s) are `slower`. Goals: A/A wrong 0, same >= half; throttled slower >= 19 of 20.
# Needs root (loop devices, cgroups). The runs are the defaults (--storage-runs and
# --storage-time as shipped), so a pair takes about two minutes.
# Usage: perf/storage_verdicts.sh [KINETRA-CLI] [PAIRS]
set -euo pipefail
cli="$(realpath "${1:-build/kinetra-cli}")"
pairs="${2:-20}"
work="$(mktemp -d /var/tmp/kinetra-verdicts-XXXXXX)"
loop= group=
cleanup() {
    if [ -n "$group" ]; then
        echo $$ > "$(dirname "$group")/cgroup.procs" 2> /dev/null || true
        rmdir "$group" 2> /dev/null || true
    fi
    [ -z "$loop" ] || losetup -d "$loop" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
head -c $((256 << 20)) /dev/urandom > "$work/disk.img"
loop="$(losetup --find --show --read-only --direct-io=on "$work/disk.img")"
run() { KINETRA_DRIVE_L="$loop" "$cli" --tests=storage --drive=L: --record="$1" > /dev/null; }
# The verdicts of compare's rows: "profile figure verdict" a line.
verdicts() {
    "$cli" compare "$1" "$2" --format=json |
        python3 -c 'import json, sys
for r in json.load(sys.stdin)["storage_comparisons"]:
    print(r["profile"].replace(" ", "_"), r["figure"], r["verdict"])'
}

echo "A/A: $((pairs + 1)) records of $loop, each against the one before"
run "$work/a0.json"
for i in $(seq "$pairs"); do
    run "$work/a$i.json"
    verdicts "$work/a$((i - 1)).json" "$work/a$i.json" >> "$work/aa"
done
rows="$(wc -l < "$work/aa")"
wrong="$(grep -cE ' (slower|faster)$' "$work/aa" || true)"
same="$(grep -c ' same$' "$work/aa" || true)"
echo "A/A rows: $rows; wrong $wrong (goal 0); same $same (goal >= $((rows / 2)))"
awk '{ n[$1 " " $2]++; if ($3 == "same") s[$1 " " $2]++ } END {
    for (k in n) printf "  %-16s same %d of %d\n", k, s[k], n[k] }' "$work/aa" | sort

# Half the device's IOPS and bandwidth, as its profiles measured them unthrottled.
read -r iops bandwidth < <(python3 -c 'import json, sys
p = {x["profile"]: x for x in json.load(open(sys.argv[1]))["storage"]["profiles"]}
print(int(p["RND4K Q32"]["iops"] / 2), int(p["SEQ1M Q8"]["mib_per_second"] * 1048576 / 2))' \
    "$work/a0.json")
device="$(stat -Lc '%t:%T' "$loop" | while IFS=: read -r a b; do echo "$((16#$a)):$((16#$b))"; done)"
group=/sys/fs/cgroup/blkio/kinetra-verdicts-$$
mkdir "$group"
echo "$device $iops" > "$group/blkio.throttle.read_iops_device"
echo "$device $bandwidth" > "$group/blkio.throttle.read_bps_device"
echo $$ > "$group/cgroup.procs"
echo "throttled: $device to $iops reads/s and $bandwidth bytes/s"
for i in $(seq "$pairs"); do
    run "$work/t$i.json"
    verdicts "$work/a$((i - 1)).json" "$work/t$i.json" >> "$work/throttled"
done
for row in "RND4K_Q32 IOPS" "SEQ1M_Q8 MiB/s"; do
    slower="$(grep -c "^$row slower$" "$work/throttled" || true)"
    echo "throttled $row: slower $slower of $pairs (goal >= $((pairs * 19 / 20)))"
done
