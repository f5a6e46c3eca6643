#include "dialect/postgresql/not_in_rewrite.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace brinsql::tool {

namespace {

// The alias of the subquery's table in the anti-join.
constexpr std::string_view kInnerAlias = "NOT_IN_ROW";

// One token at the outermost level of a text: a word (an identifier, possibly qualified, a keyword or a
// number), a string literal, a parenthesised group with everything inside it, or any other character.
struct Token {
  std::string_view text;
  std::size_t begin = 0;  // in the text that was split
  enum Kind { Word, Literal, Group, Other } kind = Other;
};

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '.';
}

// Nothing where quotes or parentheses do not balance.
std::optional<std::vector<Token>> split(std::string_view s) {
  std::vector<Token> out;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    Token::Kind kind = Token::Other;
    if (word_char(c)) {
      while (end < s.size() && word_char(s[end])) ++end;
      kind = Token::Word;
    } else if (c == '\'') {
      for (;; ++end) {
        if (end >= s.size()) return std::nullopt;
        if (s[end] != '\'') continue;
        if (end + 1 < s.size() && s[end + 1] == '\'') {
          ++end;
          continue;
        }
        break;
      }
      ++end;
      kind = Token::Literal;
    } else if (c == '(') {
      int depth = 1;
      for (; depth > 0; ++end) {
        if (end >= s.size()) return std::nullopt;
        if (s[end] == '\'') {  // a doubled quote reads as two literals side by side: the same balance
          end = s.find('\'', end + 1);
          if (end == std::string_view::npos) return std::nullopt;
        } else if (s[end] == '(') {
          ++depth;
        } else if (s[end] == ')') {
          --depth;
        }
      }
      kind = Token::Group;
    } else if (c == ')') {
      return std::nullopt;
    }
    out.push_back({s.substr(i, end - i), i, kind});
    i = end;
  }
  return out;
}

bool is_word(const Token& t, std::string_view keyword) {
  if (t.kind != Token::Word || t.text.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != keyword[i]) return false;
  return true;
}

bool is_identifier(const Token& t) {
  if (t.kind != Token::Word || std::isdigit(static_cast<unsigned char>(t.text[0]))) return false;
  for (std::string_view k : {"SELECT", "FROM", "WHERE", "NOT", "IN", "IS", "NULL", "OR", "AND"})
    if (is_word(t, k)) return false;
  return true;
}

bool plain_identifier(const Token& t) {
  return is_identifier(t) && t.text.find('.') == std::string_view::npos;
}

// The first token at or after `from` that is the keyword, or tokens.size().
std::size_t find_word(const std::vector<Token>& tokens, std::string_view keyword, std::size_t from) {
  for (std::size_t i = from; i < tokens.size(); ++i)
    if (is_word(tokens[i], keyword)) return i;
  return tokens.size();
}

// SELECT c FROM t [WHERE p], the text of a group without its parentheses.
struct Subquery {
  std::string column, table, predicate;  // predicate: "TRUE" where there is none
};

std::optional<Subquery> parse_subquery(std::string_view group) {
  const std::string_view inner = group.substr(1, group.size() - 2);
  const auto tokens = split(inner);
  if (!tokens || tokens->size() < 4) return std::nullopt;
  const auto& t = *tokens;
  if (!is_word(t[0], "SELECT") || !plain_identifier(t[1]) || !is_word(t[2], "FROM") || !is_identifier(t[3]))
    return std::nullopt;
  Subquery s{std::string(t[1].text), std::string(t[3].text), "TRUE"};
  if (t.size() == 4) return s;
  if (!is_word(t[4], "WHERE") || t.size() == 5) return std::nullopt;
  s.predicate = std::string(inner.substr(t[5].begin));
  while (!s.predicate.empty() && (s.predicate.back() == ' ' || s.predicate.back() == '\t'))
    s.predicate.pop_back();
  return s;
}

}  // namespace

std::optional<std::string> not_in_as_anti_join(const std::string& sql) {
  const auto tokens = split(sql);
  if (!tokens) return std::nullopt;
  const auto& t = *tokens;
  const std::size_t select = find_word(t, "SELECT", 0);
  const std::size_t from = find_word(t, "FROM", select);
  const std::size_t where = find_word(t, "WHERE", from);
  if (where == t.size() || find_word(t, "WHERE", where + 1) != t.size()) return std::nullopt;

  // The outer source: a table, a table with an alias, or a parenthesised query with an alias.
  const std::size_t source = where - from - 1;
  std::string outer;
  if (source == 1 && is_identifier(t[from + 1]))
    outer = t[from + 1].text;
  else if (source == 2 && (is_identifier(t[from + 1]) || t[from + 1].kind == Token::Group) &&
           plain_identifier(t[from + 2]))
    outer = t[from + 2].text;
  else
    return std::nullopt;

  // The filter: x NOT IN (S), or x IS NULL OR x NOT IN (S), and nothing else.
  const std::size_t n = t.size() - where - 1;
  const Token* w = t.data() + where + 1;
  const bool alone = n == 4;
  const bool or_null =
      n == 8 && is_word(w[1], "IS") && is_word(w[2], "NULL") && is_word(w[3], "OR") && w[4].text == w[0].text;
  if (!alone && !or_null) return std::nullopt;
  const Token* not_in = w + (alone ? 0 : 4);
  if (!is_identifier(not_in[0]) || !is_word(not_in[1], "NOT") || !is_word(not_in[2], "IN") ||
      not_in[3].kind != Token::Group)
    return std::nullopt;
  const auto sub = parse_subquery(not_in[3].text);
  if (!sub) return std::nullopt;

  const std::string x(not_in[0].text);
  const std::string outer_x = x.find('.') == std::string::npos ? outer + "." + x : x;
  const std::string rows = "SELECT 1 FROM " + sub->table + " WHERE (" + sub->predicate + ")";
  const std::string anti_join = "NOT EXISTS (SELECT 1 FROM " + sub->table + " " + std::string(kInnerAlias) +
                                " WHERE (" + sub->predicate + ") AND " + std::string(kInnerAlias) + "." +
                                sub->column + " = " + outer_x + ")";
  const std::string no_null = "NOT EXISTS (" + rows + " AND " + sub->column + " IS NULL)";
  const std::string filter =
      alone ? anti_join + " AND " + no_null + " AND (" + x + " IS NOT NULL OR NOT EXISTS (" + rows + "))"
            : anti_join + " AND (" + x + " IS NULL OR " + no_null + ")";
  return sql.substr(0, w[0].begin) + filter;
}

Rewrite not_in_anti_join_rewrite(int chain_statement_class) {
  return {.name = "not-in-as-anti-join",
          .reason =
              "NOT IN over a subquery is a sub-plan here, quadratic once the subquery outgrows the "
              "hash memory; NOT EXISTS, with the nulls of NOT IN kept, is an anti-join",
          .classes = {chain_statement_class},
          .transform = not_in_as_anti_join,
          .only_if_contains = " NOT IN (SELECT "};
}

}  // namespace brinsql::tool
