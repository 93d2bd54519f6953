#!/usr/bin/env bash
# The storage test against fio, the independent I/O tester, side by side with the same
# profiles (a preset's: PRESET=default, peak or desktop), the same engine (io_uring), depths,
# threads (fio's jobs), sizes and times, one window each (--storage-runs=1, as fio's one
# run), in turns, ROUNDS times, in each of these places:
#   disk    a direct-I/O loop device over an image of random bytes on this machine's disk
#           (reads only, as on any drive);
#   memory  the same over an image in /dev/shm: no disk's noise, so what is left is the
#           programs' own cost per I/O;
#   file    a file in a real folder (/var/tmp): Kinetra's test file of its own (--storage-dir),
#           fio's a file of the same size there, both allocated and written before; each
#           profile writes, then reads, and the mixed one does both (fio's randrw with
#           rwmixread=70).
# Both programs' buffers are in huge pages (Kinetra's where the system gives them; fio's from
# huge pages this script sets aside, --mem=shmhuge): over scattered small pages a 1 MiB I/O has
# more segments than a loop or virtio device takes in one request, and the kernel splits it
# and hands it to a worker thread, which measures the split, not the device.
# Prints per place and profile Kinetra over fio for IOPS (MB/s follows it: the sizes are the
# same) and for the mean, median and 99th percentile of the latency, the median of the rounds
# (goal: IOPS at least 0.95, latencies within 5 %). Needs root (loop devices) and fio.
# On a busy or limited machine too, both programs alike: LOAD=N keeps N busy loops running
# beside them, QUOTA=0.5 runs both in a cgroup with that CPU quota (v1 or v2).
# Usage: [LOAD=N] [QUOTA=CPUS] [PRESET=NAME] perf/storage_fio.sh [KINETRA-CLI] [SECONDS] [ROUNDS]
#        [PLACES]
set -euo pipefail
cli="$(realpath "${1:-build/kinetra-cli}")"
seconds="${2:-3}"
rounds="${3:-2}"
places="${4:-disk memory file}"
size_mb=512
command -v fio > /dev/null || { echo "needs fio (apt-get install fio)"; exit 1; }
work="$(mktemp -d /var/tmp/kinetra-fio-XXXXXX)"
shm="$(mktemp -d /dev/shm/kinetra-fio-XXXXXX)"
loops=() busy=() group=
huge_before="$(cat /proc/sys/vm/nr_hugepages)"
cleanup() {
    echo "$huge_before" > /proc/sys/vm/nr_hugepages 2> /dev/null || true
    for b in "${busy[@]}"; do kill "$b" 2> /dev/null || true; done
    for l in "${loops[@]}"; do losetup -d "$l" 2> /dev/null || true; done
    if [ -n "$group" ]; then
        echo $$ > "$(dirname "$group")/cgroup.procs" 2> /dev/null || true
        rmdir "$group" 2> /dev/null || true
    fi
    rm -rf "$work" "$shm"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Huge pages for fio's buffers: 256 of 2 MiB hold the deepest profile's (peak's four jobs of
# 32 MiB reads of 1 MiB, and Kinetra's own beside them) with room.
fio_memory=(--mem=shmhuge --hugepage-size=2m)
echo $((huge_before + 256)) > /proc/sys/vm/nr_hugepages 2> /dev/null || true
if [ "$(cat /proc/sys/vm/nr_hugepages)" -lt $((huge_before + 256)) ]; then
    echo "no huge pages could be set aside: fio's buffers are in small pages"
    fio_memory=()
fi
# The busy loops outside the quota, the programs within it.
for _ in $(seq "${LOAD:-0}"); do
    (while :; do :; done) &
    busy+=($!)
done
if [ -n "${QUOTA:-}" ]; then
    source "$(dirname "$0")/quota_group.sh"
    quota_group "kinetra-fio-$$" "$QUOTA" 100000 ||
        { echo "no cgroup with a CPU quota can be made here"; exit 1; }
    echo $$ > "$group/cgroup.procs"
    echo "in a cgroup with a quota of $QUOTA CPUs: $group"
fi
[ "${LOAD:-0}" = 0 ] || echo "beside $LOAD busy loops"
preset="${PRESET:-default}"
# name size depth rw threads: as the preset has them (Kinetra's names, "_" for the space).
case $preset in
default) profiles=("SEQ1M_Q8 1M 8 read 1" "SEQ1M_Q1 1M 1 read 1" "RND4K_Q32 4k 32 randread 1"
                   "RND4K_Q1 4k 1 randread 1" "MIX4K_Q32 4k 32 randrw 1") ;;
peak) profiles=("SEQ1M_Q32T4 1M 32 read 4" "RND4K_Q64T4 4k 64 randread 4"
                "MIX4K_Q64T4 4k 64 randrw 4") ;;
desktop) profiles=("SEQ1M_Q1 1M 1 read 1" "RND4K_Q4 4k 4 randread 1" "RND4K_Q1 4k 1 randread 1"
                   "MIX4K_Q1 4k 1 randrw 1") ;;
*) echo "no preset called $preset (default, peak, desktop)"; exit 2 ;;
esac
echo "preset $preset"

kinetra() { # place round
    local out="$work/kinetra-$1-$2.json"
    case $1 in
    file) "$cli" --tests=storage --storage-dir="$work" --storage-size="${size_mb}M" \
              --storage-time="$seconds" --storage-runs=1 --storage-preset="$preset" \
              --format=json > "$out" ;;
    *) KINETRA_DRIVE_L="${device[$1]}" "$cli" --tests=storage --drive=L: \
           --storage-time="$seconds" --storage-runs=1 --storage-preset="$preset" \
           --format=json > "$out" ;;
    esac
}
fio_one() { # place round name bs depth rw target [extra]
    fio --name="$3" --filename="$7" --direct=1 --ioengine=io_uring --rw="$6" --bs="$4" \
        --iodepth="$5" --runtime="$seconds" --ramp_time=0.5 --time_based --randrepeat=0 \
        --lat_percentiles=1 --output-format=json "${fio_memory[@]}" "${@:8}" \
        > "$work/fio-$1-$3-$6-$2.json"
}
fio_all() { # place round
    for p in "${profiles[@]}"; do
        set -- "$1" "$2" $p
        local name="$3" bs="$4" depth="$5" rw="$6" threads="$7"
        # Each thread a job of its own, its queue its own, reported together; a sequential
        # one from its own part of the target, as Kinetra's threads start.
        local jobs=()
        [ "$threads" = 1 ] || jobs=(--numjobs="$threads" --group_reporting
                                    --offset_increment=$((size_mb / threads))M
                                    --size=$((size_mb / threads))M)
        set -- "$1" "$2" "$3" "$4" "$5" "$6"
        if [ "$rw" = randrw ]; then
            # Mixed: it writes, so only on the test file.
            [ "$1" = file ] && fio_one "$1" "$2" "$name" "$bs" "$depth" "$rw" "$work/fio.data" \
                --size="${size_mb}M" --rwmixread=70 "${jobs[@]}"
        elif [ "$1" = file ]; then
            fio_one "$1" "$2" "$name" "$bs" "$depth" "${rw/read/write}" "$work/fio.data" \
                --size="${size_mb}M" "${jobs[@]}"
            fio_one "$1" "$2" "$name" "$bs" "$depth" "$rw" "$work/fio.data" --size="${size_mb}M" \
                "${jobs[@]}"
        else
            fio_one "$1" "$2" "$name" "$bs" "$depth" "$rw" "${device[$1]}" --readonly "${jobs[@]}"
        fi
        set -- "$1" "$2"
    done
}

declare -A device
for place in $places; do
    case $place in
    disk | memory)
        image="$([ "$place" = disk ] && echo "$work" || echo "$shm")/image"
        dd if=/dev/urandom of="$image" bs=1M count="$size_mb" status=none
        sync
        device[$place]="$(losetup --find --show --read-only --direct-io=on "$image")"
        loops+=("${device[$place]}")
        ;;
    file)
        dd if=/dev/urandom of="$work/fio.data" bs=1M count="$size_mb" oflag=direct status=none
        ;;
    *) echo "no place called $place (disk, memory, file)"; exit 2 ;;
    esac
    # In turns, the first of a round alternating (ABBA), so that neither gains from coming
    # second.
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) = 1 ]; then kinetra "$place" "$round"; fio_all "$place" "$round"
        else fio_all "$place" "$round"; kinetra "$place" "$round"; fi
    done
done

python3 - "$work" "$rounds" "$places" "${profiles[@]}" <<'PY'
import json, statistics, sys
work, rounds, places = sys.argv[1], int(sys.argv[2]), sys.argv[3].split()
profiles = [p.split() for p in sys.argv[4:]]
for place in places:
    print(f"\n{place}: Kinetra / fio, the median of {rounds} rounds")
    print(f"{'profile':12} {'IOPS':>7} {'mean':>7} {'p50':>7} {'p99':>7}   "
          f"{'Kinetra IOPS':>12} {'fio IOPS':>10}")
    for tag, bs, depth, rw, threads in profiles:
        name = tag.replace("_", " ")
        if rw == "randrw":
            if place != "file":
                continue
            directions = ("mixed",)
        else:
            directions = ("write", "read") if place == "file" else ("read",)
        for direction in directions:
            ratios = {k: [] for k in ("iops", "mean", "p50", "p99")}
            own, theirs = [], []
            for r in range(1, rounds + 1):
                k = next(p for p in
                         json.load(open(f"{work}/kinetra-{place}-{r}.json"))["storage"]["profiles"]
                         if p["profile"] == name and p["direction"] == direction)
                frw = rw if direction == "mixed" else rw.replace("read", direction)
                f = json.load(open(f"{work}/fio-{place}-{tag}-{frw}-{r}.json"))["jobs"][0]
                # fio's I/Os of the job, both directions of a mixed one; their mean latency
                # weighted by their counts (Kinetra's histogram holds both).
                sides = [f[d] for d in (("read", "write") if direction == "mixed" else (direction,))]
                iops = sum(s["iops"] for s in sides)
                n = sum(s["total_ios"] for s in sides) or 1
                mean = sum(s["lat_ns"]["mean"] * s["total_ios"] for s in sides) / n
                ratios["iops"].append(k["iops"] / iops)
                ratios["mean"].append(k["latency_mean_seconds"] * 1e9 / mean)
                if direction != "mixed":  # percentiles of one direction only
                    pct = sides[0]["lat_ns"]["percentile"]  # submission to completion
                    ratios["p50"].append(k["latency_p50_seconds"] * 1e9 / pct["50.000000"])
                    ratios["p99"].append(k["latency_p99_seconds"] * 1e9 / pct["99.000000"])
                own.append(k["iops"])
                theirs.append(iops)
            label = name + (" W" if direction == "write" else
                             " R" if place == "file" and direction == "read" else "")
            print(f"{label:12} " + " ".join(f"{statistics.median(v):7.3f}" if v else f"{'-':>7}"
                                            for v in ratios.values())
                  + f"   {statistics.median(own):12.0f} {statistics.median(theirs):10.0f}")
PY
