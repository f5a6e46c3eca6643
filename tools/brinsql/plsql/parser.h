// Parsing a unit's text into its tree. Constructs outside the accepted language are refused with their
// line and name (CompileError).
#pragma once

#include <memory>
#include <string>

#include "ast.h"

namespace brinsql::plsql {

// A CREATE [OR REPLACE] PACKAGE, PACKAGE BODY, FUNCTION or PROCEDURE, or an anonymous block.
std::unique_ptr<Unit> parse_unit(const std::string& text);

// Whether the text, after comments, begins a unit (CREATE of a package, function or procedure, DECLARE or
// BEGIN) rather than a plain SQL statement.
bool is_plsql_unit(const std::string& text);

}  // namespace brinsql::plsql
