/*
 * Reads SQL as text with small scanners that follow quotes, parentheses and comments as far as
 * each task needs, without a parser. walk() tracks quotes and depth for split_list() and
 * parenthesised(), while split_script() runs its own state machine over a whole script. Nothing is
 * kept between calls, and a failed search shows as npos or an empty result.
 */
#include "sql_text.h"

#include <cctype>
#include <sstream>
#include <string_view>

namespace brinsql::tool {

namespace {

// Walks the text from `from`, outside quotes only, with the depth of parentheses (an opening one counted
// before it is seen, a closing one after); stops where `visit` returns true and returns that position.
template <typename Visit>
std::size_t walk(std::string_view text, std::size_t from, Visit visit) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote closes the literal and reopens it at the next character, so nothing inside
      // 'a''b' is visited.
      quoted = c != '\'';
      continue;
    }
    if (c == '\'') {
      quoted = true;
      continue;
    }
    // Counting before the visit and uncounting after it gives both parentheses of "(a)" depth 1.
    if (c == '(') ++depth;
    if (visit(i, c, depth)) return i;
    if (c == ')') --depth;
  }
  return std::string_view::npos;
}

}  // namespace

bool identifier_char(char c) {
  // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// The end of the string literal that opens at `open` (the position of its closing quote), or npos.
std::size_t literal_end(std::string_view s, std::size_t open) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] != '\'') continue;
    // Both quotes of a pair are skipped: in 'it''s', opened at 0, those at 3 and 4 are passed over
    // and 6 is returned.
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The identifier at `pos`, after blanks.
std::string identifier_at(std::string_view s, std::size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  std::size_t end = pos;
  while (end < s.size() && identifier_char(s[end])) ++end;
  return std::string(s.substr(pos, end - pos));
}

std::string sql_literal(std::string_view text) {
  std::string out = "'";
  // Only quotes are doubled. A backslash stays as it is, so the literal reads as written only
  // where the server takes backslashes literally.
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// One pass copies the characters into `current`, comments included, and cuts at a semicolon met in
// state Code.
std::vector<std::string> split_script(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  enum { Code, Quote, LineComment, BlockComment, Dollar } state = Code;
  std::string dollar_tag;  // the tag of a dollar-quoted body, "$$" or "$name$"
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '\'')
          state = Quote;
        else if (c == '-' && next == '-')
          state = LineComment;
        else if (c == '/' && next == '*')
          state = BlockComment;
        else if (c == '$') {
          std::size_t end = text.find('$', i + 1);
          // "$$" has an empty name and passes. In "$1 + $2" the text between the dollars holds
          // blanks, so the dollar is ordinary text.
          bool tag = end != std::string::npos;
          for (std::size_t k = i + 1; tag && k < end; ++k)
            tag = std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_';
          if (tag) {
            dollar_tag = text.substr(i, end - i + 1);
            current += dollar_tag;
            i = end;
            state = Dollar;
            continue;
          }
        } else if (c == ';') {
          auto first = current.find_first_not_of(" \t\r\n");
          // Leading blanks are dropped, trailing ones stay; a stretch of blanks between two
          // semicolons gives no statement.
          if (first != std::string::npos) out.push_back(current.substr(first));
          current.clear();
          continue;
        }
        break;
      case Quote:
        if (c == '\'') state = Code;  // a doubled quote re-enters Quote at once
        break;
      case LineComment:
        if (c == '\n') state = Code;
        break;
      case Dollar:
        // Only the opening tag ends the body, so "$$" inside a "$f$" body is plain text.
        if (c == '$' && text.compare(i, dollar_tag.size(), dollar_tag) == 0) {
          current += dollar_tag;
          i += dollar_tag.size() - 1;
          state = Code;
          continue;
        }
        break;
      case BlockComment:
        if (c == '*' && next == '/') {
          current += "*/";
          ++i;
          state = Code;
          continue;
        }
        break;
    }
    current += c;
  }
  auto first = current.find_first_not_of(" \t\r\n");
  if (first != std::string::npos) {
    // Trailing text that is only comments is no statement.
    std::string rest = current.substr(first);
    bool only_comments = true;
    std::istringstream lines(rest);
    for (std::string line; std::getline(lines, line);) {
      auto f = line.find_first_not_of(" \t\r");
      if (f != std::string::npos && line.compare(f, 2, "--") != 0) only_comments = false;
    }
    if (!only_comments) out.push_back(rest);
  }
  return out;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The visitor never stops the walk; the items are its side effect. "a, f(b, c)" gives "a" and
  // "f(b, c)", as the inner comma has depth 1.
  walk(text, 0, [&](std::size_t i, char c, int depth) {
    if (c == ',' && depth == 0) {
      out.push_back(trimmed(text.substr(start, i - start)));
      start = i + 1;
    }
    return false;
  });
  // The last item has no comma after it. An empty text therefore gives one empty item, not an
  // empty list.
  out.push_back(trimmed(text.substr(start)));
  return out;
}

std::string_view parenthesised(std::string_view text, std::size_t open) {
  // The text must have "(" at `open`, which makes its depth 1; in "(a(b))" the inner ")" is seen
  // at depth 2 and passed over. The result is a view into `text` and lives no longer than it.
  const std::size_t close =
      walk(text, open, [](std::size_t, char c, int depth) { return c == ')' && depth == 1; });
  if (close == std::string_view::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

bool plain_identifier(std::string_view text) {
  // The letters are spelled out, so the locale has no say here. A leading digit is accepted.
  return !text.empty() &&
         text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$#") ==
             std::string_view::npos;
}

}  // namespace brinsql::tool
