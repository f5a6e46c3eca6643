#!/usr/bin/env bash
# A scheduled report over the demonstration data set, from an empty database to its third run:
#   examples/batch/run.sh URI          (a PostgreSQL URI whose user may create objects in it)
# Needs the built tool (BRINSQL, default build/default/tools/brinsql/brinsql) and psql.
set -euo pipefail
uri=${1:?usage: examples/batch/run.sh URI}
here=$(cd "$(dirname "$0")/../.." && pwd)
brinsql=${BRINSQL:-$here/build/default/tools/brinsql/brinsql}
export BRINSQL_LIBRARY=${BRINSQL_LIBRARY:-$here/build/default/libbrinsql.so.1}

echo "== the repository, the demonstration data and the batch user package"
"$brinsql" run create --server "$uri" --quiet
"$brinsql" run demo-create --server "$uri" --script-dir "$here/src/demo" --quiet
psql -X -q -v ON_ERROR_STOP=1 "$uri" -c "INSERT INTO vor4_vor_users (eu_id, eu_username, eu_security_model,
  eu_use_pub_privs, eu_role_flag, eu_element_state, eu_created_by, eu_created_date, eu_batch_cmt_sz)
  VALUES (500, 'ANALYST', 0, 0, 0, 0, 'example', now(), 100)"
"$brinsql" run batch-user --server "$uri"

echo "== scheduled the day before its first run"
"$brinsql" batch schedule --server "$uri" --report "$here/examples/batch/sales_by_region.json" \
  --clock '2026-06-14 18:00:00'
"$brinsql" jobs list --server "$uri"

for clock in '2026-06-15 06:00:00' '2026-06-16 06:00:00' '2026-06-18 09:30:00'; do
  echo "== the queue at $clock"
  "$brinsql" jobs run-due --server "$uri" --clock "$clock"
  "$brinsql" batch list --server "$uri"
done

echo "== the first query's result of the last run"
table=$(psql -X -At "$uri" -c "SELECT bqt_table_name FROM vor4_bq_tables ORDER BY bqt_id DESC LIMIT 1 OFFSET 1")
psql -X "$uri" -c "SELECT * FROM $table"

echo "== cancelled"
id=$(psql -X -At "$uri" -c "SELECT br_id FROM vor4_batch_reports")
"$brinsql" batch cancel --server "$uri" --id "$id"
"$brinsql" jobs list --server "$uri"
