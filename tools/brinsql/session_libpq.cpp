#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "secrets.h"
#include "session.h"

namespace brinsql::tool {

namespace {

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The connection string, where the client library can read it. Its own complaint quotes the text it cannot
// read, which may hold a password however it is written, so the tool says what is wrong in its own words.
const std::string& readable(const std::string& conninfo) {
  char* why = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &why);
  if (why != nullptr) PQfreemem(why);
  if (options == nullptr)
    throw DatabaseError(
        "cannot connect to the server: the connection string is neither a URI (postgresql://...) nor "
        "keyword=value settings that the client library can read");
  PQconninfoFree(options);
  return conninfo;
}

class LibpqSession final : public Session {
 public:
  explicit LibpqSession(const std::string& conninfo) : conn_(PQconnectdb(readable(conninfo).c_str())) {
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

  // One round trip for the whole transaction: BEGIN, every statement and COMMIT go out in one pipeline,
  // then the results are read in order. After a failure the server skips the rest of the pipeline (each
  // reports "aborted"), the COMMIT among them, and a ROLLBACK ends the transaction. libpq reads the
  // server's answers while a long pipeline is still being written, so neither side can block the other.
  void run_transaction(const std::vector<std::string_view>& statements,
                       const std::function<void(std::size_t done)>& done) override {
    if (PQenterPipelineMode(conn_) != 1) throw DatabaseError(trimmed(PQerrorMessage(conn_)));
    std::optional<std::pair<std::size_t, std::string>> failure;
    auto fail = [&](std::size_t index, std::string why) {
      if (why.empty()) why = trimmed(PQerrorMessage(conn_));
      if (!failure) failure.emplace(index, std::move(why));
    };
    // Position 0 is BEGIN, 1..n the statements, n + 1 the COMMIT.
    const std::size_t total = statements.size() + 2;
    std::size_t sent = 0;
    std::string text;
    for (; sent < total; ++sent) {
      const char* sql = "BEGIN";
      if (sent == total - 1) {
        sql = "COMMIT";
      } else if (sent > 0) {
        text.assign(statements[sent - 1]);
        sql = text.c_str();
      }
      if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) break;
    }
    if (sent < total || PQpipelineSync(conn_) != 1) fail(sent == 0 ? 0 : sent - 1, "");

    // Results: each statement's result, then a null that ends it; the sync's result ends the pipeline.
    std::size_t received = 0;
    bool synced = false;
    while (!synced && PQstatus(conn_) == CONNECTION_OK) {
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        if (received >= sent) break;  // nothing more is coming
        ++received;
        if (done && received >= 2 && received <= total - 1 && !failure) done(received - 1);
        continue;
      }
      const auto status = PQresultStatus(r);
      if (status == PGRES_PIPELINE_SYNC) {
        synced = true;
      } else if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
        fail(received, trimmed(PQresultErrorMessage(r)));
      } else if (status == PGRES_PIPELINE_ABORTED) {
        fail(received, "skipped after an earlier failure");
      }
      PQclear(r);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
      fail(std::min(received, total - 1), "the connection to the server was lost");
    } else {
      PQexitPipelineMode(conn_);
    }
    if (!failure) return;
    if (PQstatus(conn_) == CONNECTION_OK) {
      PGresult* r = PQexec(conn_, "ROLLBACK");
      PQclear(r);
    }
    // BEGIN failing is the batch failing before its first statement.
    throw BatchFailed(failure->first == 0 ? 0 : failure->first - 1, failure->second);
  }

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
