#!/usr/bin/env bash
# The main job: build, start a local PostgreSQL cluster, create a repository through the library, print
# its version row, and drop it again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"

cluster=$(mktemp -d /tmp/brinsql-pg.XXXXXX)
trap 'scripts/pg-cluster.sh stop "$cluster"' EXIT
scripts/pg-cluster.sh start "$cluster"
# shellcheck disable=SC1091
. "$cluster/env"

tool=build/default/tools/brinsql/brinsql
lib=build/default/libbrinsql.so
"$tool" --library "$lib" run create --server "$BRINSQL_TEST_SERVER"
psql "$BRINSQL_TEST_SERVER" -X -c 'SELECT ver_release, ver_min_code_ver, ver_vor_timestamp FROM vor4_versions'
"$tool" --library "$lib" run drop --yes --server "$BRINSQL_TEST_SERVER"
