// Reading the chain's statements, to describe them.
#include "upgrade/statements.h"

#include "sql_text.h"

namespace brinsql::tool {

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

}  // namespace brinsql::tool
