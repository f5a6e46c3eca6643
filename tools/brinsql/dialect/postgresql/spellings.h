// The native spellings that PostgreSQL writes its own way wherever native SQL reaches it: in the
// expansion's profiles, the chain's rewrites, the catalog queries and the PL/SQL executor's code. Each is
// written here once.
#pragma once

#include <string>
#include <string_view>

namespace brinsql::tool {

// SYSDATE: the server's clock, to the second.
inline constexpr std::string_view kPostgresSysdate = "LOCALTIMESTAMP(0)";
// SYSDATE in the executor's code: the stand-in's function (plsql_standin.sql), which reads the session's
// clock (the setting brinsql.clock) where a run fixes one, else the server's.
inline constexpr std::string_view kPostgresSessionSysdate = "vor4_standin.sysdate()";

// name.NEXTVAL and name.CURRVAL, `name` the sequence's name as a string literal.
inline std::string postgres_sequence_value(std::string_view name, bool next) {
  return std::string(next ? "nextval(" : "currval(") + std::string(name) + ")";
}

}  // namespace brinsql::tool
