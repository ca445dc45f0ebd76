#!/bin/sh
# cmake --install into a scratch prefix: the programs with their manual pages and completion,
# the desktop entry with its icon and AppStream metadata, the MIME types and the thumbnailer,
# with the entries naming the installed programs; a staging DESTDIR gets no caches.
set -eu
build="$1"
root="$2"
rm -rf "$root"
DESTDIR="$root" cmake --install "$build" --prefix /opt/trelvik >/dev/null
prefix="$root/opt/trelvik"
fail() { echo "install_layout: $*" >&2; exit 1; }
for program in trelvik-info trelvik-shot; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
for program in "$prefix"/bin/*; do
  program=$(basename "$program")
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page for $program"
  gzip -dc "$page" | grep -Eq '^\.SH "?EXIT STATUS' || fail "the manual page of $program has no exit status"
  # man's own check, as lintian makes it: no troff warnings.
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page of $program: $warnings"
  fi
  completion="$prefix/share/bash-completion/completions/$program"
  [ -f "$completion" ] || fail "no completion for $program"
  # One file; the other programs' names link to it.
  [ "$program" = trelvik ] || [ "$(readlink "$completion")" = trelvik ] || fail "the completion of $program is not a link to trelvik"
  # Every page is written for people: these sections, and all four programs under SEE ALSO.
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    gzip -dc "$page" | grep -Eq "^\.SH \"?$section\"?\$" || fail "the manual page of $program has no $section"
  done
  for other in trelvik trelvik-info trelvik-shot trelvik-convert; do
    reference=".BR $(printf '%s' "$other" | sed 's/-/\\-/g') (1)"
    [ "$other" = "$program" ] || gzip -dc "$page" | grep -qF "$reference" || fail "the manual page of $program does not name $other"
  done
done
if [ -f "$build/trelvik" ]; then
  [ -x "$prefix/bin/trelvik" ] || fail "bin/trelvik missing"
  desktop="$prefix/share/applications/trelvik.desktop"
  [ -f "$desktop" ] || fail "desktop entry missing"
  grep -qx 'Exec=/opt/trelvik/bin/trelvik %f' "$desktop" || fail "desktop entry does not name the installed viewer"
  grep -qx 'Icon=trelvik' "$desktop" || fail "desktop entry names no icon"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/trelvik.svg" ] || fail "icon missing"
  ls "$prefix"/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "AppStream metadata missing"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml >/dev/null ||
      fail "appstreamcli rejects the metadata"
  fi
fi
# Caches belong to the live tree (dpkg's triggers, or a plain install's own refresh).
[ ! -e "$prefix/share/mime/mime.cache" ] || fail "a staging install built the MIME cache"
[ ! -e "$prefix/share/applications/mimeinfo.cache" ] || fail "a staging install built the desktop cache"
thumbnailer="$prefix/share/thumbnailers/trelvik.thumbnailer"
[ -f "$thumbnailer" ] || fail "thumbnailer missing"
grep -qx 'Exec=/opt/trelvik/bin/trelvik-shot --thumbnail %s --seed 1 %i %o' "$thumbnailer" || fail "thumbnailer Exec"
mime="$prefix/share/mime/packages/trelvik.xml"
[ -f "$mime" ] || fail "MIME types missing"
for type in model/x-xray-ogf model/x-xray-object model/x-4a-model model/x-4a-mesh model/x-orion-msh model/x-ds2md; do
  grep -q "<mime-type type=\"$type\">" "$mime" || fail "no MIME type $type"
done
# Every type the thumbnailer claims is defined here or by the shared database.
types=$(sed -n 's/^MimeType=//p' "$thumbnailer" | tr ';' ' ')
for type in $types; do
  grep -q "type=\"$type\"" "$mime" || grep -q "type=\"$type\"" /usr/share/mime/packages/freedesktop.org.xml ||
    fail "thumbnailer names unknown type $type"
done
if command -v update-mime-database >/dev/null; then
  update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database rejects the types"
  grep -q '^model/x-xray-ogf$' "$prefix/share/mime/types" || fail "types not in the built database"
fi
rm -rf "$root"
