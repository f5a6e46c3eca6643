// Tests that run PL/SQL through the executor on a real server: a repository in the test database, the
// executor's session on it (schema public, optionally a fixed clock), and blocks run as top-level calls.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "plsql/dictionary.h"
#include "plsql/executor.h"
#include "plsql/parser.h"
#include "server.h"

namespace brinsql::test {

struct BlockResult {
  int code = 0;  // SQLCODE of the unhandled exception, 0 when the block completed
  std::string message;
  std::string output;  // DBMS_OUTPUT
};

// Each test runs over both of the executor's ports: libpq and a Session over ODBC.
class PlsqlServerTest : public RepositoryTest, public ::testing::WithParamInterface<Connection> {
 protected:
  void SetUp() override;
  // A new executor session, its SYSDATE fixed at `clock` when one is given.
  void start(const std::string& clock = "");
  // Runs a block as a top-level call and commits what it leaves open, as a script's end does.
  BlockResult run(const std::string& block);
  // Compiles a stored unit; "" when it compiled, else the compile error.
  std::string compile(const std::string& text);
  void compile_package();

  std::unique_ptr<plsql::Port> port_;
  std::unique_ptr<plsql::Dictionary> dictionary_;
  std::unique_ptr<plsql::Executor> executor_;
  std::ostringstream out_;
};

// The ports a suite of these tests runs over, and their names in the tests' names.
#define BRINSQL_PLSQL_PORTS(suite)                                           \
  INSTANTIATE_TEST_SUITE_P(                                                  \
      Ports, suite, ::testing::Values(Connection::Native, Connection::Odbc), \
      [](const auto& info) { return info.param == Connection::Odbc ? "odbc" : "libpq"; })

}  // namespace brinsql::test
