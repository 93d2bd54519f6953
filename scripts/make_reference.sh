#!/usr/bin/env bash
# Measures this machine for a reference results file: all five tests as a default run of
# kinetra-cli makes them (8 fresh processes), Svga on an Xvfb display, Disk on an image file of
# random bytes on the machine's own disk (read with direct I/O); writes
# res/reference/kinetra-reference-YEAR.KNR and, beside it, README with what it was measured on.
# Usage: scripts/make_reference.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
source "$root/tests/system/xvfb_lib.sh" # an Xvfb display of its own, and $work
image="$(mktemp /var/tmp/kinetra-reference-XXXXXX.img)"
trap 'rm -f "$image"; cleanup' EXIT
dd if=/dev/urandom of="$image" bs=1M count=160 status=none
sync
year="$(date -u +%Y)"
file="$root/res/reference/kinetra-reference-$year.KNR"
KINETRA_DRIVE_C="$image" "$build/kinetra-cli" --tests=cpu,fpu,cache,disk,svga \
    --save="$file" --record="$work/record.json" | tee "$work/table.txt"
python3 - "$work/record.json" "$work/table.txt" "$file" > "$root/res/reference/README" <<'PY'
import json, os, sys
record = json.load(open(sys.argv[1]))
m = record["machine"]
print(f"{os.path.basename(sys.argv[3])}: the averages of a machine this project measured with")
print(f"Kinetra {record['version']} (kinetra-cli, 8 fresh processes a test) on {record['date'][:10]}.")
print()
print(f"processor  {m['cpu_model']}, {m['logical_cpus']} logical CPUs ({m['physical_cores']} cores)")
print(f"memory     {m['memory_bytes'] / 2**30:.1f} GiB")
print(f"system     {m['distribution']}, Linux {m['kernel']}")
print(f"Svga       on a bare X server in memory (Xvfb, display {m['display_platform']})")
print("Disk       a 160 MiB image file of random bytes on the machine's own (virtual) disk,")
print("           read with direct I/O")
print()
print("What the run printed:")
print()
for line in open(sys.argv[2]):
    print("    " + line.rstrip("\n") if line.strip() else "")
PY
echo "$file"
