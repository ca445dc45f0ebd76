#!/usr/bin/env bash
# The MIME types as the desktop sees them: GIO (GNOME, and xdg-mime under GNOME) and
# File::MimeInfo (xdg-mime without a desktop) on every sample and fixture, on other programs'
# files under our extensions, and on files of other names that start with one of our header
# words. Ours only when the first bytes say so; everything else keeps the type it has without
# the package.
#   mime_test.sh SOURCE_DIR              desktop/trelvik-mime.xml in a private database
#   mime_test.sh SOURCE_DIR --installed  the live database (after the package is installed)
set -uo pipefail
source_dir=$1
for tool in gio xdg-mime mimetype update-mime-database; do
    command -v "$tool" >/dev/null || { echo "mime_test: $tool is missing; skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "mime_test: $*" >&2; exit 1; }

if [ "${2:-}" != --installed ]; then
    # Only the shared database and ours, so an installed copy of the package cannot answer.
    system=/usr/share/mime/packages/freedesktop.org.xml
    [ -r "$system" ] || { echo "mime_test: no shared MIME database; skipped"; exit 77; }
    mkdir -p "$work/data/mime/packages" "$work/home"
    cp "$system" "$work/data/mime/packages/"
    cp "$source_dir/desktop/trelvik-mime.xml" "$work/data/mime/packages/trelvik.xml"
    update-mime-database "$work/data/mime" >"$work/update.log" 2>&1 ||
        { cat "$work/update.log" >&2; fail "update-mime-database rejects the types"; }
    export XDG_DATA_HOME=$work/home XDG_DATA_DIRS=$work/data
fi

# Every format of the loaders' table has a type here (a new row needs its MIME rule).
declare -A type_of_format=(
    [3ds]=image/x-3ds [ogf44]=model/x-xray-ogf [ogf4]=model/x-xray-ogf [4a]=model/x-4a-model
    [object]=model/x-xray-object [orion]=model/x-orion-msh [dds]=image/x-dds [ds2md]=model/x-ds2md
)
formats=$(sed -n 's/^ *{"\([a-z0-9]*\)", format.*/\1/p' "$source_dir/loaders/formats.cpp" | sort -u)
[ -n "$formats" ] || fail "no rows read from loaders/formats.cpp"
for format in $formats; do
    [ "$format" = none ] || [ -n "${type_of_format[$format]:-}" ] || fail "format $format has no MIME type here"
done

files=$work/files
mkdir "$files"
put() { printf "$2" >"$files/$1"; }   # NAME BYTES (printf escapes)
# Other programs' files and plain text under our extensions.
put notes.model 'notes about a model\nsecond line\n'
put notes.object 'an object\n'
put notes.ogf 'text\n'
put notes.ds2md 'hello\n'
put notes.mesh 'plain text\n'
put gmsh-ascii.msh '$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n1\n1 0 0 0\n$EndNodes\n'
put gmsh-binary.msh '$MeshFormat\n4.1 1 8\n\001\000\000\000\n$EndMeshFormat\n'
put ogre-xml.mesh '<?xml version="1.0"?>\n<mesh>\n<submeshes/>\n</mesh>\n'
put ogre-binary.mesh '\000\020[MeshSerializer_v1.8]\n\000\060\000\000\000\000'
put other.object '\000\000\000\001binary\377\377'
put other.model '\067\023\000\000\377\377\377\377\377\377\377\377'
# Other names starting with one of our header words, then bytes no reader's next field has.
junk='\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377'
junk=$junk$junk$junk$junk
n=0
for word in '\011\000\000\000' '\001\000\000\000\100\000\000\000' '\001\000\000\000\054\000\000\000' \
            '\001\000\000\000\004\000\000\000' '\167\167\000\000' '\001\001\000\000' '\002\001\000\000' \
            '\016\000DS'; do
    n=$((n + 1))
    put "word$n.dat" "$word$junk"
    put "word$n.mesh" "$word$junk"
done

# NAME EXPECTED: EXPECTED for GIO; File::MimeInfo takes a .mesh name's heaviest glob
# (application/octet-stream) before content rules below priority 80, so there a .mesh is
# never ours and never anything but that.
checked=0
check()
{
    local file=$1 want=$2 got desktop
    got=$(gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$want" ] || fail "gio calls $file $got, not $want"
    for desktop in GNOME ""; do
        [ -z "$desktop" ] && [[ ${file,,} == *.mesh ]] && want=application/octet-stream
        got=$(XDG_CURRENT_DESKTOP=$desktop xdg-mime query filetype "$file")
        [ "$got" = "$want" ] || fail "xdg-mime (${desktop:-no desktop}) calls $file $got, not $want"
    done
    checked=$((checked + 1))
}
for file in "$files"/notes.* "$files"/gmsh-ascii.msh; do check "$file" text/plain; done
check "$files/ogre-xml.mesh" application/xml
for file in "$files"/gmsh-binary.msh "$files"/ogre-binary.mesh "$files"/other.* "$files"/word*; do
    check "$file" application/octet-stream
done

type_of_model()
{
    case ${1,,} in
        *.ogf) echo model/x-xray-ogf ;;
        *.object) echo model/x-xray-object ;;
        *.model) echo model/x-4a-model ;;
        *.mesh) echo model/x-4a-mesh ;;
        *.msh) echo model/x-orion-msh ;;
        *.ds2md) echo model/x-ds2md ;;
        *.dds) echo image/x-dds ;;
        *.3ds) echo image/x-3ds ;;
    esac
}
# Every sample, a 3DS named in capitals, one whose main chunk opens with the editor chunk, and
# a big-endian TIFF (it starts with "MM" too).
cp "$source_dir/samples/house.3ds" "$files/HOUSE.3DS"
put editor-first.3ds 'MM\016\000\000\000\075\075\010\000\000\000\000\000'
put big-endian.tif 'MM\000*\000\000\000\010\000\000'
check "$files/big-endian.tif" image/tiff
check "$files/HOUSE.3DS" image/x-3ds
check "$files/editor-first.3ds" image/x-3ds
# A model under another name is still a model: the bytes decide.
cp "$source_dir/samples/hut.ogf" "$files/hut.dat"
check "$files/hut.dat" model/x-xray-ogf
samples=0
while IFS= read -r -d '' file; do
    type=$(type_of_model "$file")
    [ -n "$type" ] || continue
    check "$file" "$type"
    samples=$((samples + 1))
done < <(find "$source_dir/samples" -type f -print0)
[ "$samples" -gt 3 ] || fail "no sample in samples/ had its type checked"
# Real files of other programs, when they are there; a compressed object is not read, so it
# is not claimed, and an empty file has no first bytes.
fixtures=$source_dir/../shared/fixtures
if [ -d "$fixtures" ]; then
    while IFS= read -r -d '' file; do
        case $file in
            */test_fmt_old.object) check "$file" application/octet-stream ;;
            */invalid_empty.3ds) ;;
            *) type=$(type_of_model "$file"); [ -z "$type" ] || check "$file" "$type" ;;
        esac
    done < <(find "$fixtures/ogf" "$fixtures/object" "$fixtures/3ds" "$fixtures/dds" -type f -print0 2>/dev/null)
fi
echo "mime_test: $checked files typed as expected"
