#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and the main job: started as an unprivileged user on a free
# loopback port in a temporary directory, and removed again.
#
#   scripts/pg-cluster.sh start DIR    initialise and start; writes DIR/env with the connection settings
#   scripts/pg-cluster.sh stop DIR     stop and remove
#
# It takes up to 300 connections: the tests run side by side, and an upgrade over several connections opens
# several of its own, and records commit times (the tests of writers during an upgrade read them). Members
# of the role brinsql_password_login (which the tests make) authenticate with a
# password; every other role is trusted.
#
# DIR/env sets BRINSQL_TEST_SERVER (a libpq URI for the superuser), BRINSQL_TEST_ODBC (an ODBC connection
# string for the same database) and BRINSQL_TEST_PORT.
set -euo pipefail

cmd=${1:?usage: pg-cluster.sh start|stop DIR}
dir=${2:?usage: pg-cluster.sh start|stop DIR}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || { echo "pg-cluster: PostgreSQL server binaries not found" >&2; exit 1; }

# PostgreSQL refuses to run as root; run it as a dedicated unprivileged account.
run_as() {
  if [ "$(id -u)" -eq 0 ]; then
    id brinsqlpg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin brinsqlpg
    setpriv --reuid=brinsqlpg --regid="$(id -g brinsqlpg)" --clear-groups "$@"
  else
    "$@"
  fi
}

free_port() {
  local p
  for p in $(seq 55432 55632); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  echo "pg-cluster: no free port" >&2
  return 1
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ "$(id -u)" -eq 0 ] && { id brinsqlpg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin brinsqlpg; chown brinsqlpg "$dir"; }
    chmod 700 "$dir"
    port=$(free_port)
    run_as "$pgbin/initdb" -D "$dir/data" -U postgres --auth=trust --no-instructions -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
    # Members of brinsql_password_login log in with their passwords, as in a deployment; every other role
    # of this throwaway cluster is trusted.
    hba=$(cat "$dir/data/pg_hba.conf")
    cat >"$dir/data/pg_hba.conf" <<HBA
local all +brinsql_password_login scram-sha-256
host all +brinsql_password_login 127.0.0.1/32 scram-sha-256
host all +brinsql_password_login ::1/128 scram-sha-256
$hba
HBA
    run_as "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c full_page_writes=off -c max_connections=300 -c track_commit_timestamp=on" start >/dev/null \
      || { cat "$dir/server.log" >&2; exit 1; }
    cat >"$dir/env" <<ENV
export BRINSQL_TEST_PORT=$port
export BRINSQL_TEST_SERVER='postgresql://postgres@127.0.0.1:$port/postgres'
export BRINSQL_TEST_ODBC='Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=postgres;Uid=postgres;Pwd=;'
ENV
    chmod 644 "$dir/env"
    echo "pg-cluster: PostgreSQL running on 127.0.0.1:$port"
    ;;
  stop)
    [ -d "$dir/data" ] && run_as "$pgbin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
  *)
    echo "usage: pg-cluster.sh start|stop DIR" >&2
    exit 2
    ;;
esac
