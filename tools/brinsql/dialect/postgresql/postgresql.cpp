// PostgreSQL standing in for the native server: how an operation's transaction is set up here, the
// stand-in objects it installs, the privileges it spells its own way, and the catalog queries of the
// upgrade and `info`.
#include "dialect/postgresql/postgresql.h"

#include <fmt/core.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "brinsql/brinsql.h"
#include "dialect/postgresql/executor_queries.h"
#include "dialect/postgresql/spellings.h"
#include "dialect/postgresql/staged_queries.h"
#include "dialect/postgresql/standin.h"
#include "dialect/postgresql/verify_queries.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

// A text inside a dollar-quoted body under `tag`: refused where it would end the body.
const std::string& quotable(const std::string& text, const std::string& tag) {
  if (text.find(tag) != std::string::npos)
    throw ExpandError("a text of the stand-in holds the quoting tag " + tag);
  return text;
}

// Unqualified names resolve in the owner's schema, then among the stand-in objects. The schema given must
// exist (PostgreSQL would pass over a missing one and create everything in the next); without one, the
// schema is the connection's current one, as its own search path (the URI's options, PGOPTIONS, the
// role's setting) makes it. One statement, the same for an operation's transaction and for a script; it
// holds for the session, which the transaction's rollback takes back.
std::string search_path_statement(const std::string& schema) {
  static const std::string kTag = "$brinsql_path$";
  const std::string standin = std::string(", ") + kStandinSchema;
  std::string body;
  if (schema.empty()) {
    body =
        "  IF pg_catalog.current_schema() IS NULL THEN\n"
        "    RAISE EXCEPTION USING ERRCODE = 'invalid_schema_name', MESSAGE = 'the search path (' || "
        "pg_catalog.current_setting('search_path') || ') names no schema that exists; give --schema';\n"
        "  END IF;\n"
        "  PERFORM pg_catalog.set_config('search_path', pg_catalog.quote_ident(pg_catalog.current_schema()) "
        "|| " +
        sql_literal(standin) + ", false);\n";
  } else {
    body = "  IF pg_catalog.to_regnamespace(" + sql_literal(schema) +
           ") IS NULL THEN\n"
           "    RAISE EXCEPTION USING ERRCODE = 'invalid_schema_name', MESSAGE = " +
           sql_literal("schema \"" + schema + "\" does not exist") +
           ";\n"
           "  END IF;\n"
           "  PERFORM pg_catalog.set_config('search_path', " +
           sql_literal(schema + standin) + ", false);\n";
  }
  return "DO " + kTag + "\nBEGIN\n" + quotable(body, kTag) + "END " + kTag;
}

// The version of the stand-in objects: a digest of their text.
std::string standin_marker(const Profile& profile) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the text
  for (unsigned char c : profile.prelude) h = (h ^ c) * 1099511628211ull;
  return fmt::format("brinsql stand-in {:016x}", h);
}

// The stand-in objects belong to the database's owner, whoever installs them, so that no repository
// owner's role holds objects that every repository uses.
constexpr const char* kDatabaseOwner =
    "(SELECT d.datdba FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database())";

// The profile's prelude as one statement for an operation's transaction: it installs the stand-in objects
// where the server does not hold this version of them yet, and only then takes a lock, so that operations
// running at once neither update those shared objects together nor wait for one another once the objects
// are in place. The database owner (or a member of that role, a superuser) installs them and they become
// the owner's; a user with CREATE on the database may install them too, as that user's own; anybody else
// is told in one line who installs them.
std::string installer(const Profile& profile) {
  if (profile.prelude.empty()) return {};
  const std::string schema = profile.prelude_schema;
  const std::string marker = standin_marker(profile);
  const std::string current = fmt::format(
      "coalesce(pg_catalog.obj_description(pg_catalog.to_regnamespace('{}'), 'pg_namespace'), '') = '{}'",
      schema, marker);
  static const std::string kTag = "$brinsql_standin$";
  std::string body;
  for (const std::string& statement : split_script(profile.prelude))
    body += "  EXECUTE " + kTag + quotable(statement, kTag) + kTag + ";\n";
  return fmt::format(
      "DO $brinsql_prelude$\n"
      "DECLARE\n"
      "  owner oid := {4};\n"
      "  s text;\n"
      "BEGIN\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "  IF NOT (pg_catalog.pg_has_role(owner, 'MEMBER') OR\n"
      "          pg_catalog.has_database_privilege(pg_catalog.current_database(), 'CREATE')) THEN\n"
      "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = pg_catalog.format(\n"
      "      'the stand-in schema {1} is %s in database %I; its owner %I installs it with: brinsql standin "
      "install',\n"
      "      CASE WHEN pg_catalog.to_regnamespace('{1}') IS NULL THEN 'not installed' ELSE 'out of date' "
      "END,\n"
      "      pg_catalog.current_database(), pg_catalog.pg_get_userbyid(owner));\n"
      "  END IF;\n"
      "  PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('{1}'));\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "{2}"
      "  EXECUTE 'COMMENT ON SCHEMA {1} IS ''{3}''';\n"
      "  IF NOT pg_catalog.pg_has_role(owner, 'MEMBER') THEN RETURN; END IF;\n"
      "  EXECUTE pg_catalog.format('ALTER SCHEMA {1} OWNER TO %I', pg_catalog.pg_get_userbyid(owner));\n"
      "  FOR s IN SELECT pg_catalog.format('ALTER FUNCTION {1}.%I(%s) OWNER TO %I', p.proname,\n"
      "             pg_catalog.pg_get_function_identity_arguments(p.oid), "
      "pg_catalog.pg_get_userbyid(owner))\n"
      "           FROM pg_catalog.pg_proc p WHERE p.pronamespace = '{1}'::regnamespace LOOP\n"
      "    EXECUTE s;\n"
      "  END LOOP;\n"
      "  FOR s IN SELECT pg_catalog.format('ALTER %s {1}.%I OWNER TO %I',\n"
      "             CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, "
      "c.relname,\n"
      "             pg_catalog.pg_get_userbyid(owner))\n"
      "           FROM pg_catalog.pg_class c WHERE c.relnamespace = '{1}'::regnamespace\n"
      "             AND c.relkind IN ('r', 'v', 'S', 'm') LOOP\n"
      "    EXECUTE s;\n"
      "  END LOOP;\n"
      "END $brinsql_prelude$",
      current, schema, body, marker, kDatabaseOwner);
}

// The schemas whose repositories (of either release) the stand-in objects serve, joined by ", ".
constexpr const char* kRepositorySchemas =
    "(SELECT pg_catalog.string_agg(DISTINCT n.nspname, ', ') FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relname IN ('vor4_versions', "
    "'vor_versions') AND c.relkind IN ('r', 'v'))";

// Removes the stand-in objects one by one, each only where nothing outside depends on it, and refuses
// while a repository of the database uses them.
std::string remover(const Profile& profile) {
  return fmt::format(
      "DO $brinsql_remove$\n"
      "DECLARE\n"
      "  users text := {1};\n"
      "  s text;\n"
      "BEGIN\n"
      "  IF pg_catalog.to_regnamespace('{0}') IS NULL THEN RETURN; END IF;\n"
      "  IF users IS NOT NULL THEN\n"
      "    RAISE EXCEPTION USING ERRCODE = 'dependent_objects_still_exist', MESSAGE = 'the stand-in schema "
      "{0} "
      "is used by the repositories of schema ' || users || '; remove them first (brinsql run drop --yes)';\n"
      "  END IF;\n"
      "  IF pg_catalog.to_regclass('{0}.plsql_units') IS NOT NULL THEN\n"
      "    EXECUTE 'SELECT (SELECT count(*) FROM {0}.plsql_units) || '' compiled units and '' || '\n"
      "            '(SELECT count(*) FROM {0}.plsql_jobs) || '' jobs''' INTO s;\n"
      "    IF s <> '0 compiled units and 0 jobs' THEN\n"
      "      RAISE EXCEPTION USING ERRCODE = 'dependent_objects_still_exist', MESSAGE = 'the stand-in schema "
      "{0} holds the executor''s ' || s || '; remove them first';\n"
      "    END IF;\n"
      "  END IF;\n"
      "  FOR s IN SELECT pg_catalog.format('DROP OPERATOR {0}.%s(%s, %s)', o.oprname,\n"
      "             pg_catalog.format_type(o.oprleft, NULL), pg_catalog.format_type(o.oprright, NULL))\n"
      "           FROM pg_catalog.pg_operator o WHERE o.oprnamespace = '{0}'::regnamespace LOOP\n"
      "    EXECUTE s;\n"
      "  END LOOP;\n"
      "  DROP TABLE IF EXISTS {0}.plsql_units, {0}.plsql_jobs, {0}.plsql_job_runs;\n"
      "  DROP SEQUENCE IF EXISTS {0}.plsql_job_seq;\n"
      "  FOR s IN SELECT pg_catalog.format('DROP VIEW {0}.%I', c.relname) FROM pg_catalog.pg_class c\n"
      "           WHERE c.relnamespace = '{0}'::regnamespace AND c.relkind = 'v' LOOP\n"
      "    EXECUTE s;\n"
      "  END LOOP;\n"
      "  FOR s IN SELECT pg_catalog.format('DROP FUNCTION {0}.%I(%s)', p.proname,\n"
      "             pg_catalog.pg_get_function_identity_arguments(p.oid))\n"
      "           FROM pg_catalog.pg_proc p WHERE p.pronamespace = '{0}'::regnamespace LOOP\n"
      "    EXECUTE s;\n"
      "  END LOOP;\n"
      "  DROP SCHEMA {0};\n"
      "END $brinsql_remove$",
      profile.prelude_schema, kRepositorySchemas);
}

std::vector<std::string> split_list(const std::string& joined) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < joined.size()) {
    const auto end = joined.find(", ", at);
    out.push_back(joined.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

bool flag(const Value& v) { return v && (*v == "1" || *v == "t"); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class PostgresCatalog final : public CatalogQueries {
 public:
  std::string set_search_path(const std::string& schema) const override {
    return search_path_statement(schema);
  }
  std::string current_schema() const override { return "SELECT COALESCE(current_schema(), '')"; }
  std::string relation_exists(std::string_view relation) const override {
    return "SELECT (to_regclass(" + sql_literal(relation) + ") IS NOT NULL)::int";
  }
  std::string column_exists(std::string_view table, std::string_view column) const override {
    std::string lower(column);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "SELECT count(*) FROM pg_attribute WHERE attrelid = " + sql_literal(table) +
           "::regclass AND attname = " + sql_literal(lower) + " AND NOT attisdropped";
  }
  std::string require_release(std::string_view table, std::string_view release,
                              std::string_view absent) const override {
    static const std::string kTag = "$brinsql_release$";
    const std::string t(table);
    std::string message = "this script upgrades a repository at release " + std::string(release) + ": " + t +
                          " must hold one row of that release";
    std::string condition = "(SELECT count(*) FROM " + t + ") <> 1 OR (SELECT min(VER_RELEASE) FROM " + t +
                            ") IS DISTINCT FROM " + sql_literal(release);
    if (!absent.empty()) {
      condition += " OR pg_catalog.to_regclass(" + sql_literal(absent) + ") IS NOT NULL";
      message += ", and " + std::string(absent) + " must not exist";
    }
    return "DO " + kTag + "\nBEGIN\n  IF " + quotable(condition, kTag) +
           " THEN\n    RAISE EXCEPTION USING MESSAGE = " + quotable(sql_literal(message), kTag) +
           ";\n  END IF;\nEND " + kTag;
  }
  std::string missing_columns(std::span<const std::pair<std::string, std::string>> needed) const override {
    if (needed.empty()) return "SELECT NULL, NULL, 1 WHERE false";
    std::string values;
    for (const auto& [relation, column] : needed)
      values += (values.empty() ? "(" : ", (") + sql_literal(relation) + ", " + sql_literal(column) + ")";
    return "SELECT need.t, need.c, (r.oid IS NOT NULL)::int FROM (VALUES " + values +
           ") AS need(t, c) LEFT JOIN pg_catalog.pg_class r ON r.relname = pg_catalog.lower(need.t) AND "
           "r.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = "
           "pg_catalog.current_schema()) WHERE r.oid IS NULL OR (need.c <> '' AND NOT EXISTS (SELECT 1 FROM "
           "pg_catalog.pg_attribute a WHERE a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped AND "
           "a.attname = pg_catalog.lower(need.c)))";
  }
  std::string lock_exclusive(std::string_view table) const override {
    return "LOCK TABLE " + std::string(table) + " IN EXCLUSIVE MODE";
  }
  std::vector<std::string> lock_against_writers(const std::vector<std::string>& tables,
                                                int timeout_seconds) const override {
    std::string names;
    for (const std::string& t : tables) names += (names.empty() ? "" : ", ") + t;
    return {"SET LOCAL lock_timeout = '" + std::to_string(timeout_seconds) + "s'",
            "LOCK TABLE " + names + " IN SHARE MODE", "SET LOCAL lock_timeout TO DEFAULT"};
  }
  std::string schema_objects(std::string_view schema) const override {
    const std::string ns =
        "pg_catalog.to_regnamespace(" +
        (schema.empty() ? std::string("pg_catalog.quote_ident(pg_catalog.current_schema())")
                        : sql_literal(schema)) +
        ")";
    return "SELECT 'relation', pg_catalog.upper(c.relname) FROM pg_catalog.pg_class c WHERE c.relnamespace "
           "= " +
           ns +
           " AND c.relkind IN ('r', 'p', 'v', 'm', 'S') UNION ALL SELECT 'constraint', "
           "pg_catalog.upper(t.relname) || '.' || pg_catalog.upper(k.conname) FROM pg_catalog.pg_constraint "
           "k "
           "JOIN pg_catalog.pg_class t ON t.oid = k.conrelid WHERE t.relnamespace = " +
           ns +
           " UNION ALL SELECT 'function', pg_catalog.upper(p.proname) FROM pg_catalog.pg_proc p WHERE "
           "p.pronamespace = " +
           ns;
  }
  std::string restart_sequence(std::string_view sequence, std::string_view start) const override {
    return "SELECT setval(" + sql_literal(sequence) + ", (" + std::string(start) + ")::bigint, false)";
  }
  std::string_view current_user() const override { return "CURRENT_USER"; }
  std::string_view current_timestamp() const override { return kPostgresSysdate; }
  std::string byte_length(std::string_view expression) const override {
    return "OCTET_LENGTH(" + std::string(expression) + ")";
  }
  Profile upgrade_profile() const override {
    Profile p = postgresql_profile(Connection::Native);
    for (Rewrite& r : postgresql_chain_rewrites()) p.rewrites.push_back(std::move(r));
    return p;
  }
  const StagingQueries& staging() const override { return postgresql_staging(); }
  const VerifyQueries& verify() const override { return postgresql_verify(); }
};

class PostgresDialect final : public ServerDialect {
 public:
  Dialect id() const override { return Dialect::PostgreSql; }
  std::string_view name() const override { return "postgresql"; }
  Profile profile(Connection connection) const override { return postgresql_profile(connection); }

  std::string script_statement(const std::string& sql, int) const override { return sql + ";\n"; }
  std::string script_usage() const override { return "psql -1 -v ON_ERROR_STOP=1 -f FILE"; }

  // Unqualified names resolve in the owner's schema, then among the stand-in objects.
  std::vector<std::string> session_setup(const Target& target) const override {
    return {search_path_statement(target.schema)};
  }
  std::string prelude_installer(const Profile& profile) const override { return installer(profile); }

  std::vector<std::string> prologue(OperationId operation, const Target&) const override {
    // Two transactions that change the privileges of one object at once collide here ("tuple concurrently
    // updated"), where the native server lets them queue: grants and revokes on one schema take turns.
    if (operation == OperationId::Grant || operation == OperationId::Revoke)
      return {
          "SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('brinsql privileges ' || "
          "pg_catalog.current_schema()))"};
    return {};
  }

  std::vector<std::string> epilogue(OperationId operation, const Target& target) const override {
    const std::string qualifier = target.schema.empty() ? std::string{} : target.schema + ".";
    switch (operation) {
      case OperationId::Create:
        // Functions here are executable by everybody unless that is taken back; natively only grantees
        // may.
        return {"REVOKE EXECUTE ON FUNCTION " + qualifier + "vor4_get_item_name(numeric), " + qualifier +
                "vor4_get_object_name(varchar, varchar) FROM PUBLIC"};
      // Objects of a schema are reached only with USAGE on it; natively the schema is the owner's user.
      // Without --schema it is the connection's current one.
      case OperationId::Grant:
        return {schema_privilege("GRANT USAGE ON SCHEMA %s TO " + target.user, target.schema)};
      case OperationId::Revoke:
        return {schema_privilege("REVOKE USAGE ON SCHEMA %s FROM " + target.user, target.schema)};
      default:
        return {};
    }
  }

  std::optional<TargetState> read_target(Session& session, const Target& target,
                                         const std::vector<std::string>& tables) const override;
  StandinState read_standin(Session& session) const override;
  std::vector<std::string> standin_install() const override {
    return {installer(postgresql_profile(Connection::Native))};
  }
  std::vector<std::string> standin_remove() const override {
    return {remover(postgresql_profile(Connection::Native))};
  }

  const CatalogQueries* catalog() const override {
    static const PostgresCatalog queries;
    return &queries;
  }
  const ExecutorQueries* executor() const override { return &postgresql_executor(); }

 private:
  // A statement on a schema, `form` holding %s for its name: the schema given, else the current one.
  static std::string schema_privilege(std::string form, const std::string& schema) {
    const auto at = form.find("%s");
    if (!schema.empty()) return form.replace(at, 2, schema);
    // The rest of the text goes through format(), which reads '%' as its own.
    std::string escaped;
    for (std::size_t i = 0; i < form.size(); ++i)
      escaped += i != at && form[i] == '%' ? std::string("%%") : std::string(1, form[i]);
    static const std::string kTag = "$brinsql_schema$";
    return "DO " + kTag + "\nBEGIN\n  EXECUTE pg_catalog.format(" + quotable(sql_literal(escaped), kTag) +
           ", pg_catalog.quote_ident(pg_catalog.current_schema()));\nEND " + kTag;
  }
};

StandinState PostgresDialect::read_standin(Session& session) const {
  const Profile profile = postgresql_profile(Connection::Native);
  StandinState st;
  st.supported = true;
  st.schema = profile.prelude_schema;
  const ResultRows rows = session.query(fmt::format(
      "SELECT (n.oid IS NOT NULL)::int, (coalesce(pg_catalog.obj_description(n.oid, 'pg_namespace'), '') = "
      "{0})::int, pg_catalog.pg_has_role(d.datdba, 'MEMBER')::int, "
      "pg_catalog.has_database_privilege(d.oid, 'CREATE')::int, "
      "coalesce(pg_catalog.pg_get_userbyid(n.nspowner), ''), pg_catalog.current_database(), "
      "pg_catalog.pg_get_userbyid(d.datdba), coalesce({1}, ''), "
      "coalesce((SELECT pg_catalog.string_agg(t, ', ' ORDER BY o) FROM "
      "pg_catalog.unnest(ARRAY['plsql_units', "
      "'plsql_jobs', 'plsql_job_runs']) WITH ORDINALITY AS e(t, o) WHERE pg_catalog.to_regclass({2} || '.' "
      "|| t) "
      "IS NOT NULL), ''), coalesce((SELECT rolname::text FROM pg_catalog.pg_roles WHERE rolname = "
      "'vor4_job_queue'), ''), "
      "CASE WHEN pg_catalog.to_regclass({2} || '.plsql_units') IS NOT NULL THEN "
      "(pg_catalog.xpath('/row/c/text()', pg_catalog.query_to_xml('SELECT count(*) AS c FROM ' || "
      "pg_catalog.quote_ident({2}) || '.plsql_units', false, true, '')))[1]::text ELSE '0' END, "
      "CASE WHEN pg_catalog.to_regclass({2} || '.plsql_jobs') IS NOT NULL THEN "
      "(pg_catalog.xpath('/row/c/text()', pg_catalog.query_to_xml('SELECT count(*) AS c FROM ' || "
      "pg_catalog.quote_ident({2}) || '.plsql_jobs', false, true, '')))[1]::text ELSE '0' END "
      "FROM pg_catalog.pg_database d LEFT JOIN pg_catalog.pg_namespace n ON n.nspname = {2} "
      "WHERE d.datname = pg_catalog.current_database()",
      sql_literal(standin_marker(profile)), kRepositorySchemas, sql_literal(st.schema)));
  if (rows.size() != 1 || rows[0].size() != 12) throw DatabaseError("the stand-in's state could not be read");
  const auto& r = rows[0];
  st.installed = flag(r[0]);
  st.current = flag(r[1]);
  st.administers = flag(r[2]);
  st.creates_schemas = st.administers || flag(r[3]);
  st.may_install = st.creates_schemas;
  st.owner = r[4].value_or("");
  st.database = r[5].value_or("");
  st.database_owner = r[6].value_or("");
  st.users = split_list(r[7].value_or(""));
  st.executor_tables = split_list(r[8].value_or(""));
  st.queue_role = r[9].value_or("");
  st.units = std::stol(r[10].value_or("0"));
  st.jobs = std::stol(r[11].value_or("0"));
  return st;
}

std::optional<TargetState> PostgresDialect::read_target(Session& session, const Target& target,
                                                        const std::vector<std::string>& tables) const {
  TargetState t;
  // The schema as the server names it: to_regnamespace reads a name as SQL does (folding unquoted ones).
  const std::string name = target.schema.empty() ? "pg_catalog.quote_ident(pg_catalog.current_schema())"
                                                 : sql_literal(target.schema);
  const ResultRows rows = session.query(
      "SELECT coalesce(pg_catalog.current_schema(), ''), pg_catalog.current_setting('search_path'), "
      "CURRENT_USER, (n.oid IS NOT NULL)::int, coalesce(pg_catalog.pg_get_userbyid(n.nspowner), ''), "
      "coalesce(pg_catalog.has_schema_privilege(n.oid, 'USAGE'), false)::int, "
      "coalesce(pg_catalog.has_schema_privilege(n.oid, 'CREATE'), false)::int, coalesce(n.oid::text, '') "
      "FROM (SELECT 1) AS one LEFT JOIN pg_catalog.pg_namespace n ON n.oid = pg_catalog.to_regnamespace(" +
      name + ")");
  if (rows.size() != 1 || rows[0].size() != 8) throw DatabaseError("the target schema could not be read");
  const auto& r = rows[0];
  t.schema = target.schema.empty() ? r[0].value_or("") : target.schema;
  t.search_path = r[1].value_or("");
  t.role = r[2].value_or("");
  t.exists = flag(r[3]);
  t.owner = r[4].value_or("");
  t.usage = flag(r[5]);
  t.create = flag(r[6]);
  const std::string oid = r[7].value_or("");
  t.standin = read_standin(session);
  if (!t.exists || t.schema.empty()) return t;

  // What the schema holds, from the catalog, which every user may read.
  std::string names = "'vor4_versions', 'vor_versions'";
  for (const std::string& table : tables) names += ", " + sql_literal(lower(table));
  const ResultRows held = session.query(
      "SELECT c.relname, pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname), "
      "pg_catalog.has_table_privilege(c.oid, 'SELECT')::int, pg_catalog.pg_get_userbyid(c.relowner), "
      "pg_catalog.pg_has_role(c.relowner, 'USAGE')::int, pg_catalog.has_table_privilege(c.oid, 'SELECT "
      "WITH GRANT OPTION')::int FROM pg_catalog.pg_class c JOIN "
      "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relnamespace = " +
      oid + "::oid AND c.relkind IN ('r', 'v') AND c.relname IN (" + names + ") ORDER BY c.relname");
  auto readable = [&](const std::vector<Value>& row) { return t.usage && flag(row[2]); };
  for (const auto& row : held) {
    const std::string relname = row[0].value_or("");
    const std::string qualified = row[1].value_or("");
    if (relname == "vor4_versions" || relname == "vor_versions") {
      std::string release;
      if (readable(row)) {
        const ResultRows v = session.query(
            "SELECT coalesce(pg_catalog.string_agg(ver_release::text, ', '), '') FROM " + qualified);
        if (!v.empty() && !v[0].empty()) release = v[0][0].value_or("");
      }
      (relname == "vor4_versions" ? t.release : t.prior_release) = release;
      if (relname == "vor4_versions") {
        t.repository_owner = row[3].value_or("");
        t.owns = flag(row[4]);
        t.may_grant = t.owns || flag(row[5]);
      }
    }
    for (const std::string& table : tables) {
      if (lower(table) != relname) continue;
      long count = -1;
      if (readable(row)) {
        const ResultRows v = session.query("SELECT count(*) FROM " + qualified);
        if (!v.empty() && !v[0].empty() && v[0][0]) count = std::stol(*v[0][0]);
      }
      t.tables.emplace_back(table, count);
    }
  }
  return t;
}

}  // namespace

const ServerDialect& postgresql_dialect() {
  static const PostgresDialect dialect;
  return dialect;
}

}  // namespace brinsql::tool
