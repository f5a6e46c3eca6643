// A connection to a database server on which the tool executes statements.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // With the server's SQLSTATE, where the client reports it.
  DatabaseError(const std::string& message, std::string sqlstate)
      : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

// A statement of a batch that the server refused, or during which the connection was lost.
class BatchFailed : public DatabaseError {
 public:
  BatchFailed(std::size_t index, const std::string& message) : DatabaseError(message), index_(index) {}
  std::size_t index() const { return index_; }  // the position of the statement in the batch

 private:
  std::size_t index_;
};

// What became of a transaction whose commit did not report success.
enum class CommitOutcome {
  Committed,   // the server committed it, though the connection was lost before it could say so
  RolledBack,  // the server rolled it back: nothing of it took effect
  Unknown,     // the server could not be asked, or could not tell
};

// The commit of a transaction did not report success: the server refused it, or the connection was lost
// while it was in flight. The session has asked the server (over a new connection where the old one is
// gone) what became of the transaction, by the id it noted at the transaction's start.
class CommitFailed : public DatabaseError {
 public:
  CommitFailed(CommitOutcome outcome, const std::string& message)
      : DatabaseError(message), outcome_(outcome) {}
  CommitOutcome outcome() const { return outcome_; }

 private:
  CommitOutcome outcome_;
};

// A SIGINT or SIGTERM stopped the transaction before its commit was sent: the running statement was
// cancelled and the transaction rolled back (or, where the connection was lost, ended with it).
class Interrupted : public DatabaseError {
 public:
  Interrupted(int signal, const std::string& message) : DatabaseError(message), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

using Value = std::optional<std::string>;
using ResultRows = std::vector<std::vector<Value>>;

// A query's rows with its columns described: their names and what they hold.
struct DescribedRows {
  enum class Holds { Text, Number, DateTime };
  struct Column {
    std::string name;
    Holds holds = Holds::Text;
  };
  std::vector<Column> columns;
  ResultRows rows;
  // The rows an INSERT, UPDATE or DELETE changed; for a query, the rows it returned.
  long affected = 0;
};

class Session {
 public:
  virtual ~Session() = default;
  // Executes one statement; throws DatabaseError with the server's message.
  virtual void execute(const std::string& sql) = 0;
  // Executes a query and returns its rows, every value as text or null.
  virtual ResultRows query(const std::string& sql) = 0;
  // Executes one statement outside any transaction also once an interrupt has been noted: the clean-up
  // that an interrupted run still owes. This form is `execute`.
  virtual void execute_after_interrupt(const std::string& sql) { execute(sql); }
  // The same with the columns described. This form names them "1", "2", ... and calls them text; a
  // session that knows better says more.
  virtual DescribedRows query_described(const std::string& sql) {
    DescribedRows d;
    d.rows = query(sql);
    d.affected = static_cast<long>(d.rows.size());
    if (!d.rows.empty())
      for (std::size_t i = 0; i < d.rows[0].size(); ++i) d.columns.push_back({std::to_string(i + 1)});
    return d;
  }

  // A transaction: begin notes the transaction's id where the server gives one; commit throws
  // CommitFailed when the commit does not report success, and Interrupted, after rolling back, when an
  // interrupt arrived before it (see interrupt.h).
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // Executes the statements in order inside one transaction, which commits when all of them succeed.
  // When one fails, nothing takes effect: the transaction is rolled back (or, when the connection is
  // lost, ends with it) and BatchFailed names the statement, the first without a result where the
  // connection was lost. The commit is sent only once every statement has succeeded; its failure is a
  // CommitFailed, an interrupt an Interrupted. `done` reports each statement completed.
  // This form sends one statement at a time and waits for each; a session may send them all at once.
  virtual void run_transaction(const std::vector<std::string_view>& statements,
                               const std::function<void(std::size_t done)>& done);
};

// Rolls the session's transaction back where it can; where the connection is gone, the transaction has
// ended with it.
inline void roll_back_quietly(Session& session) {
  try {
    session.rollback();
  } catch (const std::exception&) {
  }
}

// Runs `read` inside a transaction that is rolled back whatever happens: a look at the server that
// changes nothing. Returns what `read` returns; what it throws passes on.
template <typename Read>
auto read_and_roll_back(Session& session, Read&& read) {
  session.begin();
  try {
    auto result = read();
    session.rollback();
    return result;
  } catch (...) {
    roll_back_quietly(session);
    throw;
  }
}

// libpq, from a connection URI or keyword string. Throws DatabaseError when the server cannot be reached.
std::unique_ptr<Session> connect_libpq(const std::string& conninfo);
// Throws DatabaseError, in the tool's own words, for a libpq connection string that the client library
// cannot read or would read with a password's text as another setting: its own complaint would quote it.
void check_libpq_connection_string(const std::string& conninfo);
// ODBC through the driver manager, from an ODBC connection string.
std::unique_ptr<Session> connect_odbc(const std::string& connection_string);

}  // namespace brinsql::tool
