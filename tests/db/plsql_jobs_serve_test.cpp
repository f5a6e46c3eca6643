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

extern char** environ;

namespace brinsql::test {
namespace {

class JobsServe : public ServerTest {};

TEST_F(JobsServe, RunsDueJobsOnceAndStopsOnSigterm) {
  session_->execute("CREATE TABLE jt (n integer, at timestamp DEFAULT clock_timestamp())");
  ToolResult r =
      run_tool({"plsql", "--server", uri(), "--block",
                "CREATE PROCEDURE slow(v NUMBER) IS d NUMBER; BEGIN SELECT count(*) INTO d FROM "
                "pg_sleep(0.3); INSERT INTO jt (n) VALUES (v); END;\n/\n"
                "DECLARE j NUMBER; BEGIN FOR i IN 1 .. 8 LOOP DBMS_JOB.SUBMIT(j, 'slow(' || i || ');', "
                "SYSDATE); END LOOP; DBMS_JOB.SUBMIT(j, 'slow(99);', SYSDATE + 1); END;\n"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  char out_template[] = "/tmp/brinsql-serve-out-XXXXXX";
  const int out_fd = mkstemp(out_template);
  std::vector<std::string> args = {
      BRINSQL_TEST_TOOL, "--library", BRINSQL_TEST_LIBRARY, "jobs", "serve", "--server", uri(),
      "--jobs",          "4"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 100 && count("SELECT count(*) FROM jt") < 8; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out_fd);
  std::ifstream in(out_template);
  std::stringstream output;
  output << in.rdbuf();
  unlink(out_template);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.str();
  EXPECT_EQ(count("SELECT count(*) FROM jt"), 8) << output.str();
  EXPECT_EQ(count("SELECT count(DISTINCT n) FROM jt"), 8);
  // Eight jobs of 0.3 s on four workers: they overlapped.
  EXPECT_LT(std::stod(scalar("SELECT extract(epoch FROM max(at) - min(at)) FROM jt").value_or("9")), 1.5);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 1);  // tomorrow's job waits
  EXPECT_NE(output.str().find("stopping on SIGTERM"), std::string::npos) << output.str();
  int done = 0;
  for (std::size_t at = output.str().find(": done"); at != std::string::npos;
       at = output.str().find(": done", at + 1))
    ++done;
  EXPECT_EQ(done, 8) << output.str();
}

}  // namespace
}  // namespace brinsql::test
