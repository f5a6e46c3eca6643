#!/usr/bin/env bash
# Creating a repository with the tool against running the same statements with the server's own client:
#   brinsql run create --server URI --schema S --quiet
# against psql running the script that `brinsql script create --schema S` prints (every statement the tool
# sends), once statement by statement (autocommit) and once as a single transaction (psql -1). Each run starts from an
# empty schema S owned by the connecting user (hyperfine --prepare drops and re-creates it, and drops the
# stand-in schema too, which both sides create again). The commands alternate: several hyperfine rounds,
# the order of the commands reversed every other round, all runs of a command pooled.
#
#   bench/create_vs_psql.sh BUILD_DIR
# Environment: BRINSQL_BENCH_ROUNDS (default 4), BRINSQL_BENCH_RUNS runs of each command per round
# (default 3). Starts its own throwaway cluster (scripts/pg-cluster.sh) and stops it on exit.
set -euo pipefail

build=$(cd "${1:?usage: create_vs_psql.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
tool=$build/tools/brinsql/brinsql
lib=$build/libbrinsql.so
rounds=${BRINSQL_BENCH_ROUNDS:-4}
runs=${BRINSQL_BENCH_RUNS:-3}
schema=brinsql_bench

for need in hyperfine psql python3; do
  command -v "$need" >/dev/null || { echo "create_vs_psql: $need not found" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "create_vs_psql: $tool not built" >&2; exit 1; }
[ -e "$lib" ] || { echo "create_vs_psql: $lib not built" >&2; exit 1; }

# The cluster's directory apart from ours: the server runs as another user, who must reach it.
work=$(mktemp -d)
cluster=$(mktemp -d)
cleanup() {
  "$root/scripts/pg-cluster.sh" stop "$cluster" >/dev/null 2>&1 || true
  rm -rf "$work" "$cluster"
}
trap cleanup EXIT
"$root/scripts/pg-cluster.sh" start "$cluster" >/dev/null
# shellcheck disable=SC1091
. "$cluster/env"
uri=$BRINSQL_TEST_SERVER

# The script sets the search path to the schema given and the stand-in schema, so psql creates the
# objects in $schema exactly where the tool does.
script=$work/create.sql
"$tool" --library "$lib" script create --schema "$schema" >"$script"
search_path=$(grep -m1 -F "set_config('search_path', '$schema, " "$script" | sed 's/^ *//' || true)
[ -n "$search_path" ] || { echo "create_vs_psql: the script does not set the search path" >&2; exit 1; }

reset_sql="SET client_min_messages = warning; DROP SCHEMA IF EXISTS $schema CASCADE; DROP SCHEMA IF EXISTS vor4_standin CASCADE; CREATE SCHEMA $schema AUTHORIZATION CURRENT_USER;"
prepare="psql -X -q -v ON_ERROR_STOP=1 -d $uri -c '$reset_sql'"
cmd_tool="$tool --library $lib run create --server $uri --schema $schema --quiet"
cmd_psql="psql -X -q -v ON_ERROR_STOP=1 -d $uri -f $script"
cmd_psql1="psql -X -q -1 -v ON_ERROR_STOP=1 -d $uri -f $script"

# Every command must leave the same objects behind before its time means anything (this pass also warms
# the caches for the timed runs).
objects() {
  psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$uri" -c \
    "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '$schema'"
}
expected=""
for cmd in "$cmd_tool" "$cmd_psql" "$cmd_psql1"; do
  psql -X -q -v ON_ERROR_STOP=1 -d "$uri" -c "$reset_sql" >/dev/null
  $cmd >"$work/check.log" 2>&1 || { echo "create_vs_psql: failed: $cmd" >&2; tail -n 20 "$work/check.log" >&2; exit 1; }
  count=$(objects)
  if [ -z "$expected" ]; then
    expected=$count
  elif [ "$count" != "$expected" ]; then
    echo "create_vs_psql: '$cmd' left $count relations in $schema, the tool $expected" >&2
    exit 1
  fi
done

names=(tool psql psql-1)
cmds=("$cmd_tool" "$cmd_psql" "$cmd_psql1")
for ((r = 1; r <= rounds; r++)); do
  args=()
  order=(0 1 2)
  ((r % 2 == 0)) && order=(2 1 0)
  for i in "${order[@]}"; do args+=(--command-name "${names[$i]}" "${cmds[$i]}"); done
  hyperfine -N --style none --runs "$runs" --prepare "$prepare" --export-json "$work/round$r.json" \
    "${args[@]}" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
done

echo "  $expected relations created in schema $schema by each command; the script ($(wc -l <"$script") lines, $(wc -c <"$script") bytes) begins: $search_path"
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
labels = {
    "tool": "brinsql run create",
    "psql": "psql -f script (autocommit)",
    "psql-1": "psql -1 -f script (one transaction)",
}
for name in ("tool", "psql", "psql-1"):
    t = times[name]
    print(f"  {labels[name]:<38} mean {statistics.mean(t) * 1000:8.1f} ms  median "
          f"{statistics.median(t) * 1000:8.1f} ms  sd {statistics.stdev(t) * 1000:6.1f} ms  ({len(t)} runs)")
tool = statistics.mean(times["tool"])
for name in ("psql", "psql-1"):
    r = tool / statistics.mean(times[name])
    print(f"  ratio tool / {name:<7} {r:6.3f} (mean over mean; aim: <= 1.0, {'within aim' if r <= 1.0 else 'ABOVE AIM'})")
PY
