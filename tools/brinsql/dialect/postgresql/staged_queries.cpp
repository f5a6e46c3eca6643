// The upgrade over several connections on PostgreSQL: an advisory lock per repository, the staging
// schema marked by its comment, each connection's search path, and one DO block that moves the work in.
#include "dialect/postgresql/staged_queries.h"

#include "dialect/postgresql/standin.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

// The key of the advisory lock of the upgrades of the schema of that number.
std::string lock_key(std::string_view number) {
  // The text is hashed to the 64-bit number that an advisory lock takes. Locking and unlocking
  // both build their key here, because an unlock releases nothing unless its key is the same.
  return "pg_catalog.hashtextextended('brinsql upgrade ' || " + sql_literal(number) + ", 0)";
}

class PostgresStaging final : public StagingQueries {
 public:
  std::string schema_number(std::string_view schema) const override {
    // The cast to oid gives the schema's number, where a direct cast to text would give its name.
    // An unknown schema yields one row holding null, not an error.
    return "SELECT pg_catalog.to_regnamespace(" + sql_literal(schema) + ")::pg_catalog.oid::pg_catalog.text";
  }
  std::string try_lock(std::string_view number) const override {
    // Returns at once, with 1 when the lock was taken and 0 when another session holds it. The
    // lock belongs to the session and outlasts its transactions, so the unlock must run on the
    // same connection.
    return "SELECT pg_catalog.pg_try_advisory_lock(" + lock_key(number) + ")::pg_catalog.int4";
  }
  std::string unlock(std::string_view number) const override {
    return "SELECT pg_catalog.pg_advisory_unlock(" + lock_key(number) + ")";
  }

  std::string schema_exists(std::string_view schema) const override {
    return "SELECT (pg_catalog.to_regnamespace(" + sql_literal(schema) + ") IS NOT NULL)::pg_catalog.int4";
  }
  std::string schema_comment(std::string_view schema) const override {
    // A schema without a comment gives one row with an empty text; a schema that does not exist
    // gives no row.
    return "SELECT coalesce(pg_catalog.obj_description(n.oid, 'pg_namespace'), '') FROM "
           "pg_catalog.pg_namespace n WHERE n.nspname = " +
           sql_literal(schema);
  }
  std::vector<std::string> create_schema(std::string_view schema, std::string_view comment) const override {
    // The order matters, since the comment can only be put on a schema that exists.
    return {"CREATE SCHEMA " + quoted_identifier(schema),
            "COMMENT ON SCHEMA " + quoted_identifier(schema) + " IS " + sql_literal(comment)};
  }
  // Without CASCADE the server refuses to drop a schema that still holds anything.
  std::string drop_schema(std::string_view schema, bool with_contents, bool if_exists) const override {
    return std::string("DROP SCHEMA ") + (if_exists ? "IF EXISTS " : "") + quoted_identifier(schema) +
           (with_contents ? " CASCADE" : "");
  }

  // SET LOCAL ends with the current transaction, so this must run inside the one it is to protect;
  // 0 turns the timeout off.
  std::string keep_transaction_idle() const override {
    return "SET LOCAL idle_in_transaction_session_timeout = 0";
  }
  std::string lane_search_path(std::string_view staging, std::string_view schema) const override {
    // Unqualified new objects go into the first schema of the path, the staging one, while
    // existing names are still found in the target schema behind it. The names are quoted as
    // identifiers first and the whole list then as a literal. The final false makes the setting
    // last for the session.
    return "SELECT pg_catalog.set_config('search_path', " +
           sql_literal(quoted_identifier(staging) + ", " + quoted_identifier(schema) + ", " +
                       kStandinSchema) +
           ", false)";
  }
  std::string relations(std::string_view schema) const override {
    return "SELECT pg_catalog.upper(c.relname), (c.relkind = 'S')::pg_catalog.int4 FROM pg_catalog.pg_class "
           "c "
           "WHERE c.relnamespace = pg_catalog.to_regnamespace(" +
           sql_literal(schema) + ") AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')";
  }
  std::string move_in(std::string_view staging, std::string_view schema) const override {
    const std::string s = sql_literal(staging), t = sql_literal(schema);
    // The block is a single statement, so a failed move undoes the earlier ones. Sequences that
    // belong to a table's column are left out by the pg_depend test: they move along with their
    // table, and the server refuses to move them by themselves. Functions are named with their
    // argument types, which tells overloads apart.
    return "DO $brinsql_move$\nDECLARE r record;\nBEGIN\n"
           "  FOR r IN SELECT c.relname, c.relkind FROM pg_catalog.pg_class c\n"
           "           WHERE c.relnamespace = pg_catalog.to_regnamespace(" +
           s +
           ") AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')\n"
           "             AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = "
           "'pg_catalog.pg_class'::pg_catalog.regclass AND d.objid = c.oid AND d.deptype IN ('a', 'i'))\n"
           "           ORDER BY c.relname LOOP\n"
           "    EXECUTE pg_catalog.format('ALTER %s %I.%I SET SCHEMA %I', CASE r.relkind WHEN 'S' THEN "
           "'SEQUENCE' WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'f' THEN 'FOREIGN TABLE' "
           "ELSE 'TABLE' END, " +
           s + ", r.relname, " + t +
           ");\n"
           "  END LOOP;\n"
           "  FOR r IN SELECT p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid) AS args, "
           "p.prokind\n"
           "           FROM pg_catalog.pg_proc p WHERE p.pronamespace = pg_catalog.to_regnamespace(" +
           s +
           ") LOOP\n"
           "    EXECUTE pg_catalog.format('ALTER %s %I.%I(%s) SET SCHEMA %I', CASE r.prokind WHEN 'p' THEN "
           "'PROCEDURE' ELSE 'FUNCTION' END, " +
           s + ", r.proname, r.args, " + t +
           ");\n"
           "  END LOOP;\nEND $brinsql_move$";
  }

  // The qualification is needed: the bare name would find this member again and recurse without
  // end.
  std::optional<std::pair<std::string, std::string>> key_as_index(const std::string& alter) const override {
    return tool::key_as_index(alter);
  }
  std::optional<std::pair<std::string, std::string>> foreign_key_checked_after(
      const std::string& alter) const override {
    return tool::foreign_key_checked_after(alter);
  }
};

constexpr std::string_view kAlterTable = "ALTER TABLE ";
constexpr std::string_view kAddConstraint = " ADD CONSTRAINT ";

// "ALTER TABLE t ADD CONSTRAINT k rest": the table as the statement names it, the constraint's name and
// what follows it; nothing for any other statement.
struct AddedConstraint {
  std::string table, name, rest;
};

std::optional<AddedConstraint> added_constraint(const std::string& alter) {
  const auto add_at = alter.find(kAddConstraint);
  if (!starts_with_ci(alter, kAlterTable) || add_at == std::string::npos) return std::nullopt;
  const std::size_t name_at = add_at + kAddConstraint.size();
  const auto name_end = alter.find(' ', name_at);
  AddedConstraint c{alter.substr(kAlterTable.size(), add_at - kAlterTable.size()), "", ""};
  // A space in the table part means that something else stands before the constraint, such as ONLY
  // or another action. In "ALTER TABLE t ADD CONSTRAINT k UNIQUE (a)", add_at is 13, name_at 29
  // and name_end 30, which gives "t", "k" and "UNIQUE (a)".
  if (name_end == std::string::npos || c.table.find(' ') != std::string::npos) return std::nullopt;
  c.name = alter.substr(name_at, name_end - name_at);
  c.rest = alter.substr(name_end + 1);
  if (c.name.empty()) return std::nullopt;
  return c;
}

}  // namespace

const StagingQueries& postgresql_staging() {
  static const PostgresStaging queries;
  return queries;
}

std::optional<std::pair<std::string, std::string>> key_as_index(const std::string& alter) {
  const auto added = added_constraint(alter);
  if (!added) return std::nullopt;
  const auto& [table, name, rest] = *added;
  struct Form {
    const char* kind;
    const char* index_tail;
  };
  // The nulls rule goes on the index, because a constraint added with USING INDEX takes it from
  // there.
  static const Form kForms[] = {
      {"PRIMARY KEY", ""}, {"UNIQUE NULLS NOT DISTINCT", " NULLS NOT DISTINCT"}, {"UNIQUE", ""}};
  for (const Form& f : kForms) {
    const std::string open = std::string(f.kind) + " (";
    if (rest.rfind(open, 0) != 0) continue;
    const auto close = rest.find(')', open.size());
    // Only spaces may follow the column list. A further clause, such as DEFERRABLE, would be lost
    // in the two statements built below.
    if (close == std::string::npos || rest.find_first_not_of(' ', close + 1) != std::string::npos)
      return std::nullopt;
    const std::string columns = rest.substr(open.size(), close - open.size());
    // With a nested parenthesis, the first closing one would not be the end of the list.
    if (columns.find('(') != std::string::npos) return std::nullopt;
    const std::string kind = std::string(f.kind).rfind("UNIQUE", 0) == 0 ? "UNIQUE" : "PRIMARY KEY";
    // The index must be built first, as the second statement turns it into the constraint's own.
    // For "UNIQUE (a, b)" on t they are "CREATE UNIQUE INDEX k ON t (a, b)" and "ALTER TABLE t ADD
    // CONSTRAINT k UNIQUE USING INDEX k".
    return std::make_pair(
        "CREATE UNIQUE INDEX " + name + " ON " + table + " (" + columns + ")" + f.index_tail,
        std::string(kAlterTable) + table + std::string(kAddConstraint) + name + " " + kind + " USING INDEX " +
            name);
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> foreign_key_checked_after(const std::string& alter) {
  const auto added = added_constraint(alter);
  if (!added) return std::nullopt;
  const auto& [table, name, rest] = *added;
  // A key that is already NOT VALID is left alone, since validating it would check rows that its
  // statement exempts. After a semicolon, the appended words would fall outside the statement.
  if (rest.rfind("FOREIGN KEY (", 0) != 0 || rest.find(" REFERENCES ") == std::string::npos ||
      rest.find("NOT VALID") != std::string::npos || rest.find(';') != std::string::npos)
    return std::nullopt;
  std::string unchecked = alter;
  unchecked.erase(unchecked.find_last_not_of(' ') + 1);
  // The first statement skips the rows already present but enforces the key on new ones; the
  // second checks the old rows and so must run after it.
  return std::make_pair(unchecked + " NOT VALID",
                        std::string(kAlterTable) + table + " VALIDATE CONSTRAINT " + name);
}

}  // namespace brinsql::tool
