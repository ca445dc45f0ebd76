#!/bin/sh
# The tools' manual pages as the build made them: groff finds nothing to warn about, and every
# option each tool's --help lists is described in its page, with its argument.
#   man_pages_test.sh BUILD_DIR
set -u
build=$1
fail() { echo "man_pages_test: $*" >&2; failures=$((failures + 1)); }
failures=0
checked=0
listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
for program in trelvik-info trelvik-shot trelvik-convert; do
  [ -x "$build/$program" ] || continue
  page="$build/man/$program.1"
  [ -f "$page" ] || { fail "no page for $program"; continue; }
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$program: groff says: $warnings"
  fi
  # "  -j, --jobs N    ..." or "      --json    ...": the names and the metavariable.
  "$build/$program" --help | sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\)\( [A-Z][^ ]*\)\{0,1\}\( .*\)\{0,1\}$/\1\2\3/p' >"$listed" ||
    fail "$program --help failed"
  [ -s "$listed" ] || fail "$program --help lists no options"
  while read -r first second third; do
    # Written in the page as \fB\-j\fR, \fB\-\-jobs\fR \fIN\fR.
    case $first in
      -?,) short=${first%,}; long=$second; metavar=${third:-} ;;
      *) short=""; long=$first; metavar=${second:-} ;;
    esac
    escape() { printf '%s' "$1" | sed 's/-/\\-/g'; }
    want="\\fB$(escape "$long")\\fR"
    [ -n "$metavar" ] && want="$want \\fI$(escape "$metavar")\\fR"
    grep -qF -- "$want" "$page" || fail "$program: $long${metavar:+ $metavar} is not in its page"
    if [ -n "$short" ]; then
      grep -qF -- "\\fB$(escape "$short")\\fR, \\fB$(escape "$long")\\fR" "$page" || fail "$program: $short is not in its page"
    fi
  done <"$listed"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no tool to check"
[ "$failures" -eq 0 ] || exit 1
echo "man_pages_test: every option of every tool's --help is in its page"
