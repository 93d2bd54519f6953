#!/usr/bin/env bash
# The service's step with root's rights, exactly as the unit has it, against what the run's
# user can leave at its output: only a regular file of that user's, of a sane size, is
# published; a link, a pipe, a folder, a huge file, another's file linked in are refused, the
# exporter's file keeps its old contents, and nothing is read that the run's user could not.
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "$(id -u)" != 0 ]; then echo "needs root (to be the run's user and root in turn)"; exit 77; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
state="$work/state" exporter="$work/exporter"
mkdir -m 0755 "$state" "$exporter"
chown 65534:65534 "$state"
step="$(sed -n 's/^ExecStopPost=+//p' "$source_dir/packaging/kinetra-cli.service" |
    sed "s|/usr/libexec/kinetra-cli/|$build/|; s|/var/lib/kinetra-cli|$state|; s|/var/lib/prometheus/node-exporter|$exporter|")"
[ -n "$step" ] || { echo "the unit has no step with root's rights"; exit 1; }
as_run() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
secret="$work/secret"
echo "root's secret" > "$secret"
chmod 0600 "$secret"
old='kinetra_test_up{test="cpu",threads="1"} 1'

# name | what the run's user (or, for another's file, root) leaves | published?
cases=(
    "a run's metrics|as_run sh -c 'echo kinetra_cpu_rating 7 > $state/kinetra.prom'|yes"
    "a link to root's file|as_run ln -s $secret $state/kinetra.prom|no"
    "a link to a missing file|as_run ln -s $work/nothing $state/kinetra.prom|no"
    "a FIFO without a writer|as_run mkfifo $state/kinetra.prom|no"
    "a folder|as_run mkdir $state/kinetra.prom|no"
    "a huge sparse file|as_run truncate -s 2G $state/kinetra.prom|no"
    "root's file linked in|ln $secret $state/kinetra.prom|no"
    "a file of another user|sh -c 'echo x > $state/kinetra.prom && chown 1:1 $state/kinetra.prom'|no"
    "nothing at all|true|keeps"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name plant expect <<< "$case"
    rm -rf "${state:?}"/* "${exporter:?}"/*
    echo "$old" > "$exporter/kinetra.prom"
    eval "$plant"
    status=0
    timeout 10 $step > "$work/out" 2>&1 || status=$?
    [ "$status" != 124 ] || { echo "$name: the step hung"; exit 1; }
    got="$(cat "$exporter/kinetra.prom")"
    case "$expect" in
        yes) [ "$status" = 0 ] && [ "$got" = "kinetra_cpu_rating 7" ] &&
                [ "$(stat -c '%a %u' "$exporter/kinetra.prom")" = "644 0" ] ||
                { echo "$name: not published ($status): $got"; cat "$work/out"; exit 1; } ;;
        no) [ "$status" = 1 ] && [ "$got" = "$old" ] && grep -q 'not published' "$work/out" ||
                { echo "$name: published or not said ($status): $got"; cat "$work/out"; exit 1; } ;;
        keeps) [ "$status" = 0 ] && [ "$got" = "$old" ] ||
                { echo "$name: the old metrics changed ($status)"; exit 1; } ;;
    esac
    [ "$(ls -A "$exporter")" = kinetra.prom ] || { echo "$name: left:"; ls -A "$exporter"; exit 1; }
    printf '%-26s %s\n' "$name" "$(head -c 100 "$work/out" | tr '\n' ' ')"
done
echo "the step publishes the run's own file alone"
