// jobs serve as a long-running process: due jobs run as their time comes, several at once, each once; it
// stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "plsql_fixture.h"
#include "server.h"

extern char** environ;

namespace brinsql::test {
namespace {

// A running `brinsql jobs serve`, its standard output and error in a file; stop() sends SIGTERM and waits.
class Serve {
 public:
  Serve(const std::string& uri, int jobs) {
    out_fd_ = mkstemp(path_);
    std::vector<std::string> args = {
        BRINSQL_TEST_TOOL, "--library",         BRINSQL_TEST_LIBRARY, "jobs", "serve", "--server", uri,
        "--jobs",          std::to_string(jobs)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd_, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd_, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Serve() {
    if (pid_) stop();
    unlink(path_);
  }
  Serve(const Serve&) = delete;
  Serve& operator=(const Serve&) = delete;
  bool started() const { return pid_ != 0; }
  // Kills the process outright, as a crash would.
  void kill_hard() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    close(out_fd_);
  }
  // Stops the process; returns its exit status (-1 when it did not exit by itself) and its output.
  std::pair<int, std::string> stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    close(out_fd_);
    std::ifstream in(path_);
    std::stringstream output;
    output << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
  }

 private:
  char path_[32] = "/tmp/brinsql-serve-out-XXXXXX";
  int out_fd_ = -1;
  pid_t pid_ = 0;
};

class JobsServe : public ServerTest {
 protected:
  // A repository with the batch user package and the reports' owner OWNER1.
  void repository_with_owner() {
    run_operation("create");
    session_->execute(
        "INSERT INTO vor4_vor_users (eu_id, eu_username, eu_security_model, eu_use_pub_privs, eu_role_flag, "
        "eu_element_state, eu_created_by, eu_created_date) VALUES (10, 'OWNER1', 0, 0, 0, 0, 'T', now())");
    ASSERT_EQ(run_tool({"run", "batch-user", "--server", uri()}).exit_code, 0);
  }
  void wait_until(const std::string& sql, long expected) {
    for (int i = 0; i < 150 && count(sql) != expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};

long occurrences(const std::string& text, const std::string& what) {
  long n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(JobsServe, RunsDueJobsOnceAndStopsOnSigterm) {
  session_->execute(
      "CREATE TABLE jt (n integer, began timestamp DEFAULT transaction_timestamp(), at timestamp DEFAULT "
      "clock_timestamp())");
  ToolResult r =
      run_tool({"plsql", "--server", uri(), "--block",
                "CREATE PROCEDURE slow(v NUMBER) IS d NUMBER; BEGIN SELECT count(*) INTO d FROM "
                "pg_sleep(0.3); INSERT INTO jt (n) VALUES (v); END;\n/\n"
                "DECLARE j NUMBER; BEGIN FOR i IN 1 .. 8 LOOP DBMS_JOB.SUBMIT(j, 'slow(' || i || ');', "
                "SYSDATE); END LOOP; DBMS_JOB.SUBMIT(j, 'slow(99);', SYSDATE + 1); END;\n"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Serve serve(uri(), 4);
  ASSERT_TRUE(serve.started());
  wait_until("SELECT count(*) FROM jt", 8);
  const auto [status, output] = serve.stop();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(count("SELECT count(*) FROM jt"), 8) << output;
  EXPECT_EQ(count("SELECT count(DISTINCT n) FROM jt"), 8);
  // Eight jobs of 0.3 s on four workers: some ran at the same time as others.
  EXPECT_GT(count("SELECT count(*) FROM jt a JOIN jt b ON a.n < b.n AND a.began < b.at AND b.began < a.at"),
            0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 1);  // tomorrow's job waits
  EXPECT_NE(output.find("stopping on SIGTERM"), std::string::npos) << output;
  EXPECT_EQ(occurrences(output, ": done"), 8) << output;
}

void schedule_report(const std::string& uri, const std::string& name, const std::string& select) {
  char path[] = "/tmp/brinsql-report-XXXXXX";
  const int fd = mkstemp(path);
  std::ofstream(path) << "{\"name\": \"" << name
                      << "\", \"owner\": \"OWNER1\", \"unit\": \"day\", \"expiry\": 1, "
                         "\"first_run\": \"2026-01-01 00:00:00\", \"queries\": [{\"select\": \""
                      << select << "\", \"columns\": [{\"name\": \"n\", \"type\": \"numeric\"}]}]}";
  close(fd);
  const ToolResult r = run_tool({"batch", "schedule", "--server", uri, "--report", path});
  std::remove(path);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Two reports of one owner due at once, run side by side: both expire the owner's old ready run, and each
// ends in the state the package gives, its next run queued.
TEST_F(JobsServe, TwoReportsOfOneOwnerAtOnce) {
  ASSERT_NO_FATAL_FAILURE(repository_with_owner());
  for (const char* name : {"First", "Second"}) {
    char path[] = "/tmp/brinsql-report-XXXXXX";
    const int fd = mkstemp(path);
    std::ofstream(path)
        << "{\"name\": \"" << name
        << "\", \"owner\": \"OWNER1\", \"unit\": \"day\", \"expiry\": 1, "
           "\"first_run\": \"2026-01-01 00:00:00\", \"queries\": [{\"select\": \"SELECT g FROM "
           "generate_series(1, 3) g, pg_sleep(0.2)\", \"columns\": [{\"name\": \"n\", \"type\": "
           "\"numeric\"}]}]}";
    close(fd);
    const ToolResult r = run_tool({"batch", "schedule", "--server", uri(), "--report", path});
    std::remove(path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // An old ready run of the first report, which both runs expire.
  session_->execute(
      "INSERT INTO vor4_br_runs (brr_id, brr_br_id, brr_run_number, brr_state, brr_element_state, "
      "brr_created_by, "
      "brr_created_date, brr_run_date) SELECT 1, br_id, 0, 9, 0, 'T', now(), TIMESTAMP '2025-01-01 00:00:00' "
      "FROM vor4_batch_reports WHERE br_name = 'First'");
  Serve serve(uri(), 4);
  ASSERT_TRUE(serve.started());
  wait_until("SELECT count(*) FROM vor4_br_runs WHERE brr_state = 1 AND brr_run_number = 2", 2);
  const auto [status, output] = serve.stop();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(occurrences(output, ": done"), 2) << output;
  EXPECT_EQ(count("SELECT brr_state FROM vor4_br_runs WHERE brr_id = 1"), 7);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs WHERE brr_run_number = 1 AND brr_state = 9"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_bq_tables"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports br JOIN vor4_standin.plsql_jobs j ON j.job = "
                  "br.br_job_id AND j.next_date = br.br_next_run_date WHERE j.next_date > localtimestamp"),
            2);
}

// The queue process killed while a report runs: the run stays in state 2 with nothing else changed, and the
// job that ran it, marked begun and never finished, is not run again at once. On restart the other due job
// runs once; the one cut short counts as a failure and is retried after the delay, the run it left as it was.
TEST_F(JobsServe, KilledDuringARun) {
  ASSERT_NO_FATAL_FAILURE(repository_with_owner());
  schedule_report(uri(), "Slow", "SELECT g FROM generate_series(1, 3) g, pg_sleep(2)");
  schedule_report(uri(), "Quick", "SELECT g FROM generate_series(1, 3) g");
  const std::string slow_run =
      "SELECT brr_state FROM vor4_br_runs r JOIN vor4_batch_reports b ON b.br_id = "
      "r.brr_br_id WHERE b.br_name = 'Slow' AND r.brr_run_number = 1";
  {
    Serve serve(uri(), 1);
    ASSERT_TRUE(serve.started());
    wait_until("SELECT count(*) FROM vor4_bq_tables", 1);  // the slow report's fill has begun
    serve.kill_hard();
  }
  EXPECT_EQ(count(slow_run), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs"), 2);  // no next run queued by either
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_job_runs"), 1);
  // The server ends the killed process's sessions on its own time: its lock on the job goes with them.
  wait_until(
      "SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database WHERE l.locktype = "
      "'advisory' AND d.datname = current_database()",
      0);
  const ToolResult r = run_tool({"jobs", "run-due", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(occurrences(r.out, ": done"), 1) << r.out;
  EXPECT_EQ(occurrences(r.out, "cut short when its queue process ended (1 of 16)"), 1) << r.out;
  EXPECT_EQ(count(slow_run), 2);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_job_runs"), 0);
  EXPECT_EQ(
      count("SELECT failures FROM vor4_standin.plsql_jobs j JOIN vor4_batch_reports b ON b.br_job_id = j.job "
            "WHERE b.br_name = 'Slow' AND j.next_date > localtimestamp"),
      1);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs WHERE brr_run_number = 2 AND brr_state = 1"),
            1);  // Quick's
}

// A second queue process already serving when the first is killed mid-run: it finds the run cut short
// while it waits for work, counts the failure once and leaves the run as it was.
TEST_F(JobsServe, AnotherQueueTakesUpARunCutShort) {
  ASSERT_NO_FATAL_FAILURE(repository_with_owner());
  schedule_report(uri(), "Slow", "SELECT g FROM generate_series(1, 3) g, pg_sleep(2)");
  Serve first(uri(), 1);
  ASSERT_TRUE(first.started());
  wait_until("SELECT count(*) FROM vor4_bq_tables", 1);  // the fill has begun
  Serve second(uri(), 2);
  ASSERT_TRUE(second.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // idle while the first holds the run
  EXPECT_EQ(count("SELECT failures FROM vor4_standin.plsql_jobs"), 0);
  first.kill_hard();
  wait_until("SELECT count(*) FROM vor4_standin.plsql_job_runs", 0);
  const auto [status, output] = second.stop();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(occurrences(output, "cut short when its queue process ended (1 of 16)"), 1) << output;
  EXPECT_EQ(occurrences(output, ": done"), 0) << output;
  EXPECT_EQ(count("SELECT failures FROM vor4_standin.plsql_jobs WHERE next_date > localtimestamp"), 1);
  EXPECT_EQ(count("SELECT brr_state FROM vor4_br_runs WHERE brr_run_number = 1"), 2);
}

}  // namespace
}  // namespace brinsql::test
