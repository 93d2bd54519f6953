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
# display) must be absent; CPU, FPU and Cache on one thread and on two, and the memory test.
# Large enough for all the reads (sparse: it reads as zeros).
truncate -s 160M "$dir/disk.img"
mkdir "$dir/textfile"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KINETRA_DRIVE_E="$dir/disk.img" \
    "$build/kinetra-cli" --tests cpu,fpu,cache,disk,svga,memory --threads 2 --drive E: --runs 3 \
    --format openmetrics --output "$dir/textfile/kinetra.prom" 2> "$dir/stderr" || true
prom="$dir/textfile/kinetra.prom"
[ -s "$prom" ] || { echo "no metrics written"; cat "$dir/stderr"; exit 1; }
promtool check metrics < "$prom"
for name in kinetra_info kinetra_last_run_timestamp_seconds kinetra_cpu_rating kinetra_fpu_mflops \
            kinetra_cache_mbytes_per_second kinetra_disk_mbytes_per_second_max \
            kinetra_cpu_rating_efficiency_ratio kinetra_memory_latency_seconds \
            kinetra_memory_all_threads_mbytes_per_second; do
    grep -q "^$name[{ ]" "$prom" || { echo "missing: $name"; cat "$prom"; exit 1; }
done
grep -q "^kinetra_disk_mbytes_per_second{device=\"$dir/disk.img\",drive=\"E:\",threads=\"1\"} " "$prom" \
    || { echo "the Disk metric lacks its labels"; cat "$prom"; exit 1; }
for threads in 1 2; do
    grep -q "^kinetra_fpu_mflops{threads=\"$threads\"} " "$prom" \
        || { echo "no FPU figure on $threads threads"; cat "$prom"; exit 1; }
done
grep -q '^kinetra_memory_latency_seconds{level="memory"} ' "$prom" \
    || { echo "no memory latency"; cat "$prom"; exit 1; }
grep -q '^kinetra_test_up{test="memory",threads="2"} 1$' "$prom" \
    || { echo "memory is not up"; cat "$prom"; exit 1; }
if grep -q "^kinetra_svga" "$prom"; then echo "a test that did not run has figures"; exit 1; fi
# Nothing but the file itself is left in the folder the exporter reads.
[ "$(ls -A "$dir/textfile")" = kinetra.prom ] || { ls -la "$dir/textfile"; exit 1; }

# start_server NAME PATH COMMAND...: starts COMMAND, its "PORT" replaced by a free local port,
# until it answers http://127.0.0.1:<port>PATH; sets $port and $pid (empty when it never did).
start_server() {
    local name=$1 path=$2
    shift 2
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 20000))
        "${@//PORT/$port}" > "$dir/$name.log" 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            curl -sf "http://127.0.0.1:$port$path" > /dev/null && return 0
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.1
        done
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
    pid=
}

# The exporter on a free local port, with nothing but the textfile collector.
start_server exporter /metrics prometheus-node-exporter --web.listen-address=127.0.0.1:PORT \
    --collector.disable-defaults --collector.textfile --collector.textfile.directory="$dir/textfile"
exporter=$pid
[ -n "$exporter" ] || { echo "the node exporter did not start"; cat "$dir/exporter.log"; exit 1; }
curl -sf "http://127.0.0.1:$port/metrics" -o "$dir/scrape"
grep -q '^node_textfile_scrape_error 0$' "$dir/scrape" \
    || { echo "the exporter could not read the file"; grep textfile "$dir/scrape"; cat "$dir/exporter.log"; exit 1; }

# Every sample written is served with the same labels and value (the exporter writes numbers
# its own way: 1.797e+09 for 1797000000).
awk '
    # A sample is its name and labels (which may hold blanks), then its value.
    # The exporter gives all samples of a family the same labels: an empty one is no label.
    function key(line) { sub(/ [^ ]+$/, "", line); gsub(/[a-z_]+="",/, "", line); gsub(/,[a-z_]+=""}/, "}", line); return line }
    function value(line) { sub(/.* /, "", line); return line }
    FNR == NR { if ($0 !~ /^#/) { want[key($0)] = value($0); n++ } next }
    $0 !~ /^#/ && (key($0) in want) { seen[key($0)] = 1; if (value($0) + 0 == want[key($0)] + 0) found++; else bad = bad "\n" $0 " (wrote " want[key($0)] ")" }
    END {
        if (bad != "" || found != n) { printf "served %d of %d samples as written%s\n", found, n, bad; exit 1 }
        printf "the exporter serves all %d samples\n", n
    }' "$prom" "$dir/scrape"

# Per test whether it made its figures: Svga could not (no display), and says why.
grep -q '^kinetra_test_up{test="disk",threads="1"} 1$' "$prom" || { echo "disk is not up"; cat "$prom"; exit 1; }
grep -q '^kinetra_test_up{reason="no display",test="svga",threads="1"} 0$' "$prom" \
    || { echo "svga is not down with its reason"; cat "$prom"; exit 1; }
succeeded=$(sed -n 's/^kinetra_last_success_timestamp_seconds{test="disk",threads="1"} //p' "$prom")
[ -n "$succeeded" ] || { echo "no last success for disk"; exit 1; }

# A run whose Disk test fails (its drive is gone) replaces the file: Disk is down with the
# reason (in the fixed words the label has), its figures are gone (not 0), and it keeps
# the time it last succeeded; Svga, which never succeeded, says so with a time of 0.
sleep 1
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KINETRA_DRIVE_E="$dir/gone.img" \
    "$build/kinetra-cli" --tests cpu,disk,svga --drive E: --runs 2 \
    --format openmetrics --output "$prom" 2> "$dir/stderr"; then
    echo "a failed Disk run exited 0"; exit 1
fi
promtool check metrics < "$prom"
grep -q '^kinetra_test_up{reason="drive not ready",test="disk",threads="1"} 0$' "$prom" \
    || { echo "the failed disk is not down"; cat "$prom"; exit 1; }
if grep -q '^kinetra_disk_mbytes_per_second' "$prom"; then echo "a failed test has figures"; exit 1; fi
grep -q "^kinetra_last_success_timestamp_seconds{test=\"disk\",threads=\"1\"} $succeeded\$" "$prom" \
    || { echo "the failed disk lost its last success ($succeeded)"; cat "$prom"; exit 1; }
grep -q '^kinetra_last_success_timestamp_seconds{test="svga",threads="1"} 0$' "$prom" \
    || { echo "svga, never a success, has no time of 0"; cat "$prom"; exit 1; }

# A real Prometheus server scraping the exporter, asked through its HTTP API the README's
# question: which machines have a test that failed?
cat > "$dir/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$port']
YAML
start_server prometheus /-/ready prometheus --config.file="$dir/prometheus.yml" \
    --storage.tsdb.path="$dir/tsdb" --web.listen-address=127.0.0.1:PORT
server=$pid server_port=$port
[ -n "$server" ] || { echo "prometheus did not start"; tail -5 "$dir/prometheus.log"; exit 1; }
trap 'kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; cleanup' EXIT
query() {
    curl -sf "http://127.0.0.1:$server_port/api/v1/query" --data-urlencode "query=$1" |
        python3 -c 'import json, sys
for r in json.load(sys.stdin)["data"]["result"]:
    print(r["metric"].get("test", ""), r["value"][1])'
}
failed=
for _ in $(seq 100); do
    failed=$(query 'kinetra_test_up == 0')
    [ -n "$failed" ] && break
    sleep 0.2
done
[ "$(echo "$failed" | sort | tr '\n' ' ')" = "disk 0 svga 0 " ] ||
    { echo "prometheus says failed: '$failed'"; exit 1; }
[ -z "$(query 'kinetra_disk_mbytes_per_second')" ] || { echo "prometheus has disk figures"; exit 1; }
[ "$(query 'kinetra_last_success_timestamp_seconds{test="disk"}')" = "disk $succeeded" ] \
    || { echo "prometheus lost disk's last success"; exit 1; }
# The README's alert on tests that have not succeeded for a day fires for the one that never did.
stale=$(query 'time() - kinetra_last_success_timestamp_seconds > 86400' | cut -d' ' -f1)
[ "$stale" = svga ] || { echo "tests not succeeded for a day: '$stale', not svga"; exit 1; }
echo "prometheus: the failed Disk test is down, without figures, with its last success"
