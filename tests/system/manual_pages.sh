#!/usr/bin/env bash
# The manual pages format without a single warning, and each has its EXIT STATUS and EXAMPLES.
set -euo pipefail
pages=$(dirname "$0")/../../res/desktop
for page in "$pages"/kinetra.1 "$pages"/kinetra-cli.1; do
    warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    for section in "EXIT STATUS" "EXAMPLES"; do
        grep -q "^\.SH $section\$" "$page" || { echo "$page has no $section"; exit 1; }
    done
done
echo "manual pages: no warnings"
