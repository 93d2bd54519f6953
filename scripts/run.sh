#!/usr/bin/env bash
# Starts the window program, with the arguments given (a results file to compare against).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running kinetra-cli with" >&2
    echo "its default tests instead of the window." >&2
    # A results file given for the window is the reference here too.
    exec "$build/kinetra-cli" ${1:+--reference="$1"}
fi
exec "$build/kinetra" "$@"
