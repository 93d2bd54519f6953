#!/usr/bin/env bash
# Names and paths in no encoding, or with a terminal's control codes in them (a host name, a
# drive's image, a results file): every record the program writes reads back, its metrics are
# UTF-8, and what it prints shows those codes escaped, never raw.
set -euo pipefail
build="$(cd "$1" && pwd)"
cli="$build/kinetra-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
bad=$'box\xff\e]0;owned\a'

# No escape, bell or byte outside UTF-8 reaches a terminal from `file`.
shown_escaped() {
    if LC_ALL=C grep -q $'[\e\a\xff]' "$1"; then
        echo "$2: raw control codes or bytes reach the terminal:"
        cat -v "$1"
        exit 1
    fi
}
reads_back() {
    "$cli" compare "$1" "$1" > compared 2> err || { echo "$2: compare refused it:"; cat err; exit 1; }
    shown_escaped compared "$2: compare"
}

# The host name, in a namespace of its own: every process of the run writes it in its record.
if unshare -u true 2> /dev/null; then
    status=0
    unshare -u sh -c 'printf "%s" "$1" > /proc/sys/kernel/hostname &&
        "$2" --tests=cpu --processes=2 --runs=1 --record=host.json &&
        "$2" --tests=cpu --runs=1 --format=openmetrics -o host.prom' sh "$bad" "$cli" \
        > out 2> err || status=$?
    [ "$status" = 0 ] || { echo "a run on such a host failed ($status):"; cat -v err; exit 1; }
    shown_escaped out "the run's table"
    shown_escaped err "the run's errors"
    reads_back host.json "the host's record"
    grep -q '"host": "box\\ufffd\|"host": "box'$'\xef\xbf\xbd' host.json ||
        { echo "the host name is not marked where it was not UTF-8:"; grep host host.json; exit 1; }
    iconv -f UTF-8 -t UTF-8 host.prom > /dev/null || { echo "the metrics are not UTF-8"; exit 1; }
    echo "a host name with a byte outside UTF-8 and control codes: recorded and read back"
else
    echo "no UTS namespace here: the host name's case is not run"
fi

# A drive's image and a results file named so: the record holds both paths.
"$cli" --tests=cpu --runs=1 --save "ref$bad.KNR" > /dev/null
truncate -s 64M "disk$bad.img"
status=0
KINETRA_DRIVE_D="$work/disk$bad.img" "$cli" --tests=cpu,disk --drive=D: --runs=1 \
    --reference "$work/ref$bad.KNR" --record=paths.json > out 2> err || status=$?
[ "$status" -le 1 ] || { echo "the run failed ($status):"; cat -v err; exit 1; }
shown_escaped out "the table"
shown_escaped err "the errors"
reads_back paths.json "the record of such paths"
# A missing file of such a name is said escaped.
status=0
"$cli" --reference "$work/none$bad.KNR" > out 2> err || status=$?
[ "$status" = 2 ] && grep -q 'none' err || { echo "a missing reference: $status"; cat -v err; exit 1; }
shown_escaped err "the error of a missing reference"
echo "paths with a byte outside UTF-8 and control codes: recorded, read back and shown escaped"
