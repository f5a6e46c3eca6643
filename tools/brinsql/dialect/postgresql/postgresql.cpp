// PostgreSQL standing in for the native server: how an operation's transaction is set up here, the
// stand-in objects it installs, the privileges it spells its own way, and the catalog queries of the
// upgrade and `info`.
#include "dialect/postgresql/postgresql.h"

#include <fmt/core.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "brinsql/brinsql.h"
#include "dialect/postgresql/standin.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

std::string search_path(const std::string& schema) {
  return (schema.empty() ? std::string("\"$user\", public") : schema) + ", " + kStandinSchema;
}

// The profile's prelude as one statement for an operation's transaction: it installs the stand-in objects
// where the server does not hold this version of them yet, and only then takes a lock, so that operations
// running at once neither update those shared objects together nor wait for one another once the objects
// are in place.
std::string installer(const Profile& profile) {
  if (profile.prelude.empty()) return {};
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the text: its version
  for (unsigned char c : profile.prelude) h = (h ^ c) * 1099511628211ull;
  const std::string marker = fmt::format("brinsql stand-in {:016x}", h);
  const std::string current = fmt::format(
      "coalesce(pg_catalog.obj_description(pg_catalog.to_regnamespace('{}'), 'pg_namespace'), '') = '{}'",
      profile.prelude_schema, marker);
  static const std::string kTag = "$brinsql_standin$";
  std::string body;
  for (const std::string& statement : split_script(profile.prelude)) {
    if (statement.find(kTag) != std::string::npos)
      throw ExpandError("the stand-in prelude holds the quoting tag " + kTag);
    body += "  EXECUTE " + kTag + statement + kTag + ";\n";
  }
  return fmt::format(
      "DO $brinsql_prelude$\nBEGIN\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "  PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('{1}'));\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "{2}"
      "  EXECUTE 'COMMENT ON SCHEMA {1} IS ''{3}''';\n"
      "END $brinsql_prelude$",
      current, profile.prelude_schema, body, marker);
}

class PostgresCatalog final : public CatalogQueries {
 public:
  std::string set_search_path(const std::string& schema) const override {
    return "SET LOCAL search_path TO " + search_path(schema);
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
  std::string lock_exclusive(std::string_view table) const override {
    return "LOCK TABLE " + std::string(table) + " IN EXCLUSIVE MODE";
  }
  std::string restart_sequence(std::string_view sequence, std::string_view start) const override {
    return "SELECT setval(" + sql_literal(sequence) + ", " + std::string(start) + ", false)";
  }
  std::string_view current_user() const override { return "CURRENT_USER"; }
  std::string_view current_timestamp() const override { return "LOCALTIMESTAMP(0)"; }
  std::string byte_length(std::string_view expression) const override {
    return "OCTET_LENGTH(" + std::string(expression) + ")";
  }
  Profile upgrade_profile() const override {
    Profile p = postgresql_profile(Connection::Native);
    for (Rewrite& r : postgresql_chain_rewrites()) p.rewrites.push_back(std::move(r));
    return p;
  }
};

class PostgresDialect final : public ServerDialect {
 public:
  Dialect id() const override { return Dialect::PostgreSql; }
  std::string_view name() const override { return "postgresql"; }
  Profile profile(Connection connection) const override { return postgresql_profile(connection); }

  std::string include_script(const std::string& file) const override { return "\\ir " + file + "\n"; }
  std::string script_statement(const std::string& sql, int) const override { return sql + ";\n"; }

  // Unqualified names resolve in the owner's schema, then among the stand-in objects.
  std::vector<std::string> session_setup(const Target& target) const override {
    return {"SET LOCAL search_path TO " + search_path(target.schema)};
  }
  std::vector<std::string> script_setup(const Target& target) const override {
    return {"SET search_path TO " + search_path(target.schema)};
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
      case OperationId::Grant:
        if (!target.schema.empty()) return {"GRANT USAGE ON SCHEMA " + target.schema + " TO " + target.user};
        return {};
      case OperationId::Revoke:
        if (!target.schema.empty())
          return {"REVOKE USAGE ON SCHEMA " + target.schema + " FROM " + target.user};
        return {};
      default:
        return {};
    }
  }

  const CatalogQueries* catalog() const override {
    static const PostgresCatalog queries;
    return &queries;
  }
};

}  // namespace

const ServerDialect& postgresql_dialect() {
  static const PostgresDialect dialect;
  return dialect;
}

}  // namespace brinsql::tool
