#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine: compiler and build tools, the libraries the
# tool is built on, a PostgreSQL server with the ODBC driver, Node.js for the native-dialect check, clang
# with its fuzzing runtime, the measuring tools of bench/, Graphviz for the schema reference's diagrams and
# Chromium for the check that reads the reference in a browser.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev libgmp-dev
  libpq-dev postgresql postgresql-contrib
  unixodbc unixodbc-dev odbc-postgresql
  clang-format valgrind binutils
  clang libclang-rt-14-dev hyperfine
  graphviz chromium
)
# Node.js runs the native-dialect check; Debian's packages serve where no node is installed.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The PostgreSQL ODBC driver registers itself with the driver manager on install; make sure it is.
if ! odbcinst -q -d 2>/dev/null | grep -q 'PostgreSQL Unicode'; then
  template=/usr/share/psqlodbc/odbcinst.ini.template
  [ -f "$template" ] || { echo "install-deps: ODBC driver template missing" >&2; exit 1; }
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo odbcinst -i -d -f "$template" >/dev/null
fi

# The npm packages of the native-dialect check and of the reference's browser check, exactly as locked.
here=$(cd "$(dirname "$0")/.." && pwd)
(cd "$here/tests/dialect" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
(cd "$here/tests/reference" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
echo "install-deps: done"
