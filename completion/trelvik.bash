# bash completion for trelvik, trelvik-info, trelvik-shot and trelvik-convert.
# One file, installed as trelvik with the others' names linked to it, so bash-completion finds
# it for whichever is typed first; every program is registered at once. The tools' options and
# what each option's argument is come from the tools' own declarations, appended to this file
# when it is built (the _trelvik_declared_* functions at the end).

# Model files by the extensions the viewer knows, in any case (archives unpacked from Windows
# mix them), and folders to get to them. _filedir adds the all-capitals spelling itself; the
# brackets take every other mix.
_trelvik_model_extensions='[oO][gG][fF]|[oO][bB][jJ][eE][cC][tT]|[mM][oO][dD][eE][lL]|[mM][eE][sS][hH]|[mM][sS][hH]|[dD][sS]2[mM][dD]|[dD][dD][sS]|3[dD][sS]'

_trelvik_models()
{
    _filedir "$_trelvik_model_extensions"
}

_trelvik_options()
{
    COMPREPLY+=($(compgen -W "$1" -- "$cur"))
}

# An extension list, comma-separated: each part completes on its own.
_trelvik_extensions()
{
    local prefix=""
    [[ $cur == *,* ]] && prefix=${cur%,*},
    local IFS=$'\n'
    COMPREPLY=($(compgen -P "$prefix" -W "$(printf '%s\n' ogf object model mesh msh ds2md dds 3ds)" -- "${cur##*,}"))
    compopt -o nospace 2>/dev/null
}

# _trelvik_declared PROGRAM [OPTION]: the program's declaration (see the end of the file).
_trelvik_declared()
{
    _trelvik_argument=
    _trelvik_words=
    local declared=_trelvik_declared_${1//-/_}
    declare -F "$declared" >/dev/null || return 1
    shift
    "$declared" "$@"
}

# Completes an option or an option's argument for PROGRAM; returns 1 when the word being
# completed is an operand.
_trelvik_option_or_argument()
{
    _trelvik_declared "$1" "$prev"
    case $_trelvik_argument in
        "") ;;
        folder) _filedir -d; return 0 ;;
        model) _trelvik_models; return 0 ;;
        picture) _filedir png; return 0 ;;
        extensions) _trelvik_extensions; return 0 ;;
        word\ *) _trelvik_options "${_trelvik_argument#word }"; return 0 ;;
        *) return 0 ;;   # a number or a position: nothing to offer
    esac
    if [[ $cur == -* ]]; then
        _trelvik_declared "$1"
        _trelvik_options "$_trelvik_words"
        return 0
    fi
    return 1
}

# Sets _trelvik_operands to the operands before the word being completed and
# _trelvik_to_folder when one of the options named after PROGRAM (its outputs go to a folder
# or a sheet, not to a second operand) is among the words.
_trelvik_count_operands()
{
    local program=$1 i word
    shift
    _trelvik_operands=0
    _trelvik_to_folder=""
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
            --) ;;
            -?*)
                local option
                for option in "$@"; do
                    [[ ${word%%=*} == "$option" ]] && _trelvik_to_folder=1
                done
                # An option's argument is the next word, unless it came with =.
                [[ $word == *=* ]] && continue
                _trelvik_declared "$program" "$word"
                [[ -n $_trelvik_argument ]] && ((i++))
                ;;
            *) ((_trelvik_operands++)) ;;
        esac
    done
}

_trelvik()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        _trelvik_options '--help --version'
        return
    fi
    # One model file, and nothing after it.
    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} != -* ]] && return
    done
    _trelvik_models
}

# The tools take words with colons (--aspect 16:9) and file names may hold them, so the
# colon is no word break while completing; what is offered then drops the part before the
# last colon, which readline keeps.
_trelvik_info()
{
    local cur prev words cword split
    _init_completion -s -n : || return
    _trelvik_option_or_argument trelvik-info || _trelvik_models
    __ltrim_colon_completions "$cur"
}

# FILE OUT: after the first model, the second operand is the picture, unless the pictures go
# to a folder or a sheet.
_trelvik_shot_operand()
{
    _trelvik_count_operands trelvik-shot --out-dir --contact-sheet
    if [[ -z $_trelvik_to_folder && $_trelvik_operands -eq 1 ]]; then
        _filedir png
        return
    fi
    _trelvik_models
}

_trelvik_shot()
{
    local cur prev words cword split
    _init_completion -s -n : || return
    _trelvik_option_or_argument trelvik-shot || _trelvik_shot_operand
    __ltrim_colon_completions "$cur"
}

# IN OUT: the second operand is the output, of any of the formats written.
_trelvik_convert_operand()
{
    _trelvik_count_operands trelvik-convert --out-dir
    if [[ -z $_trelvik_to_folder && $_trelvik_operands -eq 1 ]]; then
        _trelvik_declared trelvik-convert --to
        local formats=${_trelvik_argument#word }
        _filedir "@(${formats// /|})"
        return
    fi
    _trelvik_models
}

_trelvik_convert()
{
    local cur prev words cword split
    _init_completion -s -n : || return
    _trelvik_option_or_argument trelvik-convert || _trelvik_convert_operand
    __ltrim_colon_completions "$cur"
}

complete -F _trelvik trelvik
complete -F _trelvik_info trelvik-info
complete -F _trelvik_shot trelvik-shot
complete -F _trelvik_convert trelvik-convert
