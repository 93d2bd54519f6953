# bash completion for kinetra-cli: its commands, each command's options and their values.

_kinetra_cli() {
    # The word being typed, whole: bash splits "--tests=cpu" at its "=" into words of its own.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    _kinetra_cli_complete "$cur"
    # Bash puts a completion in place of what follows the word's last "=" or ":" only.
    local broken=${cur%"${cur##*[=:]}"}
    [[ -n $broken ]] && COMPREPLY=("${COMPREPLY[@]#"$broken"}")
    return 0
}

_kinetra_cli_complete() {
    local cur=$1 command=run word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        run | compare | list-drives) command=$word; break ;;
        esac
    done
    local run_options="--tests= --runs= --min-time= --processes= --threads= --drive= --storage-time= --storage-dir= --storage-size= --storage-threads=
        --reference=
        --save= --record= --plot= --format= --output= --against= --batch= --max-processes=
        --max-time= --threshold= --fail-on-slower --fail-on-uncertain --list-drives --help
        --version"
    local compare_options="--threshold= --format= --fail-on-slower --fail-on-uncertain --help"
    local drives_options="--format= --output= --help"
    compopt -o nospace 2>/dev/null
    case $cur in
    --tests=*)
        # A comma-separated list: complete its last name.
        local done=${cur#--tests=} last
        last=${done##*,}
        done=${done%"$last"}
        COMPREPLY=($(compgen -P "$done" -W "cpu fpu cache disk svga memory storage" -- "$last"))
        return ;;
    --format=*)
        local formats="table json csv openmetrics"
        [[ $command == compare ]] && formats="table json csv"
        [[ $command == list-drives ]] && formats="table json"
        COMPREPLY=($(compgen -W "$formats" -- "${cur#--format=}"))
        compopt +o nospace 2>/dev/null
        return ;;
    --threads=*)
        COMPREPLY=($(compgen -W "all" -- "${cur#--threads=}"))
        compopt +o nospace 2>/dev/null
        return ;;
    --plot=*)
        local files
        files=$(compgen -f -X '!*.svg' -- "${cur#--plot=}"; compgen -d -S / -- "${cur#--plot=}")
        COMPREPLY=($(compgen -P "--plot=" -W "$files" -- ""))
        return ;;
    --drive=*)
        COMPREPLY=($(compgen -W "A: B: C: D: E: F: G: H:" -- "${cur#--drive=}"))
        return ;;
    --against=*)
        local files
        files=$(compgen -f -X '!*.json' -- "${cur#--against=}"; compgen -d -S / -- "${cur#--against=}")
        COMPREPLY=($(compgen -P "--against=" -W "$files" -- ""))
        return ;;
    --reference=* | --save=*)
        local prefix=${cur%%=*}= files
        files=$(compgen -f -X '!*.@(KNR|knr)' -- "${cur#*=}"; compgen -d -S / -- "${cur#*=}")
        COMPREPLY=($(compgen -P "$prefix" -W "$files" -- ""))
        return ;;
    --record=* | --output=*)
        local prefix=${cur%%=*}=
        COMPREPLY=($(compgen -P "$prefix" -f -- "${cur#*=}"))
        return ;;
    -*)
        local options=$run_options
        [[ $command == compare ]] && options=$compare_options
        [[ $command == list-drives ]] && options=$drives_options
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != *= ]] && compopt +o nospace 2>/dev/null
        return ;;
    esac
    if [[ $command == compare ]]; then
        # Run records and results files, and "vs" between the sides.
        compopt +o nospace 2>/dev/null
        COMPREPLY=($(compgen -f -X '!*.@(json|KNR|knr)' -- "$cur"; compgen -d -S / -- "$cur";
            compgen -W vs -- "$cur"))
        return
    fi
    if [[ ${line% *} == "${COMP_WORDS[0]}" ]]; then # the first word after the program
        compopt +o nospace 2>/dev/null
        COMPREPLY=($(compgen -W "run compare list-drives" -- "$cur"))
    fi
}
complete -F _kinetra_cli kinetra-cli
