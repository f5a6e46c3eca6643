// How the executor reaches the stand-in server: statements with bind values, each undone alone when it
// fails while the transaction stays open; queries read in batches; DDL that commits before and after.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "value.h"

namespace brinsql::plsql {

// A statement the server refused: its SQLSTATE (empty when unknown) and message.
class ServerError : public std::runtime_error {
 public:
  ServerError(std::string sqlstate, const std::string& message)
      : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }
  // The tag that the failing statement was deferred with, when it was.
  std::optional<std::size_t> tag;

 private:
  std::string sqlstate_;
};

struct Bind {
  Value value;
  Kind kind = Kind::Any;  // the declared type, for a NULL
};

struct Column {
  std::string name;  // upper case
  Kind kind = Kind::Varchar2;
};

using Row = std::vector<Value>;

// The rows of a query, fetched from the server a batch at a time.
class RowStream {
 public:
  virtual ~RowStream() = default;
  virtual const std::vector<Column>& columns() const = 0;
  // The next row, or false at the end.
  virtual bool next(Row& row) = 0;
};

struct Outcome {
  long affected = 0;
  std::vector<Column> columns;
  std::vector<Row> rows;
};

class Port {
 public:
  virtual ~Port() = default;
  // One statement in the open transaction (begun when none is). When it fails, only its own work is
  // undone and ServerError is thrown.
  virtual Outcome run(const std::string& sql, const std::vector<Bind>& binds) = 0;
  // The same for an INSERT whose outcome the code does not read: it may be sent on without waiting, in a
  // batch that flush() (or any other call of the port) completes. A failure is thrown from there, with the
  // failing statement alone undone, the batch's statements before it kept and those after it not run.
  // `tag` comes back on the ServerError of its failure.
  virtual void run_deferred(const std::string& sql, const std::vector<Bind>& binds, std::size_t tag) {
    try {
      run(sql, binds);
    } catch (ServerError& e) {
      e.tag = tag;
      throw;
    }
  }
  virtual void flush() {}
  virtual std::unique_ptr<RowStream> open(const std::string& sql, const std::vector<Bind>& binds) = 0;
  // DDL: commits the open transaction, then runs the statement in a transaction of its own.
  virtual void ddl(const std::string& sql) = 0;
  // A session setting, outside any transaction so that no rollback undoes it.
  virtual void configure(const std::string& sql) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // A mark at the start of a top-level call; undo_to_mark() undoes what the call did since, or the whole
  // transaction when the call committed in between.
  virtual void mark() = 0;
  virtual void undo_to_mark() = 0;
  // Asks the server to cancel the statement that runs now, if any; may be called from any thread while
  // the port lives. The statement then fails with SQLSTATE 57014.
  virtual void cancel() {}
  // Whether an interrupt (interrupt.h) cancels the port's statements and turns its commit into a rollback
  // (the default), or leaves them alone: a session that records what an interrupted run left.
  virtual void set_interruptible(bool) {}
};

// Over libpq, from a connection URI; the session's search path is `schema`, the stand-in schema and the
// system catalogue, and its SYSDATE the clock when one is given ('YYYY-MM-DD HH24:MI:SS').
std::unique_ptr<Port> connect_port(const std::string& conninfo);

// Connection parameters as libpq's keywords and values.
using ConnectParams = std::vector<std::pair<std::string, std::string>>;

// The same from parameters, which are taken as they stand (none is read as a connection string).
std::unique_ptr<Port> connect_port(const ConnectParams& params);

// What libpq makes of a connection string with the service file, the environment and its defaults: the
// parameters of a connection that it opens and closes again. Throws ServerError when it cannot connect.
ConnectParams resolved_params(const std::string& conninfo);

}  // namespace brinsql::plsql

namespace brinsql::tool {
class Session;
}

namespace brinsql::plsql {

// Over a session of the tool (ODBC): binds are written into the text as typed literals, and the server's
// errors are known by their messages.
std::unique_ptr<Port> session_port(std::unique_ptr<tool::Session> session);

}  // namespace brinsql::plsql
