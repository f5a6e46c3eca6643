// The job queue under faults: the queue process killed at each point of a job's life, jobs that never end
// (a second signal, the time limit), jobs that change their own entry, intervals that fail or give NULL,
// and the commands that run code stopped by SIGINT, each leaving nothing behind on the server.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "server.h"

namespace brinsql::test {
namespace {

class JobQueueFaults : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(run_tool({"plsql", "--server", uri(), "--block", "BEGIN NULL; END;"}).exit_code,
              0);  // the stand-in
    session_->execute("CREATE TABLE ft_done (n integer)");
    // Waits while the test holds the advisory lock `k`, then gives 0.
    session_->execute(
        "CREATE FUNCTION ft_wait(k integer) RETURNS numeric LANGUAGE plpgsql AS $$ BEGIN PERFORM "
        "pg_advisory_lock_shared(k); PERFORM pg_advisory_unlock_shared(k); RETURN 0; END $$");
  }

  // Runs a script of the executor; asserts that it succeeded.
  void plsql(const std::string& script) {
    const ToolResult r = run_tool({"plsql", "--server", uri(), "--block", script});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  bool wait_until(const std::string& sql, long expected) {
    for (int i = 0; i < 300; ++i) {
      if (count(sql) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Sessions of this database, other than the test's own, that wait for a lock.
  static constexpr const char* kWaiting =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = "
      "'Lock'";
  // Sessions of this database other than the test's own.
  static constexpr const char* kOthers =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
      "pg_backend_pid() AND backend_type = 'client backend'";

  std::string clock_in(const std::string& interval) {
    return scalar("SELECT to_char(localtimestamp + interval '" + interval + "', 'YYYY-MM-DD HH24:MI:SS')")
        .value_or("");
  }
};

long occurrences(const std::string& text, const std::string& what) {
  long n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Where `serve` is killed in the life of a job: a lock the test holds stops it there.
enum class Point { MarkingBegun, BeforeTheWork, DuringTheWork, DuringTheNextDate, AfterTheCommit };

class KilledAt : public JobQueueFaults, public ::testing::WithParamInterface<Point> {};

// The job waits at key 1 before its work, at key 2 after its insert and at key 3 in its interval; the
// queue waits on the table of begun runs. Whichever point the queue process is killed at, the job's work
// is done exactly once in the end and its next run is queued exactly once, a day after the run that did it.
TEST_P(KilledAt, EachPointOfAJobsLife) {
  ASSERT_NO_FATAL_FAILURE(plsql(
      "CREATE PROCEDURE ft_work IS d NUMBER; BEGIN SELECT ft_wait(1) INTO d FROM dual; INSERT INTO ft_done "
      "(n) VALUES (1); SELECT ft_wait(2) INTO d FROM dual; END;\n/\n"
      "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'ft_work;', SYSDATE - 1 / 1440, 'SYSDATE + 1 + "
      "ft_wait(3)'); "
      "END;\n"));
  const Point point = GetParam();
  auto holder = connect();
  const int key = point == Point::BeforeTheWork       ? 1
                  : point == Point::DuringTheWork     ? 2
                  : point == Point::DuringTheNextDate ? 3
                  : point == Point::AfterTheCommit    ? 2
                                                      : 0;
  if (key != 0) session_->execute(fmt::format("SELECT pg_advisory_lock({})", key));
  const bool holds = point == Point::MarkingBegun || point == Point::AfterTheCommit;
  if (point == Point::MarkingBegun) {
    holder->begin();
    holder->execute("LOCK TABLE vor4_standin.plsql_job_runs IN SHARE MODE");
  }
  {
    RunningTool serve({"jobs", "serve", "--server", uri()});
    ASSERT_TRUE(wait_until(kWaiting, 1)) << serve.peek();
    if (point == Point::AfterTheCommit) {
      // The queue's session will wait to take the mark away once the job's work has committed.
      holder->begin();
      holder->query("SELECT job FROM vor4_standin.plsql_job_runs FOR UPDATE");
      session_->execute("SELECT pg_advisory_unlock(2)");
      ASSERT_TRUE(wait_until("SELECT count(*) FROM ft_done", 1));
      ASSERT_TRUE(wait_until(kWaiting, 1));
    }
    serve.signal(SIGKILL);
    serve.wait();
  }
  if (key != 0) session_->execute("SELECT pg_advisory_unlock_all()");
  if (holds) holder->rollback();
  holder.reset();
  // The server ends the killed process's sessions once they look at their connections again.
  ASSERT_TRUE(wait_until(kOthers, 0));
  const ToolResult now = run_tool({"jobs", "run-due", "--server", uri()});
  EXPECT_EQ(now.exit_code, 0) << now.out << now.err;
  const ToolResult later = run_tool({"jobs", "run-due", "--server", uri(), "--clock", clock_in("1 hour")});
  EXPECT_EQ(later.exit_code, 0) << later.out << later.err;
  const std::string said = now.out + later.out;
  EXPECT_EQ(count("SELECT count(*) FROM ft_done"), 1) << said;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 1) << said;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE next_date > localtimestamp + interval "
                  "'20 hours' AND failures = 0 AND NOT broken"),
            1)
      << said;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_job_runs"), 0) << said;
  EXPECT_EQ(occurrences(said, ": done, next at"), point == Point::AfterTheCommit ? 0 : 1) << said;
}

std::string point_name(const ::testing::TestParamInfo<Point>& p) {
  constexpr const char* kNames[] = {"MarkingBegun", "BeforeTheWork", "DuringTheWork", "DuringTheNextDate",
                                    "AfterTheCommit"};
  return kNames[static_cast<int>(p.param)];
}

INSTANTIATE_TEST_SUITE_P(Points, KilledAt,
                         ::testing::Values(Point::MarkingBegun, Point::BeforeTheWork, Point::DuringTheWork,
                                           Point::DuringTheNextDate, Point::AfterTheCommit),
                         point_name);

// A job that never ends: the first SIGTERM lets it run, the second cancels it, its statement on the server
// too, and its work is rolled back; it stays queued, not counted as failed.
TEST_F(JobQueueFaults, ASecondSignalCancelsTheRunningJobs) {
  ASSERT_NO_FATAL_FAILURE(
      plsql("DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (1); LOOP NULL; END "
            "LOOP;', SYSDATE - 1 / 1440); DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (2); DECLARE d "
            "NUMBER; BEGIN SELECT count(*) INTO d FROM pg_sleep(100000); END;', SYSDATE - 1 / 1440); END;"));
  RunningTool serve({"jobs", "serve", "--server", uri(), "--jobs", "2"});
  ASSERT_TRUE(
      wait_until("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND query LIKE "
                 "'%pg_sleep(100000)%' AND pid <> pg_backend_pid()",
                 1))
      << serve.peek();
  // Two signals of different kinds, which cannot merge into one while they wait to be taken.
  serve.signal(SIGTERM);
  serve.signal(SIGINT);
  const ToolResult r = serve.wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(occurrences(r.out, "cancelled as the queue stopped"), 2) << r.out;
  EXPECT_TRUE(wait_until(kOthers, 0));
  EXPECT_EQ(count("SELECT count(*) FROM ft_done"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE failures = 0"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_job_runs"), 0);
}

// A job past its time limit is cancelled and counted as failed; its work is rolled back.
TEST_F(JobQueueFaults, AJobPastItsTimeLimitFails) {
  ASSERT_NO_FATAL_FAILURE(plsql(
      "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (1); LOOP BEGIN NULL; "
      "EXCEPTION WHEN OTHERS THEN NULL; END; END LOOP;', SYSDATE - 1 / 1440); END;"));
  RunningTool serve({"jobs", "serve", "--server", uri(), "--job-timeout", "1"});
  EXPECT_TRUE(wait_until("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE failures = 1", 1))
      << serve.peek();
  serve.signal(SIGTERM);
  const ToolResult r = serve.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("failed (1 of 16): cancelled after its time limit of 1 seconds"), std::string::npos)
      << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM ft_done"), 0);
}

// A job may remove, move or break its own entry, and the queue keeps what it did.
TEST_F(JobQueueFaults, AJobChangesItsOwnEntry) {
  struct Case {
    const char* what;  // {}: the job's own number
    const char* expected;
  };
  const Case cases[] = {
      {"DBMS_JOB.REMOVE({});", "SELECT count(*) FROM vor4_standin.plsql_jobs WHERE job = {}"},
      {"DBMS_JOB.NEXT_DATE({}, SYSDATE + 10);",
       "SELECT count(*) - 1 FROM vor4_standin.plsql_jobs WHERE job = {} AND next_date > localtimestamp + "
       "interval '9 days' AND last_date IS NOT NULL"},
      {"DBMS_JOB.BROKEN({}, TRUE);",
       "SELECT count(*) - 1 FROM vor4_standin.plsql_jobs WHERE job = {} AND broken"},
  };
  for (const Case& c : cases) {
    const long job = count("SELECT pg_catalog.nextval('vor4_standin.plsql_job_seq')") + 1;
    ASSERT_NO_FATAL_FAILURE(plsql(fmt::format(
        "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, '{}', SYSDATE - 1 / 1440, 'SYSDATE + 1'); END;",
        fmt::format(fmt::runtime(c.what), job))));
    ASSERT_EQ(count("SELECT max(job) FROM vor4_standin.plsql_jobs"), job);
    const ToolResult r = run_tool({"jobs", "run-due", "--server", uri()});
    EXPECT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
    EXPECT_EQ(count(fmt::format(fmt::runtime(c.expected), job)), 0) << c.what << r.out;
  }
}

// An interval that is not after the run's start fails the run with -23420, and does not keep the other
// due jobs waiting.
TEST_F(JobQueueFaults, AnIntervalInThePastFailsAndStarvesNoOne) {
  ASSERT_NO_FATAL_FAILURE(
      plsql("DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (0);', SYSDATE - 2, "
            "'SYSDATE - 1'); DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (1);', SYSDATE - 1 / 1440); "
            "DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (2);', SYSDATE - 1 / 1440); END;"));
  RunningTool serve({"jobs", "serve", "--server", uri()});
  EXPECT_TRUE(wait_until("SELECT count(*) FROM ft_done WHERE n > 0", 2)) << serve.peek();
  serve.signal(SIGTERM);
  const ToolResult r = serve.wait();
  EXPECT_EQ(occurrences(r.out, "error -23420: interval must evaluate to a time in the future"), 1) << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM ft_done WHERE n = 0"), 0);
  EXPECT_EQ(count("SELECT failures FROM vor4_standin.plsql_jobs"), 1);
}

// The next date is found before the job's work commits: an interval that fails fails the run and rolls its
// work back; the interval 'NULL' runs the job once.
TEST_F(JobQueueFaults, TheNextDateIsPartOfTheRun) {
  ASSERT_NO_FATAL_FAILURE(plsql(
      "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (1);', SYSDATE - 1 / 1440, "
      "'SYSDATE + 1 + no_such_function()'); DBMS_JOB.SUBMIT(j, 'INSERT INTO ft_done (n) VALUES (2);', "
      "SYSDATE - 1 / 1440, 'NULL'); END;"));
  const ToolResult r = run_tool({"jobs", "run-due", "--server", uri()});
  EXPECT_EQ(r.exit_code, 12) << r.out << r.err;
  EXPECT_EQ(occurrences(r.out, "failed (1 of 16)"), 1) << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM ft_done WHERE n = 1"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ft_done WHERE n = 2"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE failures = 1"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 1);
}

// Ctrl-C of a command that runs code: the statement running on the server is cancelled, the work rolled
// back and its locks released; exit status 6, one line.
TEST_F(JobQueueFaults, SigintCancelsOnTheServer) {
  session_->execute("CREATE TABLE ft_row (n integer)");
  session_->execute("INSERT INTO ft_row VALUES (1)");
  const std::string code = "UPDATE ft_row SET n = n + 1; SELECT count(*) INTO d FROM pg_sleep(100000);";
  ASSERT_NO_FATAL_FAILURE(
      plsql("CREATE PROCEDURE ft_hold IS d NUMBER; BEGIN " + code +
            " END;\n/\n"
            "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'ft_hold;', SYSDATE - 1 / 1440); END;\n"));
  const std::vector<std::vector<std::string>> commands = {
      {"plsql", "--server", uri(), "--block", "DECLARE d NUMBER; BEGIN " + code + " END;"},
      {"jobs", "run-due", "--server", uri()},
  };
  for (const auto& args : commands) {
    RunningTool tool(args);
    ASSERT_TRUE(
        wait_until("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND query LIKE "
                   "'%pg_sleep(100000)%' AND pid <> pg_backend_pid()",
                   1))
        << args[0] << tool.peek();
    tool.signal(SIGINT);
    const ToolResult r = tool.wait();
    EXPECT_EQ(r.exit_code, 6) << args[0] << r.out << r.err;
    EXPECT_EQ(occurrences(r.err, "\n"), 1) << r.err;
    EXPECT_NE(r.err.find("interrupted by SIGINT"), std::string::npos) << r.err;
    EXPECT_TRUE(wait_until(kOthers, 0)) << args[0];
    EXPECT_EQ(count("SELECT n FROM ft_row"), 1) << args[0];
  }
  // The job that was cancelled stays queued as it was.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE failures = 0"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_job_runs"), 0);
}

}  // namespace
}  // namespace brinsql::test
