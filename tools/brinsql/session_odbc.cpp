#include <sql.h>
#include <sqlext.h>

#include "secrets.h"
#include "session.h"

namespace brinsql::tool {

namespace {

std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  SQLCHAR state[6];
  SQLCHAR text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len)); ++i) {
    if (!out.empty()) out += "; ";
    out += reinterpret_cast<char*>(text);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "unknown ODBC error" : out;
}

class OdbcSession final : public Session {
 public:
  explicit OdbcSession(const std::string& connection_string) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
      throw DatabaseError("cannot allocate an ODBC environment");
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
      throw DatabaseError(
          redact("cannot connect through ODBC: " + why, connection_secrets(connection_string)));
    }
    connected_ = true;
  }
  ~OdbcSession() override { release(); }

  void execute(const std::string& sql) override { SQLFreeHandle(SQL_HANDLE_STMT, run(sql)); }

  ResultRows query(const std::string& sql) override { return query_described(sql).rows; }

  DescribedRows query_described(const std::string& sql) override {
    SQLHSTMT stmt = run(sql);
    DescribedRows described;
    ResultRows& rows = described.rows;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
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
          const bool more = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof buf));
          value += more ? std::string(buf, sizeof buf - 1) : std::string(buf);
          if (!more) break;
        }
        row.push_back(is_null ? Value{} : Value{value});
      }
      rows.push_back(std::move(row));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return described;
  }

  void begin() override { set_autocommit(false); }
  void commit() override { end(SQL_COMMIT); }
  void rollback() override { end(SQL_ROLLBACK); }

 private:
  SQLHSTMT run(const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      std::string why = diagnostics(SQL_HANDLE_STMT, stmt);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      throw DatabaseError(why);
    }
    return stmt;
  }

  void set_autocommit(bool on) {
    SQLRETURN rc =
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(diagnostics(SQL_HANDLE_DBC, dbc_));
  }

  void end(SQLSMALLINT how) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
    if (!SQL_SUCCEEDED(rc)) throw DatabaseError(diagnostics(SQL_HANDLE_DBC, dbc_));
    set_autocommit(true);
  }

  void release() {
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

}  // namespace

std::unique_ptr<Session> connect_odbc(const std::string& connection_string) {
  return std::make_unique<OdbcSession>(connection_string);
}

}  // namespace brinsql::tool
