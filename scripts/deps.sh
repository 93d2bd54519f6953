#!/usr/bin/env bash
# Makes sure the Debian packages that building and running Kinetra (`run`) or also testing it
# (`test`, the default) need are present.
# As root it installs what is missing; otherwise it prints the exact command to run.
set -euo pipefail

# What building and running the programs needs ...
run_packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
    # run records are read with a JSON library (header-only)
    nlohmann-json3-dev
    # compare's t and F distributions (Boost.Math, header-only)
    libboost-dev
    # the storage test's reads through io_uring
    liburing-dev
    fontconfig fonts-liberation
    # the toolkit's plugin for Wayland desktops
    qt6-wayland
)
# ... and what the tests need besides.
test_packages=(
    libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils imagemagick openbox
    desktop-file-utils
    # the manual pages' check
    groff-base
    locales
    # the fleet's side: promtool, the node exporter that reads the metrics files and the
    # Prometheus server that scrapes it
    prometheus prometheus-node-exporter curl
    # the Debian packages: their dependencies, and the checks of packages and their files
    dpkg-dev file lintian appstream systemd
    # the window on Wayland: a headless compositor, and the accessibility interface the test
    # works the window through
    weston dbus-daemon dbus-bin at-spi2-core python3 python3-gi python3-pyatspi
    # what the service's run asks of the system, checked against its filter
    strace
    gir1.2-atspi-2.0
    # the memory test's picture, looked at as a browser shows it
    chromium
)
case "${1:-test}" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*) echo "usage: scripts/deps.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another package manager (an unattended upgrade, a second make) may hold apt's locks: wait
    # for it, as apt itself can for dpkg's (its lists' lock it does not wait for), rather than
    # fail at once.
    apt_waiting() {
        local err status said=
        for _ in $(seq 120); do
            err=$(mktemp)
            status=0
            apt-get -o DPkg::Lock::Timeout=600 "$@" 2> "$err" || status=$?
            if [ "$status" = 0 ] || ! grep -q 'Could not get lock' "$err"; then
                cat "$err" >&2
                rm -f "$err"
                return "$status"
            fi
            rm -f "$err"
            [ -n "$said" ] || echo "Another package manager holds apt's lock: waiting for it (at most 10 minutes)"
            said=yes
            sleep 5
        done
        echo "apt's lock was still held after 10 minutes" >&2
        return 100
    }
    apt_waiting update -qq
    apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Kinetra needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
