#!/usr/bin/env bash
# The test command: installs what is needed, builds with warnings as errors, starts a throwaway
# PostgreSQL cluster, runs every test, and stops the cluster again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

scripts/install-deps.sh
cmake --preset default -DBRINSQL_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset default -j"$(nproc)"

cluster=$(mktemp -d /tmp/brinsql-pg.XXXXXX)
trap 'scripts/pg-cluster.sh stop "$cluster"' EXIT
scripts/pg-cluster.sh start "$cluster"
# shellcheck disable=SC1091
. "$cluster/env"

ctest --preset default -j"$(nproc)"

# The shipped forms: the installed tree, the Debian package on this machine, the Windows DLL.
scripts/package-check.sh
