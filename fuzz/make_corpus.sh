#!/usr/bin/env bash
# fuzz/make_corpus.sh OUT [BUILD_DIR]: builds the seed corpora in OUT/<target>/ from the
# samples, the files the unit tests load (the tests dump them when TRELVIK_DUMP_INPUTS is
# set), the outside fixtures in ../shared/fixtures when present, and the regression inputs.
# trelvik-fuzz-seeds (from the fuzz configuration in BUILD_DIR, default build-fuzz/) files
# each into the corpus of the reader its header selects. The corpora are made fresh each
# time and never committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: make_corpus.sh OUT [BUILD_DIR]}"
bf="${2:-$root/build-fuzz}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if [ -x "$bf/tests/trelvik_tests" ]; then
  # The sweeps and replays load only files that are seeds already.
  TRELVIK_DUMP_INPUTS="$scratch" "$bf/tests/trelvik_tests" --gtest_brief=1 \
    --gtest_filter='-*Sweep*:*FuzzRegression*' >/dev/null 2>&1 || true
else
  echo "make_corpus: $bf/tests/trelvik_tests not built; no test inputs in the seeds" >&2
fi
sources=("$root/samples" "$scratch" "$root/fuzz/regressions")
[ -d "$root/../shared/fixtures" ] && sources+=("$root/../shared/fixtures")
"$bf/fuzz/trelvik-fuzz-seeds" "$out" "${sources[@]}"
