/*
 * Runs tests against a real PostgreSQL server and runs the command-line tool as a child process. A
 * ServerTest creates a uniquely named database in SetUp, and its URI and ODBC helpers rewrite the
 * configured connection strings to point there; TearDown drops the database and then the recorded
 * roles. RunningTool spawns the tool with its output sent to temporary files, and wait() reaps it
 * and reads those files before the destructor removes them. RepositoryTest adds the "create"
 * operation on top of the ServerTest setup.
 */
#include "server.h"

#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace brinsql::test {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string replace_database(const std::string& uri, const std::string& db) {
  // postgresql://user@host:port/dbname[?params]
  const auto query = uri.find('?');
  const std::string base = uri.substr(0, query);
  const std::string rest = query == std::string::npos ? "" : uri.substr(query);
  return base.substr(0, base.rfind('/') + 1) + db + rest;
}

// The process id separates test processes running at once, the counter separates calls within one,
// and the random part guards against leftovers when a process id recurs. A name looks like
// brinsql_test_812_0_4711, which needs no quoting in SQL if the stem needs none.
std::string unique_name(const std::string& stem) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(rd() % 100000);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

const tool::Library& library() {
  static const tool::Library lib(BRINSQL_TEST_LIBRARY);
  return lib;
}

std::string prior_release_fixture() {
  return read_file(std::string(BRINSQL_SOURCE_DIR) + "/tests/db/fixtures/prior_release.sql");
}

RunningTool::RunningTool(const std::vector<std::string>& args, bool exactly,
                         const std::optional<std::vector<std::string>>& env, const std::string& dir,
                         const std::string& tool) {
  char out_template[] = "/tmp/brinsql-tool-out-XXXXXX";
  char err_template[] = "/tmp/brinsql-tool-err-XXXXXX";
  const int out_fd = mkstemp(out_template);
  const int err_fd = mkstemp(err_template);
  out_path_ = out_template;
  err_path_ = err_template;
  std::vector<std::string> argv_strings = {tool.empty() ? std::string(BRINSQL_TEST_TOOL) : tool};
  // The library option goes before the caller's arguments, so {"info"} runs as --library, its
  // path, info. A caller whose first argument is already --library keeps its own choice.
  if (!exactly && (args.empty() || args[0] != "--library"))
    argv_strings.insert(argv_strings.end(), {"--library", BRINSQL_TEST_LIBRARY});
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings' own buffers, so argv_strings must be complete by now and
  // must outlive the spawn.
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = env.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // An engaged but empty env gives the child an empty environment, while nullopt passes on this
  // process's. When the spawn fails, pid_ stays -1 and wait() reports exit code -1 without
  // waiting.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
}

RunningTool::~RunningTool() {
  // A child nobody waited for is killed and reaped here, so that it neither outlives the test nor
  // stays a zombie.
  if (!result_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

void RunningTool::signal(int sig) const {
  // Once result_ is set the child has been reaped and the system may reuse its pid, so no signal
  // is sent.
  if (pid_ > 0 && !result_) kill(pid_, sig);
}

std::string RunningTool::peek() const { return read_file(err_path_); }

// The first call stores its result and later calls return it, because a child can be reaped only
// once.
ToolResult RunningTool::wait() {
  if (result_) return *result_;
  ToolResult result;
  result.exit_code = -1;
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = read_file(out_path_);
  result.err = read_file(err_path_);
  result_ = result;
  return result;
}

ToolResult run_tool(const std::vector<std::string>& args) { return RunningTool(args).wait(); }

ToolResult run_tool_as(const std::vector<std::string>& args,
                       const std::optional<std::vector<std::string>>& env, const std::string& dir,
                       const std::string& tool) {
  return RunningTool(args, true, env, dir, tool).wait();
}

// The libpq variables that stand for a connection string.
std::vector<std::string> libpq_environment(const std::string& uri) {
  std::vector<std::string> env;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  if (options == nullptr) {
    // libpq leaves the error null when it runs out of memory; the URI is reported then.
    ADD_FAILURE() << (error ? error : uri);
    PQfreemem(error);
    return env;
  }
  const std::vector<std::pair<std::string, std::string>> names = {{"host", "PGHOST"},
                                                                  {"port", "PGPORT"},
                                                                  {"user", "PGUSER"},
                                                                  {"dbname", "PGDATABASE"},
                                                                  {"password", "PGPASSWORD"}};
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    for (const auto& [keyword, variable] : names)
      if (o->val != nullptr && keyword == o->keyword) env.push_back(variable + "=" + o->val);
  PQconninfoFree(options);
  return env;
}

void ServerTest::SetUp() {
  if (env("BRINSQL_TEST_SERVER").empty())
    GTEST_SKIP() << "BRINSQL_TEST_SERVER names no server; start one with scripts/pg-cluster.sh start DIR, "
                    "then . DIR/env and run the tests again";
  database_ = unique_name("brinsql_test");
  auto admin = tool::connect_libpq(env("BRINSQL_TEST_SERVER"));
  admin->execute("CREATE DATABASE " + database_);
  session_ = connect();
}

void ServerTest::TearDown() {
  session_.reset();
  // GoogleTest calls TearDown even after a skipped SetUp; the name is still empty then and there
  // is nothing to drop.
  if (database_.empty()) return;
  auto admin = tool::connect_libpq(env("BRINSQL_TEST_SERVER"));
  // FORCE ends sessions still open on the database, which would otherwise block the drop. Roles
  // come afterwards, since privileges held inside the database would keep them from being dropped.
  admin->execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  for (const std::string& role : roles_) admin->execute("DROP ROLE IF EXISTS " + role);
}

std::string ServerTest::uri() const { return replace_database(env("BRINSQL_TEST_SERVER"), database_); }

std::string ServerTest::odbc() const {
  std::string s = env("BRINSQL_TEST_ODBC");
  const auto pos = s.find("Database=");
  // If no ';' follows, the computed length runs past the end and replace stops at the end of the
  // string.
  if (pos != std::string::npos) s.replace(pos, s.find(';', pos) - pos, "Database=" + database_);
  return s;
}

std::unique_ptr<Session> ServerTest::connect(Connection how) const {
  return how == Connection::Native ? tool::connect_libpq(uri()) : tool::connect_odbc(odbc());
}

std::string ServerTest::uri_as(const std::string& user) const {
  std::string u = uri();
  const auto at = u.find('@');
  const auto scheme = u.find("://") + 3;
  // Everything between "://" and '@' is replaced, so a password in the original goes too:
  // user:pw@h becomes r@h for user r.
  u.replace(scheme, at - scheme, user);
  return u;
}

std::unique_ptr<Session> ServerTest::connect_as(const std::string& user) const {
  return tool::connect_libpq(uri_as(user));
}

void ServerTest::run_operation(const std::string& op, Connection how, const std::string& grantee,
                               const std::string& schema) {
  const tool::Operation* operation = tool::find_operation(op);
  ASSERT_NE(operation, nullptr) << op;
  const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, how), schema, grantee);
  const auto steps = tool::plan(library().install(), *operation, target);
  const tool::RunOptions options =
      tool::run_options(*operation, target, std::string(BRINSQL_SOURCE_DIR) + "/src/demo");
  // The operation gets a connection of its own, separate from session_, over the driver that the
  // target's profile was made for.
  auto session = connect(how);
  tool::run(*session, steps, options);
}

std::string ServerTest::make_role(const std::string& stem) {
  const std::string role = unique_name(stem);
  session_->execute("CREATE ROLE " + role + " LOGIN");
  session_->execute("GRANT CONNECT ON DATABASE " + database_ + " TO " + role);
  roles_.push_back(role);
  return role;
}

std::optional<std::string> ServerTest::scalar(const std::string& sql, Connection how) {
  // Over ODBC each query opens a new connection, so it sees neither session_'s settings nor its
  // uncommitted work.
  auto rows = how == Connection::Native ? session_->query(sql) : connect(how)->query(sql);
  if (rows.size() != 1 || rows[0].size() != 1) {
    ADD_FAILURE() << sql << ": " << rows.size() << " rows";
    return std::nullopt;
  }
  return rows[0][0];
}

std::string ServerTest::try_execute(const std::string& sql) {
  try {
    session_->execute(sql);
    return "";
  } catch (const tool::DatabaseError& e) {
    return e.what();
  }
}

void RepositoryTest::SetUp() {
  ServerTest::SetUp();
  // The skip in the base SetUp returns only from that function, so it has to be checked again
  // before using a database that was never created.
  if (IsSkipped()) return;
  ASSERT_NO_THROW(run_operation("create"));
}

}  // namespace brinsql::test
