/*
 * Carries SQL to a PostgreSQL server through libpq and turns the results into values. Deferred
 * statements queue up in a pipeline under one savepoint, and calls that send other SQL complete
 * that queue with flush() first, since PQexec does not work in pipeline mode. Other statements
 * with binds run under a savepoint of their own, and queries become held cursors read in batches.
 * The flags in_txn_, pipelined_ and marked_ and the lists of cursor names mirror the server's
 * state and must change together with it. Row streams call back into their port, which must
 * outlive them.
 */
#include <fmt/format.h>
#include <libpq-fe.h>

#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <optional>

#include "interrupt.h"
#include "port.h"
#include "session.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

// Serves both as the number of rows in one fetch and as the number of deferred statements that
// forces a flush.
constexpr int kBatch = 1000;
constexpr unsigned kNumeric = 1700, kText = 25, kTimestamp = 1114, kBool = 16;

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Refuses, as the tool does (session.h), a connection string whose complaint would quote a password.
void readable(const std::string& conninfo) {
  try {
    // Turns the tool's own exception into ServerError, so that callers have one type to catch.
    tool::check_libpq_connection_string(conninfo);
  } catch (const tool::DatabaseError& e) {
    throw ServerError("08001", e.what());
  }
}

// The connection when libpq opened it; otherwise it is closed and ServerError says why.
PGconn* opened(PGconn* conn) {
  if (conn == nullptr) throw ServerError("", "cannot allocate a connection");
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the message. libpq wants PQfinish even for a connection
    // that failed.
    std::string why = trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    throw ServerError("08001", "cannot connect to the server: " + why);
  }
  return conn;
}

Kind kind_of(unsigned oid) {
  switch (oid) {
    case 20:
    case 21:
    case 23:
    case 700:
    case 701:
    case 1700:
    case 26:
      return Kind::Number;
    case 1082:
    case 1114:
    case 1184:
      return Kind::Date;
    case 16:
      return Kind::Boolean;
    default:
      // Types not listed come back as text, just as the server wrote them.
      return Kind::Varchar2;
  }
}

Value decode(const char* text, Kind kind) {
  switch (kind) {
    case Kind::Number: {
      // A number that Number cannot hold stays a string instead of being lost.
      if (auto n = Number::parse(text)) return Value(*n);
      return Value(std::string(text));
    }
    case Kind::Date: {
      std::string t = text;
      // 2024-01-02 03:04:05.678 becomes 2024-01-02 03:04:05 before it is parsed; if parsing still
      // fails, the full text is returned.
      if (auto dot = t.find('.'); dot != std::string::npos) t.erase(dot);  // fractions of a second
      if (auto d = parse_iso_date(t)) return Value(*d);
      return Value(std::string(text));
    }
    case Kind::Boolean:
      return Value(text[0] == 't');
    default:
      return Value(std::string(text));
  }
}

// The parameter arrays as libpq wants them. values points into texts, so the object may be moved
// but a copy would still point into the original.
struct Encoded {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<unsigned> types;
};

Encoded encode(const std::vector<Bind>& binds) {
  Encoded e;
  e.texts.reserve(binds.size());
  for (const Bind& b : binds) {
    const Value& v = b.value;
    Kind k = b.kind;
    // The type of an actual value wins over the declared one, which therefore counts only for a
    // NULL.
    if (v.is_number())
      k = Kind::Number;
    else if (v.is_date())
      k = Kind::Date;
    else if (v.is_bool())
      k = Kind::Boolean;
    else if (v.is_string())
      k = Kind::Varchar2;
    // Type 0 leaves it to the server to infer the type, which happens for a NULL declared as Any.
    e.types.push_back(k == Kind::Number     ? kNumeric
                      : k == Kind::Date     ? kTimestamp
                      : k == Kind::Boolean  ? kBool
                      : k == Kind::Varchar2 ? kText
                                            : 0);
    if (v.is_null()) {
      // An empty placeholder keeps texts in step with binds; the NULL itself is the null pointer
      // set below.
      e.texts.emplace_back();
    } else if (v.is_date()) {
      e.texts.push_back(iso_text(v.date()));
    } else if (v.is_bool()) {
      e.texts.push_back(v.boolean() ? "true" : "false");
    } else {
      e.texts.push_back(to_text(v));
    }
  }
  // Pointers are taken only once texts is complete, as growing the vector could move the strings.
  for (std::size_t i = 0; i < binds.size(); ++i)
    e.values.push_back(binds[i].value.is_null() ? nullptr : e.texts[i].c_str());
  return e;
}

// The server's own message, without its severity and context lines.
ServerError error_of(const PGresult* r, PGconn* conn) {
  // Without a result there are no error fields, so the message then comes from the connection and
  // the SQLSTATE is empty.
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
  if (message.empty()) message = trimmed(PQerrorMessage(conn));
  return ServerError(state ? state : "", message);
}

std::vector<Column> columns_of(const PGresult* r) {
  std::vector<Column> cols;
  for (int j = 0; j < PQnfields(r); ++j) {
    std::string name = PQfname(r, j);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    cols.push_back({name, kind_of(PQftype(r, j))});
  }
  return cols;
}

class LibpqPort;

// Holds one batch of rows and asks the port for the next. It owns batch_ and frees it.
class LibpqRows final : public RowStream {
 public:
  LibpqRows(LibpqPort& port, std::string name, std::vector<Column> cols, PGresult* first);
  ~LibpqRows() override;
  const std::vector<Column>& columns() const override { return cols_; }
  bool next(Row& row) override;

 private:
  LibpqPort& port_;
  std::string name_;  // empty once the server's cursor is closed
  std::vector<Column> cols_;
  PGresult* batch_;
  int at_ = 0;
};

class LibpqPort final : public Port {
 public:
  // Takes over a connection that libpq has opened, or says why it could not be opened.
  explicit LibpqPort(PGconn* conn)
      : conn_(opened(conn)), cancel_(PQgetCancel(conn_), &PQfreeCancel), hook_([this] {
          if (interruptible_) cancel();
        }) {
    // libpq prints notices to stderr by default; this drops them.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  // Nothing is flushed or committed here: deferred statements and an open transaction are dropped
  // with the connection.
  ~LibpqPort() override {
    if (conn_) PQfinish(conn_);
  }

  void cancel() override {
    char why[256];
    // PQcancel works from the PGcancel object over a connection of its own and never touches
    // conn_, which lets another thread call it while a statement runs.
    if (cancel_) PQcancel(cancel_.get(), why, sizeof why);
  }

  void set_interruptible(bool on) override { interruptible_ = on; }

  struct Item {
    std::string sql;
    const Encoded* binds = nullptr;
    bool sync_after = false;
  };

  // Sends the items in one pipeline and returns each one's result (null when skipped); the first failure
  // is returned in `failure`.
  std::vector<PGresult*> pipeline(const std::vector<Item>& items, std::optional<ServerError>& failure) {
    if (PQenterPipelineMode(conn_) != 1) throw ServerError("", trimmed(PQerrorMessage(conn_)));
    int syncs = 0;
    for (const Item& it : items) {
      const Encoded* b = it.binds;
      const int n = b ? static_cast<int>(b->values.size()) : 0;
      if (PQsendQueryParams(conn_, it.sql.c_str(), n, b ? b->types.data() : nullptr,
                            b ? b->values.data() : nullptr, nullptr, nullptr, 0) != 1)
        break;
      if (it.sync_after) {
        PQpipelineSync(conn_);
        ++syncs;
      }
    }
    if (items.empty() || !items.back().sync_after) {
      PQpipelineSync(conn_);
      ++syncs;
    }
    std::vector<PGresult*> out(items.size(), nullptr);
    std::size_t index = 0;
    // In pipeline mode a null result ends the results of one statement, so it moves index on to
    // the next item. The loop ends when each sync point has been answered, which leaves nothing
    // unread for the next command.
    while (syncs > 0 && PQstatus(conn_) == CONNECTION_OK) {
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        ++index;
        continue;
      }
      const auto status = PQresultStatus(r);
      if (status == PGRES_PIPELINE_SYNC) {
        --syncs;
        PQclear(r);
        continue;
      }
      if ((status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) && !failure)
        failure = error_of(r, conn_);
      // Keeps the first result of each item. Items that the server skipped after a failure report
      // an aborted status and stay null.
      if (index < out.size() && out[index] == nullptr && status != PGRES_PIPELINE_ABORTED) {
        out[index] = r;
      } else {
        PQclear(r);
      }
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
      for (PGresult* r : out) PQclear(r);
      throw ServerError("08006", "the connection to the server was lost");
    }
    PQexitPipelineMode(conn_);
    return out;
  }

  // Queues one statement and returns without reading its result, so a refusal by the server comes
  // out of flush(). The first call of a batch opens the pipeline, the transaction if there is
  // none, and the savepoint that flush() needs to undo the batch.
  void run_deferred(const std::string& sql, const std::vector<Bind>& binds, std::size_t tag) override {
    Encoded e = encode(binds);
    if (!pipelined_) {
      if (PQenterPipelineMode(conn_) != 1) throw ServerError("", trimmed(PQerrorMessage(conn_)));
      pipelined_ = true;
      if (!in_txn_) send({Sent::Other, 0}, "BEGIN");
      in_txn_ = true;
      send({Sent::Other, 0}, "SAVEPOINT brinsql_batch");
    }
    // The parameter types belong to the key because a prepared statement fixes them: the same text
    // with a number and later with a string needs two statements.
    std::string key = sql;
    for (unsigned t : e.types) key += "\x1f" + std::to_string(t);
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
      it = prepared_.emplace(key, fmt::format("brinsql_insert_{}", prepared_.size() + 1)).first;
      // Recorded under the index that the insert below is about to get, so a failure to prepare
      // counts as a failure of that insert.
      sent_.push_back({Sent::Prepare, batch_.size(), key});
      if (PQsendPrepare(conn_, it->second.c_str(), sql.c_str(), static_cast<int>(e.types.size()),
                        e.types.data()) != 1)
        throw ServerError("08006", trimmed(PQerrorMessage(conn_)));
    }
    sent_.push_back({Sent::Insert, batch_.size(), {}});
    if (PQsendQueryPrepared(conn_, it->second.c_str(), static_cast<int>(e.values.size()), e.values.data(),
                            nullptr, nullptr, 0) != 1)
      throw ServerError("08006", trimmed(PQerrorMessage(conn_)));
    // Text and binds are kept because flush() may have to run the statement again.
    batch_.push_back({sql, binds, tag});
    // This call may therefore throw the failure of an earlier statement; the tag tells which one.
    if (batch_.size() >= kBatch) flush();
  }

  // Completes the batch of deferred statements: one round trip for all of them. When one failed, the batch
  // is rolled back, the statements before the failing one are run again, and its failure is thrown.
  void flush() override {
    if (!pipelined_) return;
    // Cleared before a failure is thrown, so that a rollback() made in answer to it finds nothing
    // to flush.
    pipelined_ = false;
    send({Sent::Other, batch_.size()}, "RELEASE SAVEPOINT brinsql_batch");
    PQpipelineSync(conn_);
    std::optional<ServerError> failure;
    std::size_t failed_at = batch_.size();
    std::size_t index = 0;
    bool synced = false;
    // Results arrive in the order of sending, so index also points into sent_, which has an entry
    // for each command. The single sync point marks the end.
    while (!synced && PQstatus(conn_) == CONNECTION_OK) {
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        ++index;
        continue;
      }
      const auto status = PQresultStatus(r);
      if (status == PGRES_PIPELINE_SYNC) synced = true;
      if ((status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) && !failure &&
          index < sent_.size()) {
        failure = error_of(r, conn_);
        // The entry leads back to the deferred statement. For the closing RELEASE the index equals
        // the size of the batch, so no tag is set.
        failed_at = sent_[index].batch_index;
        // What was prepared from here on never reached the server.
        for (std::size_t k = index; k < sent_.size(); ++k)
          if (sent_[k].kind == Sent::Prepare) prepared_.erase(sent_[k].key);
      }
      PQclear(r);
    }
    std::vector<Deferred> batch = std::move(batch_);
    batch_.clear();
    sent_.clear();
    if (PQstatus(conn_) != CONNECTION_OK) throw ServerError("08006", "the connection to the server was lost");
    PQexitPipelineMode(conn_);
    if (!failure) return;
    // After an error the server refuses further work in the transaction until it is rolled back to
    // a savepoint.
    simple("ROLLBACK TO SAVEPOINT brinsql_batch");
    simple("RELEASE SAVEPOINT brinsql_batch");
    // If statement 3 of 0 to 4 failed, 0, 1 and 2 run again, each under its own savepoint; 3 gives
    // its tag to the error and 4 is not run.
    for (std::size_t i = 0; i < failed_at && i < batch.size(); ++i)
      PQclear(guarded(batch[i].sql, batch[i].binds));
    if (failed_at < batch.size()) failure->tag = batch[failed_at].tag;
    throw *failure;
  }

  // Statements between a savepoint and its release, in one round trip; returns the result of the last
  // of them. On failure the savepoint is rolled back to, which undoes them alone.
  PGresult* guarded(const std::vector<Item>& statements) {
    std::vector<Item> items;
    if (!in_txn_) items.push_back({"BEGIN"});
    items.push_back({"SAVEPOINT brinsql_statement"});
    items.insert(items.end(), statements.begin(), statements.end());
    items.push_back({"RELEASE SAVEPOINT brinsql_statement"});
    // Set before sending, since BEGIN stays in force even when a later statement fails and only
    // the savepoint is undone.
    in_txn_ = true;
    std::optional<ServerError> failure;
    std::vector<PGresult*> results = pipeline(items, failure);
    // The caller's last statement stands just before the closing RELEASE. With BEGIN, SAVEPOINT,
    // one statement and RELEASE there are 4 items, so its index is 2. The slot is then nulled so
    // that the loop below does not free the result, which the caller must clear.
    PGresult* result = results[items.size() - 2];
    results[items.size() - 2] = nullptr;
    for (PGresult* r : results) PQclear(r);
    if (failure) {
      PQclear(result);
      simple("ROLLBACK TO SAVEPOINT brinsql_statement");
      simple("RELEASE SAVEPOINT brinsql_statement");
      throw *failure;
    }
    return result;
  }

  PGresult* guarded(const std::string& sql, const std::vector<Bind>& binds) {
    Encoded e = encode(binds);
    // The item only points to e, which lives until the results are in.
    return guarded({{sql, &e}});
  }

  // For commands without binds. The connection must be out of pipeline mode, so callers flush
  // first.
  void simple(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      ServerError e = error_of(r, conn_);
      PQclear(r);
      throw e;
    }
    PQclear(r);
  }

  Outcome run(const std::string& sql, const std::vector<Bind>& binds) override {
    flush();
    PGresult* r = guarded(sql, binds);
    Outcome o;
    const char* tuples = PQcmdTuples(r);
    // libpq gives an empty text for commands that count no rows, which becomes 0.
    o.affected = tuples && *tuples ? std::stol(tuples) : 0;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      o.columns = columns_of(r);
      for (int i = 0; i < PQntuples(r); ++i) {
        Row row;
        for (int j = 0; j < PQnfields(r); ++j)
          row.push_back(PQgetisnull(r, i, j) ? Value() : decode(PQgetvalue(r, i, j), o.columns[j].kind));
        o.rows.push_back(std::move(row));
      }
    }
    PQclear(r);
    return o;
  }

  std::unique_ptr<RowStream> open(const std::string& sql, const std::vector<Bind>& binds) override {
    flush();
    // A cursor that outlives the commits of the loop that reads it, as natively.
    const std::string name = fmt::format("brinsql_rows_{}", ++cursors_);
    Encoded e = encode(binds);
    // Declaring and reading the first batch share one round trip. guarded() returns the result of
    // its last statement, here the FETCH.
    PGresult* first = guarded({{"DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + sql, &e},
                               {fmt::format("FETCH FORWARD {} FROM {}", kBatch, name)}});
    // Until the next commit a rollback would destroy the cursor on the server, so its name is
    // remembered.
    uncommitted_.push_back(name);
    return std::make_unique<LibpqRows>(*this, name, columns_of(first), first);
  }

  PGresult* fetch(const std::string& name) {
    flush();
    PGresult* r = PQexec(conn_, fmt::format("FETCH FORWARD {} FROM {}", kBatch, name).c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      ServerError e = error_of(r, conn_);
      PQclear(r);
      throw e;
    }
    return r;
  }

  // Whether the server still holds the cursor: one declared in a transaction that was rolled back is gone.
  bool alive(const std::string& name) const {
    for (const std::string& d : dead_)
      if (d == name) return false;
    return true;
  }

  void close(const std::string& name) {
    flush();
    // CLOSE on a cursor that is gone would be an error, and inside an open transaction it would
    // make the server refuse what follows.
    if (!alive(name) || PQstatus(conn_) != CONNECTION_OK) return;
    PGresult* r = PQexec(conn_, ("CLOSE " + name).c_str());
    PQclear(r);
  }

  void ddl(const std::string& sql) override {
    flush();
    if (in_txn_) commit();
    simple(sql);
  }

  void configure(const std::string& sql) override {
    flush();
    // A setting made inside a transaction would be undone by its rollback, so the open one is
    // committed first.
    if (in_txn_) commit();
    simple(sql);
  }

  void commit() override {
    flush();
    // Checked after the flush and right before COMMIT, so that an interrupt that came while no
    // statement was running still stops the work from being kept.
    if (const int signal = tool::interrupt_signal(); signal != 0 && interruptible_) {
      rollback();
      throw ServerError("57014", std::string("interrupted by ") + tool::signal_name(signal) +
                                     "; the transaction was rolled back");
    }
    if (in_txn_) simple("COMMIT");
    in_txn_ = false;
    marked_ = false;
    // Their transaction is committed, so the server now holds these cursors and no later rollback
    // removes them.
    uncommitted_.clear();
  }

  void rollback() override {
    flush();
    if (in_txn_) simple("ROLLBACK");
    in_txn_ = false;
    marked_ = false;
    // Cursors declared since the last commit vanish with the transaction; alive() answers from
    // this list without asking the server.
    dead_.insert(dead_.end(), uncommitted_.begin(), uncommitted_.end());
    uncommitted_.clear();
  }

  void mark() override {
    flush();
    if (!in_txn_) {
      simple("BEGIN");
      in_txn_ = true;
    }
    simple("SAVEPOINT brinsql_call");
    marked_ = true;
    // Cursors are added at the end, so this count splits those declared before the mark from those
    // after it.
    since_mark_ = uncommitted_.size();
  }

  void undo_to_mark() override {
    flush();
    // A commit or rollback since the mark has ended the savepoint, so the whole open transaction
    // is undone instead.
    if (!marked_) {
      rollback();
      return;
    }
    simple("ROLLBACK TO SAVEPOINT brinsql_call");
    // With 2 cursors at the mark and 5 now, the last 3 are dead and the first 2 stay uncommitted.
    // The savepoint survives the rollback, so marked_ stays set.
    dead_.insert(dead_.end(), uncommitted_.begin() + static_cast<std::ptrdiff_t>(since_mark_),
                 uncommitted_.end());
    uncommitted_.resize(since_mark_);
  }

 private:
  // One entry for each command put into the pipeline, in sending order, so that flush() can match
  // results to them.
  struct Sent {
    enum Kind { Other, Prepare, Insert } kind;
    std::size_t batch_index;  // the deferred statement it belongs to
    std::string key;          // of a prepared statement
  };
  void send(Sent what, const char* sql) {
    sent_.push_back(std::move(what));
    if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
      throw ServerError("08006", trimmed(PQerrorMessage(conn_)));
  }
  // Declared before cancel_, whose initializer reads it.
  PGconn* conn_;
  std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel_;
  std::atomic<bool> interruptible_{true};
  tool::CancelHook hook_;  // declared after cancel_, so that it is gone before cancel_ is freed
  bool pipelined_ = false;
  struct Deferred {
    std::string sql;
    std::vector<Bind> binds;
    std::size_t tag;
  };
  std::vector<Deferred> batch_;
  std::vector<Sent> sent_;
  std::map<std::string, std::string> prepared_;  // by text and parameter types: the statement's name
  bool in_txn_ = false;
  bool marked_ = false;
  std::size_t since_mark_ = 0;
  long cursors_ = 0;
  std::vector<std::string> uncommitted_;  // cursors declared since the last commit
  std::vector<std::string> dead_;
};

LibpqRows::LibpqRows(LibpqPort& port, std::string name, std::vector<Column> cols, PGresult* first)
    : port_(port), name_(std::move(name)), cols_(std::move(cols)), batch_(first) {
  // A short batch means that the cursor is exhausted, so it is closed at once. With exactly 1000
  // rows it stays open, and the next fetch finds 0 rows and closes it.
  if (PQntuples(batch_) < kBatch) {
    port_.close(name_);
    name_.clear();
  }
}

LibpqRows::~LibpqRows() {
  PQclear(batch_);
  if (!name_.empty()) port_.close(name_);
}

bool LibpqRows::next(Row& row) {
  if (at_ >= PQntuples(batch_)) {
    if (name_.empty()) return false;
    // Tested only when a new batch is needed: rows already fetched are still handed out after a
    // rollback.
    if (!port_.alive(name_)) throw ServerError("34000", "the cursor's transaction was rolled back");
    PQclear(batch_);
    // Nulled first because fetch() may throw, and the destructor would otherwise free the old
    // batch twice.
    batch_ = nullptr;
    batch_ = port_.fetch(name_);
    at_ = 0;
    if (PQntuples(batch_) < kBatch) {
      port_.close(name_);
      name_.clear();
    }
    if (PQntuples(batch_) == 0) return false;
  }
  row.clear();
  for (int j = 0; j < PQnfields(batch_); ++j)
    row.push_back(PQgetisnull(batch_, at_, j) ? Value() : decode(PQgetvalue(batch_, at_, j), cols_[j].kind));
  ++at_;
  return true;
}

}  // namespace

std::unique_ptr<Port> connect_port(const std::string& conninfo) {
  readable(conninfo);
  return std::make_unique<LibpqPort>(PQconnectdb(conninfo.c_str()));
}

std::unique_ptr<Port> connect_port(const ConnectParams& params) {
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : params) {
    // The arrays borrow the strings of params, which outlive the call, and must end with a null
    // pointer. The last argument, 0, keeps libpq from expanding a database name as a connection
    // string.
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  return std::make_unique<LibpqPort>(PQconnectdbParams(keywords.data(), values.data(), 0));
}

ConnectParams resolved_params(const std::string& conninfo) {
  readable(conninfo);
  PGconn* conn = opened(PQconnectdb(conninfo.c_str()));
  ConnectParams params;
  if (PQconninfoOption* options = PQconninfo(conn)) {
    for (const PQconninfoOption* o = options; o->keyword; ++o)
      if (o->val && *o->val) params.emplace_back(o->keyword, o->val);
    PQconninfoFree(options);
  }
  PQfinish(conn);
  return params;
}

}  // namespace brinsql::plsql
