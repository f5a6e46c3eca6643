#!/usr/bin/env bash
# An installation under a prefix of its own, then moved: the tool finds the library and the data installed
# beside it with nothing in its environment, and the example consumer builds against the tree with
# pkg-config and with the CMake package and loads the library from it.
#
#   relocated_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build directory}
source=${2:?source directory}
work=$(mktemp -d "${TMPDIR:-/tmp}/brinsql-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/prefix"
prefix=$work/prefix
tool=$prefix/bin/brinsql
library=$(find "$prefix" -name 'libbrinsql.so.1' | head -n 1)
[ -n "$library" ] || fail "no libbrinsql.so.1 under the prefix"
libdir=$(dirname "$library")

# The tool, run from elsewhere with an empty environment, loads the library of its own prefix.
out=$(cd / && env -i "$tool" --version) || fail "--version: exit $?"
grep -qx "library $library" <<<"$out" || fail "--version does not name $library: $out"
grep -qx "repository release 4.1.11.0.0" <<<"$out" || fail "--version: $out"
(cd / && env -i "$tool" steps --class CreateSequence | grep -q '^619	CreateSequence	') || fail "steps"

# It finds its data: run demo-create goes as far as the (unreachable) server; without the script it is a
# usage error that names the directory it looked in.
unreachable='postgresql://nobody@127.0.0.1:1/none?connect_timeout=2'
set +e
(cd / && env -i "$tool" run demo-create --server "$unreachable" >/dev/null 2>&1)
rc=$?
set -e
[ "$rc" -eq 4 ] || fail "run demo-create with the installed data: exit $rc, not 4"
rm "$prefix/share/brinsql/demodata.sql"
set +e
err=$(cd / && env -i "$tool" run demo-create --server "$unreachable" 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "run demo-create without the data script: exit $rc, not 2"
grep -qF "is not in $prefix/share/brinsql" <<<"$err" || fail "the message names no directory: $err"
grep -qF -- "--script-dir" <<<"$err" || fail "the message names no --script-dir: $err"

# A tool with no library beside it says where it looked and how to name one (unless the loader's own
# search path holds an installed library, which it then uses).
if ! ldconfig -p 2>/dev/null | grep -q 'libbrinsql\.so\.1 '; then
  mkdir -p "$work/alone/bin"
  cp "$tool" "$work/alone/bin/"
  for args in "steps" "--version"; do
    set +e
    err=$(cd / && env -i "$work/alone/bin/brinsql" $args 2>&1 >/dev/null)
    rc=$?
    set -e
    [ "$rc" -eq 3 ] || fail "$args without a library: exit $rc, not 3"
    for word in "$work/alone/" "--library" "BRINSQL_LIBRARY"; do
      grep -qF -- "$word" <<<"$err" || fail "$args without a library does not name $word: $err"
    done
  done
fi

# pkg-config reads the prefix from where the file stands.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(realpath "$(pkg-config --variable=prefix brinsql)")" = "$(realpath "$prefix")" ] \
  || fail "brinsql.pc: prefix $(pkg-config --variable=prefix brinsql)"
cp -r "$source/examples" "$work/make"
make -s -C "$work/make" >/dev/null || fail "the example does not build with pkg-config"
LD_LIBRARY_PATH=$libdir "$work/make/brinsql-summary" | grep -qx 'release  4.1.11.0.0' \
  || fail "the example built with pkg-config"

cp -r "$source/examples" "$work/cmake"
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null \
  || fail "the example does not configure with the CMake package"
cmake --build "$work/cmake/build" >/dev/null || fail "the example does not build with the CMake package"
LD_LIBRARY_PATH=$libdir "$work/cmake/build/brinsql-summary" | grep -qx 'release  4.1.11.0.0' \
  || fail "the example built with the CMake package"
echo "relocated installation: tool, data, pkg-config and CMake package all serve from $prefix"
