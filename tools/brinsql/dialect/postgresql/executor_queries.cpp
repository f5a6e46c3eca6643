// The PL/SQL executor on PostgreSQL. Its statements name the stand-in's objects by their schema and the
// server's operators and functions by pg_catalog, so that no object of the code's own schema that the
// search path finds first stands in for them.
#include "dialect/postgresql/executor_queries.h"

#include "dialect/postgresql/spellings.h"
#include "dialect/postgresql/standin.h"

namespace brinsql::tool {

namespace {

class PostgresExecutor final : public ExecutorQueries {
 public:
  std::string_view sysdate() const override { return kPostgresSessionSysdate; }
  std::string sequence_value(std::string_view name, bool next) const override {
    return postgres_sequence_value(name, next);
  }
  std::string column_names(std::string_view relations) const override {
    return "SELECT DISTINCT pg_catalog.upper(a.attname) FROM pg_catalog.pg_attribute a WHERE a.attnum "
           "OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped AND a.attrelid OPERATOR(pg_catalog.=) ANY "
           "(SELECT "
           "pg_catalog.to_regclass(x) FROM pg_catalog.unnest(ARRAY[" +
           std::string(relations) + "]::pg_catalog.text[]) AS x)";
  }

  std::string_view standin_objects() const override { return kStandin_plsql_standin; }
  std::string_view batch_run_package() const override { return kStandin_batch_run_package; }
  std::string_view standin_mark() const override {
    return "SELECT coalesce(pg_catalog.obj_description(pg_catalog.to_regclass('vor4_standin.plsql_units'),"
           " 'pg_class'), '')";
  }
  std::string install_standin(std::string_view mark) const override {
    return "SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('vor4_standin plsql'));\n" +
           std::string(kStandin_plsql_standin) + "\nCOMMENT ON TABLE vor4_standin.plsql_units IS " +
           std::string(mark) + ";";
  }

  std::string_view unit_source() const override {
    return "SELECT source FROM vor4_standin.plsql_units WHERE schema_name OPERATOR(pg_catalog.=) $1 AND "
           "unit_name OPERATOR(pg_catalog.=) $2 AND unit_kind OPERATOR(pg_catalog.=) $3";
  }
  std::string_view store_unit() const override {
    return "INSERT INTO vor4_standin.plsql_units (schema_name, unit_name, unit_kind, source) VALUES ($1, $2, "
           "$3, $4) "
           "ON CONFLICT (schema_name, unit_name, unit_kind) "
           "DO UPDATE SET source = EXCLUDED.source, compiled_at = localtimestamp(0)";
  }

  std::string_view submit_job() const override {
    return "INSERT INTO vor4_standin.plsql_jobs (schema_name, what, next_date, job_interval) "
           "VALUES ($1, $2, $3, $4) RETURNING job";
  }
  std::string_view remove_job() const override {
    return "DELETE FROM vor4_standin.plsql_jobs WHERE job OPERATOR(pg_catalog.=) $1";
  }
  std::string_view set_job_next_date() const override {
    return "UPDATE vor4_standin.plsql_jobs SET next_date = $2 WHERE job OPERATOR(pg_catalog.=) $1";
  }
  std::string_view set_job_broken() const override {
    return "UPDATE vor4_standin.plsql_jobs SET broken = $2, failures = CASE WHEN $2 THEN failures ELSE "
           "0 END WHERE job OPERATOR(pg_catalog.=) $1";
  }

  std::string_view current_schema() const override { return "SELECT pg_catalog.current_schema()"; }
  std::string_view units_owner() const override {
    return "SELECT pg_catalog.pg_get_userbyid(CASE WHEN n.nspowner OPERATOR(pg_catalog.=) "
           "'pg_database_owner'::pg_catalog.regrole THEN d.datdba ELSE n.nspowner END)::pg_catalog.text, "
           "CURRENT_USER::pg_catalog.text FROM pg_catalog.pg_namespace n, pg_catalog.pg_database d "
           "WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND d.datname OPERATOR(pg_catalog.=) "
           "pg_catalog.current_database()";
  }
  std::vector<std::string> configure_session(std::string_view schema, std::string_view clock) const override {
    return {"SET search_path TO " + std::string(schema) + ", " + kStandinSchema + ", pg_catalog, public",
            "SET brinsql.clock TO " + std::string(clock)};
  }
};

}  // namespace

const ExecutorQueries& postgresql_executor() {
  static const PostgresExecutor queries;
  return queries;
}

}  // namespace brinsql::tool
