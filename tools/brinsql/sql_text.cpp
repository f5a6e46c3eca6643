#include "sql_text.h"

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
      quoted = c != '\'';
      continue;
    }
    if (c == '\'') {
      quoted = true;
      continue;
    }
    if (c == '(') ++depth;
    if (visit(i, c, depth)) return i;
    if (c == ')') --depth;
  }
  return std::string_view::npos;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  walk(text, 0, [&](std::size_t i, char c, int depth) {
    if (c == ',' && depth == 0) {
      out.push_back(trimmed(text.substr(start, i - start)));
      start = i + 1;
    }
    return false;
  });
  out.push_back(trimmed(text.substr(start)));
  return out;
}

std::string_view parenthesised(std::string_view text, std::size_t open) {
  const std::size_t close =
      walk(text, open, [](std::size_t, char c, int depth) { return c == ')' && depth == 1; });
  if (close == std::string_view::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

bool plain_identifier(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$#") ==
             std::string_view::npos;
}

std::string quoted_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace brinsql::tool
