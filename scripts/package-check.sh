#!/usr/bin/env bash
# The packaging check: builds the Debian package with CPack and lints it, installs it on this machine and
# uses it as a consumer would (the example built with find_package and with pkg-config, the tool against a
# throwaway PostgreSQL cluster), removes it again, cross-builds brinsql.dll with mingw-w64, reads its
# export table, and runs the Windows test program under Wine where Wine installs.
#
#   scripts/package-check.sh
#
# Expects what scripts/install-deps.sh installs; installs lintian, dpkg-dev, mingw-w64 and (if the
# registry has it) Wine itself. Runs as root or with sudo. Build trees and the .deb stay in
# build/package-check (BRINSQL_PACKAGE_CHECK_DIR); everything else is removed at the end, the installed
# package included, and a package of the same name installed beforehand makes it refuse to start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

out=${BRINSQL_PACKAGE_CHECK_DIR:-$here/build/package-check}
mkdir -p "$out"
out=$(cd "$out" && pwd)
native=$out/native
mingw=$out/mingw
jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/brinsql-package-check.XXXXXX")
chmod 755 "$work"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

passed=0
failed=0
installed=0
cluster=""
wine_prefix=""
wineserver=""

say() { printf 'package-check: %s\n' "$*"; }
pass() { passed=$((passed + 1)); say "ok   $1"; }
fail() { failed=$((failed + 1)); say "FAIL $1"; }

# check NAME COMMAND...: runs the command (with errexit in force inside it), counts the outcome, goes on.
check() {
  local name=$1 rc
  shift
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then pass "$name"; else fail "$name"; fi
}

# quietly LOG COMMAND...: runs a long command with its output in LOG, shown only when it fails.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "failed: $* (log: $log)"
    return 1
  fi
}

phase_started=$SECONDS
phase() {
  say "--- $1 (after $((SECONDS - phase_started)) s)"
}

remove_package() {
  $sudo apt-get purge -y -qq brinsql >/dev/null 2>&1 || $sudo dpkg --purge brinsql >/dev/null 2>&1
}

cleanup() {
  local rc=$?
  set +e
  if [ -n "$wine_prefix" ] && [ -n "$wineserver" ]; then
    WINEPREFIX=$wine_prefix "$wineserver" -k >/dev/null 2>&1
  fi
  if [ -n "$cluster" ]; then scripts/pg-cluster.sh stop "$cluster"; fi
  if [ "$installed" -eq 1 ]; then remove_package; fi
  rm -rf "$work"
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then fail "the check stopped early (exit status $rc)"; fi
  say "took $((SECONDS - phase_started)) s"
  say "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] || exit 1
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ----------------------------------------------------------------------------------------------------------
phase "prerequisites"
for tool in cmake c++ cc make pkg-config readelf psql; do
  command -v "$tool" >/dev/null || { say "$tool is missing: run scripts/install-deps.sh first"; exit 1; }
done
installed_ok() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
if installed_ok brinsql; then
  say "a brinsql package is installed already; remove it first (this check installs and removes its own)"
  exit 1
fi
needed=(lintian dpkg-dev gzip binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32)
missing=()
for p in "${needed[@]}"; do installed_ok "$p" || missing+=("$p"); done
want_wine=0
installed_ok wine64 || want_wine=1
if [ ${#missing[@]} -gt 0 ] || [ "$want_wine" -eq 1 ]; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  quietly "$out/apt.log" $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$want_wine" -eq 1 ]; then
  # Wine is optional: the DLL's export table is checked without it.
  if grep -q 'Candidate: [0-9]' <<<"$(apt-cache policy wine64 2>/dev/null)"; then
    $sudo apt-get install -y -qq --no-install-recommends wine64 >"$out/apt-wine.log" 2>&1 \
      || say "wine64 did not install (see $out/apt-wine.log)"
  else
    say "the registry offers no wine64 package"
  fi
fi

# ----------------------------------------------------------------------------------------------------------
phase "native build for /usr"
quietly "$out/native-configure.log" cmake -S "$here" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DBRINSQL_BUILD_TESTS=OFF
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
if [ -z "$version" ] || [ -z "$multiarch" ]; then
  say "cannot tell the version or the multiarch directory"
  exit 1
fi
say "brinsql $version for $arch ($multiarch)"
quietly "$out/native-build.log" cmake --build "$native" -j"$jobs"

phase "install tree"
stage=$work/stage
quietly "$out/install.log" env DESTDIR="$stage" cmake --install "$native"
lib=usr/lib/$multiarch

layout() {
  local f
  for f in "$lib/libbrinsql.so.$version" "$lib/libbrinsql.so.1" "$lib/libbrinsql.so" \
    usr/include/brinsql/brinsql.h \
    "$lib/cmake/brinsql/brinsqlConfig.cmake" "$lib/cmake/brinsql/brinsqlConfigVersion.cmake" \
    "$lib/cmake/brinsql/brinsqlTargets.cmake" "$lib/pkgconfig/brinsql.pc" \
    usr/bin/brinsql usr/share/man/man1/brinsql.1.gz \
    usr/share/brinsql/demodata.sql usr/share/brinsql/vor4_batch_user_spec.sql \
    usr/share/brinsql/vor4_batch_user_body.sql \
    usr/share/doc/brinsql/copyright usr/share/doc/brinsql/changelog.gz; do
    [ -e "$stage/$f" ] || { echo "missing: $f"; return 1; }
  done
  [ "$(readlink "$stage/$lib/libbrinsql.so.1")" = "libbrinsql.so.$version" ]
  grep -q 'SONAME.*\[libbrinsql\.so\.1\]' <<<"$(readelf -d "$stage/$lib/libbrinsql.so.$version")"
  # The installed texts are the sources the library was generated from.
  cmp "$stage/usr/share/brinsql/demodata.sql" src/demo/demodata.sql
  cmp "$stage/usr/share/brinsql/vor4_batch_user_spec.sql" src/batch/vor4_batch_user_spec.sql
  cmp "$stage/usr/share/brinsql/vor4_batch_user_body.sql" src/batch/vor4_batch_user_body.sql
}
check "cmake --install lays out library, header, CMake package, pkg-config file, tool, manual, texts" layout

manual() {
  # The manual documents every command and exit status, and is of this version.
  local page
  page=$(gzip -dc "$stage/usr/share/man/man1/brinsql.1.gz")
  grep -q "^\.TH BRINSQL 1 .*\"brinsql $version\"" <<<"$page"
  local c
  for c in steps script run standin package 'decode\\-item\\-key' info 'upgrade\\-plan'; do
    grep -q "^\.SS $c\$" <<<"$page" || { echo "manual: no section for $c"; return 1; }
  done
  local items
  items=$(grep -A1 '^\.TP' <<<"$page")
  for c in 0 1 2 3 4 7 8; do grep -q "^\.B $c\$" <<<"$items" || { echo "manual: exit status $c"; return 1; }; done
  if command -v groff >/dev/null; then
    local warnings
    warnings=$(groff -man -ww -z <<<"$page" 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  fi
}
check "manual page: every command, every exit status, no roff warning" manual

relocatable() {
  # The CMake package found under another prefix, and the library loaded from there.
  cp -r examples "$work/example-staged"
  cmake -S "$work/example-staged" -B "$work/example-staged/build" -DCMAKE_PREFIX_PATH="$stage/usr" >/dev/null
  cmake --build "$work/example-staged/build" >/dev/null
  local text
  text=$(LD_LIBRARY_PATH=$stage/$lib "$work/example-staged/build/brinsql-summary")
  grep -q "^release  4.1.11.0.0$" <<<"$text"
}
check "the CMake package is relocatable" relocatable

# Installed with --prefix elsewhere and moved: the tool finds its library and data, brinsql.pc and the CMake
# package serve the example from there.
check "an installation under another prefix, moved: tool, data, pkg-config file and CMake package" \
  tests/install/relocated_install.sh "$native" "$here"

# ----------------------------------------------------------------------------------------------------------
phase "Debian package"
rm -f "$out"/deb/*.deb
quietly "$out/cpack.log" cpack -G DEB --config "$native/CPackConfig.cmake" -B "$out/deb"
deb=$out/deb/brinsql_${version}_$arch.deb
[ -f "$deb" ] || { say "cpack made no $deb"; exit 1; }
say "$deb"

contents() {
  # The package holds exactly the files that cmake --install lays out.
  diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort) \
    <(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort)
  grep -q 'libc6' <<<"$(dpkg-deb -f "$deb" Depends)"
  grep -q '^\./triggers$' <<<"$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf -)"
}
check "the package holds the installed files and declares its dependencies" contents

# A build configured for a local installation (/usr/local) still makes a package that installs under /usr.
local_prefix_package() {
  local local_build=$out/local deb_dir=$out/deb-local
  quietly "$out/local-configure.log" cmake -S "$here" -B "$local_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr/local -DBRINSQL_BUILD_TESTS=OFF
  quietly "$out/local-build.log" cmake --build "$local_build" -j"$jobs"
  rm -rf "$deb_dir"
  quietly "$out/local-cpack.log" cpack -G DEB --config "$local_build/CPackConfig.cmake" -B "$deb_dir"
  local paths
  paths=$(dpkg-deb -c "$deb_dir/brinsql_${version}_$arch.deb" | awk '$1 !~ /^d/ {print $6}')
  grep -q '^\./usr/bin/brinsql$' <<<"$paths"
  ! grep -v '^\./usr/' <<<"$paths"
  ! grep '^\./usr/local/' <<<"$paths"
}
check "a package built for /usr/local installs under /usr" local_prefix_package

run_lintian() {
  lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -v '^running with root privileges'
  return "${PIPESTATUS[0]}"
}
check "lintian reports no error and no warning" run_lintian

# ----------------------------------------------------------------------------------------------------------
phase "Windows DLL (mingw-w64)"
quietly "$out/mingw-configure.log" cmake -S "$here" -B "$mingw" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINSQL_LIBRARY_ONLY=ON -DBRINSQL_GENERATOR="$native/brinsql-gen"
quietly "$out/mingw-build.log" cmake --build "$mingw" -j"$jobs"
dll=$mingw/brinsql.dll
wincc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$mingw/CMakeCache.txt")
objdump=x86_64-w64-mingw32-objdump

# "ORDINAL NAME" for each named export of a PE file, by ordinal. objdump lists the name table with each
# name's index into the address table, to which the ordinal base is added; newer versions print the
# biased ordinal beside it as +base[N].
pe_exports() {
  "$objdump" -p "$1" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && NF == 0 { names = 0 }
    names && /^[[:space:]]*\[/ {
      line = $0
      if (match(line, /\+base\[ *[0-9]+\]/)) {
        n = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", n); ordinal = n + 0
      } else {
        match(line, /\[ *[0-9]+\]/); n = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", n)
        ordinal = n + base
      }
      print ordinal, $NF
    }' | sort -n
}
expected_exports() {
  printf '%s\n' "1 GetInstallArray" "2 GetNumInstallSteps" "3 GetUpgradeArray" "4 GetNumUpgradeSteps" \
    "5 GetBatchUserPackageHeader" "6 GetNumStringsInHeader" "7 GetBatchUserPackageBody" \
    "8 GetNumStringsInBody"
}
# The export table holds eight entries in all (no export by ordinal alone) and exactly the eight names at
# ordinals 1 to 8.
export_table_of() {
  local table
  table=$("$objdump" -p "$1")
  grep -Eq '^[[:space:]]*Export Address Table[[:space:]]+0+8$' <<<"$table"
  diff <(expected_exports) <(pe_exports "$1")
}
dll_exports() {
  export_table_of "$dll"
  grep -Eq '^Name[[:space:]]+[0-9a-f]+ brinsql\.dll$' <<<"$("$objdump" -p "$dll")"
  pe_exports "$dll"
}
check "brinsql.dll exports exactly the eight names at ordinals 1-8" dll_exports

# The reading of the export table must see ordinals, not only names: a DLL with two ordinals swapped fails.
swapped_ordinals() {
  local d=$work/swapped n i=1
  mkdir -p "$d"
  : >"$d/swapped.c"
  printf 'LIBRARY swapped\nEXPORTS\n' >"$d/swapped.def"
  while read -r _ n; do
    echo "int $n(void) { return $i; }" >>"$d/swapped.c"
    case $i in 1) echo "    $n @2" ;; 2) echo "    $n @1" ;; *) echo "    $n @$i" ;; esac >>"$d/swapped.def"
    i=$((i + 1))
  done < <(expected_exports)
  "$wincc" -shared -o "$d/swapped.dll" "$d/swapped.c" "$d/swapped.def"
  ! export_table_of "$d/swapped.dll" >/dev/null
}
check "the export-table check refuses swapped ordinals" swapped_ordinals

dll_imports() {
  # Nothing at run time beyond the system's own DLLs.
  local dlls
  dlls=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}')
  echo "imports: $(tr '\n' ' ' <<<"$dlls")"
  ! grep -Eiv '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls"
}
check "brinsql.dll needs only system DLLs" dll_imports

# Debian's wine64 package keeps its loader off the path unless the wine package is installed too.
wine=$(command -v wine64 || true)
if [ -z "$wine" ]; then
  for w in $(dpkg -L wine64 2>/dev/null | grep '/wine64$' || true); do
    if [ -f "$w" ] && [ -x "$w" ]; then wine=$w; break; fi
  done
fi
[ -n "$wine" ] || wine=$(command -v wine || true)
if [ -n "$wine" ]; then
  for s in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver" \
    "$(command -v wineserver || true)"; do
    if [ -n "$s" ] && [ -x "$s" ]; then wineserver=$s; break; fi
  done
  under_wine() {
    local d=$work/wine
    mkdir -p "$d/home"
    cp "$dll" "$d/"
    "$wincc" -std=c11 -O2 -Wall -Wextra -Werror -I"$here/include" -o "$d/dll_check.exe" \
      tests/windows/dll_check.c
    # A fresh prefix, no display, no downloads of Wine's own add-ons.
    (cd "$d" && HOME=$d/home WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
      timeout 300 "$wine" dll_check.exe) >"$d/out.txt" 2>"$d/wine.log" \
      || { cat "$d/out.txt" "$d/wine.log"; return 1; }
    cat "$d/out.txt"
    grep -Eq '^[0-9]+ passed, 0 failed' "$d/out.txt"
  }
  wine_prefix=$work/wine/prefix
  check "under Wine, brinsql.dll loads by name and serves the same functions by ordinal" under_wine
else
  say "Wine is not installed: the Windows test program is not run"
fi

# ----------------------------------------------------------------------------------------------------------
phase "install the package"
quietly "$out/apt-install.log" $sudo apt-get install -y --no-install-recommends "$deb"
installed=1
dpkg -L brinsql | sort >"$work/files"

installed_tree() {
  [ "$(command -v brinsql)" = /usr/bin/brinsql ]
  grep -q "libbrinsql\.so\.1 .*=> .*/libbrinsql\.so\.1$" <<<"$(ldconfig -p)"
  [ "$(pkg-config --modversion brinsql)" = "$version" ]
  [ "$(pkg-config --variable=soname brinsql)" = libbrinsql.so.1 ]
  if command -v man >/dev/null; then [ "$(man -w brinsql)" = /usr/share/man/man1/brinsql.1.gz ]; fi
  # The tool finds the installed library by its soname, and its texts match the installed sources.
  local part
  for part in spec body; do
    (cd "$work" && env -u BRINSQL_LIBRARY brinsql package "$part") \
      | cmp - "/usr/share/brinsql/vor4_batch_user_$part.sql"
  done
}
check "the installed package: tool on the path, library in the loader's cache, pkg-config, manual" \
  installed_tree

summary_ok() {
  local text=$1
  local loaded
  loaded=$(sed -n 's/^library  //p' <<<"$text")
  [ "$(realpath "$loaded")" = "$(realpath "/usr/lib/$multiarch/libbrinsql.so.1")" ]
  grep -q '^install catalogue: 1674 steps' <<<"$text"
  grep -q '^upgrade chain: 76 steps' <<<"$text"
  grep -q '^package specification: 58 lines' <<<"$text"
  grep -q '^package body: 1192 lines' <<<"$text"
  grep -q '^release  4.1.11.0.0$' <<<"$text"
}
example_cmake() {
  cp -r examples "$work/example-cmake"
  cmake -S "$work/example-cmake" -B "$work/example-cmake/build" >/dev/null
  cmake --build "$work/example-cmake/build" >/dev/null
  env -u LD_LIBRARY_PATH "$work/example-cmake/build/brinsql-summary" >"$work/summary-cmake.txt"
  cat "$work/summary-cmake.txt"
  summary_ok "$(cat "$work/summary-cmake.txt")"
}
check "the example, built with find_package(brinsql CONFIG), loads the installed library" example_cmake

example_pkg_config() {
  cp -r examples "$work/example-make"
  make -s -C "$work/example-make" >/dev/null
  env -u LD_LIBRARY_PATH "$work/example-make/brinsql-summary" >"$work/summary-make.txt"
  summary_ok "$(cat "$work/summary-make.txt")"
  diff "$work/summary-cmake.txt" "$work/summary-make.txt"
}
check "the example, built with pkg-config, prints the same summary" example_pkg_config

phase "the installed tool against a throwaway cluster"
cluster=$work/pg
scripts/pg-cluster.sh start "$cluster"
# shellcheck disable=SC1091
. "$cluster/env"
sql() { psql "$BRINSQL_TEST_SERVER" -XAtqc "$1"; }
tool() { (cd "$work" && env -u BRINSQL_LIBRARY -u LD_LIBRARY_PATH brinsql "$@"); }

run_create() {
  tool run create --server "$BRINSQL_TEST_SERVER"
  [ "$(sql 'SELECT ver_release FROM vor4_versions')" = 4.1.11.0.0 ]
}
check "brinsql run create" run_create
# The demonstration data script is read from the installed data directory.
check "brinsql run demo-create (the installed demodata.sql)" \
  tool run demo-create --server "$BRINSQL_TEST_SERVER"
check "brinsql run demo-drop" tool run demo-drop --yes --server "$BRINSQL_TEST_SERVER"
run_drop() {
  tool run drop --yes --server "$BRINSQL_TEST_SERVER"
  [ "$(sql "SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'vor4\_%'")" = 0 ]
}
check "brinsql run drop" run_drop
scripts/pg-cluster.sh stop "$cluster"
cluster=""

phase "remove the package"
remove_package
installed=0
removed() {
  if installed_ok brinsql; then echo "still installed"; return 1; fi
  local f left=0
  while read -r f; do
    if [ -f "$f" ] || [ -L "$f" ]; then echo "left behind: $f"; left=1; fi
  done <"$work/files"
  [ "$left" -eq 0 ]
  if grep -q 'libbrinsql\.so\.1' <<<"$(ldconfig -p)"; then echo "still in the loader's cache"; return 1; fi
}
check "the package removes cleanly" removed
