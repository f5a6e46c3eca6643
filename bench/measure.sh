#!/usr/bin/env bash
# Whole-object and whole-process measurements of the shipped library, each as a ratio to its physical limit
# measured in the same run (the machine may be shared and noisy; a ratio of two side-by-side measurements
# is what stays comparable):
#   1. size: the stripped object against its floor (each distinct string once, plus the records);
#   2. relocations: the packed relative list, and no ordinary ones;
#   3. load: instructions from dlopen to having read every record, against dlopen of an empty object;
#      heap use of the same, against the empty object's; no initialiser;
#   4. expansion: expanding every template against copying the same bytes (Google Benchmark);
#   5. creating a repository: the tool against psql running the tool's script (bench/create_vs_psql.sh).
#
#   bench/measure.sh BUILD_DIR          (a built tree of the default preset, e.g. build/default)
# Environment: BRINSQL_BENCH_NO_SERVER=1 skips 5; BRINSQL_BENCH_REPETITIONS (default 5) repetitions of each
# expansion benchmark; BRINSQL_BENCH_ROUNDS and BRINSQL_BENCH_RUNS are read by create_vs_psql.sh.
set -euo pipefail

build=$(cd "${1:?usage: measure.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
lib=$build/libbrinsql.so
empty=$build/bench/libbrinsql_empty.so
floor_object=$build/bench/libbrinsql_floor.so
probe=$build/bench/load_probe
floor_tool=$build/bench/size_floor
expand=$build/bench/expand_bench
for f in "$lib" "$empty" "$floor_object" "$probe" "$floor_tool" "$expand"; do
  [ -e "$f" ] || { echo "measure: $f not built" >&2; exit 1; }
done
for need in readelf strip valgrind callgrind_annotate python3; do
  command -v "$need" >/dev/null || { echo "measure: $need not found" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# verdict VALUE AIM: whether a ratio is within its aim.
verdict() { python3 -c 'import sys; print("within aim" if float(sys.argv[1]) <= float(sys.argv[2]) else "ABOVE AIM")' "$1" "$2"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.3f}")' "$1" "$2"; }

# ---------------------------------------------------------------------------------------------------------
echo "== 1. size"
floor_line=$("$floor_tool" "$lib")
field() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$floor_line"; }
floor=$(field floor)
strip -o "$tmp/stripped.so" "$lib"
stripped=$(stat -c %s "$tmp/stripped.so")
size_ratio=$(ratio "$stripped" "$floor")
echo "  strings: $(field distinct) distinct of $(field references) referenced, $(field string_bytes) bytes with their NULs"
echo "  records: $(field install) install steps, $(field upgrade) upgrade steps, $(field header) + $(field body) package lines: $(field record_bytes) bytes"
echo "  floor $floor bytes; stripped object $stripped bytes; ratio $size_ratio (aim: <= 1.25, $(verdict "$size_ratio" 1.25))"
# Section sizes, from "[Nr] Name Type Address Off Size ..." with the bracketed number taken off.
sections=$(readelf -SW "$tmp/stripped.so" | sed -n 's/^ *\[ *[0-9]*\] *//p')
section_size() {
  local hex
  hex=$(awk -v n="$1" '$1 == n {print $5}' <<<"$sections")
  echo $((16#${hex:-0}))
}
for s in .rodata .data.rel.ro .relr.dyn .rela.dyn .text .dynamic; do
  printf '  %-14s %8d bytes\n' "$s" "$(section_size "$s")"
done

# ---------------------------------------------------------------------------------------------------------
echo "== 2. relocations"
relocs=$(readelf -rW "$lib")
relr_offsets=$(sed -n 's/^ *\([0-9][0-9]*\) offsets$/\1/p' <<<"$relocs" | awk '{n += $1} END {print n + 0}')
# Ordinary relocation tables (.rela.*, .rel.*) announce their entries as "contains N entries".
rela_entries=$(awk '/^Relocation section / && $3 !~ /\.relr/ {n += $(NF - 1)} END {print n + 0}' <<<"$relocs")
echo "  packed relative relocations: $relr_offsets offsets in $(section_size .relr.dyn) bytes of .relr.dyn (one per non-null pointer in the tables: $(field references))"
echo "  ordinary RELA entries: $rela_entries (aim: 0)"

# ---------------------------------------------------------------------------------------------------------
echo "== 3. load"
dynamic=$(readelf -dW "$lib")
init=$(grep -oE '\((PREINIT_ARRAY|INIT_ARRAY|INIT|FINI_ARRAY|FINI)\)' <<<"$dynamic" || true)
if [ -z "$init" ]; then
  echo "  initialisers: none (no INIT, INIT_ARRAY, PREINIT_ARRAY, FINI or FINI_ARRAY): the loader runs no code of the object"
else
  echo "  initialisers: $(tr '\n' ' ' <<<"$init")(aim: none)"
fi
# Both objects under paths of the same length: the loader keeps copies of the path, so its own allocations
# (and a few instructions) follow the length of the name.
mkdir -p "$tmp/L" "$tmp/E" "$tmp/F"
cp -L "$lib" "$tmp/L/object.so"
cp -L "$empty" "$tmp/E/object.so"
cp -L "$floor_object" "$tmp/F/object.so"

# callgrind counts only measured_region(): dlopen, and for the library the eight look-ups and the reading.
count_instructions() {  # LABEL MODE OBJECT
  local out=$tmp/callgrind.$1
  valgrind --tool=callgrind --toggle-collect=measured_region --callgrind-out-file="$out" \
    "$probe" "$2" "$3" >/dev/null 2>"$tmp/callgrind.$1.log" \
    || { cat "$tmp/callgrind.$1.log" >&2; exit 1; }
  callgrind_annotate "$out" >"$out.self"
  callgrind_annotate --inclusive=yes "$out" >"$out.inclusive"
}
count_instructions library library "$tmp/L/object.so"
count_instructions empty empty "$tmp/E/object.so"
count_instructions floor library "$tmp/F/object.so"  # read the way the library is
python3 - "$tmp" <<'PY'
import re, sys
tmp = sys.argv[1]
def costs(path):
    """Instructions per function from callgrind_annotate, and the total."""
    per, total = {}, None
    for line in open(path):
        m = re.match(r"\s*([\d,]+)\s+(?:\([\d.]+%\)\s+)?(.*)$", line)
        if not m:
            continue
        n, what = int(m.group(1).replace(",", "")), m.group(2)
        if what.startswith("PROGRAM TOTALS"):
            total = n
        else:
            fn = re.sub(r"\s*\[.*\]$", "", what).split(":")[-1]
            per[fn] = per.get(fn, 0) + n
    return per, total
res = {}
for mode in ("library", "empty", "floor"):
    self_costs, total = costs(f"{tmp}/callgrind.{mode}.self")
    incl, _ = costs(f"{tmp}/callgrind.{mode}.inclusive")
    res[mode] = (total, incl.get("_dl_relocate_object", 0), self_costs.get("measured_region", 0))
lib, emp, flo = res["library"], res["empty"], res["floor"]
names = {"library": "dlopen, 8 look-ups, every record read", "empty": "dlopen of the empty object",
         "floor": "the same for the floor object"}
for mode, (total, reloc, own) in res.items():
    print(f"  {names[mode]:<40} {total:>9,} instructions (relocation {reloc:,}; reading loop {own:,})")
r = lib[0] / emp[0]
print(f"  ratio to the empty object {r:.3f} (aim: <= 1.5, {'within aim' if r <= 1.5 else 'ABOVE AIM'})")
print(f"  ratio to the floor object {lib[0] / flo[0]:.3f} (the same tables, every pointer to one string: what "
      "any object with this interface costs)")
PY

heap() {
  valgrind --tool=memcheck "$probe" "$1" "$2" 2>&1 >/dev/null \
    | sed -n 's/.*total heap usage: \([0-9,]*\) allocs, [0-9,]* frees, \([0-9,]*\) bytes allocated.*/\1 \2/p' \
    | tr -d ,
}
read -r lib_allocs lib_bytes <<<"$(heap library "$tmp/L/object.so")"
read -r empty_allocs empty_bytes <<<"$(heap empty "$tmp/E/object.so")"
echo "  heap, whole probe process (memcheck): library $lib_allocs allocations, $lib_bytes bytes; empty object $empty_allocs allocations, $empty_bytes bytes"
if [ "$lib_allocs" = "$empty_allocs" ] && [ "$lib_bytes" = "$empty_bytes" ]; then
  echo "  the library adds no allocation (what is allocated is the loader's own, the same for the empty object)"
else
  echo "  the library adds $((lib_allocs - empty_allocs)) allocations, $((lib_bytes - empty_bytes)) bytes (aim: 0)"
fi

# ---------------------------------------------------------------------------------------------------------
echo "== 4. expansion"
repetitions=${BRINSQL_BENCH_REPETITIONS:-5}
"$expand" --benchmark_format=json --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  >"$tmp/expand.json" 2>"$tmp/expand.log" || { cat "$tmp/expand.log" >&2; exit 1; }
python3 - "$tmp/expand.json" <<'PY'
import json, sys
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
median = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    # With repetitions the medians; a run without them reports each benchmark once.
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    median[b.get("run_name", b["name"])] = b["cpu_time"] * scale[b["time_unit"]]
copy = median.pop("BM_CopyTemplates")
print(f"  {'BM_CopyTemplates (memcpy of every template)':<48} {copy * 1e6:9.1f} us")
for name, t in sorted(median.items()):
    if not name.startswith("BM_ExpandTemplates/"):
        continue
    r = t / copy
    print(f"  {name:<48} {t * 1e6:9.1f} us  ratio {r:7.2f} (aim: <= 4, {'within aim' if r <= 4 else 'ABOVE AIM'})")
print("  (median CPU time of the repetitions, run interleaved in random order)")
PY

# ---------------------------------------------------------------------------------------------------------
echo "== 5. creating a repository"
if [ "${BRINSQL_BENCH_NO_SERVER:-0}" = 1 ]; then
  echo "  skipped (BRINSQL_BENCH_NO_SERVER=1)"
else
  "$here/create_vs_psql.sh" "$build"
fi
