#!/usr/bin/env bash
# Makes sure the Debian packages that building, running and testing Kinetra need are present.
# As root it installs what is missing; otherwise it prints the exact command to run.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
    libgtest-dev libgmock-dev
    # run records are read with a JSON library (header-only)
    nlohmann-json3-dev
    fontconfig fonts-liberation
    xvfb xauth xdotool x11-utils imagemagick openbox
    desktop-file-utils
    # the manual pages' check
    groff-base
    locales
    # the fleet's side: promtool and the node exporter that reads the metrics files
    prometheus prometheus-node-exporter curl
    # the Debian packages: their dependencies, and the checks of packages and their files
    dpkg-dev file lintian appstream systemd
    # the window on Wayland: the toolkit's plugin, a headless compositor, and the
    # accessibility interface the test works the window through
    qt6-wayland weston dbus-daemon dbus-bin at-spi2-core python3 python3-gi python3-pyatspi
    gir1.2-atspi-2.0
)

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
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Kinetra needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
