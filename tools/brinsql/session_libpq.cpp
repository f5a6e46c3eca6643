#include <libpq-fe.h>

#include "secrets.h"
#include "session.h"

namespace brinsql::tool {

namespace {

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class LibpqSession final : public Session {
 public:
  explicit LibpqSession(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (conn_ == nullptr) throw DatabaseError("cannot allocate a connection");
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string why = trimmed(PQerrorMessage(conn_));
      PQfinish(conn_);
      throw DatabaseError(redact("cannot connect to the server: " + why, connection_secrets(conninfo)));
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~LibpqSession() override { PQfinish(conn_); }

  void execute(const std::string& sql) override { run(sql); }

  ResultRows query(const std::string& sql) override {
    PGresult* r = run(sql, true);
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

  void begin() override { run("BEGIN"); }
  void commit() override { run("COMMIT"); }
  void rollback() override { run("ROLLBACK"); }

 private:
  PGresult* run(const std::string& sql, bool keep = false) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string why = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
      if (why.empty()) why = trimmed(PQerrorMessage(conn_));
      PQclear(r);
      throw DatabaseError(why);
    }
    if (!keep) {
      PQclear(r);
      return nullptr;
    }
    return r;
  }

  PGconn* conn_;
};

}  // namespace

std::unique_ptr<Session> connect_libpq(const std::string& conninfo) {
  return std::make_unique<LibpqSession>(conninfo);
}

}  // namespace brinsql::tool
