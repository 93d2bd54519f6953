#!/usr/bin/env bash
# kinetra-cli's metrics as a fleet reads them: the file passes promtool's check, and the real
# node exporter, reading the folder with its textfile collector, serves every value in it.
set -euo pipefail
build="$1"
for tool in promtool prometheus-node-exporter curl; do
    command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/deps.sh installs it)"; exit 1; }
done
dir="$(mktemp -d)"
exporter=
cleanup() {
    if [ -n "$exporter" ]; then
        kill "$exporter" 2> /dev/null || true
        wait "$exporter" 2> /dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# A Disk test too, on an image file, for the labels; a test that did not run (Svga, with no
# display) must be absent.
head -c $((16 * 1024 * 1024)) /dev/urandom > "$dir/disk.img"
mkdir "$dir/textfile"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KINETRA_DRIVE_E="$dir/disk.img" \
    "$build/kinetra-cli" --tests cpu,fpu,cache,disk,svga --drive E: --runs 3 \
    --format openmetrics --output "$dir/textfile/kinetra.prom" 2> "$dir/stderr" || true
prom="$dir/textfile/kinetra.prom"
[ -s "$prom" ] || { echo "no metrics written"; cat "$dir/stderr"; exit 1; }
promtool check metrics < "$prom"
for name in kinetra_info kinetra_last_run_timestamp_seconds kinetra_cpu_rating kinetra_fpu_mflops \
            kinetra_cache_mbytes_per_second kinetra_disk_mbytes_per_second_max; do
    grep -q "^$name[{ ]" "$prom" || { echo "missing: $name"; cat "$prom"; exit 1; }
done
grep -q "^kinetra_disk_mbytes_per_second{device=\"$dir/disk.img\",drive=\"E:\"} " "$prom" \
    || { echo "the Disk metric lacks its labels"; cat "$prom"; exit 1; }
if grep -q svga "$prom"; then echo "a test that did not run has metrics"; exit 1; fi
# Nothing but the file itself is left in the folder the exporter reads.
[ "$(ls -A "$dir/textfile")" = kinetra.prom ] || { ls -la "$dir/textfile"; exit 1; }

# The exporter on a free local port, with nothing but the textfile collector.
for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$dir/textfile" \
        > "$dir/exporter.log" 2>&1 &
    exporter=$!
    for _ in $(seq 50); do
        curl -sf "http://127.0.0.1:$port/metrics" -o "$dir/scrape" && break 2
        kill -0 "$exporter" 2> /dev/null || break
        sleep 0.1
    done
    kill "$exporter" 2> /dev/null || true
    wait "$exporter" 2> /dev/null || true
    exporter=
done
[ -n "$exporter" ] || { echo "the node exporter did not start"; cat "$dir/exporter.log"; exit 1; }
grep -q '^node_textfile_scrape_error 0$' "$dir/scrape" \
    || { echo "the exporter could not read the file"; grep textfile "$dir/scrape"; cat "$dir/exporter.log"; exit 1; }

# Every sample written is served with the same labels and value (the exporter writes numbers
# its own way: 1.797e+09 for 1797000000).
awk '
    FNR == NR { if ($0 !~ /^#/) { want[$1] = $2; n++ } next }
    $0 !~ /^#/ && ($1 in want) { if ($2 + 0 == want[$1] + 0) found++; else bad = bad "\n" $0 " (wrote " want[$1] ")" }
    END {
        if (bad != "" || found != n) { printf "served %d of %d samples as written%s\n", found, n, bad; exit 1 }
        printf "the exporter serves all %d samples\n", n
    }' "$prom" "$dir/scrape"
