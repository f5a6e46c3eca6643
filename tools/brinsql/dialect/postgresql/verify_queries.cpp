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
  std::string schema_exists(std::string_view schema) const override {
    return "SELECT (pg_catalog.to_regnamespace(" + sql_literal(schema) + ") IS NOT NULL)::pg_catalog.int4";
  }
  std::string role_exists(std::string_view role) const override {
    return "SELECT (pg_catalog.to_regrole(" + sql_literal(role) + ") IS NOT NULL)::pg_catalog.int4";
  }
  std::string search_path(std::string_view schema, std::string_view standin) const override {
    return "SET LOCAL search_path TO " + std::string(schema) +
           (standin.empty() ? "" : ", " + std::string(standin));
  }
  std::vector<std::string> facts() const override {
    std::vector<std::string> queries = split_script(kVerify_catalog);
    queries.emplace_back(kVerify_public_grants);
    return queries;
  }
  std::string name_grantee(std::string_view grantee, bool schema_usage) const override {
    return "SELECT pg_catalog.set_config('brinsql.verify_grantee', " + sql_literal(grantee) +
           ", true), pg_catalog.set_config('brinsql.verify_schema_usage', '" + (schema_usage ? "on" : "off") +
           "', true)";
  }
  std::string grant_facts() const override { return kVerify_grants; }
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
