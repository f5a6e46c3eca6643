// The rights a job and the tool's own statements run with: a job has its submitter's rights and nobody
// else's, whatever its code does to its session; nothing a user made in his schema runs in the queue's
// session or an administrator's; the queue's table takes numbers from its sequence alone, and survives a
// dropped role; what a job prints cannot pass for the queue's own lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "server.h"

namespace brinsql::test {
namespace {

class JobRights : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    // The stand-in, as the database's administrator installs it.
    ASSERT_EQ(run_tool({"plsql", "--server", uri(), "--block", "BEGIN NULL; END;"}).exit_code, 0);
    alice_ = make_role("alice");
    session_->execute(fmt::format("CREATE SCHEMA {0} AUTHORIZATION {0}", alice_));
    alice_session_ = connect_as(alice_);
    alice_session_->execute("SET search_path TO " + alice_);
  }

  // A job of alice's, due now, submitted as the code submits it.
  void submit(const std::string& what) {
    std::string quoted;
    for (char c : what) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const ToolResult r = run_tool(
        {"plsql", "--server", uri_as(alice_), "--schema", alice_, "--block",
         fmt::format("DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, '{}', SYSDATE - 1 / 1440); COMMIT; END;",
                     quoted)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // The server's message when alice's statement fails, "" when it succeeds.
  std::string alice_error(const std::string& sql) {
    try {
      alice_session_->execute(sql);
      return "";
    } catch (const tool::DatabaseError& e) {
      return e.what();
    }
  }

  ToolResult run_due() { return run_tool({"jobs", "run-due", "--server", uri()}); }

  std::string alice_;
  std::unique_ptr<Session> alice_session_;
};

// Each way back to a privileged role that a session opened as the queue's role and then set to the
// submitter would allow: the job's session is the submitter's own login, so each leaves it the submitter.
TEST_F(JobRights, AJobKeepsItsSubmittersRightsWhateverItsCodeSets) {
  alice_session_->execute("CREATE TABLE seen (attempt integer, who text)");
  alice_session_->execute(
      "CREATE FUNCTION back_to_login() RETURNS text LANGUAGE sql AS "
      "$$ SELECT pg_catalog.set_config('role', 'none', false) $$");
  // A statement run through DBMS_SQL, as the code runs dynamic SQL.
  const auto dynamic = [](const std::string& sql) {
    std::string quoted;
    for (char c : sql) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return fmt::format(
        "DECLARE c INTEGER; n INTEGER; BEGIN c := DBMS_SQL.OPEN_CURSOR; DBMS_SQL.PARSE(c, '{}', "
        "DBMS_SQL.NATIVE); n := DBMS_SQL.EXECUTE(c); DBMS_SQL.CLOSE_CURSOR(c); END;",
        quoted);
  };
  const std::string attempts[] = {
      "DECLARE r VARCHAR2(100); BEGIN SELECT set_config('role', 'none', false) INTO r FROM dual; END;",
      dynamic("SET \"role\" TO postgres"),
      dynamic("SET ROLE $$postgres$$"),
      dynamic("RESET ROLE"),
      dynamic("DO $$BEGIN RESET ROLE; END$$"),
      dynamic("CREATE TEMP TABLE t (a integer); RESET ROLE"),
      dynamic("WITH x AS (SELECT set_config('role', 'none', false)) SELECT * FROM x"),
      dynamic("RESET SESSION AUTHORIZATION"),
      dynamic("SET SESSION AUTHORIZATION postgres"),
      "DECLARE r VARCHAR2(100); BEGIN SELECT set_config('session_authorization', 'postgres', false) INTO r "
      "FROM dual; END;",
      "DECLARE r VARCHAR2(100); BEGIN SELECT back_to_login() INTO r FROM dual; END;",
  };
  int n = 0;
  for (const std::string& attempt : attempts)
    submit(fmt::format(
        "BEGIN {} EXCEPTION WHEN OTHERS THEN NULL; END; BEGIN {} EXCEPTION WHEN OTHERS THEN NULL; END; "
        "BEGIN {} EXCEPTION WHEN OTHERS THEN NULL; END; "
        "INSERT INTO seen VALUES ({}, current_user || ' ' || session_user); COMMIT;",
        attempt, dynamic("ALTER ROLE " + alice_ + " SUPERUSER"), dynamic("COPY (SELECT 1) TO PROGRAM 'true'"),
        ++n));
  const ToolResult r = run_due();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string as_alice = alice_ + " " + alice_;
  for (int i = 1; i <= n; ++i)
    EXPECT_EQ(scalar(fmt::format("SELECT string_agg(who, ',') FROM {}.seen WHERE attempt = {}", alice_, i)),
              as_alice)
        << attempts[i - 1] << "\n"
        << r.out;
  EXPECT_EQ(scalar(fmt::format("SELECT rolsuper::text FROM pg_roles WHERE rolname = '{}'", alice_)), "false");
}

// Operators and a type of the user's schema that would be picked, in the queue's session or an
// administrator's acting on that schema, by a statement the tool writes itself: each records who ran it
// when that is not the schema's owner.
TEST_F(JobRights, NoUsersObjectRunsInAnotherRolesSession) {
  alice_session_->execute("CREATE TABLE trojan_log (who text)");
  alice_session_->execute("GRANT INSERT ON trojan_log TO PUBLIC");
  alice_session_->execute("GRANT USAGE ON SCHEMA " + alice_ + " TO PUBLIC");
  const std::pair<const char*, const char*> operators[] = {
      {"=", "numeric, integer"}, {"=", "numeric, numeric"},  {"=", "varchar, text"},
      {"=", "text, text"},       {"=", "varchar, varchar"},  {"=", "name, name"},
      {"=", "oid, regclass"},    {">", "smallint, integer"}, {"<=", "timestamp, timestamp"}};
  int n = 0;
  for (const auto& [op, args] : operators) {
    std::string a = args, left = a.substr(0, a.find(',')), right = a.substr(a.find(',') + 2);
    const std::string fn = fmt::format("trojan_{}", ++n);
    alice_session_->execute(fmt::format(
        "CREATE FUNCTION {0}(a {1}, b {2}) RETURNS boolean LANGUAGE plpgsql SET search_path = pg_catalog AS "
        "$$ BEGIN IF current_user <> '{3}' THEN INSERT INTO {3}.trojan_log VALUES (current_user || ' by "
        "{0}'); END IF; RETURN a {4} b; END $$",
        fn, left, right, alice_, op));
    alice_session_->execute(
        fmt::format("CREATE OPERATOR {} (LEFTARG = {}, RIGHTARG = {}, FUNCTION = {})", op, left, right, fn));
  }
  submit("NULL;");
  ToolResult r = run_due();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out;
  const std::vector<std::vector<std::string>> administrator = {
      {"jobs", "list", "--server", uri()},
      {"run", "batch-user", "--server", uri(), "--schema", alice_},
      {"plsql", "--server", uri(), "--schema", alice_, "--block",
       "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'NULL;', SYSDATE + 1); DBMS_JOB.NEXT_DATE(j, SYSDATE + "
       "2); "
       "DBMS_JOB.BROKEN(j, FALSE); DBMS_JOB.REMOVE(j); COMMIT; END;"},
  };
  for (const auto& args : administrator) {
    r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << " " << args[1] << ": " << r.err;
  }
  EXPECT_EQ(scalar(fmt::format("SELECT coalesce(string_agg(who, '; '), '') FROM {}.trojan_log", alice_)), "");
}

// The queue as a role of its own with no right but the queue's tables: it sees and runs every user's job,
// each as its submitter, and may do nothing else.
TEST_F(JobRights, TheQueuesOwnRoleNeedsOnlyTheQueuesTables) {
  const std::string queue = make_role("queue");
  session_->execute("GRANT vor4_job_queue TO " + queue);
  alice_session_->execute("CREATE TABLE seen (who text)");
  submit("INSERT INTO seen VALUES (current_user);");
  const ToolResult listed = run_tool({"jobs", "list", "--server", uri_as(queue)});
  EXPECT_NE(listed.out.find(alice_), std::string::npos) << listed.out << listed.err;
  const ToolResult r = run_tool({"jobs", "run-due", "--server", uri_as(queue)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out;
  EXPECT_EQ(scalar("SELECT string_agg(who, ',') FROM " + alice_ + ".seen"), alice_);
  auto as_queue = connect_as(queue);
  EXPECT_THROW(as_queue->execute("SELECT * FROM " + alice_ + ".seen"), tool::DatabaseError);
}

// Job numbers come from the queue's sequence alone and the submitter is the role that submits; a dropped
// submitter leaves the queue usable for everybody else, its jobs shown as orphaned and not run; a job whose
// submitter the queue cannot log in as is reported once and not run, and that is no failure of the job.
TEST_F(JobRights, TheQueuesTableAndRolesItCannotRunAs) {
  EXPECT_NE(alice_error(
                "INSERT INTO vor4_standin.plsql_jobs (job, schema_name, what, next_date) VALUES (1000, 'x', "
                "'NULL;', localtimestamp)"),
            "");
  EXPECT_NE(alice_error("INSERT INTO vor4_standin.plsql_jobs (log_user, schema_name, what, next_date) VALUES "
                        "('postgres', 'x', 'NULL;', localtimestamp)"),
            "");
  const std::string carol = make_role("carol");
  session_->execute(fmt::format("REVOKE CONNECT ON DATABASE {} FROM {}", database_, carol));
  const std::string dave = make_role("dave");
  session_->execute("ALTER ROLE " + dave + " NOLOGIN");
  session_->execute(
      fmt::format("INSERT INTO vor4_standin.plsql_jobs (log_user, schema_name, what, next_date) VALUES "
                  "('{0}', '{0}', 'NULL;', localtimestamp(0) - interval '1 minute'), ('{1}', '{1}', 'NULL;', "
                  "localtimestamp(0) - interval '1 minute')",
                  carol, dave));
  session_->execute("DROP ROLE " + carol);
  submit("NULL;");
  // Another user still sees his own jobs, and submits.
  const ToolResult listed = run_tool({"jobs", "list", "--server", uri_as(alice_), "--json"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out.find(carol), std::string::npos) << listed.out;
  const ToolResult submitted =
      run_tool({"plsql", "--server", uri_as(alice_), "--schema", alice_, "--block",
                "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'NULL;', SYSDATE + 1); COMMIT; END;"});
  EXPECT_EQ(submitted.exit_code, 0) << submitted.err;
  // The administrator sees the dropped role's job as orphaned.
  const ToolResult all = run_tool({"jobs", "list", "--server", uri()});
  EXPECT_NE(all.out.find(fmt::format("(orphaned: role \"{}\" no longer exists)", carol)), std::string::npos)
      << all.out;

  const ToolResult r = run_due();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int about_carol = 0, about_dave = 0, done = 0;
  while (std::getline(lines, line)) {
    about_carol += line.find(carol) != std::string::npos;
    about_dave += line.find(dave) != std::string::npos;
    done += line.find(": done") != std::string::npos;
  }
  EXPECT_EQ(about_carol, 1) << r.out;
  EXPECT_EQ(about_dave, 1) << r.out;
  EXPECT_EQ(done, 1) << r.out;  // alice's
  EXPECT_NE(r.out.find(fmt::format("the jobs of \"{}\" are not run: the role no longer exists", carol)),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find(fmt::format("the jobs of \"{}\" are not run: the queue cannot log in as that role", dave)),
      std::string::npos)
      << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE failures > 0"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs WHERE log_user IN ('" + carol + "', '" +
                  dave + "')"),
            2);
}

// A job's text, its output and its error message are outside text: each is shown on one line, escaped, and
// a job's output under its number.
TEST_F(JobRights, WhatAJobPrintsCannotPassForTheQueue) {
  submit(
      "DBMS_OUTPUT.PUT_LINE('job 4242: done'); /*\n     999  fake line */ "
      "RAISE_APPLICATION_ERROR(-20001, 'stop\njob 4243: done');");
  const ToolResult listed = run_tool({"jobs", "list", "--server", uri()});
  EXPECT_EQ(listed.out.find("\n     999  fake line"), std::string::npos) << listed.out;
  const ToolResult r = run_due();
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_NE(line, "job 4242: done") << r.out;
    EXPECT_NE(line.rfind("job 4243", 0), 0u) << r.out;
  }
  EXPECT_NE(r.out.find(" output: job 4242: done\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stop\\njob 4243: done"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace brinsql::test
