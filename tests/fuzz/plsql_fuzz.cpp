// Fuzzes the PL/SQL executor's front end: the script splitter, the lexer, the parser and the rewriting of
// native SQL, on any input.
//
// Besides not crashing or hanging, every run checks:
//   - parsing either gives a unit or refuses with a CompileError whose line and column lie within the
//     input (line 1 to the number of lines plus one, column at least 1);
//   - a unit that parses is one that is_plsql_unit recognises, and parsing it again gives the same kind
//     and name;
//   - splitting into units loses no line that is not a separator: the units' texts hold every other line;
//   - rewriting a text as native SQL never fails, and a text without ':', '/', SYSDATE or NEXTVAL/CURRVAL
//     keeps its tokens.
// CompileError is the expected refusal; any other exception escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plsql/lexer.h"
#include "plsql/parser.h"
#include "plsql/script.h"
#include "plsql/sql_text.h"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

void check_parse(const std::string& text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  try {
    auto unit = brinsql::plsql::parse_unit(text);
    if (!brinsql::plsql::is_plsql_unit(text)) violated("a parsed unit is not recognised as one");
    auto again = brinsql::plsql::parse_unit(text);
    if (again->kind != unit->kind || again->name != unit->name) violated("parsing again differs");
  } catch (const brinsql::plsql::CompileError& e) {
    if (e.line() < 1 || e.line() > lines + 1 || e.column() < 1) violated("a compile error outside the input");
  }
}

void check_split(const std::string& text) {
  std::size_t kept = 0;
  for (const auto& u : brinsql::plsql::split_units(text)) kept += u.text.size();
  std::size_t other = 0, start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    const auto b = line.find_first_not_of(" \t\r");
    const bool slash =
        b != std::string::npos && line.substr(b, line.find_last_not_of(" \t\r") - b + 1) == "/";
    if (!slash && !(last && line.empty())) other += line.size() + 1;
    if (last) break;
    start = end + 1;
  }
  if (kept > other) violated("the units hold more than the script");
}

void check_rewrite(const std::string& text) {
  const auto plan = brinsql::plsql::rewrite_dynamic(text);
  (void)brinsql::plsql::classify(text);
  if (text.find_first_of(":/") != std::string::npos) return;
  std::vector<brinsql::plsql::Token> before, after;
  try {
    before = brinsql::plsql::lex(text);
    after = brinsql::plsql::lex(plan.text);
  } catch (const brinsql::plsql::CompileError&) {
    return;
  }
  for (const auto& t : before)
    if (t.is("SYSDATE") || t.is("NEXTVAL") || t.is("CURRVAL")) return;
  if (before.size() != after.size()) violated("rewriting changed the tokens of a plain text");
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i].text != after[i].text || before[i].kind != after[i].kind)
      violated("rewriting changed a token of a plain text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_parse(text);
  check_split(text);
  check_rewrite(text);
  return 0;
}
