/*
 * Runs SQL over one ODBC connection and returns the results as text, turning driver failures into
 * DatabaseError and interrupts into Interrupted. Statements pass through run(), which executes
 * them on a fresh handle, shows that handle to the cancel hook while it executes, and leaves it to
 * the caller to free. A transaction opens in begin(), which turns autocommit off, and closes in
 * commit() or rollback(), which turn it on again once they succeed. On PostgreSQL begin() also
 * keeps the transaction's id, with which a failed commit() can ask over a second session how the
 * transaction ended.
 */
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "commit_outcome.h"
#include "interrupt.h"
#include "secrets.h"
#include "session.h"

namespace brinsql::tool {

namespace {

// The diagnostic records of a handle: each one's SQLSTATE and text.
std::vector<std::pair<std::string, std::string>> diagnostic_records(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<std::pair<std::string, std::string>> records;
  SQLCHAR state[6];
  SQLCHAR text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  // Records are numbered from 1, and the first number without one ends the loop. A text too long
  // for the buffer still counts as success, so it is kept, cut to 1023 characters.
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len)); ++i) {
    std::string why(reinterpret_cast<char*>(text));
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    records.emplace_back(reinterpret_cast<char*>(state), std::move(why));
  }
  return records;
}

// Joins the texts with "; ", so records "a" and "b" give "a; b". Call it before the handle is
// freed or used again, as the next ODBC call on the handle discards its records.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  for (const auto& [state, text] : diagnostic_records(type, handle)) out += (out.empty() ? "" : "; ") + text;
  return out.empty() ? "unknown ODBC error" : out;
}

// The server's warning that a GRANT or REVOKE changed less than it names (SQLSTATE 01007 or 01006), where
// the driver passes it on: the statement did not do its work.
std::string privilege_warning(SQLHSTMT stmt) {
  for (const auto& [state, text] : diagnostic_records(SQL_HANDLE_STMT, stmt))
    if (state == "01007" || state == "01006") return text;
  return {};
}

class OdbcSession final : public Session {
 public:
  // The destructor does not run for a constructor that throws, so a failed connect and a failed
  // literal check call release() themselves.
  explicit OdbcSession(const std::string& connection_string)
      : connection_string_(connection_string), hook_([this] {
          // run() sets and clears running_ under the same mutex, and clears it before the handle
          // can be freed, so the handle cancelled here still exists.
          std::lock_guard lock(running_mutex_);
          if (running_ != SQL_NULL_HSTMT) SQLCancel(running_);
        }) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
      throw DatabaseError("cannot allocate an ODBC environment");
    // ODBC wants the version declared before a connection handle is allocated from the
    // environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLCHAR out[1024];
    SQLSMALLINT outlen = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr,
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())),
                                    SQL_NTS, out, sizeof out, &outlen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      std::string why = diagnostics(SQL_HANDLE_DBC, dbc_);
      release();
      throw DatabaseError(masked_connections("cannot connect through ODBC: " + why));
    }
    connected_ = true;
    // Only a PostgreSQL server can be asked what became of a transaction whose commit was lost.
    SQLCHAR name[64] = {};
    SQLCHAR version[64] = {};
    SQLSMALLINT len = 0;
    // atoi stops at the first dot: a version text of "14.00.0005" gives 14, stored as 140000. With
    // another server, or when either question fails, the value stays 0, which switches off both
    // the transaction ids and the literal check.
    if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &len)) &&
        std::string_view(reinterpret_cast<char*>(name)) == "PostgreSQL" &&
        SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_VER, version, sizeof version, &len)))
      server_version_ = std::atoi(reinterpret_cast<char*>(version)) * 10000;
    if (server_version_ != 0) {
      try {
        conforming_strings();
      } catch (...) {
        release();
        throw;
      }
    }
  }
  ~OdbcSession() override { release(); }

  void execute(const std::string& sql) override { SQLFreeHandle(SQL_HANDLE_STMT, run(sql)); }

  ResultRows query(const std::string& sql) override { return query_described(sql).rows; }

  // Each cell is read as text, whatever the column's type. The affected count is the number of
  // rows fetched where the statement has columns, otherwise the driver's count of changed rows.
  DescribedRows query_described(const std::string& sql) override {
    SQLHSTMT stmt = run(sql);
    DescribedRows described;
    ResultRows& rows = described.rows;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    if (cols == 0) {
      SQLLEN changed = 0;
      // A driver that cannot tell the count reports -1; that and 0 leave the field at its default.
      if (SQL_SUCCEEDED(SQLRowCount(stmt, &changed)) && changed > 0) described.affected = changed;
    }
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLCHAR name[256];
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeCol(stmt, c, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
      auto holds = DescribedRows::Holds::Text;
      if (type == SQL_NUMERIC || type == SQL_DECIMAL || type == SQL_INTEGER || type == SQL_SMALLINT ||
          type == SQL_BIGINT || type == SQL_FLOAT || type == SQL_REAL || type == SQL_DOUBLE)
        holds = DescribedRows::Holds::Number;
      if (type == SQL_TYPE_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TIMESTAMP || type == SQL_DATE)
        holds = DescribedRows::Holds::DateTime;
      described.columns.push_back({reinterpret_cast<char*>(name), holds});
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::vector<Value> row;
      for (SQLSMALLINT c = 1; c <= cols; ++c) {
        std::string value;
        char buf[4096];
        SQLLEN ind = 0;
        bool is_null = false;
        // A long value arrives in pieces of at most 4095 characters and a closing NUL. For 5000
        // characters the first call reports 5000 and yields 4095, the second reports 905 and
        // yields the rest, which ends the loop.
        for (;;) {
          SQLRETURN rc = SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind);
          if (rc == SQL_NO_DATA) break;
          if (!SQL_SUCCEEDED(rc)) {
            std::string why = diagnostics(SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            throw DatabaseError(why);
          }
          if (ind == SQL_NULL_DATA) {
            is_null = true;
            break;
          }
          // SQL_SUCCESS_WITH_INFO alone may be some other warning; only a length that does not fit
          // the buffer, or an unknown one, means that another piece follows.
          const bool more = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof buf));
          value += more ? std::string(buf, sizeof buf - 1) : std::string(buf);
          if (!more) break;
        }
        row.push_back(is_null ? Value{} : Value{value});
      }
      rows.push_back(std::move(row));
    }
    if (cols > 0) described.affected = static_cast<long>(rows.size());
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return described;
  }

  // The transaction's id is its first statement, where the server is PostgreSQL.
  void begin() override {
    // Autocommit goes off first, so that the id query below runs inside the transaction whose id
    // it fetches.
    set_autocommit(false);
    id_.reset();
    if (server_version_ == 0) return;
    try {
      const ResultRows rows = query(transaction_id_query(server_version_));
      if (rows.size() == 1 && rows[0].size() == 1) id_ = rows[0][0];
    } catch (const DatabaseError&) {
      // Without an id the caller gets no transaction: this one is rolled back, which also restores
      // autocommit.
      rollback_quietly();
      throw;
    }
  }

  // A commit that fails is asked after over a second connection, the first may be gone.
  void commit() override {
    // This is the last moment at which an interrupt can still undo the work; once the commit is
    // sent, its outcome is reported instead.
    if (const int signal = interrupt_signal()) {
      rollback_quietly();
      throw Interrupted(
          signal, std::string("interrupted by ") + signal_name(signal) + ": the transaction was rolled back");
    }
    // The id leaves the member here, so none is left over however the commit ends.
    std::optional<std::string> id = std::exchange(id_, std::nullopt);
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    if (SQL_SUCCEEDED(rc)) {
      set_autocommit(true);
      return;
    }
    // The texts are read before connection_dead(), whose own call on this handle would replace
    // them.
    const std::string cause = diagnostics(SQL_HANDLE_DBC, dbc_);
    const bool lost = connection_dead();
    std::unique_ptr<Session> asking;
    throw commit_failure(
        cause, lost, server_version_ == 0 ? std::nullopt : id, [&]() -> std::optional<std::string> {
          // The second session is opened only when the question is first put, and kept for a
          // repeat.
          if (!asking) asking = std::make_unique<OdbcSession>(connection_string_);
          const ResultRows rows = asking->query(transaction_status_query(server_version_, *id));
          if (rows.size() != 1 || rows[0].size() != 1) throw DatabaseError("no status of the transaction");
          return rows[0][0];
        });
  }

  void rollback() override {
    id_.reset();
    end(SQL_ROLLBACK);
  }

 private:
  // The tool's statements carry their values as literals, quotes doubled, and so read as written only
  // where a backslash is no escape: with standard_conforming_strings on, which a role or a database may
  // have set off. The session turns it on, and refuses to go on where it stays off.
  void conforming_strings() {
    auto on = [this] {
      const ResultRows rows = query("SHOW standard_conforming_strings");
      return rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == "on";
    };
    if (on()) return;
    execute("SET standard_conforming_strings = on");
    // The setting is read back, so a SET that succeeds without effect is noticed too.
    if (!on())
      throw DatabaseError(
          "cannot use the server through ODBC: standard_conforming_strings stays off, under which the tool's "
          "literals would not read as written");
  }

  // An interrupt cancels the statement that runs here; the caller rolls back.
  SQLHSTMT run(const std::string& sql) {
    stop_if_interrupted();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    {
      // The handle is published before execution starts, so that an interrupt during SQLExecDirect
      // finds something to cancel.
      std::lock_guard lock(running_mutex_);
      running_ = stmt;
    }
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    {
      std::lock_guard lock(running_mutex_);
      running_ = SQL_NULL_HSTMT;
    }
    // SQL_NO_DATA is how ODBC 3 reports an UPDATE or DELETE that met no row, which is no failure.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      std::string why = diagnostics(SQL_HANDLE_STMT, stmt);
      // The driver passes the server's SQLSTATE on as the record's state.
      const auto records = diagnostic_records(SQL_HANDLE_STMT, stmt);
      const std::string state = records.empty() ? "" : records.front().first;
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      // A cancelled statement fails like any other, so the interrupt is checked before the failure
      // is reported as a database error. The handle is freed by then, since this call may throw.
      stop_if_interrupted();
      if (connection_dead()) why = "the connection to the server was lost at this statement: " + why;
      throw DatabaseError(why, state);
    }
    if (rc == SQL_SUCCESS_WITH_INFO) {
      if (std::string why = privilege_warning(stmt); !why.empty()) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw DatabaseError(why);
      }
    }
    // The caller owns the handle from here and must free it.
    return stmt;
  }

  void stop_if_interrupted() {
    if (const int signal = interrupt_signal())
      throw Interrupted(signal, std::string("interrupted by ") + signal_name(signal) +
                                    ": the running statement was cancelled");
  }

  // A driver that cannot answer counts as a live connection.
  bool connection_dead() {
    SQLINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
  }

  // Used while another error is on its way to the caller, which a failed rollback must not
  // replace.
  void rollback_quietly() {
    try {
      end(SQL_ROLLBACK);
    } catch (const DatabaseError&) {
    }
  }

  void set_autocommit(bool on) {
    SQLRETURN rc =
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(diagnostics(SQL_HANDLE_DBC, dbc_));
  }

  // Autocommit returns only after the transaction has ended: switching it on while one is open
  // would commit it, even where a rollback was asked for.
  void end(SQLSMALLINT how) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(diagnostics(SQL_HANDLE_DBC, dbc_));
    set_autocommit(true);
  }

  // ODBC requires this order: disconnect, free the connection, then its environment. The handles
  // are reset, so a second call does nothing.
  void release() {
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
  }

  std::string connection_string_;  // for a second connection that asks what became of a lost commit
  int server_version_ = 0;         // of a PostgreSQL server, as PQserverVersion gives it; 0 for another
  std::optional<std::string> id_;  // the open transaction's id
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::mutex running_mutex_;
  SQLHSTMT running_ = SQL_NULL_HSTMT;  // the statement executing, which an interrupt cancels
  CancelHook hook_;                    // last, so that it is gone before anything it uses
};

}  // namespace

// A failed connection throws DatabaseError; the result is never null.
std::unique_ptr<Session> connect_odbc(const std::string& connection_string) {
  return std::make_unique<OdbcSession>(connection_string);
}

}  // namespace brinsql::tool
