// What the tool says when the connection or the tool itself is stopped in the middle of an operation,
// run as the operator runs it (the brinsql command) against a real server:
//   - a commit whose connection is lost while the server waits for a synchronous standby (that never
//     comes) after committing locally is reported as committed, exit 0; where the server cannot be asked
//     afterwards, the outcome is unknown, with an exit code of its own;
//   - a tool killed, or interrupted, while a statement waits on a lock that the test holds commits nothing,
//     and an interrupted one says so with an exit code of its own;
//   - a backend terminated while a statement waits on a lock makes the tool name that statement's step.
// Each waits for the server to reach the state it needs (a lock wait, the synchronous-commit wait) by
// polling pg_stat_activity, never by sleeping for a guessed time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "server.h"
#include "snapshot.h"

namespace brinsql::test {
namespace {

using namespace std::chrono_literals;

// The tool's exit codes, as the manual lists them.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUnknown = 5, kExitInterrupted = 6;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Outcome : public ServerTest {
 protected:
  void TearDown() override {
    if (synchronous_) {
      synchronous_->execute("ALTER SYSTEM RESET synchronous_standby_names");
      synchronous_->execute("ALTER SYSTEM RESET synchronous_commit");
      settle("");
      synchronous_.reset();  // and with it the lock that keeps such tests apart
    }
    if (refused_) {
      auto admin = tool::connect_libpq(env("BRINSQL_TEST_SERVER"));
      admin->execute("ALTER DATABASE " + database_ + " WITH ALLOW_CONNECTIONS true");
    }
    ServerTest::TearDown();
  }

  Snapshot snapshot() {
    auto session = connect();
    return take_snapshot(*session);
  }

  // The arguments that run `op` against the test database over `how`.
  std::vector<std::string> run_args(const std::string& op, Connection how,
                                    const std::string& server_option = "") {
    std::vector<std::string> args = {"run", op, "--script-dir",
                                     std::string(BRINSQL_SOURCE_DIR) + "/src/demo"};
    if (op == "drop" || op == "demo-drop") args.push_back("--yes");  // removals are asked for
    if (how == Connection::Native) {
      std::string u = uri();
      if (!server_option.empty()) {
        std::string encoded;  // in a URI query, '=' separates the parameter from its value
        for (char ch : server_option) encoded += ch == '=' ? std::string("%3D") : std::string(1, ch);
        u += (holds(u, "?") ? "&options=-c%20" : "?options=-c%20") + encoded;
      }
      args.insert(args.end(), {"--server", u});
    } else {
      std::string s = odbc();
      if (!server_option.empty()) s += ";ConnSettings=SET " + server_option;
      args.insert(args.end(), {"--odbc", s});
    }
    return args;
  }

  // Every commit of the server waits for a standby that does not exist, once it has committed locally;
  // only sessions that ask for synchronous commit wait (the tool's, by its connection option), so that
  // whatever else uses the server goes on.
  // The setting is the server's: tests that change it take turns, by an advisory lock held until their
  // end.
  void make_commits_wait() {
    synchronous_ = tool::connect_libpq(env("BRINSQL_TEST_SERVER"));
    synchronous_->query("SELECT pg_advisory_lock(hashtext('brinsql synchronous commit tests'))");
    synchronous_->execute("ALTER SYSTEM SET synchronous_commit = 'local'");
    synchronous_->execute("ALTER SYSTEM SET synchronous_standby_names = 'brinsql_absent_standby'");
    settle("brinsql_absent_standby");
  }

  // Reloads the configuration and waits until a new connection sees the standby names given.
  void settle(const std::string& standby_names) {
    synchronous_->query("SELECT pg_reload_conf()");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      auto fresh = tool::connect_libpq(env("BRINSQL_TEST_SERVER"));
      if (fresh->query("SHOW synchronous_standby_names")[0][0] == standby_names) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the server did not take synchronous_standby_names = '" << standby_names << "'";
  }

  // The pid and current statement of the test database's backend that waits as `condition` says, once
  // one does; fails after a minute.
  std::pair<std::string, std::string> waiting_backend(const std::string& condition, const RunningTool& tool) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      auto rows = session_->query(
          "SELECT pid::text, query FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
          "pg_backend_pid() AND " +
          condition);
      if (!rows.empty() && rows[0][0] && rows[0][1]) return {*rows[0][0], *rows[0][1]};
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no backend came to wait (" << condition << "); the tool said: " << tool.peek();
    return {};
  }

  // Waits until no backend of the test database runs but the test's own.
  void until_alone(const std::vector<Session*>& own) {
    std::string mine = "pg_backend_pid()";
    for (Session* s : own) mine += ", " + *s->query("SELECT pg_backend_pid()::text")[0][0];
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                "backend_type = 'client backend' AND pid NOT IN (" +
                mine + ")") == 0)
        return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "a backend of the tool is still there";
  }

  // The planned step whose statement is `sql`, as "step N (Class, object)". The ODBC driver sends each
  // statement after the savepoint commands it wraps statements in.
  std::string step_running(const std::string& op, Connection how, std::string sql) {
    if (const auto svp = sql.rfind("_EXEC_SVP_"); svp != std::string::npos)
      sql = sql.substr(sql.find(';', svp) + 1);
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, how), "", "");
    for (const tool::PlannedStep& s : tool::plan(library().install(), *tool::find_operation(op), target))
      if (s.sql == sql)
        return "step " + std::to_string(s.index) + " (" +
               std::string(tool::class_name(s.step_class).value_or("?")) +
               (s.object.empty() ? "" : ", " + s.object) + ")";
    ADD_FAILURE() << "no step of " << op << " runs: " << sql;
    return "?";
  }

  // No new connection to the test database is accepted.
  void refuse_connections() {
    refused_ = true;
    auto admin = tool::connect_libpq(env("BRINSQL_TEST_SERVER"));
    admin->execute("ALTER DATABASE " + database_ + " WITH ALLOW_CONNECTIONS false");
  }

  std::unique_ptr<Session> synchronous_;  // while the server's commits wait for a standby
  bool refused_ = false;
};

// ---------------------------------------------------------------------------------------------------------
// The lost commit.

struct LostCommit {
  const char* name;
  const char* op;
  Connection how;
  const char* done;  // a query that is true once the operation has taken effect
};

const char* const kCreated =
    "SELECT count(*) = 47 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
    "'public' AND c.relkind = 'r' AND c.relname LIKE 'vor4%'";
const char* const kDropped = "SELECT to_regclass('vor4_versions') IS NULL";
const char* const kDemoCreated = "SELECT count(*) > 0 FROM sales_fact";
const char* const kUpgraded = "SELECT ver_release = '" BRINSQL_CURRENT_RELEASE "' FROM vor4_versions";

void PrintTo(const LostCommit& c, std::ostream* os) { *os << c.name; }

class CommitLost : public Outcome, public ::testing::WithParamInterface<LostCommit> {
 protected:
  // Runs the operation on the database it needs until its commit waits for the standby; `pid` is then
  // the tool's backend.
  std::unique_ptr<RunningTool> until_the_commit_waits(std::string& pid) {
    const std::string op = GetParam().op;
    if (op == "drop" || op == "demo-create") run_operation("create");
    if (op == "upgrade") session_->execute(prior_release_fixture());
    make_commits_wait();
    auto tool = std::make_unique<RunningTool>(run_args(op, GetParam().how, "synchronous_commit=on"));
    const auto [backend, sql] = waiting_backend("wait_event = 'SyncRep'", *tool);
    EXPECT_EQ(sql, "COMMIT");
    pid = backend;
    return tool;
  }
};

TEST_P(CommitLost, WhileTheServerWaitsForItsStandbyIsReportedCommitted) {
  const LostCommit& c = GetParam();
  std::string pid;
  const auto tool = until_the_commit_waits(pid);
  ASSERT_FALSE(pid.empty());
  session_->query("SELECT pg_terminate_backend(" + pid + ")");
  const ToolResult r = tool->wait();
  EXPECT_EQ(r.exit_code, kExitOk) << r.err;
  EXPECT_TRUE(holds(r.err, "connection was lost after the commit was sent")) << r.err;
  EXPECT_TRUE(holds(r.err, "committed")) << r.err;
  EXPECT_FALSE(holds(r.err, "nothing was changed")) << r.err;
  if (std::string(c.op) != "upgrade") EXPECT_TRUE(holds(r.out, std::string(c.op) + ": ")) << r.out;
  EXPECT_EQ(scalar(c.done), "t") << c.done;
}

TEST_P(CommitLost, WithNoWayToAskTheServerIsReportedUnknown) {
  std::string pid;
  const auto tool = until_the_commit_waits(pid);
  ASSERT_FALSE(pid.empty());
  // The tool's second connection, which would ask what became of the transaction, is refused.
  refuse_connections();
  session_->query("SELECT pg_terminate_backend(" + pid + ")");
  const ToolResult r = tool->wait();
  EXPECT_EQ(r.exit_code, kExitUnknown) << r.err;
  EXPECT_TRUE(holds(r.err, "outcome unknown")) << r.err;
  EXPECT_FALSE(holds(r.err, "nothing was changed")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Operations, CommitLost,
                         ::testing::Values(LostCommit{"create", "create", Connection::Native, kCreated},
                                           LostCommit{"drop", "drop", Connection::Native, kDropped},
                                           LostCommit{"demo_create", "demo-create", Connection::Native,
                                                      kDemoCreated},
                                           LostCommit{"upgrade", "upgrade", Connection::Native, kUpgraded},
                                           LostCommit{"create_odbc", "create", Connection::Odbc, kCreated},
                                           LostCommit{"drop_odbc", "drop", Connection::Odbc, kDropped}),
                         [](const auto& info) { return std::string(info.param.name); });

// A commit that the server refuses (here a deferred key that a statement of the transaction broke) is asked
// after like a lost one: the server reports the transaction rolled back, and nothing was changed.
TEST_F(Outcome, CommitRefusedByTheServerIsReportedRolledBack) {
  for (Connection how : {Connection::Native, Connection::Odbc}) {
    const Snapshot before = snapshot();
    const tool::Operation* op = tool::find_operation("create");
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, how), "", "");
    const auto steps = tool::plan(library().install(), *op, target);
    tool::RunOptions options = tool::run_options(*op, target, std::string(BRINSQL_SOURCE_DIR) + "/src/demo");
    const std::size_t last = steps.back().index;
    options.substitute = [last](const tool::PlannedStep& s) -> std::optional<std::string> {
      if (s.index != last) return std::nullopt;
      return "DO $$BEGIN CREATE TABLE brinsql_parent (x int PRIMARY KEY); CREATE TABLE brinsql_child (x int "
             "REFERENCES brinsql_parent DEFERRABLE INITIALLY DEFERRED); INSERT INTO brinsql_child VALUES "
             "(1); "
             "END$$";
    };
    auto session = connect(how);
    try {
      tool::run(*session, steps, options);
      ADD_FAILURE() << "the commit succeeded";
    } catch (const tool::CommitFailed& e) {
      EXPECT_EQ(e.outcome(), tool::CommitOutcome::RolledBack) << e.what();
      EXPECT_TRUE(holds(e.what(), "rolled back")) << e.what();
      EXPECT_TRUE(holds(e.what(), "brinsql_child")) << e.what();  // the server's own message
    }
    const std::string difference = snapshot_difference(before, snapshot());
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

// The demonstration data script ends in a COMMIT of its own, for the native client: run inside the
// operation, it must not commit half of the operation, which a failure after it would then leave behind.
TEST_F(Outcome, DemoCreateFailingAfterItsScriptLeavesNothing) {
  run_operation("create");
  for (Connection how : {Connection::Native, Connection::Odbc}) {
    const Snapshot before = snapshot();
    const tool::Operation* op = tool::find_operation("demo-create");
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, how), "", "");
    const auto steps = tool::plan(library().install(), *op, target);
    tool::RunOptions options = tool::run_options(*op, target, std::string(BRINSQL_SOURCE_DIR) + "/src/demo");
    options.substitute = [](const tool::PlannedStep& s) -> std::optional<std::string> {
      if (s.step_class == DemoAnalyze) return "DO $$BEGIN RAISE EXCEPTION 'forced failure'; END$$";
      return std::nullopt;
    };
    auto session = connect(how);
    EXPECT_THROW(tool::run(*session, steps, options), tool::StepFailed);
    const std::string difference = snapshot_difference(before, snapshot());
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

// ---------------------------------------------------------------------------------------------------------
// A statement waiting on a lock: the tool killed or interrupted, or its backend terminated.

enum class Stop { KillTool, TerminateTool, InterruptTool, TerminateBackend };

struct Waiting {
  const char* name;
  const char* op;  // drop, on a created repository, or upgrade, of the prior release
  Stop stop;
  Connection how;
  // The table the test locks: for the drop, the "first" or the "last" that it removes; for the upgrade, a
  // table of the prior release that it reads.
  const char* locked;
  const char* connections = "1";  // for the upgrade: more than one stages it
};

void PrintTo(const Waiting& w, std::ostream* os) { *os << w.name; }

class LockWait : public Outcome, public ::testing::WithParamInterface<Waiting> {
 protected:
  // The table that the first or last DropTable step of the drop removes, or the one named.
  std::string table(const std::string& which) {
    if (which != "first" && which != "last") return which;
    const auto target =
        tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), "", "");
    std::string first, last;
    for (const tool::PlannedStep& s : tool::plan(library().install(), *tool::find_operation("drop"), target))
      if (s.step_class == DropTable) {
        if (first.empty()) first = s.object;
        last = s.object;
      }
    return which == "first" ? first : last;
  }
};

TEST_P(LockWait, LeavesTheDatabaseAsItWasAndTellsWhatHappened) {
  const Waiting& w = GetParam();
  const std::string op = w.op;
  if (op == "drop") run_operation("create");
  if (op == "upgrade") session_->execute(prior_release_fixture());
  const Snapshot before = snapshot();
  auto holder = connect();
  holder->begin();
  // The drop waits to remove the table, the upgrade to read it.
  holder->execute("LOCK TABLE " + table(w.locked) +
                  (op == "drop" ? " IN ACCESS SHARE MODE" : " IN ACCESS EXCLUSIVE MODE"));

  std::vector<std::string> args = run_args(op, w.how);
  if (op == "upgrade") args.insert(args.end(), {"--connections", w.connections});
  RunningTool tool(args);
  const auto [pid, sql] = waiting_backend("wait_event_type = 'Lock'", tool);
  ASSERT_FALSE(pid.empty());
  // The upgrade, staged or not, waits for its lock on the prior tables before it reads or makes anything:
  // no staging schema yet.
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'brinsql\\_upgrade\\_%'"), 0);
  switch (w.stop) {
    case Stop::KillTool:
      tool.signal(SIGKILL);
      break;
    case Stop::TerminateTool:
      tool.signal(SIGTERM);
      break;
    case Stop::InterruptTool:
      tool.signal(SIGINT);
      break;
    case Stop::TerminateBackend:
      session_->query("SELECT pg_terminate_backend(" + pid + ")");
      break;
  }
  // The tool ends while the test still holds its lock, except when killed: then the backend goes on
  // with what the tool had sent once the lock is released.
  std::optional<ToolResult> r;
  if (w.stop != Stop::KillTool) r = tool.wait();
  holder->rollback();
  if (w.stop == Stop::KillTool) r = tool.wait();
  until_alone({holder.get()});

  switch (w.stop) {
    case Stop::KillTool:
      EXPECT_EQ(r->exit_code, -1);
      break;
    case Stop::TerminateTool:
    case Stop::InterruptTool:
      EXPECT_EQ(r->exit_code, kExitInterrupted) << r->err;
      EXPECT_TRUE(holds(r->err, op + " interrupted")) << r->err;
      EXPECT_TRUE(holds(r->err, "nothing was changed")) << r->err;
      EXPECT_TRUE(holds(r->err, w.stop == Stop::TerminateTool ? "SIGTERM" : "SIGINT")) << r->err;
      break;
    case Stop::TerminateBackend:
      EXPECT_EQ(r->exit_code, kExitFailed) << r->err;
      EXPECT_TRUE(holds(r->err, "nothing was changed: " + step_running(op, w.how, sql) +
                                    " failed: the connection to the server was lost at this statement"))
          << r->err << "\n(the server ran: " << sql << ")";
      break;
  }
  const std::string difference = snapshot_difference(before, snapshot());
  EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LockWait,
    ::testing::Values(
        Waiting{"tool_killed", "drop", Stop::KillTool, Connection::Native, "last"},
        Waiting{"tool_killed_early", "drop", Stop::KillTool, Connection::Native, "first"},
        Waiting{"tool_terminated", "drop", Stop::TerminateTool, Connection::Native, "last"},
        Waiting{"tool_interrupted", "drop", Stop::InterruptTool, Connection::Native, "first"},
        Waiting{"backend_terminated", "drop", Stop::TerminateBackend, Connection::Native, "last"},
        Waiting{"backend_terminated_early", "drop", Stop::TerminateBackend, Connection::Native, "first"},
        Waiting{"tool_killed_odbc", "drop", Stop::KillTool, Connection::Odbc, "last"},
        Waiting{"tool_terminated_odbc", "drop", Stop::TerminateTool, Connection::Odbc, "last"},
        Waiting{"backend_terminated_odbc", "drop", Stop::TerminateBackend, Connection::Odbc, "last"},
        Waiting{"upgrade_tool_terminated", "upgrade", Stop::TerminateTool, Connection::Native,
                "VOR_FUNCTIONS"},
        Waiting{"upgrade_tool_killed", "upgrade", Stop::KillTool, Connection::Native, "VOR_FUNCTIONS"},
        // Staged, the run waits for the same lock, on its own connection, with its other connections open.
        Waiting{"upgrade_staged_tool_interrupted", "upgrade", Stop::InterruptTool, Connection::Native,
                "VOR_FUNCTIONS", "4"},
        Waiting{"upgrade_staged_tool_terminated", "upgrade", Stop::TerminateTool, Connection::Native,
                "VOR_EXPRESSIONS", "4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brinsql::test
