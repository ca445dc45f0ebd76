#!/usr/bin/env bash
# The Debian package as a user meets it: built by cpack from a build folder, checked by
# lintian (no errors or warnings), installed with dpkg -i, looked up with man, completed with Tab,
# recognised by xdg-mime, validated as desktop entry and AppStream metadata, then removed
# with dpkg -r leaving nothing behind. Installs into the live system, so it runs as root
# (CI does) and skips otherwise.
#   scripts/package-test.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "package-test: skipped (installs a package into the system: run as root)"
    exit 0
fi
for tool in cpack dpkg lintian xdg-mime desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "package-test: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
# Without a desktop, xdg-mime asks File::MimeInfo's mimetype; without that it falls back to
# file(1), which never reads the shared MIME database.
command -v mimetype >/dev/null || { echo "package-test: mimetype is missing (libfile-mimeinfo-perl)" >&2; exit 1; }

# Two runs at once on one machine would install and remove the same package under each other.
exec 9>/tmp/trelvik-package-test.lock
flock -w 600 9

work=$(mktemp -d)
fail() { echo "package-test: $*" >&2; exit 1; }
installed() { [ "$(dpkg-query -W -f='${Status}' trelvik 2>/dev/null)" = "install ok installed" ]; }
# dpkg refuses at once while apt or another dpkg holds its lock; wait for it.
dpkg_retry()
{
    local attempt
    for attempt in $(seq 60); do
        if dpkg "$@" 2>"$work/dpkg.err"; then
            return 0
        fi
        grep -qi 'lock' "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; return 1; }
        sleep 2
    done
    cat "$work/dpkg.err" >&2
    return 1
}

# Only a package this run installed is removed on the way out.
ours=""
cleanup()
{
    if [ -n "$ours" ] && installed; then
        echo "package-test: removing the package after a failure"
        dpkg_retry -r trelvik >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# A copy installed before (an earlier build, say) would be upgraded in place and hide what a
# fresh install does; it is removed first and not put back, which is said here and at the end.
replaced=""
if installed; then
    replaced=$(dpkg-query -W -f='${Version}' trelvik)
    echo "package-test: trelvik $replaced is installed; removing it to test a fresh install (it is not reinstalled)"
    dpkg_retry -r trelvik >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r of the installed trelvik failed"; }
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
deb="$work/trelvik_${version}_$(dpkg --print-architecture).deb"

cmake --build "$build" >/dev/null
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$work")"

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6' <<<"$depends" || fail "no library dependencies worked out: '$depends'"

echo "package-test: lintian $(basename "$deb")"
# Exit 1 means tags at error level, 2 that lintian itself failed.
status=0
lintian "$deb" >"$work/lintian.log" 2>"$work/lintian.err" || status=$?
cat "$work/lintian.log"
[ "$status" -le 1 ] || { cat "$work/lintian.err" >&2; fail "lintian failed"; }
# A package a distribution takes has no errors and no warnings either.
if [ "$status" -ne 0 ] || grep -q '^[EW]:' "$work/lintian.log"; then
    fail "lintian reports errors or warnings"
fi

ours=1
dpkg_retry -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
installed || fail "not installed after dpkg -i"
dpkg -L trelvik >"$work/files"
programs=$(sed -n 's|^/usr/bin/||p' "$work/files")
[ -n "$programs" ] || fail "the package installs no program"

for program in $programs; do
    page=$(man -w "$program" 2>/dev/null) || fail "man -w $program finds no page"
    [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program gives $page"
    # A program that already takes --version must print the package's version.
    if out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "/usr/bin/$program" --version 2>/dev/null); then
        grep -qF "$version" <<<"$out" || fail "$program --version prints '$out', not $version"
    fi
done

# The packaged programs run as installed (stripped, their libraries from Depends): a file
# manager's thumbnail of a sample through the installed thumbnailer entry.
thumbnailer=/usr/share/thumbnailers/trelvik.thumbnailer
if [ -f "$thumbnailer" ]; then
    read -r -a command <<<"$(sed -n 's/^Exec=//p' "$thumbnailer")"
    for i in "${!command[@]}"; do
        case ${command[i]} in
            %s) command[i]=128 ;;
            %i) command[i]=$source_dir/samples/hut.ogf ;;
            %o) command[i]=$work/thumbnail.png ;;
        esac
    done
    env -u DISPLAY "${command[@]}" || fail "the thumbnailer failed: ${command[*]}"
    [ "$(head -c 4 "$work/thumbnail.png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "the thumbnail is no PNG"
fi

# The copyright file is machine-readable (lintian checks its syntax) and names the licence.
copyright=/usr/share/doc/trelvik/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "$copyright names no MIT (Expat) licence"

bash "$source_dir/tests/render/completion_test.sh" --installed || fail "completion"

# The installed types as the desktop sees them, after dpkg's trigger rebuilt the database.
bash "$source_dir/tests/render/mime_test.sh" "$source_dir" --installed || fail "MIME types"

desktop_entry=/usr/share/applications/trelvik.desktop
if grep -qx /usr/bin/trelvik "$work/files"; then
    desktop-file-validate "$desktop_entry" || fail "desktop-file-validate $desktop_entry"
    # dpkg's trigger for desktop-file-utils made "Open with" know the viewer.
    grep -q "^model/x-xray-ogf=.*trelvik.desktop" /usr/share/applications/mimeinfo.cache ||
        fail "the desktop database does not list trelvik.desktop for model/x-xray-ogf"
    metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files") || fail "no AppStream metadata"
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log" >&2; fail "appstreamcli validate $metainfo"; }
    [ -f /usr/share/icons/hicolor/scalable/apps/trelvik.svg ] || fail "no icon"
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metadata names no licence"
fi

dpkg_retry -r trelvik >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
status=$(dpkg-query -W -f='${Status}' trelvik 2>/dev/null || true)
case $status in "" | "unknown ok not-installed") ;; *) fail "after dpkg -r the package is '$status'" ;; esac
while read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        continue   # folders shared with other packages stay
    fi
    if [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path is left after dpkg -r"
    fi
done <"$work/files"
[ ! -e /usr/share/doc/trelvik ] || fail "/usr/share/doc/trelvik is left after dpkg -r"
got=$(xdg-mime query filetype "$source_dir/samples/hut.ogf")
[ "$got" != model/x-xray-ogf ] || fail "the MIME database still knows .ogf after dpkg -r"
! grep -q trelvik.desktop /usr/share/applications/mimeinfo.cache || fail "the desktop database still lists the viewer"
echo "package-test: $(basename "$deb") built, installed and removed cleanly"
if [ -n "$replaced" ]; then
    # The package just tested stays in the build folder, to put one back with.
    cp "$deb" "$build/"
    echo "package-test: trelvik $replaced, installed before, was removed; reinstall it if you want it" \
        "(this build's: apt install $build/$(basename "$deb"))"
fi
