#!/usr/bin/env bash
# Starts the window program, with the arguments given (a results file to compare against).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): Kinetra's window needs one." >&2
    exit 1
fi
exec "$build/kinetra" "$@"
