// Reading the statements of the install catalogue and of the chain: what they fill, create or add.
#include "upgrade/statements.h"

#include "sql_text.h"

namespace brinsql::tool {

// The table that an INSERT statement fills, in upper case; empty for any other statement.
std::string insert_target(std::string_view sql) {
  const std::string text = trimmed(sql);
  if (!starts_with_ci(text, "INSERT INTO ")) return {};
  return upper(identifier_at(text, 12));
}

// A short description of a chain statement: its verb and object.
std::string describe_statement(std::string_view sql) {
  const std::string text = trimmed(sql);
  if (starts_with_ci(text, "CREATE OR REPLACE FUNCTION "))
    return "create function " + identifier_at(text, 27);
  if (starts_with_ci(text, "DROP FUNCTION ")) return "drop function " + identifier_at(text, 14);
  if (starts_with_ci(text, "INSERT INTO ")) return "insert into " + identifier_at(text, 12);
  if (starts_with_ci(text, "UPDATE ")) {
    const std::string table = identifier_at(text, 7);
    const auto set = text.find(" SET ");
    return "update " + table + (set == std::string::npos ? "" : ": " + identifier_at(text, set + 5));
  }
  return text.substr(0, 40);
}

ConstraintKind constraint_kind(std::string_view sql) {
  const std::string marker = "ADD CONSTRAINT ";
  const auto at = upper(std::string(sql)).find(marker);
  if (at == std::string::npos) return ConstraintKind::Unknown;
  std::size_t pos = at + marker.size();
  const std::string name = identifier_at(sql, pos);
  pos = sql.find(name, pos) + name.size();
  const std::string kind = upper(identifier_at(sql, pos));
  if (kind == "PRIMARY" || kind == "UNIQUE") return ConstraintKind::Key;
  if (kind == "FOREIGN") return ConstraintKind::Foreign;
  if (kind == "CHECK") return ConstraintKind::Check;
  return ConstraintKind::Unknown;
}

}  // namespace brinsql::tool
