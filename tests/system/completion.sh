#!/usr/bin/env bash
# kinetra-cli's bash completion, in a real bash: a few words completed as a user types them,
# and its option lists the same as the program's help (the completion asks the program for
# them: the one in the build tree here).
set -euo pipefail
build=$(cd "$1" && pwd)
script=$(cd "$(dirname "$0")/../.." && pwd)/res/desktop/kinetra-cli.bash
export PATH="$build:$PATH"
cd "$(mktemp -d)"
mkdir records && touch records/a.json records/b.svg records/c.KNR
complete_words() { # what bash puts in place when the words given are typed, then Tab
    bash --norc --noprofile -c '
        shopt -s extglob
        source "$1"; shift
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        # As bash splits the line: at blanks, and at "=" and ":" into words of their own.
        read -ra COMP_WORDS <<<"$(sed -E "s/([=:])/ \1 /g" <<<"$COMP_LINE")"
        [[ $COMP_LINE == *" " || $COMP_LINE == *[=:] ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _kinetra_cli
        (( ${#COMPREPLY[@]} )) && printf "%s\n" "${COMPREPLY[@]}"
        true' _ "$script" "$@" | sort | tr '\n' ' '
}
check() { # words... -- expected
    local args=() expected
    while [ "$1" != "--" ]; do args+=("$1"); shift; done
    expected=$2
    got=$(complete_words "${args[@]}")
    [ "$got" = "$expected" ] || { echo "completing '${args[*]}': got '$got', want '$expected'"; exit 1; }
}
check kinetra-cli co -- "compare "
check kinetra-cli --te -- "--tests= "
check kinetra-cli --tests=cpu,f -- "cpu,fpu "
check kinetra-cli run --format=c -- "csv "
check kinetra-cli --threads=a -- "all "
check kinetra-cli --tests=cpu,m -- "cpu,memory "
check kinetra-cli compare --fail -- "--fail-on-slower --fail-on-uncertain "
check kinetra-cli compare --format=o -- ""
check kinetra-cli list-drives --format= -- "json table "
check kinetra-cli compare a.json v -- "vs "
# Values by their kind as the program says it: FILE.svg, FILE.json, FILE.KNR, DIR.
check kinetra-cli --plot=records/ -- "records/b.svg "
check kinetra-cli --against=records/ -- "records/a.json "
check kinetra-cli --save=records/ -- "records/c.KNR "
check kinetra-cli --storage-dir=rec -- "records/ "
check kinetra-cli --drive=C -- "C: "
# A drive letter only where its device is there: an image named by the environment is.
KINETRA_DRIVE_Q=records/a.json check kinetra-cli --drive=Q -- "Q: "
check kinetra-cli --drive=A -- ""
# The value in a word of its own, as "--format csv" and "-o FILE" give it.
check kinetra-cli --format c -- "csv "
check kinetra-cli compare a.json --format m -- "markdown "
check kinetra-cli -o records/b -- "records/b.svg "
check kinetra-cli --tests cpu,f -- "cpu,fpu "
# A list's names once each.
check kinetra-cli --tests=cpu,fpu,c -- "cpu,fpu,cache "
check kinetra-cli --storage-preset=p -- "peak "
check kinetra-cli compare --color=n -- "never "
# A program that lists nothing (not this one, or gone) offers nothing, and says nothing.
[ -z "$(complete_words /nonexistent/kinetra-cli --te 2>&1)" ] || { echo "completion without the program printed something"; exit 1; }
# The commands and options offered are the program's own, command by command: its help lists
# its commands (made from the one table of them), each command's help its options.
commands=$("$build/kinetra-cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }' | tr '\n' ' ')
[ -n "$commands" ] || { echo "the help lists no commands"; exit 1; }
check kinetra-cli "" -- "$(tr ' ' '\n' <<<"$commands" | grep . | sort | sed 's/$/ /' | tr -d '\n')"
for command in $commands; do
    if [ $command = run ]; then help=$("$build/kinetra-cli" --help); else help=$("$build/kinetra-cli" $command --help); fi
    listed=$(grep -oE -- '--[a-z-]+' <<<"$help" | sort -u | tr '\n' ' ')
    words=(kinetra-cli); [ $command = run ] || words+=($command)
    offered=$(complete_words "${words[@]}" - | tr ' ' '\n' | sed 's/=$//' | grep . | sort -u | tr '\n' ' ')
    # The help also names options inside its texts (--runs in --processes'): the completion
    # must offer every option the help lists in its table, and nothing the program refuses.
    for o in $offered; do grep -q -- "$o" <<<"$listed" || { echo "$command: $o is no option"; exit 1; }; done
    for o in $listed; do
        grep -qE -- "^ +(-[a-z], )?$o" <<<"$help" || continue
        grep -q -- "$o" <<<"$offered" || { echo "$command: $o is not completed"; exit 1; }
    done
done
echo "completion: all words completed as expected"
