// The named rewrites under which the upgrade chain's native statements run on the PostgreSQL stand-in.
// They apply to chain statements only (the class kChainStatement, which no install step carries), so the
// install rewrites never meet a chain statement and these never meet an install step.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/postgresql/not_in_rewrite.h"
#include "dialect/postgresql/postgresql.h"
#include "dialect/postgresql/spellings.h"
#include "dialect/postgresql/standin.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

// The arguments of the call whose opening parenthesis is at `open`, split at its own commas, and the
// position of the closing parenthesis. Nothing where parentheses or quotes do not balance.
std::optional<std::pair<std::vector<std::string>, std::size_t>> call_arguments(std::string_view s,
                                                                               std::size_t open) {
  std::vector<std::string> args;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') {
      i = literal_end(s, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) {
        args.push_back(trimmed(s.substr(start, i - start)));
        return std::make_pair(std::move(args), i);
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(trimmed(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  return std::nullopt;
}

using CallBuilder = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

// Rebuilds every call of the function `name` outside string literals, the calls inside its arguments
// first. Nothing where a call does not parse or `build` refuses its arguments.
std::optional<std::string> rebuild_calls(std::string_view sql, std::string_view name,
                                         const CallBuilder& build) {
  std::string out;
  for (std::size_t i = 0; i < sql.size();) {
    if (sql[i] == '\'') {
      const std::size_t end = literal_end(sql, i);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(sql, i, end - i + 1);
      i = end + 1;
      continue;
    }
    const bool call = sql.compare(i, name.size(), name) == 0 && (i == 0 || !identifier_char(sql[i - 1])) &&
                      i + name.size() < sql.size() && sql[i + name.size()] == '(';
    if (!call) {
      out += sql[i++];
      continue;
    }
    auto parsed = call_arguments(sql, i + name.size());
    if (!parsed) return std::nullopt;
    std::vector<std::string> args;
    for (const std::string& arg : parsed->first) {
      auto inner = rebuild_calls(arg, name, build);
      if (!inner) return std::nullopt;
      args.push_back(std::move(*inner));
    }
    auto rebuilt = build(args);
    if (!rebuilt) return std::nullopt;
    out += *rebuilt;
    i = parsed->second + 1;
  }
  return out;
}

// DECODE(e, s1, r1, ..., sn, rn [, d]) is CASE e WHEN s1 THEN r1 ... [ELSE d] END. The two differ only for
// a null search value (DECODE matches a null e with it, CASE does not); no search value of the chain is null.
std::optional<std::string> decode_as_case(const std::string& sql) {
  return rebuild_calls(sql, "DECODE", [](const std::vector<std::string>& a) -> std::optional<std::string> {
    if (a.size() < 3) return std::nullopt;
    std::string out = "CASE " + a[0];
    std::size_t i = 1;
    for (; i + 1 < a.size(); i += 2) out += " WHEN " + a[i] + " THEN " + a[i + 1];
    if (i < a.size()) out += " ELSE " + a[i];
    return out + " END";
  });
}

// TO_CHAR(n) of one argument is the number's text; the two-argument form exists here as it is.
std::optional<std::string> to_char_one_argument(const std::string& sql) {
  return rebuild_calls(sql, "TO_CHAR", [](const std::vector<std::string>& a) -> std::optional<std::string> {
    if (a.size() == 1) return "CAST(" + a[0] + " AS VARCHAR)";
    std::string out = "TO_CHAR(";
    for (std::size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + a[i];
    return out + ")";
  });
}

}  // namespace

std::vector<Rewrite> postgresql_chain_rewrites() {
  return {
      {.name = "key-derivation-function",
       .reason = "the chain's temporary function is PL/SQL; the stand-in creates the same derivation as one "
                 "SQL expression",
       .classes = {kChainStatement},
       .replacement = std::string(kStandin_make_developer_key_upper_valid),
       .only_if_contains = "FUNCTION MakeDeveloperKeyUpperValid("},
      {.name = "decode-as-case",
       .reason =
           "there is no DECODE; CASE e WHEN s THEN r ... ELSE d END says the same for non-null searches",
       .classes = {kChainStatement},
       .transform = decode_as_case,
       .only_if_contains = "DECODE("},
      {.name = "nvl-as-coalesce",
       .reason = "there is no NVL; COALESCE of the same two arguments is the same",
       .classes = {kChainStatement},
       .edits = {{"NVL(", "COALESCE("}},
       .only_if_contains = "NVL("},
      {.name = "sysdate",
       .reason = "there is no SYSDATE; LOCALTIMESTAMP(0) is the current date and time to the second",
       .classes = {kChainStatement},
       .edits = {{"SYSDATE", std::string(kPostgresSysdate)}},
       .only_if_contains = "SYSDATE"},
      {.name = "sequence-nextval",
       .reason = "a sequence's next value is drawn by nextval('name'), not name.NEXTVAL",
       .classes = {kChainStatement},
       .edits = {{"VOR4_ID_SEQ.NEXTVAL", postgres_sequence_value("'VOR4_ID_SEQ'", true)}},
       .only_if_contains = ".NEXTVAL"},
      {.name = "to-char-one-argument",
       .reason = "TO_CHAR needs a format here; the text of a number is CAST(n AS VARCHAR)",
       .classes = {kChainStatement},
       .transform = to_char_one_argument,
       .only_if_contains = "TO_CHAR("},
      not_in_anti_join_rewrite(kChainStatement),
  };
}

}  // namespace brinsql::tool
