#!/bin/sh
# The installed thumbnailer run the way a GNOME file manager runs one: its Exec line with %s,
# %i and %o filled in, inside a bubblewrap sandbox with /usr and the program read-only, the
# input bound read-only under a fixed name, a private writable /tmp for the output and no
# network. A model gets a whole PNG of the asked size and nothing else; a model with no
# triangles gets no file, so the file manager shows the type's icon. Skips (77) without a
# working bubblewrap.
set -eu
build="$1"
root="$2"
samples="$3"
command -v bwrap >/dev/null || { echo "no bwrap: skipped"; exit 77; }
bwrap --ro-bind / / true 2>/dev/null || { echo "bwrap cannot make a sandbox here: skipped"; exit 77; }
fail() { echo "thumbnailer sandbox: $*" >&2; exit 1; }
rm -rf "$root"
DESTDIR="$root/install" cmake --install "$build" --prefix /opt/trelvik >/dev/null
entry="$root/install/opt/trelvik/share/thumbnailers/trelvik.thumbnailer"
exec_line=$(sed -n 's/^Exec=//p' "$entry")

# $1 input, $2 size, $3 writable folder; the Exec line's exit code.
thumbnail() {
  ext="${1##*.}"
  inside="/tmp/file-to-thumbnail.$ext"
  line=$(printf '%s\n' "$exec_line" | sed "s|%s|$2|; s|%i|$inside|; s|%o|/tmp/thumbnail.png|")
  # shellcheck disable=SC2086  # the Exec line is split into words, as the file manager does
  bwrap --ro-bind /usr /usr --ro-bind /etc /etc \
    --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/bin /bin --symlink usr/sbin /sbin \
    --ro-bind "$root/install/opt" /opt --proc /proc --dev /dev --chdir / \
    --unshare-all --die-with-parent --bind "$3" /tmp --ro-bind "$1" "$inside" \
    $line
}

mkdir -p "$root/good" "$root/empty"
thumbnail "$samples/hut.ogf" 256 "$root/good" || fail "hut.ogf: exit $?"
png="$root/good/thumbnail.png"
[ -f "$png" ] || fail "no thumbnail written"
# PNG signature, then the IHDR width and height (big-endian) at bytes 16..23.
[ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "not a PNG"
[ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')" = "0 0 1 0 0 0 1 0" ] || fail "not 256x256"
left=$(ls -A "$root/good" | grep -v -x -e thumbnail.png -e file-to-thumbnail.ogf || true)
[ -z "$left" ] || fail "left behind: $left"

printf '\001\000\000\000\005\000\000\000' >"$root/empty.ogf"   # a valid model with nothing in it
if thumbnail "$root/empty.ogf" 128 "$root/empty" 2>/dev/null; then fail "a model without triangles got exit 0"; fi
[ ! -e "$root/empty/thumbnail.png" ] || fail "a model without triangles got a thumbnail"
rm -rf "$root"
