// A script in the native client's form: units separated by a line holding only "/".
#pragma once

#include <string>
#include <vector>

namespace brinsql::plsql {

struct ScriptUnit {
  std::string text;
  int first_line = 1;     // the script's line on which the unit's text begins
  std::string name_hint;  // the unit's name as its first line gives it, for messages before it is parsed
};

// The units of the script; a unit of only comments and blanks is none.
std::vector<ScriptUnit> split_units(const std::string& script);

}  // namespace brinsql::plsql
