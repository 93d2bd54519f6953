#!/usr/bin/env bash
# The storage test against fio, the independent I/O tester, side by side on one direct-I/O loop
# device over an image of random bytes on this machine's disk: the same four read profiles,
# the same engine (io_uring), depths, sizes and times, alternating ROUNDS times. Prints per
# profile Kinetra over fio for IOPS (MB/s follows it: the sizes are the same) and for the mean,
# median and 99th percentile of the latency (goal: IOPS at least 0.95, latencies within 5 %).
# Needs root (a loop device) and fio.
# Usage: perf/storage_fio.sh [KINETRA-CLI] [SECONDS] [ROUNDS]
set -euo pipefail
cli="${1:-build/kinetra-cli}"
seconds="${2:-3}"
rounds="${3:-2}"
command -v fio > /dev/null || { echo "needs fio (apt-get install fio)"; exit 1; }
work="$(mktemp -d /var/tmp/kinetra-fio-XXXXXX)"
loop=
cleanup() {
    [ -n "$loop" ] && losetup -d "$loop" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
dd if=/dev/urandom of="$work/image" bs=1M count=512 status=none
sync
loop="$(losetup --find --show --read-only --direct-io=on "$work/image")"
kinetra() {
    KINETRA_DRIVE_L="$loop" "$cli" --tests=storage --drive=L: --storage-time="$seconds" \
        --format=json > "$work/kinetra$1.json"
}
fio_all() {
    local round="$1"
    for p in "SEQ1M_Q8 read 1M 8" "SEQ1M_Q1 read 1M 1" "RND4K_Q32 randread 4k 32" \
             "RND4K_Q1 randread 4k 1"; do
        set -- $p "$round"
        fio --name="$1" --filename="$loop" --readonly --direct=1 --ioengine=io_uring \
            --rw="$2" --bs="$3" --iodepth="$4" --runtime="$seconds" --ramp_time=0.5 \
            --time_based --randrepeat=0 --lat_percentiles=1 --output-format=json \
            > "$work/fio-$1-$5.json"
    done
}
# In turns, the first of a round alternating (ABBA), so that neither gains from coming second.
for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then kinetra "$round"; fio_all "$round"
    else fio_all "$round"; kinetra "$round"; fi
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
print(f"{'profile':10} {'IOPS':>7} {'mean':>7} {'p50':>7} {'p99':>7}   (Kinetra / fio, median of {rounds} rounds)")
for name in ("SEQ1M Q8", "SEQ1M Q1", "RND4K Q32", "RND4K Q1"):
    ratios = {k: [] for k in ("iops", "mean", "p50", "p99")}
    for r in range(1, rounds + 1):
        k = next(p for p in json.load(open(f"{work}/kinetra{r}.json"))["storage"]["profiles"]
                 if p["profile"] == name)
        f = json.load(open(f"{work}/fio-{name.replace(' ', '_')}-{r}.json"))["jobs"][0]["read"]
        pct = f["lat_ns"]["percentile"]  # from submission to completion, as Kinetra's
        ratios["iops"].append(k["iops"] / f["iops"])
        ratios["mean"].append(k["latency_mean_seconds"] * 1e9 / f["lat_ns"]["mean"])
        ratios["p50"].append(k["latency_p50_seconds"] * 1e9 / pct["50.000000"])
        ratios["p99"].append(k["latency_p99_seconds"] * 1e9 / pct["99.000000"])
    print(f"{name:10} " + " ".join(f"{statistics.median(v):7.3f}" for v in ratios.values()))
PY
