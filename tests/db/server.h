// The fixture of the tests that run on a real server. Each test gets a database of its own on the server
// named by BRINSQL_TEST_SERVER (a libpq URI whose user may create databases and roles), created before the
// test and dropped after it; BRINSQL_TEST_ODBC is the ODBC connection string of the same server.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classes.h"
#include "expand.h"
#include "loader.h"
#include "operation.h"
#include "session.h"

namespace brinsql::test {

using tool::Connection;
using tool::Session;

// The library under test, loaded once through the platform loader.
const tool::Library& library();

// The script that makes a repository of the prior release (tests/db/fixtures/prior_release.sql).
std::string prior_release_fixture();

struct ToolResult {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// The brinsql command running with the library under test and the given arguments (no shell involved),
// its output going to files until it is waited for. With `exactly`, the arguments are all it gets (no
// --library added), in `dir` (empty: this directory), with the environment `env` (nullopt: this
// process's), from `tool` (empty: the one under test).
class RunningTool {
 public:
  explicit RunningTool(const std::vector<std::string>& args, bool exactly = false,
                       const std::optional<std::vector<std::string>>& env = std::nullopt,
                       const std::string& dir = "", const std::string& tool = "");
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  void signal(int sig) const;
  // What it has written to its standard error so far.
  std::string peek() const;
  // Its exit code (-1 when a signal ended it) and output; waits for it to end.
  ToolResult wait();

 private:
  pid_t pid_ = -1;
  std::string out_path_, err_path_;
  std::optional<ToolResult> result_;
};

// Runs the brinsql command to its end.
ToolResult run_tool(const std::vector<std::string>& args);
// Runs a brinsql command (default: the one under test) with exactly the given arguments, in `dir` (empty:
// this directory), with exactly the environment `env` (nullopt: this process's).
ToolResult run_tool_as(const std::vector<std::string>& args,
                       const std::optional<std::vector<std::string>>& env, const std::string& dir,
                       const std::string& tool = "");

// The libpq variables (PGHOST, PGPORT, PGUSER, PGDATABASE, PGPASSWORD) that stand for a connection
// string, as KEY=VALUE.
std::vector<std::string> libpq_environment(const std::string& uri);

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test database, over libpq or over ODBC.
  std::string uri() const;
  std::string odbc() const;
  std::unique_ptr<Session> connect(Connection how = Connection::Native) const;
  // The test database as another user (its URI), and a connection as that user, over libpq.
  std::string uri_as(const std::string& user) const;
  std::unique_ptr<Session> connect_as(const std::string& user) const;

  // Runs an operation through the tool's own code path (plan, then run in one transaction); throws
  // tool::StepFailed when a statement fails.
  void run_operation(const std::string& op, Connection how = Connection::Native,
                     const std::string& grantee = "", const std::string& schema = "");

  // A role that exists for the test only (dropped with the database's objects at teardown).
  std::string make_role(const std::string& stem);

  // The one value of a one-row, one-column query (nullopt for null).
  std::optional<std::string> scalar(const std::string& sql, Connection how = Connection::Native);
  long count(const std::string& sql) { return std::stol(scalar(sql).value_or("0")); }
  // Executes a statement, returning the server's message when it fails and "" when it succeeds.
  std::string try_execute(const std::string& sql);

  std::string database_;
  std::vector<std::string> roles_;
  std::unique_ptr<Session> session_;  // libpq, to the test database
};

// The same, with the repository already created over libpq.
class RepositoryTest : public ServerTest {
 protected:
  void SetUp() override;
};

}  // namespace brinsql::test
