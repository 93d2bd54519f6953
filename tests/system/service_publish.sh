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
    "another family's sample|as_run sh -c 'echo node_load1 99 > $state/kinetra.prom'|no"
    "the exporter's own up|as_run sh -c 'printf \"kinetra_x 1\\nup 0\\n\" > $state/kinetra.prom'|no"
    "a scrape error masked|as_run sh -c 'echo node_textfile_scrape_error 0 > $state/kinetra.prom'|no"
    "a label not closed|as_run sh -c 'echo kinetra_x{a=\\\"1} 1 > $state/kinetra.prom'|no"
    "a killed step's leftover|as_run sh -c 'echo kinetra_cpu_rating 7 > $state/kinetra.prom' && echo half > $exporter/.kinetra.prom-999999999-0|yes"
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

# A link on the way, as an operator makes one (/var/lib/prometheus -> /srv/prometheus): followed
# where the link, its folder and the folders its target passes are root's and writable by no
# one else (the target's last folder may be prometheus's, as the exporter's parent is), refused
# with the rule otherwise. Each case: a tree of its own, the step's target through "var/p".
# name | how the link is made in "$tree" (var root's 0755, srv root's 0755) | published?
links=(
    "root's link, relative, as an operator makes|ln -s ../srv/p \$tree/var/p|yes"
    "another user's link|ln -s ../srv/p \$tree/var/p && chown -h 65534:65534 \$tree/var/p|no"
    "root's link in a folder others may write|chmod 0777 \$tree/var && ln -s ../srv/p \$tree/var/p|no"
    "root's link through a folder others may write|chmod 0777 \$tree/srv && ln -s ../srv/p \$tree/var/p|no"
    "root's link through another user's folder|chown 65534:65534 \$tree/srv && ln -s ../srv/p \$tree/var/p|no"
    "prometheus's swap behind root's link|ln -s ../srv/p \$tree/var/p && as_run mv \$tree/srv/p/node-exporter \$tree/srv/p/old && as_run ln -s ../../other \$tree/srv/p/node-exporter|no"
)
n=0
for case in "${links[@]}"; do
    IFS='|' read -r name plant expect <<< "$case"
    n=$((n + 1))
    tree="$work/links$n"
    mkdir -m 0755 "$tree" "$tree/var" "$tree/srv" "$tree/srv/p" "$tree/other"
    chown 65534:65534 "$tree/srv/p" # prometheus's, as Debian's is
    mkdir -m 0755 "$tree/srv/p/node-exporter"
    eval "$plant"
    as_run sh -c "echo kinetra_cpu_rating 7 > $state/kinetra.prom"
    status=0
    timeout 10 ${step% *} "$tree/var/p/node-exporter/kinetra.prom" > "$work/out" 2>&1 || status=$?
    published="$(cat "$tree/var/p/node-exporter/kinetra.prom" 2> /dev/null || true)"
    case "$expect" in
        yes) [ "$status" = 0 ] && [ "$published" = "kinetra_cpu_rating 7" ] ||
                { echo "$name: not published ($status)"; cat "$work/out"; exit 1; } ;;
        no) [ "$status" = 1 ] && grep -q "not published" "$work/out" &&
                { grep -q "writable by no one else" "$work/out" || grep -q "may be written by others" "$work/out"; } &&
                [ -z "$(ls -A "$tree/other")" ] ||
                { echo "$name: published or not said ($status)"; cat "$work/out"; ls -la "$tree/other"; exit 1; } ;;
    esac
    printf '%-52s %s\n' "$name" "$(head -c 120 "$work/out" | tr '\n' ' ')"
done
echo "the step follows root's links alone, as privileged tools do"
echo "the step publishes the run's own file alone, into the exporter's own folder alone"
