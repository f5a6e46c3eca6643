// The PostgreSQL stand-in's expansion profiles: its type names and spellings, and the named rewrites of
// the install statements that it spells its own way.
//
// Each rewrite names the statement classes it concerns and fails when it does not find its text, so that
// a changed catalogue cannot slip past the stand-in unnoticed.
#include <optional>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"
#include "dialect/postgresql/postgresql.h"
#include "dialect/postgresql/spellings.h"
#include "dialect/postgresql/standin.h"

namespace brinsql::tool {

namespace {

// The key's name in "ALTER TABLE t ADD CONSTRAINT k UNIQUE (...": "" when the text does not name one.
std::string constraint_name(const std::string& sql, std::size_t unique_at) {
  const std::string add = " ADD CONSTRAINT ";
  const auto at = sql.rfind(add, unique_at);
  return at == std::string::npos ? "" : sql.substr(at + add.size(), unique_at - at - add.size());
}

std::optional<std::string> composite_unique_key(const std::string& sql) {
  const auto at = sql.find(" UNIQUE (");
  if (at == std::string::npos) return std::nullopt;
  return unique_key_for_native_nulls(sql, composite_key_nulls(constraint_name(sql, at)));
}

}  // namespace

// A composite unique key as the native server enforces it: a row whose key columns are all null is not
// constrained; other rows conflict when they hold equal values in the same columns and nulls in the same
// columns. PostgreSQL's UNIQUE treats nulls as distinct; UNIQUE NULLS NOT DISTINCT takes them as equal,
// which is the native rule exactly when some key column is NOT NULL (no row is null in every key column),
// and plain UNIQUE is when every key column is. Otherwise an exclusion constraint over the key as an
// array of texts (array equality takes null elements as equal), limited to rows with a value in some key
// column, is the native rule; its index is a hash index, since the constraint only ever asks for equal
// keys. Each form is a table constraint of the key's own name, so its drop is unchanged.
std::optional<std::string> unique_key_for_native_nulls(const std::string& sql,
                                                       std::optional<KeyNulls> nulls) {
  const std::string open = " UNIQUE (";
  const std::string close = " ) <INDCONSTORE>";
  const auto at = sql.find(open);
  if (at == std::string::npos || !sql.ends_with(close)) return std::nullopt;
  const std::string list = sql.substr(at + open.size(), sql.size() - close.size() - at - open.size());
  std::vector<std::string> columns;
  for (std::size_t start = 0;;) {
    const auto comma = list.find(',', start);
    std::string column = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    column.erase(0, column.find_first_not_of(' '));
    column.erase(column.find_last_not_of(' ') + 1);
    if (column.empty()) return std::nullopt;
    columns.push_back(column);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (columns.size() < 2 || nulls == KeyNulls::NoneNullable) return sql;  // UNIQUE is the native rule
  if (nulls == KeyNulls::SomeNotNull)
    return sql.substr(0, at) + " UNIQUE NULLS NOT DISTINCT (" + sql.substr(at + open.size());
  std::string array, any;
  for (const std::string& c : columns) {
    array += (array.empty() ? "" : ", ") + c + "::text";
    any += (any.empty() ? "" : " OR ") + c + " IS NOT NULL";
  }
  return sql.substr(0, at) + " EXCLUDE USING hash ((ARRAY[" + array + "]) WITH =) <INDCONSTORE> WHERE (" +
         any + ")";
}

Profile postgresql_profile(Connection connection) {
  Profile p;
  p.dialect = Dialect::PostgreSql;
  p.connection = connection;
  p.number = "NUMERIC";
  p.varchar = "VARCHAR";
  p.date = "TIMESTAMP(0)";
  p.raw = "BIT VARYING";  // takes a width, which BYTEA does not; counted in bits
  p.raw_width_factor = 8;
  p.long_text = "TEXT";
  p.long_raw = "BYTEA";
  p.not_null = "NOT NULL";
  p.null = "NULL";
  // The server cannot create a check that it does not enforce. NOT VALID keeps the constraint (so that
  // its drop works) and skips the rows already present, but new rows are checked.
  p.disable = "NOT VALID";
  p.ifnull_open = "coalesce";
  p.odbc_branch = connection == Connection::Odbc;
  if (!p.odbc_branch) {
    // Over libpq nobody translates the driver escapes, so the native branches are spelled for the server.
    p.native_branches = {
        {"USER", "CURRENT_USER"},
        {"SYSDATE", std::string(kPostgresSysdate)},
        {"TO_CHAR(SYSDATE, 'YYYYMMDDHH24MISS')", "TO_CHAR(LOCALTIMESTAMP, 'YYYYMMDDHH24MISS')"},
        {"cascade constraints", "CASCADE"},
    };
  }
  p.rewrites = {
      {.name = "sequence-options",
       .reason = "the sequence options are spelled NO MINVALUE, NO MAXVALUE, NO CYCLE; there is no NOORDER",
       .classes = {CreateSequence},
       .edits = {{"NOMINVALUE", "NO MINVALUE"},
                 {"NOMAXVALUE", "NO MAXVALUE"},
                 {"NOCYCLE", "NO CYCLE"},
                 {" NOORDER", ""}}},
      {.name = "composite-unique-key",
       .reason =
           "composite unique keys follow the native rule for nulls (NULLS NOT DISTINCT, or an exclusion "
           "constraint where every key column may be null)",
       .classes = {AddConstraint},
       .transform = composite_unique_key,
       .only_if_contains = " UNIQUE ("},
      {.name = "sequence-usage",
       .reason = "drawing values with nextval needs USAGE on a sequence here, where the native server asks "
                 "for SELECT",
       .classes = {GrantSequence, RevokeSequence},
       .edits = {{"select on ", "select, usage on "}}},
      {.name = "execute-on-function",
       .reason = "the execute privilege names the object kind",
       .classes = {GrantFunction, RevokeFunction},
       .edits = {{"execute on ", "execute on function "}}},
      {.name = "function-vor4_get_item_name",
       .reason = "stored functions are written in this server's procedural language",
       .classes = {CreateFunction},
       .replacement = std::string(kStandin_vor4_get_item_name),
       .only_if_contains = "function VOR4_GET_ITEM_NAME("},
      {.name = "function-vor4_get_object_name",
       .reason = "stored functions are written in this server's procedural language",
       .classes = {CreateFunction},
       .replacement = std::string(kStandin_vor4_get_object_name),
       .only_if_contains = "function VOR4_GET_OBJECT_NAME("},
      {.name = "analyze",
       .reason = "statistics are gathered by ANALYZE table",
       .classes = {DemoAnalyze},
       .edits = {{"analyze table ", "ANALYZE "}, {" compute statistics", ""}}},
  };
  p.max_identifier = 63;
  p.prelude = kStandin_standin;
  p.prelude_schema = kStandinSchema;
  p.note =
      "PostgreSQL stand-in: <DISABLE> becomes NOT VALID, so the disabled check is enforced on new rows; "
      "composite unique keys follow the native rule for nulls: UNIQUE NULLS NOT DISTINCT where some key "
      "column "
      "is NOT NULL, an exclusion constraint where none is.";
  return p;
}

}  // namespace brinsql::tool
