/*
 * Lines gather in one buffer until a lone slash or the end of input flushes it; the lexer then
 * decides whether the piece is kept and supplies its name hint.
 */
#include "script.h"

#include <sstream>

#include "lexer.h"

namespace brinsql::plsql {

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::string hint(const std::string& text) {
  const std::vector<Token> t = lex_head(text, 8);
  // Clamped to the last token, so looking past the end of a short text stays in range.
  auto at = [&](std::size_t i) -> const Token& { return t[std::min(i, t.size() - 1)]; };
  if (at(0).is("DECLARE") || at(0).is("BEGIN")) return "anonymous block";
  std::size_t i = 1;
  // For CREATE OR REPLACE PACKAGE BODY foo, i goes 1, 3, 4, 5, 6, leaving foo at i - 1.
  if (at(i).is("OR")) i += 2;
  if (at(i).is("PACKAGE")) ++i;
  if (at(i).is("BODY")) ++i;
  if (at(i).kind == Tok::Ident || at(i).kind == Tok::QuotedIdent) ++i;
  if (at(0).is("CREATE") && (at(i - 1).kind == Tok::Ident || at(i - 1).kind == Tok::QuotedIdent))
    return at(i - 1).text;
  return at(0).kind == Tok::End ? "unit" : "SQL";
}

bool blank(const std::string& text) {
  try {
    return lex(text).size() == 1;
  } catch (const CompileError&) {
    // Text that the lexer rejects still counts as a unit, so it is not silently dropped.
    return false;
  }
}

}  // namespace

std::vector<ScriptUnit> split_units(const std::string& script) {
  std::vector<ScriptUnit> out;
  std::istringstream in(script);
  std::string line, current;
  int number = 0, first = 1;
  auto flush = [&] {
    if (!blank(current)) out.push_back({current, first, hint(current)});
    current.clear();
    first = number + 1;
  };
  while (std::getline(in, line)) {
    ++number;
    if (trim(line) == "/") {
      flush();
      continue;
    }
    current += line;
    current += '\n';
  }
  flush();
  return out;
}

}  // namespace brinsql::plsql
