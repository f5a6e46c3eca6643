// The targets the tool can expand for: the native server, and PostgreSQL as its stand-in.
#include "brinsql/brinsql.h"
#include "expand.h"
#include "standin.h"

namespace brinsql::tool {

namespace {

Profile native(Connection connection) {
  Profile p;
  p.dialect = Dialect::Native;
  p.connection = connection;
  p.number = "NUMBER";
  p.varchar = "VARCHAR2";
  p.date = "DATE";
  p.raw = "RAW";
  p.long_text = "LONG";
  p.long_raw = "LONG RAW";
  p.not_null = "NOT NULL";
  p.null = "NULL";
  p.disable = "DISABLE";
  p.odbc_branch = connection == Connection::Odbc;
  if (p.odbc_branch) {  // the driver's escape for the null-substitution function
    p.ifnull_open = "{fn IFNULL";
    p.ifnull_close = "}";
  } else {
    p.ifnull_open = "nvl";
  }
  p.max_identifier = 30;
  return p;
}

Profile postgresql(Connection connection) {
  Profile p;
  p.dialect = Dialect::PostgreSql;
  p.connection = connection;
  p.number = "NUMERIC";
  p.varchar = "VARCHAR";
  p.date = "TIMESTAMP(0)";
  p.raw = "BIT VARYING";  // takes the width that follows; BYTEA does not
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
        {"SYSDATE", "LOCALTIMESTAMP(0)"},
        {"TO_CHAR(SYSDATE, 'YYYYMMDDHH24MISS')", "TO_CHAR(LOCALTIMESTAMP, 'YYYYMMDDHH24MISS')"},
        {"cascade constraints", "CASCADE"},
    };
  }
  p.rewrites = {
      {.name = "sequence-options",
       .reason = "the sequence options are spelled NO MINVALUE, NO MAXVALUE, NO CYCLE; there is no NOORDER",
       .classes = {CreateSequence},
       .edits = {{"NOMINVALUE", "NO MINVALUE"}, {"NOMAXVALUE", "NO MAXVALUE"}, {"NOCYCLE", "NO CYCLE"},
                 {" NOORDER", ""}}},
      {.name = "unique-nulls-not-distinct",
       .reason = "composite unique keys over nullable columns compare nulls as equal, as the native rule "
                 "does for rows that are not entirely null",
       .classes = {AddConstraint},
       .edits = {{" UNIQUE (", " UNIQUE NULLS NOT DISTINCT ("}},
       .only_if_contains = " UNIQUE ("},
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
  // A function whose text for this server has not been written is created from the native text.
  std::erase_if(p.rewrites, [](const Rewrite& r) { return r.replacement && r.replacement->empty(); });
  p.max_identifier = 63;
  p.prelude = kStandin_standin;
  p.prelude_schema = kStandinSchema;
  p.note =
      "PostgreSQL stand-in: <DISABLE> becomes NOT VALID (new rows are checked); composite unique keys use "
      "NULLS NOT DISTINCT, so two rows whose key columns are all null conflict, unlike on the native server.";
  return p;
}

}  // namespace

Profile make_profile(Dialect dialect, Connection connection) {
  return dialect == Dialect::Native ? native(connection) : postgresql(connection);
}

}  // namespace brinsql::tool
