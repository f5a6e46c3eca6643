#!/usr/bin/env bash
# The shipped object exports exactly the eight names, needs nothing beyond libc, and keeps its tables out
# of writable memory once loaded (every relocated table lies in the RELRO segment).
set -euo pipefail
lib=${1:?usage: exports.sh LIBRARY}
fail=0
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' GetBatchUserPackageBody GetBatchUserPackageHeader GetInstallArray GetNumInstallSteps \
  GetNumStringsInBody GetNumStringsInHeader GetNumUpgradeSteps GetUpgradeArray | sort)
if [ "$exports" != "$expected" ]; then echo "FAIL exports differ:"; diff <(echo "$expected") <(echo "$exports") || true; fail=1; fi
needed=$(readelf -d "$lib" | awk '/NEEDED/ {print $5}' | tr -d '[]' | grep -v '^libc\.so\.' || true)
if [ -n "$needed" ]; then echo "FAIL needs more than libc: $needed"; fail=1; fi
if readelf -d "$lib" | grep -q TEXTREL; then echo "FAIL text relocations"; fail=1; fi
if ! readelf -lW "$lib" | grep -q GNU_RELRO; then echo "FAIL no RELRO segment"; fail=1; fi
if ! readelf -dW "$lib" | grep -q 'BIND_NOW\|FLAGS.*NOW'; then echo "FAIL tables not sealed at load (no BIND_NOW)"; fail=1; fi
# Writable data outside RELRO would be tables the loader leaves writable.
data=$(readelf -SW "$lib" | awk '$2 == ".data" {print $6}')
data=$(( 16#${data:-0} ))
if [ -n "$data" ] && [ "$data" -gt 16 ]; then echo "FAIL .data holds $data bytes"; fail=1; fi
# The loader runs no code of the object: no constructor, destructor or start file of any kind.
if readelf -dW "$lib" | grep -qE '\((PRE)?INIT(_ARRAY)?\)|\(FINI(_ARRAY)?\)'; then
  echo "FAIL the object has code that runs at load or unload"; fail=1
fi
# Relocation is one packed list of relative relocations: nothing else for the loader to resolve.
relocs=$(readelf -rW "$lib" | grep 'R_X86_64_' || true)
if [ -n "$relocs" ]; then
  echo "FAIL relocations beyond the packed relative ones: $(wc -l <<<"$relocs")"; fail=1
fi
if [ "$(uname -m)" = x86_64 ] && ! readelf -dW "$lib" | grep -q '(RELR)'; then
  echo "FAIL relative relocations are not packed"; fail=1
fi
# The one writable segment is the RELRO one: it starts at the same address, and nothing follows it.
relro=$(readelf -lW "$lib" | awk '$1 == "GNU_RELRO" {print $3, $6}')
rw=$(readelf -lW "$lib" | awk '$1 == "LOAD" && $7 ~ /W/ {print $3, $6}')
if [ "${relro%% *}" != "${rw%% *}" ] || [ "$(( ${rw##* } ))" -gt "$(( ${relro##* } ))" ]; then
  echo "FAIL writable memory outside RELRO: LOAD $rw, RELRO $relro"; fail=1
fi
for sym in __cxa_throw __gxx_personality_v0 _Znwm _ZTI; do
  if nm -D "$lib" | grep -q "$sym"; then echo "FAIL C++ runtime symbol $sym"; fail=1; fi
done
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
