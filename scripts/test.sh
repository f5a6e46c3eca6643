#!/usr/bin/env bash
# The test command: installs what is needed, checks the sources' format, builds with warnings as errors,
# starts a throwaway PostgreSQL cluster, runs every test, then the thread tests under ThreadSanitizer (the
# staged upgrade's on the cluster), the fuzz targets for a bounded time, and the checks of the shipped
# forms; the cluster is stopped at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

scripts/install-deps.sh
# Every C and C++ source of the tree is formatted as .clang-format says.
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake --preset default -DBRINSQL_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset default -j"$(nproc)"

cluster=$(mktemp -d /tmp/brinsql-pg.XXXXXX)
trap 'scripts/pg-cluster.sh stop "$cluster"' EXIT
scripts/pg-cluster.sh start "$cluster"
# shellcheck disable=SC1091
. "$cluster/env"

ctest --preset default -j"$(nproc)"

# Many threads loading the library and reading its tables at once, and the upgrade over several
# connections (one thread each) on the cluster, under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)" --target thread_tests db_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/db_tests \
  --gtest_filter='StagedUpgrade.*:UpgradeStaged/*:*UpgradeFault*_staged'

# Template expansion and the command line under libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# for a bounded time each (BRINSQL_FUZZ_SECONDS).
BRINSQL_FUZZ_SECONDS=${BRINSQL_FUZZ_SECONDS:-60} scripts/fuzz.sh

# The shipped forms: the installed tree, the Debian package on this machine, the Windows DLL.
scripts/package-check.sh
