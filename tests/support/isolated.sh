#!/usr/bin/env bash
# Runs a test command in a folder of its own: HOME, the XDG folders and TMPDIR point into it,
# so that nothing it starts writes to the user's home or leaves files in the shared temporary
# folder, and two suites never meet. The folder is removed afterwards.
set -uo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/kinetra-test.XXXXXX") || exit 1
chmod 0755 "$root" # another user a test becomes can reach its files
mkdir -m 0700 "$root/runtime" && mkdir -p "$root/home" "$root/tmp" || exit 1
export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
unset DBUS_SESSION_BUS_ADDRESS
"$@"
status=$?
rm -rf "$root"
exit $status
