#!/usr/bin/env bash
# fuzz/run.sh [--long] [--time SECONDS] [--jobs N] [--no-build] [--build-dir DIR] [TARGET...]
#
# Builds the libFuzzer targets (clang, in build-fuzz/ or DIR), makes fresh seed corpora from the samples,
# the test inputs and ../shared/fixtures, and runs each target for a bounded time: 60 s each
# by default (the smoke run), 3600 s each with --long, or --time SECONDS. --jobs N runs N
# targets side by side. Every crashing, hanging, leaking or over-allocating input is copied,
# with its target's header put back, into fuzz/regressions/<target>-<kind>-<hash>.bin, which
# the unit tests replay; the script then exits 1. Corpora grow in build-fuzz/corpus/ across
# runs and are never committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=60
jobs=1
bf="$root/build-fuzz"
build=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) seconds=3600 ;;
    --time) seconds="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --no-build) build=0 ;;
    --build-dir) bf="$2"; shift ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
if [ "$build" = 1 ]; then
  cmake -S "$root" -B "$bf" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRELVIK_FUZZ=ON \
    -DTRELVIK_TESTS=ON -DTRELVIK_BENCH=OFF -DTRELVIK_VIEWER=OFF >/dev/null
  ninja -C "$bf" >/dev/null
fi
# The target list and each target's header come from the fuzz targets' own table.
seeder="$bf/fuzz/trelvik-fuzz-seeds"
mapfile -t all_targets < <("$seeder" --list)
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
# Seeds of this run only, so runs side by side (ctest -L fuzz -j) do not share a folder.
seeds_dir="$(mktemp -d)"
trap 'rm -rf "$seeds_dir"' EXIT
"$root/fuzz/make_corpus.sh" "$seeds_dir" "$bf" >/dev/null

# Header bytes each target writes in front of its input.
prefix_of() { "$seeder" --header "$1"; }

run_one() {
  local began=$(date +%s)
  run_target "$@"
  echo $(($(date +%s) - began)) >"$bf/logs/$1.seconds"
}

run_target() {
  local t="$1" corpus="$bf/corpus/$1" art="$bf/artifacts/$1/" log="$bf/logs/$1.log"
  mkdir -p "$corpus" "$art" "$bf/logs"
  # An empty corpus folder still gets one empty seed from libFuzzer itself.
  local seeds="$seeds_dir/$t"
  [ "$t" = lib3ds ] && seeds="$seeds_dir/3ds"
  [ "$t" = texture_dds ] && seeds="$seeds_dir/dds"
  # The motion files' seeds: the fixtures' files of that kind.
  case "$t" in
    motion_*)
      local skip
      skip=$(($(prefix_of "$t" | wc -c) + 1))
      for f in "$root/../shared/fixtures/skeleton/"*."${t#motion_}"; do
        [ -f "$f" ] && tail -c +"$skip" "$f" >"$corpus/fixture-$(basename "$f")" || true
      done ;;
  esac
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  # -rss_limit_mb and -malloc_limit_mb catch what escapes the target's own memory bound check.
  local flags=(-dict="$root/fuzz/trelvik.dict" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$art")
  if [ "$t" != lib3ds ]; then
    "$bf/fuzz/fuzz_$t" "$corpus" "${flags[@]}" -max_total_time="$seconds" >"$log" 2>&1 || true
    return
  fi
  # lib3ds on its own fails often, also on seeds: start it again after each finding until the
  # time is used, dropping an input that failed from the corpus so the next start gets past it.
  # Its findings are sorted out afterwards.
  local until=$(($(date +%s) + seconds)) left failed
  : >"$log"
  while left=$((until - $(date +%s))) && [ "$left" -gt 0 ]; do
    "$bf/fuzz/fuzz_$t" "$corpus" "${flags[@]}" -max_total_time="$left" >>"$log" 2>&1 || true
    for a in "$art"*; do
      [ -f "$a" ] || continue
      failed="$(sha1sum <"$a" | cut -d' ' -f1)"
      (cd "$corpus" && sha1sum -- * 2>/dev/null | awk -v h="$failed" '$1 == h {print $2}' | xargs -r rm -f --)
    done
  done
}

start=$(date +%s)
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

found=0
lib3ds_total=0
printf '%-8s %12s %8s %8s %s\n' target executions seconds corpus findings
for t in "${targets[@]}"; do
  log="$bf/logs/$t.log"
  execs=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" 2>/dev/null || true) | awk '{n += $2} END {print n + 0}')
  secs=$(cat "$bf/logs/$t.seconds" 2>/dev/null || true)
  corpus=$(find "$bf/corpus/$t" -type f | wc -l)
  findings=""
  for a in "$bf/artifacts/$t"/*; do
    [ -f "$a" ] || continue
    kind="$(basename "$a" | cut -d- -f1)"
    hash="$(sha1sum "$a" | cut -c1-12)"
    dest="$root/fuzz/regressions/$t-$kind-$hash.bin"
    if [ "$t" = lib3ds ]; then
      # What breaks lib3ds alone is a finding only if it gets through the 3DS reader too.
      mkdir -p "$bf/lib3ds-findings"
      kept="$bf/lib3ds-findings/$kind-$hash.3ds"
      { prefix_of "$t"; cat "$a"; } >"$kept"
      rm -f "$a"
      lib3ds_total=$((lib3ds_total + 1))
      if "$bf/fuzz/fuzz_load" -timeout=10 "$kept" >/dev/null 2>&1; then
        continue
      fi
      cp "$kept" "$dest"
    else
      { prefix_of "$t"; cat "$a"; } >"$dest"
      rm -f "$a"
    fi
    findings="$findings $(basename "$dest")"
    found=1
  done
  printf '%-8s %12s %8s %8s %s\n' "$t" "${execs:-?}" "${secs:-?}" "$corpus" "${findings:- none}"
done
[ "$lib3ds_total" -gt 0 ] &&
  echo "lib3ds alone failed on $lib3ds_total inputs (in $bf/lib3ds-findings/); the 3DS reader guarded those not listed above"
echo "total wall time: $(( $(date +%s) - start )) s; logs in $bf/logs/"
[ "$found" = 0 ] || { echo "new inputs in fuzz/regressions/: replay them with the unit tests"; exit 1; }
