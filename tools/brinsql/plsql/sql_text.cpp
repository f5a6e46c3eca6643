#include "sql_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "dialect/dialect.h"
#include "dialect/executor_queries.h"

namespace brinsql::plsql {

namespace {

struct StateCode {
  std::string_view sqlstate;
  int code;
};

// The common errors of the server and the code that a native caller sees for each.
constexpr StateCode kCodes[] = {
    {"23505", -1},      // unique key: DUP_VAL_ON_INDEX
    {"23502", -1400},   // NULL into a NOT NULL column
    {"23503", -2291},   // foreign key: no parent row (-2292 when a child row exists, below)
    {"23514", -2290},   // check constraint
    {"42P01", -942},    // no such table or view
    {"42703", -904},    // no such column
    {"42702", -918},    // column ambiguously defined
    {"42883", -904},    // no such function
    {"42P07", -955},    // name already used by an existing object
    {"42710", -955},    // the same, for other objects
    {"42601", -900},    // syntax error
    {"42501", -1031},   // insufficient privileges
    {"22001", -12899},  // value too long for its column
    {"22003", -1438},   // numeric overflow
    {"22012", -1476},   // division by zero
    {"22P02", -1722},   // invalid number
    {"22007", -1861},   // malformed date text
    {"22008", -1841},   // date out of range
    {"40P01", -60},     // deadlock
    {"55P03", -54},     // resource busy
    {"57014", -1013},   // cancelled
    {"25P02", -604},    // statement in a failed transaction
    {"P0001", -20000},  // raised by a server function
};

bool ident(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::QuotedIdent; }

}  // namespace

const tool::ExecutorQueries& server_queries() {
  const tool::ExecutorQueries* queries = tool::server_dialect().executor();
  if (queries == nullptr) throw std::logic_error("the server's dialect has no statements for the executor");
  return *queries;
}

SqlPlan rewrite_sql(const std::string& source, const std::vector<Token>& tokens, const LocalBinder& local,
                    std::vector<Bind>* binds) {
  SqlPlan plan;
  std::string& out = plan.text;
  std::size_t prev_end = std::string::npos;
  auto emit = [&](const Token& first, std::string_view text) {
    if (prev_end != std::string::npos && first.begin > prev_end) out += ' ';
    out += text;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Tok::End) break;
    const bool after_dot = i > 0 && tokens[i - 1].sym(".");
    const std::size_t start = i;
    // a bind variable of a dynamic statement
    if (t.sym(":") && i + 1 < tokens.size() && ident(tokens[i + 1]) && tokens[i + 1].begin == t.end) {
      const std::string name = ":" + tokens[i + 1].text;
      auto at = std::find(plan.placeholders.begin(), plan.placeholders.end(), name);
      if (at == plan.placeholders.end()) at = plan.placeholders.insert(plan.placeholders.end(), name);
      emit(t, fmt::format("${}", at - plan.placeholders.begin() + 1 + (binds ? binds->size() : 0)));
      prev_end = tokens[++i].end;
      continue;
    }
    if (t.kind == Tok::Ident && !after_dot) {
      // seq.NEXTVAL and schema.seq.NEXTVAL
      std::size_t n = 1;
      while (i + 2 * n < tokens.size() && tokens[i + 2 * n - 1].sym(".") && ident(tokens[i + 2 * n])) ++n;
      const Token& last = tokens[i + 2 * (n - 1)];
      if (n >= 2 && (last.is("NEXTVAL") || last.is("CURRVAL"))) {
        std::string name;
        for (std::size_t k = 0; k + 1 < n; ++k) {
          name += (k ? "." : "") +
                  source.substr(tokens[i + 2 * k].begin, tokens[i + 2 * k].end - tokens[i + 2 * k].begin);
        }
        emit(t, server_queries().sequence_value(escaped_literal(name), last.is("NEXTVAL")));
        i += 2 * (n - 1);
        prev_end = tokens[i].end;
        continue;
      }
      if (t.is("SYSDATE")) {
        emit(t, server_queries().sysdate());
        prev_end = t.end;
        continue;
      }
    }
    // Division is decimal natively: a whole number beside "/" is written as numeric, so that 1/24 is
    // not 0 here.
    if (t.kind == Tok::Number && t.text.find_first_not_of("0123456789") == std::string::npos &&
        ((i > 0 && tokens[i - 1].sym("/")) || (i + 1 < tokens.size() && tokens[i + 1].sym("/")))) {
      emit(t, t.text + "::numeric");
      prev_end = t.end;
      continue;
    }
    if (local && binds && !after_dot && ident(t)) {
      if (auto b = local(tokens, i)) {
        binds->push_back(std::move(*b));
        emit(tokens[start], fmt::format("${}", binds->size()));
        prev_end = tokens[i].end;
        continue;
      }
      i = start;
    }
    emit(t, std::string_view(source).substr(t.begin, t.end - t.begin));
    prev_end = t.end;
  }
  return plan;
}

SqlPlan rewrite_dynamic(const std::string& text) {
  std::vector<Token> tokens;
  try {
    tokens = lex(text);
  } catch (const CompileError&) {
    return SqlPlan{text, {}};
  }
  return rewrite_sql(text, tokens, nullptr, nullptr);
}

Statement classify(const std::string& text) {
  std::vector<Token> tokens;
  try {
    tokens = lex(text);
  } catch (const CompileError&) {
    return Statement::Dml;
  }
  const Token& t = tokens[0];
  if (t.is("SELECT") || t.is("WITH") || t.sym("(")) return Statement::Query;
  if (t.is("DECLARE") || t.is("BEGIN")) return Statement::Block;
  static const char* const kDdl[] = {"CREATE", "DROP",   "ALTER",   "TRUNCATE",
                                     "GRANT",  "REVOKE", "COMMENT", "RENAME"};
  for (const char* w : kDdl)
    if (t.is(w)) return Statement::Ddl;
  return Statement::Dml;
}

std::string escaped_literal(std::string_view text) {
  std::string out = "E'";
  for (char c : text) out += c == '\'' || c == '\\' ? std::string(2, c) : std::string(1, c);
  return out + "'";
}

bool is_simple_sql_name(std::string_view s) {
  // Letters and digits of ASCII alone, whatever the locale.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
  return true;
}

bool is_simple_or_quoted_sql_name(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    return s.size() > 2 && s.find('"', 1) == s.size() - 1;
  return is_simple_sql_name(s);
}

std::string folded_identifier(std::string_view simple_name) {
  std::string out = "\"";
  for (char c : simple_name) {
    if (c == '"') out += '"';
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out + "\"";
}

int native_code(const ServerError& e) {
  if (e.sqlstate() == "23503" && std::string_view(e.what()).starts_with("update or delete on table"))
    return -2292;
  for (const StateCode& c : kCodes)
    if (c.sqlstate == e.sqlstate()) return c.code;
  return -604;  // an error the table does not name
}

}  // namespace brinsql::plsql
