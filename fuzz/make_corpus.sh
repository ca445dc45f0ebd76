#!/usr/bin/env bash
# fuzz/make_corpus.sh OUT [TESTS_BINARY]: builds the seed corpora in OUT/<target>/ from the
# samples, the files the unit tests load (the tests dump them when TRELVIK_DUMP_INPUTS is
# set), the outside fixtures in ../shared/fixtures when present, and the regression inputs.
# Each file goes to OUT/load/ as it is and to the corpus of the reader its header selects,
# without the header bytes that target writes itself. Seeds are cut to their first 64 KiB.
# The corpora are made fresh each time and never committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: make_corpus.sh OUT [TESTS_BINARY]}"
tests="${2:-$root/build/tests/trelvik_tests}"
mkdir -p "$out"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tests"
if [ -x "$tests" ]; then
  TRELVIK_DUMP_INPUTS="$scratch/tests" "$tests" --gtest_brief=1 >/dev/null 2>&1 || true
else
  echo "make_corpus: $tests not built; no test inputs in the seeds" >&2
fi

sources=("$root/samples" "$scratch/tests" "$root/fuzz/regressions")
[ -d "$root/../shared/fixtures" ] && sources+=("$root/../shared/fixtures")

# target name, header bytes in hex that select it, how many of them the target writes itself
classify() {
  local head="$1"
  case "$head" in
    4d4d*) echo "3ds 2" ;;
    010000002c000000*) echo "ogf44 8" ;;
    0100000004000000*) echo "ogf4 8" ;;
    09000000*) echo "4a 4" ;;
    77770000*) echo "object 4" ;;
    01010000* | 02010000*) echo "orion 4" ;;
    44445320*) echo "dds 4" ;;
    0e004453*) echo "ds2md 4" ;;
    *) echo "" ;;
  esac
}

count=0
while IFS= read -r -d '' file; do
  case "$(basename "$file")" in *.md | .gitkeep) continue ;; esac
  name="$(head -c 65536 "$file" | sha1sum | cut -c1-16)"
  mkdir -p "$out/load"
  head -c 65536 "$file" >"$out/load/$name"
  head="$(od -An -tx1 -N8 "$file" | tr -d ' \n')"
  read -r target strip <<<"$(classify "$head")" || true
  if [ -n "${target:-}" ]; then
    mkdir -p "$out/$target"
    # head first: tail would be cut off by a closing pipe and fail under pipefail
    head -c "$((65536 + strip))" "$file" | tail -c +"$((strip + 1))" >"$out/$target/$name"
  fi
  count=$((count + 1))
done < <(find "${sources[@]}" -type f -print0 2>/dev/null)

echo "make_corpus: $count seed files into $out:"
for d in "$out"/*/; do
  printf '  %-8s %5d\n' "$(basename "$d")" "$(find "$d" -type f | wc -l)"
done
