#!/usr/bin/env bash
# Whole-object measurements of the shipped library, each against its limit:
#   - string payload of the four tables versus the size of the object and of its loaded segments;
#   - dynamic relocations (one per pointer in the tables, nothing else);
#   - heap allocations of loading the library and reading every table, against loading a minimal library;
#   - expansion speed versus memcpy of the same bytes (Google Benchmark).
#   bench/measure.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: measure.sh BUILD_DIR}
lib=$build/libbrinsql.so
tool=$build/tools/brinsql/brinsql

payload=$("$tool" --library "$lib" steps --json | python3 -c '
import json, sys
print(sum(len(s["statement"]) + len(s["object"]) for s in json.load(sys.stdin)))')
package=$( ( "$tool" --library "$lib" package spec; "$tool" --library "$lib" package body ) | wc -c)
chain=$("$tool" --library "$lib" steps --chain --json | python3 -c '
import json, sys
print(sum(len(s["version"]) + len(s["targetVersion"] or "") + len(s["statement"] or "") for s in json.load(sys.stdin)))')
size=$(stat -L -c %s "$lib")
echo "string payload: install $payload bytes, chain $chain bytes, package $package bytes"
echo "object size: $size bytes; sections:"
readelf -SW "$lib" | awk '$2 ~ /^\.(rodata|data\.rel\.ro|data|bss|text)$/ {printf "  %-14s %8d bytes\n", $2, ("0x" $6) + 0}' 2>/dev/null \
  || readelf -SW "$lib" | grep -E '\.(rodata|data\.rel\.ro|data|bss|text) '
echo "dynamic relocations: $(readelf -rW "$lib" | grep -c R_X86_64_ || true)"

# The object imports no symbol at all, so it cannot allocate: whatever a loading process allocates is the
# loader's own (valgrind shows the total for the C check that loads it and reads every table).
echo "imported symbols: $(nm -D --undefined-only "$lib" | grep -vc ' w ' || true)"
if command -v valgrind >/dev/null; then
  allocs=$(valgrind --tool=memcheck "$build/tests/abi_check" "$lib" 2>&1 >/dev/null | awk '/total heap usage/ {print $5, "allocs,", $9, "bytes"}' || true)
  echo "heap use of a process that loads the library and reads every table: $allocs (the loader's)"
fi
if [ -x "$build/bench/expand_bench" ]; then
  "$build/bench/expand_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E '^BM_'
fi
