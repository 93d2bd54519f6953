#!/usr/bin/env bash
# The two Debian packages as a user gets them: lintian finds no error or warning, even pedantic;
# kinetra-cli needs no window system, not even in its dependencies; the window's package brings
# the video test for it; the AppStream, desktop and systemd files validate, and the service's
# own command line writes metrics that promtool accepts.
set -euo pipefail
build="$(cd "$1" && pwd)"
for tool in cpack lintian dpkg-deb appstreamcli desktop-file-validate systemd-analyze promtool setpriv; do
    command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/deps.sh installs it)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
version="$2"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
cli="$work/out/kinetra-cli_${version}_amd64.deb"
window="$work/out/kinetra_${version}_amd64.deb"
[ -f "$cli" ] && [ -f "$window" ] || { echo "packages missing:"; ls "$work/out"; exit 1; }

status=0
lintian --pedantic --fail-on error,warning "$cli" "$window" > "$work/lintian" 2>&1 || status=$?
grep -v '^running with root' "$work/lintian" || true
[ "$status" = 0 ] && ! grep -q '^[EW]: ' "$work/lintian" || { echo "lintian: errors or warnings"; exit 1; }

# Dependencies: the command-line package names no toolkit or X library; the window's package
# needs it at this very version.
cli_depends="$(dpkg-deb -f "$cli" Depends)"
echo "kinetra-cli depends: $cli_depends"
if grep -Eiq 'qt|xcb|libx|wayland|libgl' <<< "$cli_depends"; then
    echo "kinetra-cli depends on a window system"; exit 1
fi
window_depends="$(dpkg-deb -f "$window" Depends)"
echo "kinetra depends: $window_depends"
grep -q "kinetra-cli (= $version)" <<< "$window_depends" || { echo "kinetra does not depend on kinetra-cli"; exit 1; }
grep -q 'libqt6widgets6' <<< "$window_depends" || { echo "kinetra's dependencies lack the toolkit"; exit 1; }

# Installed into a folder of its own: first the command-line package alone.
dpkg-deb -x "$cli" "$work/root"
if ldd "$work/root/usr/bin/kinetra-cli" | grep -Ei 'qt6|xcb|libx11|wayland'; then
    echo "kinetra-cli links a window system"; exit 1
fi
status=0
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/kinetra-cli" --tests svga --runs 1 --format csv \
    > "$work/svga.csv" 2> /dev/null || status=$?
[ "$status" = 1 ] && grep -q 'the video test is not installed' "$work/svga.csv" \
    || { echo "without the window's package, Svga was not reported as not installed"; cat "$work/svga.csv"; exit 1; }
# Then the window's package beside it: the video test runs.
dpkg-deb -x "$window" "$work/root"
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/kinetra-cli" --tests svga --runs 1 --format csv \
    | grep -q '^svga,FPS,true,1,' || { echo "with the window's package, Svga did not run"; exit 1; }

appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/"*.metainfo.xml
# The fleet's rules, where the README and the manual page say they are.
promtool check rules "$work/root/usr/share/kinetra-cli/prometheus/kinetra-cli.rules.yml"
desktop-file-validate "$work/root/usr/share/applications/kinetra.desktop"

# The units, with the programs where this test put them.
units="$work/units"
mkdir "$units"
for unit in kinetra-cli.service kinetra-cli.timer; do
    sed "s|/usr/bin/kinetra-cli|$work/root/usr/bin/kinetra-cli|; s|/usr/libexec/|$work/root/usr/libexec/|" \
        "$work/root/usr/lib/systemd/system/$unit" > "$units/$unit"
done
systemd-analyze verify --man=no "$units/kinetra-cli.service" "$units/kinetra-cli.timer"
grep -q '^ExecStart=' "$units/kinetra-cli.service"
# Least privilege: systemd rates the service's exposure at most 2.0 ("OK" or better).
exposure="$(systemd-analyze security --offline=yes "$units/kinetra-cli.service" 2>&1 |
    sed -n 's/.*Overall exposure level for kinetra-cli.service: \([0-9.]*\).*/\1/p')"
echo "exposure: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' \
    || { echo "the service is exposed: $exposure"; exit 1; }

# The service's two steps as systemd runs them, in folders of this test's: the run as a user
# with no rights (nobody) into its state folder, then the root step that puts the file in the
# exporter's folder, whole. Twice, as two runs of the timer: the Disk test succeeds in the
# first and fails in the second, which still says when it last succeeded.
chmod 0755 "$work"
mkdir -m 0755 "$work/state" "$work/textfile"
chown 65534:65534 "$work/state"
# systemd removes a runtime folder when the service stops, and keeps a state folder.
grep -q '^ExecStart=.* --output \${STATE_DIRECTORY}/' "$units/kinetra-cli.service" &&
    ! grep -q '^RuntimeDirectory=' "$units/kinetra-cli.service" \
    || { echo "the run's metrics are not kept between runs"; exit 1; }
# The operator's options come from the package's configuration file, as systemd reads it: the
# value split at spaces; unset in the file as shipped, they are no arguments at all.
defaults="$work/root/etc/default/kinetra-cli"
grep -q '^EnvironmentFile=-/etc/default/kinetra-cli$' "$units/kinetra-cli.service" &&
    grep -qx '/etc/default/kinetra-cli' <(dpkg-deb --ctrl-tarfile "$cli" | tar -xO ./conffiles) \
    || { echo "the service's options are not a configuration file of the package"; exit 1; }
[ "$(grep -c '^KINETRA_CLI_OPTIONS=' "$defaults")" = 1 ] && grep -qx 'KINETRA_CLI_OPTIONS=' "$defaults" \
    || { echo "the shipped options are not empty"; exit 1; }
service_command() { # the run's command, with the options of the configuration file $1
    local options
    options="$(sed -n 's/^KINETRA_CLI_OPTIONS=//p' "$1")"
    sed -n 's/^ExecStart=//p' "$units/kinetra-cli.service" |
        sed "s|\${STATE_DIRECTORY}|$work/state|; s|\$KINETRA_CLI_OPTIONS|$options|"
}
command="$(service_command "$defaults")"
publish="$(sed -n 's/^ExecStopPost=+//p' "$units/kinetra-cli.service" |
    sed "s|/var/lib/kinetra-cli|$work/state|; s|/var/lib/prometheus/node-exporter|$work/textfile|")"
[ -n "$publish" ] || { echo "no publishing step"; exit 1; }
as_run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=/nonexistent "$@" \
        setpriv --reuid=65534 --regid=65534 --clear-groups $command --tests=cpu,disk --runs=2
}
truncate -s 160M "$work/disk.img"
chmod 0644 "$work/disk.img"
as_run KINETRA_DRIVE_C="$work/disk.img"
$publish
disk_success="$(sed -n 's/^kinetra_last_success_timestamp_seconds{test="disk",threads="1"} //p' \
    "$work/textfile/kinetra.prom")"
[ -n "$disk_success" ] || { echo "the first run's Disk test did not succeed"; exit 1; }
# A run that a shutdown stops (SIGTERM) is no failure: published, every test is still up with
# its last figures, and the interruption is said.
before="$(grep -v 'kinetra_run_interrupted' "$work/textfile/kinetra.prom" | grep -v '^# EOF')"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=/nonexistent KINETRA_DRIVE_C="$work/disk.img" \
    setpriv --reuid=65534 --regid=65534 --clear-groups $command --tests=cpu,disk --min-time=30 &
sleep 2
kill -TERM $!
status=0
wait $! || status=$?
[ "$status" = 143 ] || { echo "the stopped run ended with $status"; exit 1; }
$publish
grep -qx 'kinetra_run_interrupted{signal="SIGTERM"} 1' "$work/textfile/kinetra.prom" &&
    ! grep -q '^kinetra_test_up{.*} 0$' "$work/textfile/kinetra.prom" &&
    [ "$(grep -v 'kinetra_run_interrupted' "$work/textfile/kinetra.prom" | grep -v '^# EOF')" = "$before" ] \
    || { echo "the stopped run's metrics are not the last ones with the interruption:";
         diff <(echo "$before") <(grep -v 'kinetra_run_interrupted' "$work/textfile/kinetra.prom" | grep -v '^# EOF'); exit 1; }
promtool check metrics < "$work/textfile/kinetra.prom"
as_run KINETRA_DRIVE_C="$work/no-such-disk.img" || true
$publish
grep -q '^kinetra_test_up{reason=".*",test="disk",threads="1"} 0$' "$work/textfile/kinetra.prom" \
    || { echo "the second run's Disk test did not fail"; exit 1; }
grep -q "^kinetra_last_success_timestamp_seconds{test=\"disk\",threads=\"1\"} $disk_success\$" \
    "$work/textfile/kinetra.prom" || { echo "the Disk test's last success was forgotten"; exit 1; }
# And the unit's own run as it stands.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=/nonexistent \
    setpriv --reuid=65534 --regid=65534 --clear-groups $command
$publish
promtool check metrics < "$work/textfile/kinetra.prom"
grep -q '^kinetra_cpu_rating{threads="1"} ' "$work/textfile/kinetra.prom"
[ "$(ls -A "$work/textfile")" = kinetra.prom ] || { ls -la "$work/textfile"; exit 1; }
[ "$(stat -c %a "$work/textfile/kinetra.prom")" = 644 ] || { echo "the metrics are not readable"; exit 1; }
# Every system call the run makes is one its filter allows.
if command -v strace > /dev/null; then
    expand() {
        systemd-analyze syscall-filter "$1" | sed -n '2,$p' | grep -vE '^\s*(#|$)' | tr -d ' ' |
            while read -r call; do case "$call" in @*) expand "$call" ;; *) echo "$call" ;; esac; done
    }
    allowed="$(expand @system-service | sort -u)"
    denied="$(for group in $(sed -n 's/^SystemCallFilter=~//p' "$units/kinetra-cli.service"); do
        expand "$group"; done | sort -u)"
    # Calls named on a line after the denied groups are allowed again.
    again="$(sed -n '/^SystemCallFilter=~/,$ s/^SystemCallFilter=\([a-z_0-9]\)/\1/p' \
        "$units/kinetra-cli.service" | tr ' ' '\n' | sort -u)"
    allowed="$(sort -u <(echo "$allowed") <(echo "$again"))"
    denied="$(comm -23 <(echo "$denied") <(echo "$again"))"
    # The run as an operator sets it in the configuration file: the tests on two threads too.
    sed 's/^KINETRA_CLI_OPTIONS=.*/KINETRA_CLI_OPTIONS=--tests=cpu --threads=2 --runs=2/' "$defaults" \
        > "$work/options"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=/nonexistent \
        setpriv --reuid=65534 --regid=65534 --clear-groups \
        strace -f -qq -o "$work/state/calls" $(service_command "$work/options")
    grep -q '^kinetra_cpu_rating{threads="2"} ' "$work/state/kinetra.prom" \
        || { echo "the configuration file's options did not reach the run"; exit 1; }
    used="$(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/state/calls" | sort -u)"
    outside="$(comm -23 <(echo "$used") <(comm -23 <(echo "$allowed") <(echo "$denied")))"
    [ -z "$outside" ] || { echo "system calls the filter refuses:"; echo "$outside"; exit 1; }
    echo "system calls: $(echo "$used" | wc -l), all allowed"
fi

# Installed, enabled, removed and purged by dpkg in a root of this test's own (the maintainer
# scripts run outside it, as DPKG_ROOT asks): removal stops it and takes the metrics file,
# the purge the timer's links and state; nothing of the package is left.
system="$work/system"
mkdir -p "$system/var/lib/dpkg/updates" "$system/var/lib/dpkg/info" \
    "$system/var/lib/prometheus/node-exporter"
touch "$system/var/lib/dpkg/status" "$system/var/lib/dpkg/available"
in_root() { dpkg --root="$system" --force-script-chrootless --force-depends --force-not-root \
    --log=/dev/null "$@" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }; }
in_root -i "$cli"
# The operator's options outlive an upgrade (here the same package again) and go with a purge.
sed -i 's/^KINETRA_CLI_OPTIONS=.*/KINETRA_CLI_OPTIONS=--threads=all/' "$system/etc/default/kinetra-cli"
in_root -i "$cli"
grep -qx 'KINETRA_CLI_OPTIONS=--threads=all' "$system/etc/default/kinetra-cli" \
    || { echo "an upgrade replaced the operator's options"; exit 1; }
[ ! -e "$system/etc/systemd/system/timers.target.wants/kinetra-cli.timer" ] \
    || { echo "the timer was installed enabled"; exit 1; }
systemctl --root="$system" enable kinetra-cli.timer > /dev/null 2>&1
[ -L "$system/etc/systemd/system/timers.target.wants/kinetra-cli.timer" ] \
    || { echo "the timer could not be enabled"; exit 1; }
echo "kinetra_test_up{test=\"cpu\"} 1" > "$system/var/lib/prometheus/node-exporter/kinetra.prom"
in_root -r kinetra-cli
[ ! -e "$system/var/lib/prometheus/node-exporter/kinetra.prom" ] \
    || { echo "the metrics file stayed after the removal"; exit 1; }
mkdir -p "$system/var/lib/private/kinetra-cli"
echo "kinetra_test_up{test=\"cpu\"} 1" > "$system/var/lib/private/kinetra-cli/kinetra.prom"
ln -s private/kinetra-cli "$system/var/lib/kinetra-cli"
in_root -P kinetra-cli
[ ! -e "$system/var/lib/private/kinetra-cli" ] && [ ! -L "$system/var/lib/kinetra-cli" ] \
    || { echo "the run's state stayed after the purge"; exit 1; }
# Files and links: the folders are the system's (systemd's, the exporter's), made here by hand.
left="$(cd "$system" && find . -path ./var/lib/dpkg -prune -o ! -type d -print | sort)"
if [ -n "$left" ]; then
    echo "left after the purge:"; echo "$left"; exit 1
fi
echo "dpkg: installed disabled, options kept, enabled, removed with its metrics, purged with nothing left"

echo "packages: lintian clean, kinetra-cli headless, the service's command writes valid metrics"
