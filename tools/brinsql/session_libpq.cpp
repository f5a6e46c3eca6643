#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "commit_outcome.h"
#include "interrupt.h"
#include "secrets.h"
#include "session.h"

namespace brinsql::tool {

namespace {

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The server's error as one line: its message, then its DETAIL and HINT (which name the row, the key or
// what to do) as clauses of the same line. Without a result, the connection's own message.
std::string server_error(const PGresult* r, PGconn* conn) {
  if (r == nullptr) return trimmed(PQerrorMessage(conn));
  std::string text = trimmed(PQresultErrorMessage(r));
  if (text.empty()) return trimmed(PQerrorMessage(conn));
  text = text.substr(0, text.find('\n'));
  for (const auto& [field, name] :
       {std::pair{PG_DIAG_MESSAGE_DETAIL, "DETAIL"}, std::pair{PG_DIAG_MESSAGE_HINT, "HINT"}}) {
    const char* value = PQresultErrorField(r, field);
    if (value == nullptr || *value == '\0') continue;
    std::string clause = trimmed(value);
    std::replace(clause.begin(), clause.end(), '\n', ' ');
    text += std::string("; ") + name + ": " + clause;
  }
  return text;
}

// The settings that the client library reads from a connection string; null where it cannot read it.
struct Parsed {
  explicit Parsed(const std::string& conninfo) {
    char* why = nullptr;
    options = PQconninfoParse(conninfo.c_str(), &why);
    if (why != nullptr) PQfreemem(why);
  }
  ~Parsed() {
    if (options != nullptr) PQconninfoFree(options);
  }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  PQconninfoOption* options = nullptr;
};

PGconn* open_connection(const std::string& conninfo) {
  check_libpq_connection_string(conninfo);
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (conn == nullptr) throw DatabaseError("cannot allocate a connection");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string why = trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    throw DatabaseError(masked_connections("cannot connect to the server: " + why));
  }
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return conn;
}

// Whether an error result ends the connection: the server's FATAL or PANIC, or libpq's own report of a
// connection that broke (which carries no SQLSTATE).
bool ends_connection(const PGresult* r) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity == nullptr) return PQresultErrorField(r, PG_DIAG_SQLSTATE) == nullptr;
  const std::string_view s = severity;
  return s == "FATAL" || s == "PANIC";
}

constexpr std::string_view kLost = "the connection to the server was lost";

class LibpqSession final : public Session {
 public:
  explicit LibpqSession(const std::string& conninfo)
      : conninfo_(conninfo),
        conn_(open_connection(conninfo)),
        version_(PQserverVersion(conn_.get())),
        cancel_(PQgetCancel(conn_.get())),
        hook_([this] {
          char why[256];
          if (cancel_) PQcancel(cancel_.get(), why, sizeof why);
        }) {
    PQsetNoticeReceiver(conn_.get(), &LibpqSession::on_notice, this);
  }

  void execute(const std::string& sql) override { PQclear(run(sql)); }

  void execute_after_interrupt(const std::string& sql) override {
    PGresult* r = PQexec(conn_.get(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string why = ok ? "" : server_error(r, conn_.get());
    PQclear(r);
    if (!ok) throw DatabaseError(why.empty() ? trimmed(PQerrorMessage(conn_.get())) : why);
  }

  ResultRows query(const std::string& sql) override {
    PGresult* r = run(sql);
    ResultRows rows;
    for (int i = 0; i < PQntuples(r); ++i) {
      std::vector<Value> row;
      for (int j = 0; j < PQnfields(r); ++j)
        row.push_back(PQgetisnull(r, i, j) ? Value{} : Value{PQgetvalue(r, i, j)});
      rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
  }

  // The transaction's id comes in the same round trip as BEGIN.
  void begin() override {
    PGresult* r = run("BEGIN; " + transaction_id_query(version_));
    note_id(r);
    PQclear(r);
  }

  void commit() override {
    stop_if_interrupted(true);
    PGresult* r = PQexec(conn_.get(), "COMMIT");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // A transaction that an error aborted ends at COMMIT as well, in a rollback.
    const bool committed = ok && std::string_view(PQcmdStatus(r)) == "COMMIT";
    std::string cause = ok ? "the server rolled the transaction back" : server_error(r, conn_.get());
    if (cause.empty()) cause = trimmed(PQerrorMessage(conn_.get()));
    PQclear(r);
    std::optional<std::string> id = std::exchange(id_, std::nullopt);
    if (committed) return;
    if (ok) throw CommitFailed(CommitOutcome::RolledBack, "the commit failed: " + cause);
    throw commit_failure(cause, PQstatus(conn_.get()) != CONNECTION_OK, id,
                         [&] { return transaction_status(*id); });
  }

  void rollback() override {
    id_.reset();
    PGresult* r = PQexec(conn_.get(), "ROLLBACK");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string why = server_error(r, conn_.get());
    PQclear(r);
    if (!ok) throw DatabaseError(why.empty() ? trimmed(PQerrorMessage(conn_.get())) : why);
  }

  // BEGIN, the query of the transaction's id and every statement go out in one pipeline, each followed by
  // a flush request so that the server sends each result as soon as it has it; the results are read in
  // order. After a failure the server skips the rest of the pipeline (each reports "aborted") and a
  // ROLLBACK ends the transaction. COMMIT goes out only once every statement has succeeded, so that a tool
  // that dies before then commits nothing. libpq reads the server's answers while a long pipeline is
  // still being written, so neither side can block the other.
  void run_transaction(const std::vector<std::string_view>& statements,
                       const std::function<void(std::size_t done)>& done) override {
    stop_if_interrupted(false);
    id_.reset();
    if (PQenterPipelineMode(conn_.get()) != 1) throw DatabaseError(trimmed(PQerrorMessage(conn_.get())));
    // Position 0 is BEGIN, 1 the transaction's id, 2 .. n + 1 the statements.
    constexpr std::size_t kFirst = 2;
    const std::size_t total = statements.size() + kFirst;
    const std::string id_query = transaction_id_query(version_);
    std::size_t sent = 0;
    std::string text;
    for (; sent < total; ++sent) {
      const char* sql = sent == 0 ? "BEGIN" : id_query.c_str();
      if (sent >= kFirst) {
        text.assign(statements[sent - kFirst]);
        sql = text.c_str();
      }
      if (PQsendQueryParams(conn_.get(), sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) break;
      if (PQsendFlushRequest(conn_.get()) != 1) {
        ++sent;
        break;
      }
    }
    const bool synced_sent = sent == total && PQpipelineSync(conn_.get()) == 1;

    // Each query's results, then a null that ends them; the sync's result ends the pipeline. When the
    // connection breaks, libpq still hands out what it has received, then one error for the query it
    // was waiting on.
    struct Failure {
      std::size_t at;
      std::string why;
      bool lost;  // the error that ended the connection
    };
    std::optional<Failure> failure;
    std::size_t completed = 0;  // queries whose results have all been read
    bool synced = false;
    bool after_null = false;
    privilege_warnings_.clear();
    for (std::size_t guard = 0; !synced && guard < 4 * total + 8; ++guard) {
      PGresult* r = PQgetResult(conn_.get());
      // A statement's warnings come before its result.
      if (r != nullptr && !privilege_warnings_.empty()) {
        if (!failure) failure = Failure{completed, privilege_warnings_.front(), false};
        privilege_warnings_.clear();
      }
      const bool null = r == nullptr;
      const bool again = std::exchange(after_null, null);
      if (null) {
        // Once the connection is gone, two nulls in a row say that nothing more is coming.
        if (completed >= sent || (again && PQstatus(conn_.get()) != CONNECTION_OK)) break;
        ++completed;
        if (done && completed > kFirst && !failure) done(completed - kFirst);
        continue;
      }
      switch (PQresultStatus(r)) {
        case PGRES_PIPELINE_SYNC:
          synced = true;
          break;
        case PGRES_TUPLES_OK:
          if (completed == 1) note_id(r);
          break;
        case PGRES_FATAL_ERROR:
        case PGRES_NONFATAL_ERROR:
          if (!failure) failure = Failure{completed, server_error(r, conn_.get()), ends_connection(r)};
          break;
        case PGRES_PIPELINE_ABORTED:
          if (!failure) failure = Failure{completed, "skipped after an earlier failure", false};
          break;
        default:
          break;
      }
      PQclear(r);
    }
    const bool connected = PQstatus(conn_.get()) == CONNECTION_OK;
    if (!connected) {
      // The first query without a result is where the connection was lost, unless a statement had failed
      // before.
      std::string why = trimmed(PQerrorMessage(conn_.get()));
      if (!failure) failure = Failure{completed, why, true};
      if (failure->lost) failure->why = std::string(kLost) + " at this statement: " + failure->why;
    } else if (!synced_sent && !failure) {
      failure = Failure{sent, trimmed(PQerrorMessage(conn_.get())), false};
    }
    if (connected && synced) PQexitPipelineMode(conn_.get());
    if (failure || interrupt_signal() != 0) {
      if (connected && synced) {
        PGresult* r = PQexec(conn_.get(), "ROLLBACK");
        PQclear(r);
      }
      id_.reset();
      stop_if_interrupted(false, connected && synced);
      if (failure->at < kFirst)
        throw DatabaseError((failure->at == 0 ? "BEGIN failed: " : "the transaction's id: ") + failure->why);
      if (failure->at >= total)
        throw DatabaseError(failure->lost ? std::string(kLost) + " after the last statement: " + failure->why
                                          : failure->why);
      throw BatchFailed(failure->at - kFirst, failure->why);
    }
    commit();
  }

 private:
  // The server's warnings that a GRANT or REVOKE changed less than it names (SQLSTATE 01007, 01006): the
  // statement did not do its work, and the transaction's statements count it as failed. Other notices are
  // dropped.
  static void on_notice(void* self, const PGresult* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (state == nullptr) return;
    const std::string_view s = state;
    if (s == "01007" || s == "01006")
      static_cast<LibpqSession*>(self)->privilege_warnings_.push_back(server_error(r, nullptr));
  }

  PGresult* run(const std::string& sql) {
    stop_if_interrupted(false);
    PGresult* r = PQexec(conn_.get(), sql.c_str());
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string why = server_error(r, conn_.get());
      if (why.empty()) why = trimmed(PQerrorMessage(conn_.get()));
      PQclear(r);
      stop_if_interrupted(false);  // the statement was cancelled
      throw DatabaseError(why);
    }
    return r;
  }

  // Throws Interrupted when a signal has arrived, after rolling back where `roll_back` says so; `rolled`
  // tells the message whether the transaction was rolled back already.
  void stop_if_interrupted(bool roll_back, bool rolled = false) {
    const int signal = interrupt_signal();
    if (signal == 0) return;
    if (roll_back && PQstatus(conn_.get()) == CONNECTION_OK &&
        PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      PGresult* r = PQexec(conn_.get(), "ROLLBACK");
      rolled = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    id_.reset();
    throw Interrupted(signal, std::string("interrupted by ") + signal_name(signal) +
                                  (rolled ? ": the transaction was rolled back"
                                   : PQstatus(conn_.get()) == CONNECTION_OK
                                       ? ": the running statement was cancelled"
                                       : ": the transaction ended with the connection"));
  }

  void note_id(const PGresult* r) {
    if (PQntuples(r) == 1 && PQnfields(r) == 1 && !PQgetisnull(r, 0, 0)) id_ = PQgetvalue(r, 0, 0);
  }

  // The status of a transaction as the server reports it, over this connection where it still stands and
  // otherwise over a new one.
  std::optional<std::string> transaction_status(const std::string& id) {
    const std::string sql = transaction_status_query(version_, id);
    if (PQstatus(conn_.get()) == CONNECTION_OK) return status_over(conn_.get(), sql);
    if (!asking_) asking_.reset(open_connection(conninfo_));
    return status_over(asking_.get(), sql);
  }

  static std::optional<std::string> status_over(PGconn* conn, const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
      std::string why = server_error(r, conn);
      PQclear(r);
      throw DatabaseError(why);
    }
    std::optional<std::string> value;
    if (!PQgetisnull(r, 0, 0)) value = PQgetvalue(r, 0, 0);
    PQclear(r);
    return value;
  }

  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  struct FreeCancel {
    void operator()(PGcancel* c) const { PQfreeCancel(c); }
  };

  std::string conninfo_;  // for a second connection that asks what became of a lost commit
  std::unique_ptr<PGconn, Finish> conn_;
  int version_;
  std::vector<std::string> privilege_warnings_;  // since the last result read
  std::optional<std::string> id_;                // the open transaction's id
  std::unique_ptr<PGcancel, FreeCancel> cancel_;
  CancelHook hook_;  // declared after cancel_, so that it is gone before cancel_ is freed
  std::unique_ptr<PGconn, Finish> asking_;
};

}  // namespace

// The client library's complaint about a connection string quotes the text it cannot read, and its
// complaint about a setting quotes the setting's value: either may hold a password, however it is written.
// So the tool says what is wrong in its own words: where the string cannot be read, and where what
// stands in a password's place would be read as another setting (the string read again with its
// passwords masked reads differently).
void check_libpq_connection_string(const std::string& conninfo) {
  const Parsed as_given(conninfo);
  if (as_given.options == nullptr)
    throw DatabaseError(
        "cannot connect to the server: the connection string is neither a URI (postgresql://...) nor "
        "keyword=value settings that the client library can read");
  const std::string masked = masked_connection(conninfo);
  if (masked == conninfo) return;
  const Parsed as_masked(masked);
  std::string setting = "another";
  bool same = as_masked.options != nullptr;
  for (const PQconninfoOption* a = as_given.options; same && a->keyword != nullptr; ++a) {
    const PQconninfoOption* m = as_masked.options + (a - as_given.options);
    const std::string_view keyword = a->keyword;
    if (keyword == "password" || keyword == "sslpassword") continue;
    const std::string given = a->val ? a->val : "";
    // A value that is a connection string of its own (dbname may be one) differs by its own passwords.
    if (m->keyword == nullptr || keyword != m->keyword ||
        (given != (m->val ? m->val : "") && masked_connection(given) != (m->val ? m->val : ""))) {
      same = false;
      setting = "the \"" + std::string(keyword) + "\"";
    }
  }
  if (!same)
    throw DatabaseError(
        "cannot connect to the server: the client library would take text of the connection "
        "string that may be a password for " +
        setting +
        " setting (the text is not shown); a URI's user information ends with an '@', and an "
        "'@', ':', '/' or '?' in a password is written percent-encoded (%40, %3A, %2F, %3F)");
}

std::unique_ptr<Session> connect_libpq(const std::string& conninfo) {
  return std::make_unique<LibpqSession>(conninfo);
}

}  // namespace brinsql::tool
