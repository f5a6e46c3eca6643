#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and
# runs each for BRINSQL_FUZZ_SECONDS seconds (default 60) on a temporary copy of its seed corpus
# (tests/fuzz/corpus/<name>/), which stays as committed. Exits non-zero on any crash, leak, timeout,
# sanitizer report or property violation, and names the input that reproduces it. No server is needed.
#
#   scripts/fuzz.sh [TARGET...]      TARGET: expand_fuzz, args_fuzz, library_fuzz, plsql_fuzz (default: all)
#
# A reproducer runs alone as build/fuzz/tests/fuzz/<target> <file>.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

seconds=${BRINSQL_FUZZ_SECONDS:-60}
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: BRINSQL_FUZZ_SECONDS must be a number of seconds" >&2; exit 2 ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(expand_fuzz args_fuzz library_fuzz plsql_fuzz)
for t in "${targets[@]}"; do
  case "$t" in
    expand_fuzz | args_fuzz | library_fuzz | plsql_fuzz) ;;
    *) echo "fuzz: unknown target $t (expand_fuzz, args_fuzz, library_fuzz, plsql_fuzz)" >&2; exit 2 ;;
  esac
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

bin=$here/build/fuzz/tests/fuzz
artifacts=$here/build/fuzz/artifacts
work=$(mktemp -d -t brinsql-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  corpus=$work/$name
  mkdir -p "$corpus"
  cp -R tests/fuzz/corpus/"$name"/. "$corpus"/
  rm -rf "${artifacts:?}/$name"
  mkdir -p "$artifacts/$name"
  log=$artifacts/$name.log
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$name/")
  [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")

  echo "fuzz: $t for ${seconds}s on $(find "$corpus" -type f | wc -l) seed inputs"
  status=0
  "$bin/$t" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  # Progress lines and the recommended dictionary aside, the log tells what happened.
  sed '/Recommended dictionary/,/End of recommended dictionary/d' "$log" |
    grep -aEv '^(#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|INFO: |[[:space:]]+NEW_FUNC)' || true

  reproducers=$(find "$artifacts/$name" -type f | sort)
  if [ "$status" -ne 0 ] || [ -n "$reproducers" ] ||
     grep -aEq 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|property violated' "$log"; then
    failed=1
    echo "fuzz: $t FAILED (exit status $status); log: $log"
    for r in $reproducers; do
      echo "fuzz: reproducer: $r  (run: $bin/$t $r)"
      for seed in tests/fuzz/corpus/"$name"/*; do
        if cmp -s "$r" "$seed"; then echo "fuzz:   the same input as the committed $seed"; fi
      done
    done
  else
    echo "fuzz: $t passed; corpus grew to $(find "$corpus" -type f | wc -l) inputs"
  fi
done
exit "$failed"
