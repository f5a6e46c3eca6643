// The tokens of PL/SQL and of the native SQL inside it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::plsql {

enum class Tok { Ident, QuotedIdent, Number, String, Symbol, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;                // identifiers in upper case; a string's value; a symbol as written
  std::size_t begin = 0, end = 0;  // the byte range in the source
  int line = 1, column = 1;
  bool is(std::string_view word) const { return kind == Tok::Ident && text == word; }
  bool sym(std::string_view s) const { return kind == Tok::Symbol && text == s; }
};

class CompileError : public std::runtime_error {
 public:
  CompileError(int line, int column, const std::string& message)
      : std::runtime_error(message), line_(line), column_(column) {}
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  int line_, column_;
};

// Splits the source into tokens; comments and white space are dropped. Throws CompileError for an
// unterminated string, quoted name or comment and for a character that starts no token.
std::vector<Token> lex(std::string_view source);

// The first tokens of the source, at most `count`, then an end token; never throws: where a token is
// malformed the tokens end before it. For telling what a text begins with, before it is parsed.
std::vector<Token> lex_head(std::string_view source, std::size_t count);

}  // namespace brinsql::plsql
