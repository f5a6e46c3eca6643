// verify on PostgreSQL: the catalog queries of verify/*.sql, embedded, and the few statements around them.
#include "dialect/postgresql/verify_queries.h"

#include "sql_text.h"

extern const char* const kVerify_catalog;
extern const char* const kVerify_grants;
extern const char* const kVerify_public_grants;

namespace brinsql::tool {

namespace {

class PostgresVerify final : public VerifyQueries {
 public:
  std::string current_schema() const override {
    return "SELECT pg_catalog.quote_ident(pg_catalog.current_schema())";
  }
  std::string role_exists(std::string_view role) const override {
    return "SELECT (pg_catalog.to_regrole(" + sql_literal(role) + ") IS NOT NULL)::pg_catalog.int4";
  }
  // The scratch schema is the session's temporary one, which PUBLIC may make by default (TEMPORARY on the
  // database). Its tables, views and sequence are found by unqualified names; the functions made there are
  // only ever named with the schema, which every statement verify runs on them does.
  std::string scratch_allowed() const override {
    return "SELECT pg_catalog.has_database_privilege(d.oid, 'TEMPORARY')::pg_catalog.int4, 'TEMPORARY', "
           "'database', d.datname, pg_catalog.pg_get_userbyid(d.datdba) "
           "FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()";
  }
  // Naming the temporary schema first on the search path makes it, when the session has none yet.
  std::string make_scratch() const override { return "SET LOCAL search_path TO pg_temp"; }
  std::string scratch_schema() const override {
    return "SELECT pg_catalog.quote_ident(pg_catalog.current_schema())";
  }
  // The temporary schema comes last where it is not named: otherwise it is searched first, and its tables
  // would hide the live repository's from its views, defaults and constraints as the catalog prints them.
  std::string search_path(std::string_view schema, std::string_view standin) const override {
    return "SET LOCAL search_path TO " + std::string(schema) +
           (standin.empty() ? "" : ", " + std::string(standin)) + ", pg_temp";
  }
  std::vector<std::string> facts() const override {
    std::vector<std::string> queries = split_script(kVerify_catalog);
    queries.emplace_back(kVerify_public_grants);
    return queries;
  }
  std::string name_grantee(std::string_view grantee) const override {
    return "SELECT pg_catalog.set_config('brinsql.verify_grantee', " + sql_literal(grantee) + ", true)";
  }
  std::string grant_facts() const override { return kVerify_grants; }
  std::string schema_grant_facts(bool granted_by_owner) const override {
    return std::string(
               "SELECT 'grant', 'SCHEMA', '', string_agg(a.privilege_type, ', ' ORDER BY a.privilege_type) "
               "FROM pg_catalog.pg_namespace n, LATERAL pg_catalog.aclexplode(n.nspacl) a "
               "WHERE n.nspname = pg_catalog.current_schema() "
               "AND a.grantee = pg_catalog.current_setting('brinsql.verify_grantee')::regrole ") +
           (granted_by_owner ? "AND a.grantor = n.nspowner " : "") + "HAVING count(*) > 0";
  }
  // A superuser, and a member of the owner's role, grant as the owner does: in its name.
  std::string grants_as_owner(std::string_view schema) const override {
    return "SELECT coalesce(pg_catalog.pg_has_role(n.nspowner, 'USAGE'), false)::pg_catalog.int4 "
           "FROM (SELECT 1) AS one LEFT JOIN pg_catalog.pg_namespace n ON n.oid = "
           "pg_catalog.to_regnamespace(" +
           sql_literal(schema) + ")";
  }
  // CASCADE: also what the grantee granted on from it, which would otherwise keep the revoke from running.
  std::string revoke_schema_privileges(std::string_view schema, std::string_view grantee) const override {
    return "REVOKE ALL ON SCHEMA " + std::string(schema) + " FROM " + std::string(grantee) + " CASCADE";
  }
  std::string unreadable_tables(std::string_view schema,
                                const std::vector<std::string>& tables) const override {
    std::string names;
    for (const std::string& t : tables) names += (names.empty() ? "" : ", ") + sql_literal(t);
    if (names.empty()) return "SELECT NULL, NULL WHERE false";
    return "SELECT c.relname, pg_catalog.pg_get_userbyid(c.relowner) FROM pg_catalog.pg_class c "
           "WHERE c.relnamespace = pg_catalog.to_regnamespace(" +
           sql_literal(schema) + ") AND c.relname IN (" + names +
           ") AND NOT pg_catalog.has_table_privilege(c.oid, 'SELECT') ORDER BY c.relname";
  }
  std::string rows_as_json(std::string_view table) const override {
    return "SELECT pg_catalog.to_jsonb(t)::text FROM \"" + std::string(table) + "\" t";
  }
  std::string holds_prior_release() const override {
    return "SELECT (pg_catalog.to_regclass(pg_catalog.quote_ident(pg_catalog.current_schema()) || "
           "'.vor_versions') IS NOT NULL)::pg_catalog.int4";
  }
};

}  // namespace

const VerifyQueries& postgresql_verify() {
  static const PostgresVerify queries;
  return queries;
}

}  // namespace brinsql::tool
