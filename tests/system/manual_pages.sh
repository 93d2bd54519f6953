#!/usr/bin/env bash
# The manual pages format without a single warning, and each has its EXIT STATUS and EXAMPLES;
# kinetra-cli's page names every command and every option its help lists (both made from the
# program's one table of commands).
set -euo pipefail
build=$1
pages=$(dirname "$0")/../../res/desktop
for page in "$pages"/kinetra.1 "$pages"/kinetra-cli.1; do
    warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    for section in "EXIT STATUS" "EXAMPLES"; do
        grep -q "^\.SH $section\$" "$page" || { echo "$page has no $section"; exit 1; }
    done
done
cli="$build/kinetra-cli"
page=$(sed 's/\\-/-/g' "$pages/kinetra-cli.1") # as it reads: "\-\-tests" is --tests
for command in $("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }'); do
    grep -qw -- "$command" <<<"$page" || { echo "kinetra-cli.1 does not name $command"; exit 1; }
    if [ "$command" = run ]; then help=$("$cli" --help); else help=$("$cli" "$command" --help); fi
    for option in $(grep -oE -- '^ +(-[a-z], )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+'); do
        grep -q -- "$option" <<<"$page" || { echo "kinetra-cli.1 does not name $command's $option"; exit 1; }
    done
done
echo "manual pages: no warnings, every command and option named"
