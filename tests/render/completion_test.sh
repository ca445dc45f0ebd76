#!/usr/bin/env bash
# Tab completion of the four programs, driven as bash drives it (COMP_WORDS, COMP_CWORD) in a
# folder of model files of mixed case and files that are not models.
#   completion_test.sh SCRIPT      the completion script from the tree
#   completion_test.sh --installed the one bash-completion finds by the command's name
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
    local line=$1 want=$2 got completion_spec
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    completion_spec=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { echo "FAIL '$line': no completion" >&2; failures=$((failures + 1)); return; }
    completion_spec=${completion_spec#*-F }
    "${completion_spec%% *}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    got=${got% }
    if [ "$got" != "$want" ]; then
        echo "FAIL '$line': got [$got], want [$want]" >&2
        failures=$((failures + 1))
    fi
}

# Folders come along, to reach the files inside them.
models="Crate.OBJECT crate.model house.3DS hut.ogf lid.mesh meshes props.Ds2Md tex.dds wall.msh"
expect "trelvik " "$models"
expect "trelvik h" "house.3DS hut.ogf"
expect "trelvik --" "--help --version"
expect "trelvik hut.ogf " ""
expect "trelvik-info " "$models"
expect "trelvik-info --js" "--json --jsonl"
expect "trelvik-info -" "--ext --full --help --json --jsonl --seed --summary --textures --version -j"
expect "trelvik-info --ext ogf,3" "ogf,3ds"
expect "trelvik-info --seed " ""
expect "trelvik-shot " "$models"
expect "trelvik-shot hut.ogf " "meshes picture.png shot.PNG"
expect "trelvik-shot --mode solid hut.ogf " "meshes picture.png shot.PNG"
expect "trelvik-shot --out-dir meshes hut.ogf " "$models"
expect "trelvik-shot --mode s" "solid"
expect "trelvik-shot --light " "0 1 2"
expect "trelvik-shot --contact-sheet " "meshes picture.png shot.PNG"
expect "trelvik-shot --t" "--texture-dir --textured --thumbnail"
expect "trelvik-shot --c" "--cell --columns --contact-sheet"
expect "trelvik-shot --texture-dir " "meshes"
if complete -p trelvik-convert >/dev/null 2>&1; then
    expect "trelvik-convert --to g" "glb gltf"
    expect "trelvik-convert " "$models"
    expect "trelvik-convert tex.dds " "meshes picture.png shot.PNG"
    expect "trelvik-convert -" "--help --no-textures --out-dir --texture-dir --to --version -j"
fi
[ "$failures" -eq 0 ] || exit 1
echo "completion_test: all lines complete as expected"
