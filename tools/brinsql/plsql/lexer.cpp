/*
 * Turns source text into a flat token list that closes with an End token. One scanning loop,
 * lex_into, does the work for both entry points: lex runs it without a limit and lets a
 * CompileError through, while lex_head stops after a given number of tokens and turns an error
 * into an early end. Position, line number and line start move together, so each token carries its
 * byte range and a one-based line and column.
 */
#include "lexer.h"

#include <cctype>

namespace brinsql::plsql {

namespace {
// Bytes with the high bit set count as letters, so a UTF-8 name stays one token. The cast to
// unsigned char is needed because std::isalpha is undefined for negative values.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80); }
bool ident_part(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || (c & 0x80);
}
}  // namespace

namespace {

// Appends at most `limit` tokens of the source to `out`, then its end; throws CompileError where a token
// is malformed, with what was read before it left in `out`.
void lex_into(std::string_view s, std::size_t limit, std::vector<Token>& out) {
  std::size_t i = 0;
  int line = 1;
  std::size_t line_start = 0;
  // The only place where i moves, so no line feed is missed, even inside a comment or a string of
  // several lines.
  auto advance_to = [&](std::size_t to) {
    for (; i < to; ++i)
      if (s[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
  };
  while (i < s.size() && out.size() < limit) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      advance_to(i + 1);
      continue;
    }
    Token t;
    t.begin = i;
    t.line = line;
    t.column = static_cast<int>(i - line_start) + 1;
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      std::size_t e = s.find('\n', i);
      // Stops on the line feed, not after it; the next round skips it as white space.
      advance_to(e == std::string_view::npos ? s.size() : e);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos) throw CompileError(t.line, t.column, "unterminated comment");
      advance_to(e + 2);
      continue;
    }
    std::size_t j = i + 1;
    if (ident_start(c)) {
      while (j < s.size() && ident_part(s[j])) ++j;
      t.kind = Tok::Ident;
      for (std::size_t k = i; k < j; ++k)
        t.text += static_cast<char>(std::toupper(static_cast<unsigned char>(s[k])));
    } else if (c == '"') {
      std::size_t e = s.find('"', i + 1);
      if (e == std::string_view::npos) throw CompileError(t.line, t.column, "unterminated quoted name");
      t.kind = Tok::QuotedIdent;
      t.text = std::string(s.substr(i + 1, e - i - 1));
      j = e + 1;
    } else if (c == '\'') {
      t.kind = Tok::String;
      for (;;) {
        if (j >= s.size()) throw CompileError(t.line, t.column, "unterminated string literal");
        if (s[j] == '\'') {
          // A doubled quote stands for one quote in the value: 'it''s' gives it's. A single quote
          // ends the literal.
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            t.text += '\'';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        t.text += s[j++];
      }
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))) {
      t.kind = Tok::Number;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      // "1..2" is a range, not a number followed by ".2".
      if (j < s.size() && s[j] == '.' && !(j + 1 < s.size() && s[j + 1] == '.')) {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        // The exponent is taken only if a digit follows: "1e5" is one number, while "1else" gives
        // 1 and then the name ELSE.
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      t.text = std::string(s.substr(i, j - i));
    } else {
      static const char* const kTwo[] = {
          ":=", "=>", "..", "||", "**", "<>", "!=", "~=", "^=", "<=", ">=", "<<", ">>"};
      t.kind = Tok::Symbol;
      bool two = false;
      // Pairs are tried before single characters, or ":=" would come out as ":" and "=".
      for (const char* p : kTwo)
        if (s.substr(i, 2) == p) {
          two = true;
          break;
        }
      if (two) {
        j = i + 2;
      } else if (std::string_view("()+-*/,;.%:=<>@").find(c) == std::string_view::npos) {
        throw CompileError(t.line, t.column, std::string("unexpected character '") + c + "'");
      }
      t.text = std::string(s.substr(i, j - i));
    }
    t.end = j;
    advance_to(j);
    out.push_back(std::move(t));
  }
  Token end;
  end.begin = end.end = s.size();
  end.line = line;
  end.column = static_cast<int>(s.size() - line_start) + 1;
  out.push_back(end);
}

Token end_at(const std::vector<Token>& before) {
  Token end;
  if (!before.empty()) {
    // A zero-length end placed where the last good token stops, with that token's line and column.
    end.begin = end.end = before.back().end;
    end.line = before.back().line;
    end.column = before.back().column;
  }
  return end;
}

}  // namespace

std::vector<Token> lex(std::string_view s) {
  std::vector<Token> out;
  // The cast gives the largest size_t, which means no limit.
  lex_into(s, static_cast<std::size_t>(-1), out);
  return out;
}

std::vector<Token> lex_head(std::string_view s, std::size_t count) {
  std::vector<Token> out;
  try {
    lex_into(s, count, out);
  } catch (const CompileError&) {
    // lex_into leaves the tokens before the error in out but adds no End, so it is added here.
    out.push_back(end_at(out));
  }
  return out;
}

}  // namespace brinsql::plsql
