# bash completion for kinetra-cli: its commands, each command's options and their values, as
# the program itself lists them (kinetra-cli --completion-words), so that no list is kept here.

_kinetra_cli() {
    # The word being typed, whole: bash splits "--tests=cpu" at its "=" into words of its own.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    # The word before it: an option whose value this is ("--format csv", "-o FILE").
    local before=${line%"$cur"}
    before=${before%"${before##*[![:space:]]}"}
    local prev=${before##*[[:space:]]}
    if [[ $cur != -* && $prev == -* && $prev != *=* ]] &&
        _kinetra_cli_takes_value "$prev"; then
        _kinetra_cli_complete "$prev=$cur"
        COMPREPLY=("${COMPREPLY[@]#"$prev="}")
    else
        _kinetra_cli_complete "$cur"
    fi
    # Bash puts a completion in place of what follows the word's last "=" or ":" only.
    local broken=${cur%"${cur##*[=:]}"}
    [[ -n $broken ]] && COMPREPLY=("${COMPREPLY[@]#"$broken"}")
    return 0
}

# Whether the option takes a value, in the command being completed.
_kinetra_cli_takes_value() { # option
    local listed commands command word i
    listed=$(_kinetra_cli_words)
    commands=$(sed -n 's/^commands //p' <<< "$listed")
    command=${commands%% *}
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ " $commands " == *" $word "* ]] && { command=$word; break; }
    done
    awk -v c="$command" -v o="$1=" '$1 == c && index($2, o) == 1 { found = 1 } END { exit !found }' \
        <<< "$listed"
}

# The program's words, asked of the program being completed once a shell (again if another).
_kinetra_cli_words() {
    local program=${COMP_WORDS[0]}
    if [[ $program != "${_kinetra_cli_program-}" ]]; then
        _kinetra_cli_program=$program
        _kinetra_cli_listed=$("$program" --completion-words 2> /dev/null)
    fi
    printf '%s\n' "$_kinetra_cli_listed"
}

# Files of a kind: FILE.ext the files ending so (KNR in either case), FILE any, DIR folders.
_kinetra_cli_files() { # prefix kind typed
    local prefix=$1 kind=$2 typed=$3 files
    case $kind in
    DIR) files=$(compgen -d -S / -- "$typed") ;;
    FILE.KNR) files=$(compgen -f -X '!*.@(KNR|knr)' -- "$typed"; compgen -d -S / -- "$typed") ;;
    FILE.*) files=$(compgen -f -X "!*.${kind#FILE.}" -- "$typed"; compgen -d -S / -- "$typed") ;;
    FILE) files=$(compgen -f -- "$typed") ;;
    *) return 1 ;;
    esac
    COMPREPLY=($(compgen -P "$prefix" -W "$files" -- ""))
}

_kinetra_cli_complete() {
    local cur=$1 command word i listed
    listed=$(_kinetra_cli_words)
    local commands
    commands=$(sed -n 's/^commands //p' <<< "$listed")
    command=${commands%% *} # the first is the default
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ " $commands " == *" $word "* ]] && { command=$word; break; }
    done
    compopt -o nospace 2> /dev/null
    case $cur in
    -*=*)
        local option=${cur%%=*} typed=${cur#*=} entry kind values
        entry=$(awk -v c="$command" -v o="$option=" '$1 == c && index($2, o) == 1' <<< "$listed")
        [[ -n $entry ]] || return
        kind=$(awk '{ sub(/^[^=]*=/, "", $2); print $2 }' <<< "$entry")
        values=$(cut -d' ' -f3- -s <<< "$entry")
        if [[ $kind == LIST && -n $values ]]; then
            # A comma-separated list: complete its last name, of those it does not hold yet.
            local last=${typed##*,} given=",${typed%"${typed##*,}"}" left= value
            for value in $values; do
                [[ $given == *",$value,"* ]] || left+=" $value"
            done
            COMPREPLY=($(compgen -P "${typed%"$last"}" -W "$left" -- "$last"))
        elif [[ -n $values ]]; then
            COMPREPLY=($(compgen -W "$values" -- "$typed"))
            compopt +o nospace 2> /dev/null
        else
            _kinetra_cli_files "$option=" "$kind" "$typed"
        fi
        return ;;
    -*)
        local options
        options=$(awk -v c="$command" '$1 == c && $2 ~ /^--/ { sub(/=.*/, "=", $2); print $2 }' \
            <<< "$listed")
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != *= ]] && compopt +o nospace 2> /dev/null
        return ;;
    esac
    if [[ $command == compare ]]; then
        # Run records and results files, and "vs" between the sides.
        compopt +o nospace 2> /dev/null
        COMPREPLY=($(compgen -f -X '!*.@(json|KNR|knr)' -- "$cur"; compgen -d -S / -- "$cur";
            compgen -W vs -- "$cur"))
        return
    fi
    if [[ ${line% *} == "${COMP_WORDS[0]}" ]]; then # the first word after the program
        compopt +o nospace 2> /dev/null
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
}
complete -F _kinetra_cli kinetra-cli
