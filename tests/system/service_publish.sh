#!/usr/bin/env bash
# The service's step with root's rights, exactly as the unit has it, against what the run's
# user can leave at its output: only a regular file of that user's, of a sane size, holding
# metrics text, is published; a link, a pipe, a folder, a huge file, another's file linked in,
# binary bytes are refused, the exporter's file keeps its old contents, and nothing is read
# that the run's user could not. Then against what the owner of the folder above the
# exporter's can do on the way to the target (swap the exporter's folder for a link): nothing
# is written anywhere but in the exporter's own folder.
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "$(id -u)" != 0 ]; then echo "needs root (to be the run's user and root in turn)"; exit 77; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
# The exporter's folder in one of another user's, as Debian's is in prometheus's.
state="$work/state" above="$work/above" exporter="$work/above/node-exporter"
mkdir -m 0755 "$state" "$above" "$exporter"
chown 65534:65534 "$state" "$above"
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
    "the run's file with a second link|as_run sh -c 'echo kinetra_x 1 > $state/kinetra.prom && ln $state/kinetra.prom $state/second'|no"
    "root's own file in the folder|sh -c 'echo kinetra_x 1 > $state/kinetra.prom'|no"
    "a file of another user|sh -c 'echo x > $state/kinetra.prom && chown 1:1 $state/kinetra.prom'|no"
    "binary bytes|as_run sh -c 'printf \"kinetra_x 1\\n\\177ELF\\001\" > $state/kinetra.prom'|no"
    "a NUL|as_run sh -c 'printf \"kinetra_x 1\\000\\n\" > $state/kinetra.prom'|no"
    "bytes outside UTF-8|as_run sh -c 'printf \"kinetra_x{h=\\\"\\377\\\"} 1\\n\" > $state/kinetra.prom'|no"
    "nothing at all|true|keeps"
    "an empty file|as_run sh -c ': > $state/kinetra.prom'|keeps"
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

# The way to the target. The run leaves good metrics each time; the owner of the folder above
# the exporter's, or what is already at the target, would lead the write elsewhere.
other="$work/other"
mkdir -m 0755 "$other"
device="" image="$work/device.img"
head -c 1M /dev/urandom > "$image"
device="$(losetup -f --show "$image" 2> /dev/null)" || device=""
trap 'rm -rf "$work"; [ -z "$device" ] || losetup -d "$device"' EXIT
before="$(md5sum < "$image")"
swap() { as_run sh -c "mv $exporter $above/old && ln -s $1 $exporter"; }
# name | what is planted | what must hold after the step
targets=(
    "the exporter's folder a link to another|swap $other|[ -z \"\$(ls -A $other)\" ]"
    "the target a link to root's file|ln -s $secret $exporter/kinetra.prom|grep -q secret $secret"
    "the target a FIFO|mkfifo $exporter/kinetra.prom|[ -p $exporter/kinetra.prom ]"
    "the target a folder|mkdir $exporter/kinetra.prom|[ -d $exporter/kinetra.prom ]"
)
if [ -n "$device" ]; then
    targets+=(
        "the target a link to a block device|ln -s $device $exporter/kinetra.prom|[ \"\$(md5sum < $image)\" = \"$before\" ]"
        "the exporter's folder a link to one with a device|as_run mkdir $above/fake && ln -s $device $above/fake/kinetra.prom && swap $above/fake|[ \"\$(md5sum < $image)\" = \"$before\" ]"
    )
else
    echo "no loop device here: the block device's cases are not run"
fi
for case in "${targets[@]}"; do
    IFS='|' read -r name plant holds <<< "$case"
    rm -rf "${state:?}"/* "${other:?}"/* "$above/old" "$above/fake"
    [ -L "$exporter" ] && rm "$exporter" && mkdir -m 0755 "$exporter"
    rm -rf "${exporter:?}"/*
    as_run sh -c "echo kinetra_cpu_rating 7 > $state/kinetra.prom"
    eval "$plant"
    status=0
    timeout 10 $step > "$work/out" 2>&1 || status=$?
    [ "$status" != 124 ] || { echo "$name: the step hung"; exit 1; }
    [ "$status" = 1 ] && grep -q 'not published' "$work/out" ||
        { echo "$name: published or not said ($status)"; cat "$work/out"; exit 1; }
    eval "$holds" || { echo "$name: written through"; cat "$work/out"; exit 1; }
    ! grep -q 'unknown error' "$work/out" || { echo "$name: no reason given"; exit 1; }
    left="$(ls -A "$above" | tr '\n' ' ')"
    case "$left" in "node-exporter "|"node-exporter old "|"fake node-exporter old ") ;;
        *) echo "$name: left beside the exporter's folder: $left"; exit 1 ;; esac
    printf '%-48s %s\n' "$name" "$(head -c 100 "$work/out" | tr '\n' ' ')"
done
echo "the step publishes the run's own file alone, into the exporter's own folder alone"
