#!/usr/bin/env bash
# Tab completion of the four programs, driven as bash drives it (COMP_WORDS, COMP_CWORD) in a
# folder of model files of mixed case and files that are not models, and held to each tool's
# own --help: every option it lists completes, and each option's argument by its kind.
#   completion_test.sh SCRIPT BINDIR  the completion file the build made, the programs beside it
#   completion_test.sh --installed    the one bash-completion finds by the command's name
set -uo pipefail
helpers=/usr/share/bash-completion/bash_completion
if [ ! -r "$helpers" ]; then
    echo "completion_test: bash-completion is not installed; skipped"
    exit 0
fi
# shellcheck source=/dev/null
. "$helpers"
if [ "${1:-}" = --installed ]; then
    # Each installed program finds the script by its own name.
    for program in trelvik trelvik-info trelvik-shot trelvik-convert; do
        command -v "$program" >/dev/null || continue
        __load_completion "$program" || { echo "completion_test: nothing completes $program" >&2; exit 1; }
    done
else
    # shellcheck source=/dev/null
    . "$1"
    PATH=$(cd "$2" && pwd):$PATH
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir meshes
touch hut.ogf Crate.OBJECT props.Ds2Md house.3DS lid.mesh crate.model wall.msh tex.dds \
      notes.txt picture.png shot.PNG

failures=0
# expect "COMMAND LINE" "SORTED CANDIDATES": the line is completed at its end.
expect()
{
    local got
    got=$(complete_line "$1") || { echo "FAIL '$1': no completion" >&2; failures=$((failures + 1)); return; }
    got=${got% }
    if [ "$got" != "$2" ]; then
        echo "FAIL '$1': got [$got], want [$2]" >&2
        failures=$((failures + 1))
    fi
}

# complete "COMMAND LINE": what the line completes to, sorted, on one line.
complete_line()
{
    local line=$1 completion_spec
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    completion_spec=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || return 1
    completion_spec=${completion_spec#*-F }
    "${completion_spec%% *}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

# expect_words "LINE" "HELP": some words complete, each of them named in the option's help.
expect_words()
{
    local got word
    got=$(complete_line "$1")
    [ -n "${got// /}" ] || { echo "FAIL '$1': no words" >&2; failures=$((failures + 1)); return; }
    for word in $got; do
        grep -qw -- "$word" <<<"$2" || { echo "FAIL '$1': $word is not in its help" >&2; failures=$((failures + 1)); }
    done
}

# expect_numbers "LINE": nothing but numbers (or sizes, 640x480) completes: no files.
expect_numbers()
{
    local got
    got=$(complete_line "$1")
    [[ $got =~ ^[0-9x\ ]*$ ]] || { echo "FAIL '$1': got [$got], want numbers or nothing" >&2; failures=$((failures + 1)); }
}

# Folders come along, to reach the files inside them.
models="Crate.OBJECT crate.model house.3DS hut.ogf lid.mesh meshes props.Ds2Md tex.dds wall.msh"
expect "trelvik " "$models"
expect "trelvik h" "house.3DS hut.ogf"
expect "trelvik --" "--help --version"
expect "trelvik hut.ogf " ""
expect "trelvik-info " "$models"
expect "trelvik-info --js" "--json --jsonl"
expect "trelvik-info --texture-dir " "meshes"
expect "trelvik-info --ext=o" "object ogf"
expect "trelvik-info --ext ogf,3" "ogf,3ds"
expect "trelvik-info --seed " ""
expect "trelvik-shot " "$models"
expect "trelvik-shot hut.ogf " "meshes picture.png shot.PNG"
expect "trelvik-shot --mode solid hut.ogf " "meshes picture.png shot.PNG"
expect "trelvik-shot --out-dir meshes hut.ogf " "$models"
expect "trelvik-shot --mode s" "solid"
expect "trelvik-shot --light " "0 1 2"
expect "trelvik-shot --contact-sheet " "meshes picture.png shot.PNG"
expect "trelvik-shot --tex" "--texture-dir --textured"
expect "trelvik-shot --c" "--cell --columns --contact-sheet"
expect "trelvik-shot --texture-dir " "meshes"
expect "trelvik-shot --thumbnail " "1024 128 256 512"
expect "trelvik-shot --size=1920" "1920x1080"
# A colon is one of bash's word breaks: readline keeps what is before it.
expect "trelvik-shot --aspect 16:" "10 9"
expect "trelvik-shot --aspect=16:" "10 9"
expect "trelvik-shot --aspect 4:3 hut.ogf " "meshes picture.png shot.PNG"
if complete -p trelvik-convert >/dev/null 2>&1; then
    expect "trelvik-convert --to g" "glb gltf"
    expect "trelvik-convert " "$models"
    expect "trelvik-convert tex.dds " "meshes picture.png shot.PNG"
    expect "trelvik-convert --to=o" "obj"
    expect "trelvik-convert --out-dir o tex.dds " "$models"
fi
expect "trelvik-shot --ext " "3ds dds ds2md mesh model msh object ogf"
expect "trelvik-shot -j 2 hut.ogf " "meshes picture.png shot.PNG"

# Every option a tool's --help lists, and nothing else, completes; its argument completes by
# the kind its metavariable names.
checked=0
for program in trelvik-info trelvik-shot trelvik-convert; do
    command -v "$program" >/dev/null || continue
    help=$("$program" --help) || { echo "FAIL $program --help" >&2; failures=$((failures + 1)); continue; }
    listed=$(sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\).*/\1\2/p' <<<"$help" | tr -d ' ' | tr ',' '\n' | LC_ALL=C sort | tr '\n' ' ')
    expect "$program -" "${listed% }"
    while read -r option metavar; do
        case $metavar in
            DIR) expect "$program $option " "meshes" ;;
            LIST) expect "$program $option " "3ds dds ds2md mesh model msh object ogf" ;;
            FILE) expect "$program $option " "meshes picture.png shot.PNG" ;;
            MODE | FORMAT | RATIO)
                expect_words "$program $option " "$(grep -e "^ *$option $metavar" -A1 <<<"$help")" ;;
            N | SIZE | WxH | NUMBER | X,Y,Z | 'NAME|INDEX') expect_numbers "$program $option " ;;
            *) echo "FAIL $program $option: metavariable $metavar has no kind here" >&2; failures=$((failures + 1)) ;;
        esac
    done < <(sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\) \([A-Z][^ ]*\).*/\2 \3/p' <<<"$help")
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "FAIL no tool found to hold to its --help" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "completion_test: all lines complete as expected"
