#!/usr/bin/env bash
# Fetches the Debian source packages of lib3ds and libsquish (the versions the desktop build
# links) into web/third-party/, for the WebAssembly build. The apt sources of this machine are
# reused as deb-src entries in a private list, so the system's own apt configuration and state
# are never touched. Idempotent: an unpacked tree of the pinned version is kept.
set -euo pipefail
cd "$(dirname "$0")"
lib3dsVersion=1.3.0-10
squishVersion=1.15-3
out=third-party
if [ -f "$out/lib3ds-1.3.0/src/lib3ds/file.c" ] || [ -f "$out/lib3ds-1.3.0/lib3ds/file.c" ]; then
  if [ -f "$out/libsquish-1.15/squish.cpp" ]; then exit 0; fi
fi
mkdir -p "$out"
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
# Every "Types: deb" stanza of the system's sources becomes a deb-src stanza of our own.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types: deb$/Types: deb-src/' "$f"
  echo
done >"$state/private.sources"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$state/private.list"
else
  : >"$state/private.list"
fi
mkdir -p "$state/parts"
cp "$state/private.sources" "$state/parts/private.sources"
apt_opts=(-o Dir::Etc::SourceList="$state/private.list" -o Dir::Etc::SourceParts="$state/parts"
  -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o DPkg::Lock::Timeout=600
  -o APT::Get::AllowUnauthenticated=false -qq)
apt-get "${apt_opts[@]}" update
(cd "$out" && apt-get "${apt_opts[@]}" source "lib3ds=$lib3dsVersion" "libsquish=$squishVersion")
