// The executor's port over a tool Session (ODBC): bind values written into the text as typed literals,
// each statement between a savepoint and its release, queries read through a cursor in batches.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "port.h"
#include "session.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

constexpr int kBatch = 1000;

// The SQLSTATE of a server message, for sessions that report the message alone.
struct Fragment {
  const char* text;
  const char* sqlstate;
};
constexpr Fragment kFragments[] = {
    {"duplicate key value violates unique constraint", "23505"},
    {"violates not-null constraint", "23502"},
    {"is still referenced from table", "23503"},
    {"violates foreign key constraint", "23503"},
    {"violates check constraint", "23514"},
    {"value too long for type", "22001"},
    {"numeric field overflow", "22003"},
    {"division by zero", "22012"},
    {"invalid input syntax for type", "22P02"},
    {"deadlock detected", "40P01"},
    {"permission denied", "42501"},
    {"syntax error", "42601"},
};

std::string sqlstate_of(const std::string& message) {
  for (const Fragment& f : kFragments)
    if (message.find(f.text) != std::string::npos) return f.sqlstate;
  if (message.find("does not exist") != std::string::npos) {
    if (message.find("relation") != std::string::npos || message.find("table") != std::string::npos)
      return "42P01";
    if (message.find("column") != std::string::npos) return "42703";
    if (message.find("function") != std::string::npos) return "42883";
  }
  return "";
}

// The server's message without the driver's decoration ("ERROR:  ...;\nError while executing the query").
std::string primary(std::string m) {
  if (auto at = m.find("ERROR:"); at != std::string::npos) m = m.substr(at + 6);
  const auto b = m.find_first_not_of(' ');
  m = b == std::string::npos ? "" : m.substr(b);
  for (const char* tail : {";\nError while executing the query", "\n"})
    if (auto at = m.find(tail); at != std::string::npos) m.erase(at);
  return m;
}

std::string literal(const Bind& b) {
  const Value& v = b.value;
  Kind k = b.kind;
  if (v.is_number()) k = Kind::Number;
  if (v.is_date()) k = Kind::Date;
  if (v.is_bool()) k = Kind::Boolean;
  if (v.is_string()) k = Kind::Varchar2;
  const char* type = k == Kind::Number    ? "numeric"
                     : k == Kind::Date    ? "timestamp(0)"
                     : k == Kind::Boolean ? "boolean"
                                          : "pg_catalog.text";
  if (v.is_null()) return k == Kind::Any ? "NULL" : fmt::format("CAST(NULL AS {})", type);
  const std::string text = v.is_date()   ? iso_text(v.date())
                           : v.is_bool() ? (v.boolean() ? "true" : "false")
                                         : to_text(v);
  return fmt::format("CAST({} AS {})", escaped_literal(text), type);
}

bool identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Where the piece of text that opens at `i` ends, when it is one that the server reads as a whole: a
// string literal, a quoted name, a comment or a dollar-quoted string; npos otherwise. A backslash takes
// the next character in an E'...' literal, and in a plain one where `plain_escapes` (the server's
// standard_conforming_strings off). `backslash` is set where a plain literal holds one.
std::size_t quoted_end(std::string_view sql, std::size_t i, bool plain_escapes, bool& backslash) {
  const char c = sql[i];
  if (c == '\'' || c == '"') {
    const bool escape_form = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                             (i < 2 || !identifier_char(sql[i - 2]));
    const bool escapes = escape_form || (c == '\'' && plain_escapes);
    for (std::size_t j = i + 1; j < sql.size(); ++j) {
      if (c == '\'' && sql[j] == '\\') {
        if (!escape_form) backslash = true;
        if (escapes) ++j;
      } else if (sql[j] == c) {
        if (j + 1 >= sql.size() || sql[j + 1] != c) return j + 1;
        ++j;
      }
    }
    return sql.size();
  }
  if (c == '-' && sql.substr(i, 2) == "--") return std::min(sql.find('\n', i), sql.size());
  if (c == '/' && sql.substr(i, 2) == "/*") {  // block comments nest
    int depth = 0;
    for (std::size_t j = i; j + 1 < sql.size();) {
      if (sql.substr(j, 2) == "/*") {
        ++depth;
        j += 2;
      } else if (sql.substr(j, 2) == "*/") {
        j += 2;
        if (--depth == 0) return j;
      } else {
        ++j;
      }
    }
    return sql.size();
  }
  if (c == '$' && (i == 0 || !identifier_char(sql[i - 1]))) {  // $$...$$ or $tag$...$tag$
    std::size_t j = i + 1;
    if (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) return std::string_view::npos;
    while (j < sql.size() && sql[j] != '$' && identifier_char(sql[j])) ++j;
    if (j >= sql.size() || sql[j] != '$') return std::string_view::npos;
    const std::string_view tag = sql.substr(i, j + 1 - i);
    const std::size_t close = sql.find(tag, j + 1);
    return close == std::string_view::npos ? sql.size() : close + tag.size();
  }
  return std::string_view::npos;
}

// Whether a plain '...' literal of the text holds a backslash, which the server reads by its
// standard_conforming_strings.
bool backslash_in_plain_literal(std::string_view sql) {
  bool backslash = false;
  for (std::size_t i = 0; i < sql.size() && !backslash;) {
    const std::size_t end = quoted_end(sql, i, false, backslash);
    i = end == std::string_view::npos ? i + 1 : end;
  }
  return backslash;
}

// The text with each $N outside literals, quoted names, comments and dollar-quoted strings replaced by the
// N-th bind, the text read as the server reads it (`plain_escapes`: see quoted_end).
std::string inline_binds(const std::string& sql, const std::vector<Bind>& binds, bool plain_escapes) {
  std::string out;
  bool backslash = false;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (const std::size_t end = quoted_end(sql, i, plain_escapes, backslash); end != std::string_view::npos) {
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      std::size_t j = i + 1, n = 0;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j])))
        n = n * 10 + (sql[j++] - '0');
      if (n < 1 || n > binds.size()) throw ServerError("08P01", fmt::format("bind ${} has no value", n));
      out += literal(binds[n - 1]);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

Kind kind_of(tool::DescribedRows::Holds h) {
  switch (h) {
    case tool::DescribedRows::Holds::Number:
      return Kind::Number;
    case tool::DescribedRows::Holds::DateTime:
      return Kind::Date;
    default:
      return Kind::Varchar2;
  }
}

Value decode(const std::optional<std::string>& text, Kind kind) {
  if (!text) return Value();
  if (kind == Kind::Number)
    if (auto n = Number::parse(*text)) return Value(*n);
  if (kind == Kind::Date) {
    std::string t = *text;
    if (auto dot = t.find('.'); dot != std::string::npos) t.erase(dot);
    if (auto d = parse_iso_date(t)) return Value(*d);
  }
  return Value(*text);
}

std::vector<Column> columns_of(const tool::DescribedRows& d) {
  std::vector<Column> cols;
  for (const auto& c : d.columns) {
    std::string name = c.name;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    cols.push_back({name, kind_of(c.holds)});
  }
  return cols;
}

std::vector<Row> rows_of(const tool::DescribedRows& d, const std::vector<Column>& cols) {
  std::vector<Row> rows;
  for (const auto& r : d.rows) {
    Row row;
    for (std::size_t j = 0; j < r.size(); ++j)
      row.push_back(decode(r[j], j < cols.size() ? cols[j].kind : Kind::Varchar2));
    rows.push_back(std::move(row));
  }
  return rows;
}

class SessionPort;

class SessionRows final : public RowStream {
 public:
  SessionRows(SessionPort& port, std::string name, std::vector<Column> cols, std::vector<Row> first);
  ~SessionRows() override;
  const std::vector<Column>& columns() const override { return cols_; }
  bool next(Row& row) override;

 private:
  SessionPort& port_;
  std::string name_;
  std::vector<Column> cols_;
  std::vector<Row> batch_;
  std::size_t at_ = 0;
};

class SessionPort final : public Port {
 public:
  explicit SessionPort(std::unique_ptr<tool::Session> s) : s_(std::move(s)) {}

  // Statements between a savepoint and its release; the described result of the last.
  tool::DescribedRows guarded(const std::vector<std::string>& statements) {
    if (!in_txn_) {
      call([&] { s_->begin(); });
      in_txn_ = true;
    }
    call([&] { s_->execute("SAVEPOINT brinsql_statement"); });
    tool::DescribedRows last;
    try {
      for (const std::string& sql : statements) last = s_->query_described(sql);
    } catch (const tool::DatabaseError& e) {
      call([&] { s_->execute("ROLLBACK TO SAVEPOINT brinsql_statement"); });
      call([&] { s_->execute("RELEASE SAVEPOINT brinsql_statement"); });
      throw failure(e);
    }
    call([&] { s_->execute("RELEASE SAVEPOINT brinsql_statement"); });
    return last;
  }

  Outcome run(const std::string& sql, const std::vector<Bind>& binds) override {
    const tool::DescribedRows d = guarded({inlined(sql, binds)});
    Outcome o;
    o.columns = columns_of(d);
    o.rows = rows_of(d, o.columns);
    o.affected = d.affected;
    return o;
  }

  std::unique_ptr<RowStream> open(const std::string& sql, const std::vector<Bind>& binds) override {
    const std::string name = fmt::format("brinsql_rows_{}", ++cursors_);
    guarded({"DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + inlined(sql, binds)});
    const tool::DescribedRows first = fetch_described(name);
    std::vector<Column> cols = columns_of(first);
    return std::make_unique<SessionRows>(*this, name, cols, rows_of(first, cols));
  }

  tool::DescribedRows fetch_described(const std::string& name) {
    try {
      return s_->query_described(fmt::format("FETCH FORWARD {} FROM {}", kBatch, name));
    } catch (const tool::DatabaseError& e) {
      throw failure(e);
    }
  }

  std::vector<Row> fetch(const std::string& name, const std::vector<Column>& cols) {
    return rows_of(fetch_described(name), cols);
  }

  void close(const std::string& name) {
    try {
      s_->execute("CLOSE " + name);
    } catch (const tool::DatabaseError&) {
      // gone with a rollback of the transaction that declared it
    }
  }

  void ddl(const std::string& sql) override {
    commit();
    call([&] { s_->execute(sql); });
  }
  void configure(const std::string& sql) override {
    commit();
    call([&] { s_->execute(sql); });
  }
  void commit() override {
    if (in_txn_) call([&] { s_->commit(); });
    in_txn_ = false;
    marked_ = false;
  }
  void rollback() override {
    if (in_txn_) call([&] { s_->rollback(); });
    in_txn_ = false;
    marked_ = false;
  }
  void mark() override {
    if (!in_txn_) {
      call([&] { s_->begin(); });
      in_txn_ = true;
    }
    call([&] { s_->execute("SAVEPOINT brinsql_call"); });
    marked_ = true;
  }
  void undo_to_mark() override {
    if (!marked_) return rollback();
    call([&] { s_->execute("ROLLBACK TO SAVEPOINT brinsql_call"); });
  }

 private:
  // The statement with its binds written in, its literals read as the server will read them: a plain
  // literal that holds a backslash reads by the session's standard_conforming_strings, which the code may
  // have changed, so the server is asked.
  std::string inlined(const std::string& sql, const std::vector<Bind>& binds) {
    bool plain_escapes = false;
    if (!binds.empty() && backslash_in_plain_literal(sql)) {
      tool::ResultRows rows;
      call([&] { rows = s_->query("SHOW standard_conforming_strings"); });
      plain_escapes = !(rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == "on");
    }
    return inline_binds(sql, binds, plain_escapes);
  }

  // The server's SQLSTATE where the driver passes it on (a class of the server's own, not one of ODBC's
  // HY or IM states), else one read from the message.
  static ServerError failure(const tool::DatabaseError& e) {
    const std::string message = primary(e.what());
    const std::string& state = e.sqlstate();
    const bool servers = state.size() == 5 && !state.starts_with("HY") && !state.starts_with("IM") &&
                         !state.starts_with("01") && state != "00000";
    return ServerError(servers ? state : sqlstate_of(message), message);
  }
  template <typename F>
  void call(F f) {
    try {
      f();
    } catch (const tool::DatabaseError& e) {
      throw failure(e);
    }
  }

  std::unique_ptr<tool::Session> s_;
  bool in_txn_ = false;
  bool marked_ = false;
  long cursors_ = 0;
};

SessionRows::SessionRows(SessionPort& port, std::string name, std::vector<Column> cols,
                         std::vector<Row> first)
    : port_(port), name_(std::move(name)), cols_(std::move(cols)), batch_(std::move(first)) {
  if (batch_.size() < static_cast<std::size_t>(kBatch)) {
    port_.close(name_);
    name_.clear();
  }
}

SessionRows::~SessionRows() {
  if (!name_.empty()) port_.close(name_);
}

bool SessionRows::next(Row& row) {
  if (at_ >= batch_.size()) {
    if (name_.empty()) return false;
    batch_ = port_.fetch(name_, cols_);
    at_ = 0;
    if (batch_.size() < static_cast<std::size_t>(kBatch)) {
      port_.close(name_);
      name_.clear();
    }
    if (batch_.empty()) return false;
  }
  row = batch_[at_++];
  return true;
}

}  // namespace

std::unique_ptr<Port> session_port(std::unique_ptr<tool::Session> session) {
  return std::make_unique<SessionPort>(std::move(session));
}

}  // namespace brinsql::plsql
