// The plsql and run batch-user commands as a user runs them: scripts of units separated by "/", what they
// print, how they end and what they leave committed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "plsql_fixture.h"

namespace brinsql::test {
namespace {

// Tests act through run_tool, which is handed uri() or odbc() and connects by itself, and check
// through session_. A row that session_ can see is therefore one the tool committed.
class PlsqlCommand : public ServerTest {
 protected:
  // Runs the script against uri(), with `more` appended after it, which is how the tests add
  // --clock or --schema. The exit code is not checked here, since several callers expect a
  // failure.
  ToolResult plsql(const std::string& script, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"plsql", "--server", uri(), "--block", script};
    args.insert(args.end(), more.begin(), more.end());
    return run_tool(args);
  }
};

// All cases share one table, emptied before each, and each case inserts its own numbers, so a
// wrong row points to the case and unit it came from. Stored procedures are not dropped between
// cases, so a new case needs a procedure name that is still free or CREATE OR REPLACE.
TEST_F(PlsqlCommand, ScriptsAndHowTheyEnd) {
  session_->execute("CREATE TABLE t (n integer PRIMARY KEY)");
  struct Case {
    const char* what;
    const char* script;
    int exit_code;
    const char* out;
    const char* err;  // the one line on standard error, "" for none
    // The values of n left in t after the run, ascending and joined by commas, or "" for an empty
    // table.
    const char* committed;
  };
  const Case cases[] = {
      {"a procedure compiled and called, the rest committed at the end",
       "CREATE OR REPLACE PROCEDURE add_row(v NUMBER) IS\nBEGIN\n  INSERT INTO t VALUES (v);\nEND "
       "add_row;\n/\n"
       "BEGIN\n  add_row(1);\n  add_row(2);\n  DBMS_OUTPUT.PUT_LINE('added');\nEND;\n/\n",
       0, "added\n", "", "1,2"},
      {"the last unit needs no slash", "BEGIN INSERT INTO t VALUES (3); END;", 0, "", "", "3"},
      {"an unhandled exception stops the script and undoes its unit",
       "BEGIN INSERT INTO t VALUES (4); COMMIT; END;\n/\nBEGIN\n  INSERT INTO t VALUES (5);\n"
       "  RAISE_APPLICATION_ERROR(-20001, 'stop here');\nEND;\n/\nBEGIN INSERT INTO t VALUES (6); END;\n/\n",
       1, "", "brinsql: anonymous block line 5: error -20001: stop here\n", "4"},
      {"an error inside a stored procedure names it and its line",
       "CREATE PROCEDURE fails IS\nBEGIN\n  INSERT INTO t VALUES (7);\n  INSERT INTO t VALUES (7);\nEND;\n/\n"
       "BEGIN fails; END;\n/\n",
       1, "", "brinsql: FAILS line 4: error -1: ", ""},
      {"a compile error gives line and column and runs nothing after",
       "BEGIN INSERT INTO t VALUES (8); END;\n/\nDECLARE\n  x CLOB;\nBEGIN NULL; END;\n/\n", 1, "",
       "brinsql: anonymous block line 4 column 5: type CLOB is not supported by the executor\n", ""},
      {"a block that does not lex is a compile error at its literal, not SQL for the server",
       "BEGIN INSERT INTO t VALUES (9); END;\n/\nBEGIN\n  INSERT INTO t VALUES (10);\n"
       "  DBMS_OUTPUT.PUT_LINE('never closed);\nEND;\n/\n",
       1, "", "brinsql: anonymous block line 5 column 24: unterminated string literal\n", ""},
      {"a comment that does not end", "BEGIN NULL; END;\n/\nDECLARE\n  /* open\nBEGIN NULL; END;\n", 1, "",
       "brinsql: anonymous block line 4 column 3: unterminated comment\n", ""},
      {"a script's COMMIT and ROLLBACK run as statements of their own",
       "BEGIN INSERT INTO t VALUES (11); END;\n/\nCOMMIT;\n/\nBEGIN INSERT INTO t VALUES (12); END;\n/\n"
       "ROLLBACK;\n/\nBEGIN INSERT INTO t VALUES (13); END;\n/\ncommit\n/\n"
       "BEGIN INSERT INTO t VALUES (14); END;\n/\n",
       0, "", "", "11,13,14"},
      {"a stray END is refused where it stands and commits nothing",
       "BEGIN INSERT INTO t VALUES (15); END;\n/\nEND;\n/\nBEGIN INSERT INTO t VALUES (16); END;\n/\n", 1, "",
       "brinsql: SQL line 3 column 1: END without the BEGIN of its block", ""},
      {"the server's own transaction statements are refused",
       "BEGIN INSERT INTO t VALUES (17); END;\n/\nSTART TRANSACTION;\n/\n", 1, "",
       "brinsql: SQL line 3 column 1: START TRANSACTION is not supported by the executor", ""},
  };
  for (const Case& c : cases) {
    session_->execute("DELETE FROM t");
    const ToolResult r = plsql(c.script);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    // Only a prefix is compared, because the duplicate key case lists its message just up to the
    // code and leaves out the text after it.
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.what;
    // The prefix check passes for any output when the expected text is empty, so silence needs a
    // check of its own.
    if (*c.err == '\0') EXPECT_EQ(r.err, "") << c.what;
    // Builds the list in the form the cases use, such as "11,13,14". The column is the primary key
    // and cannot be null, so the value is dereferenced unchecked.
    std::string rows;
    for (const auto& row : session_->query("SELECT n FROM t ORDER BY n"))
      rows += (rows.empty() ? "" : ",") + *row[0];
    EXPECT_EQ(rows, c.committed) << c.what;
  }
}

// SYSDATE is read once inside a SQL statement and once in a PL/SQL expression, and both must
// follow --clock. 2026 is no leap year, so a day after 28 February is 1 March, which gives "01".
TEST_F(PlsqlCommand, TheClockFixesSysdate) {
  const ToolResult r = plsql(
      "DECLARE d DATE; BEGIN SELECT SYSDATE INTO d FROM DUAL; "
      "DBMS_OUTPUT.PUT_LINE(TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS') || ' ' || TO_CHAR(SYSDATE + 1, 'DD')); END;",
      {"--clock", "2026-02-28 23:59:59"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "2026-02-28 23:59:59 01\n");
}

TEST_F(PlsqlCommand, RefusesBadInput) {
  // In order: no script at all, two sources for the script, two connections, a clock that is not a
  // date, and a file that cannot be read.
  const std::vector<std::vector<std::string>> lines = {
      {"plsql", "--server", uri()},
      {"plsql", "--server", uri(), "--block", "BEGIN NULL; END;", "--file", "x.sql"},
      {"plsql", "--server", uri(), "--odbc", "DSN=x", "--block", "BEGIN NULL; END;"},
      {"plsql", "--server", uri(), "--clock", "tomorrow", "--block", "BEGIN NULL; END;"},
      {"plsql", "--server", uri(), "--file", "/nonexistent/script.sql"},
  };
  for (const auto& args : lines) {
    const ToolResult r = run_tool(args);
    // Exit code 2 means the command line was refused, while a script that fails to compile or run
    // ends with 1.
    EXPECT_EQ(r.exit_code, 2) << args.back();
    // Searching backwards from position 0 matches only at the very start. This check also rules
    // out empty output, which the next one would let through, since npos equals 0 - 1 in unsigned
    // arithmetic.
    EXPECT_EQ(r.err.rfind("brinsql: ", 0), 0u) << r.err;
    // The first line break must be the last character, so the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// The package goes into a schema other than the default one. It is then called once with --schema,
// where it is found, and once without, where the name must stay unknown.
TEST_F(PlsqlCommand, RunBatchUserCompilesThePackage) {
  session_->execute("CREATE SCHEMA batch");
  ToolResult r = run_tool({"run", "batch-user", "--server", uri(), "--schema", "batch"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "compiled VOR4_BATCH_USER specification and body in schema batch\n");
  r = plsql("DECLARE v NUMBER; BEGIN VOR4_BATCH_USER.GetVersion(v); DBMS_OUTPUT.PUT_LINE(v); END;",
            {"--schema", "batch"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "312\n");
  // Not in the other schema.
  r = plsql("DECLARE v NUMBER; BEGIN VOR4_BATCH_USER.GetVersion(v); END;");
  // The command line itself is valid, so this is a script failure with 1, not a refusal with 2.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("VOR4_BATCH_USER.GETVERSION must be declared"), std::string::npos) << r.err;
}

// Over ODBC the same: the package compiles and runs, rows come in batches, errors keep their codes.
TEST_F(PlsqlCommand, OverOdbc) {
  session_->execute("CREATE TABLE t (n integer PRIMARY KEY, d timestamp(0))");
  ToolResult r = run_tool({"run", "batch-user", "--odbc", odbc()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = run_tool({"plsql", "--odbc", odbc(), "--clock", "2026-06-15 12:00:00", "--block",
                "DECLARE v NUMBER; total NUMBER := 0; CURSOR c IS SELECT n, d FROM t ORDER BY n; BEGIN\n"
                "  VOR4_BATCH_USER.GetVersion(v); DBMS_OUTPUT.PUT_LINE(v);\n"
                "  FOR i IN 1 .. 2500 LOOP INSERT INTO t VALUES (i, SYSDATE + i / 24); END LOOP;\n"
                "  FOR rec IN c LOOP total := total + rec.n; END LOOP;\n"
                "  DBMS_OUTPUT.PUT_LINE(total);\n"
                "  FOR rec IN c LOOP DBMS_OUTPUT.PUT_LINE(TO_CHAR(rec.d + 1, 'YYYY-MM-DD HH24:MI:SS')); "
                "EXIT; END LOOP;\n"
                "  BEGIN INSERT INTO t VALUES (1, NULL); EXCEPTION WHEN DUP_VAL_ON_INDEX THEN "
                "DBMS_OUTPUT.PUT_LINE(SQLCODE); END;\n"
                "  INSERT INTO t VALUES (NULL, NULL);\n"
                "END;"});
  EXPECT_EQ(r.exit_code, 1);
  // Lines printed before the failure still reach standard output, although the rows of the same
  // block are undone.
  EXPECT_EQ(r.out, "312\n3126250\n2026-06-16 13:00:00\n-1\n");
  // 45 is the length of the expected prefix, and the two must be changed together. The text after
  // the code is not compared.
  EXPECT_EQ(r.err.substr(0, 45), "brinsql: anonymous block line 8: error -1400:") << r.err;
  // The 2500 inserts belong to the block that failed, so none of them stays.
  EXPECT_EQ(count("SELECT count(*) FROM t"), 0);
  // The queue's own statements see what they changed: a job removed over ODBC as over libpq.
  for (const std::string& how : {std::string("--odbc"), std::string("--server")}) {
    // The COMMIT between SUBMIT and REMOVE means the job is removed in a later transaction than
    // the one that queued it.
    r = run_tool({"plsql", how, how == "--odbc" ? odbc() : uri(), "--block",
                  "DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'NULL;', SYSDATE); COMMIT; DBMS_JOB.REMOVE(j); "
                  "COMMIT; DBMS_OUTPUT.PUT_LINE('removed'); END;"});
    EXPECT_EQ(r.exit_code, 0) << how << ": " << r.err;
    EXPECT_EQ(r.out, "removed\n") << how;
  }
}

// The queue runs each due job once, oldest first, in its own session; a job without interval leaves the
// queue, a failing one stays with its failures counted, retried later, and is broken after 16 failures.
TEST_F(PlsqlCommand, JobsRunWhenDue) {
  session_->execute("CREATE TABLE jt (n integer)");
  // Jobs are numbered in the order they are submitted: job 1 is due now, job 2 has been due since
  // yesterday and fails, and job 3 is due tomorrow. The fixed clock makes these times match the
  // --clock of the run below.
  ToolResult r = plsql(
      "CREATE PROCEDURE job_ok(v NUMBER) IS BEGIN INSERT INTO jt VALUES (v); END;\n/\n"
      "CREATE PROCEDURE job_bad IS BEGIN INSERT INTO jt VALUES (0); RAISE_APPLICATION_ERROR(-20009, 'nope'); "
      "END;\n/\n"
      "DECLARE j NUMBER; BEGIN\n"
      "  DBMS_JOB.SUBMIT(j, 'job_ok(1);', SYSDATE);\n"
      "  DBMS_JOB.SUBMIT(j, 'job_bad;', SYSDATE - 1);\n"
      "  DBMS_JOB.SUBMIT(j, 'job_ok(2);', SYSDATE + 1);\n"
      "END;\n",
      {"--clock", "2026-06-15 12:00:00"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-15 12:00:00"});
  EXPECT_EQ(r.exit_code, 12) << r.err;  // a job failed, though the queue did its work
  // Job 2 comes first because it was due a day earlier. Its retry is set one minute after the
  // clock of this run.
  EXPECT_EQ(r.out,
            "job 2: failed (1 of 16): JOB_BAD line 1: error -20009: nope; retried at 2026-06-15 12:01:00\n"
            "job 1: done\n");
  EXPECT_EQ(count("SELECT count(*) FROM jt"), 1);  // the failing job's insert is undone
  // Left are job 2, kept for its retry, and job 3, not yet due. Job 1 had no interval and is gone.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 2);
  r = run_tool({"jobs", "list", "--server", uri(), "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"failures\": 1"), std::string::npos) << r.out;
  // Fifteen more failures, the clock past each retry: broken, and no longer run.
  for (int i = 0; i < 15; ++i)
    run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-14 12:00:00"});
  // Each pass moves the clock on by a day, from 1 July to 16 July at the latest. The first pass is
  // already later than job 3's time, 16 June at noon, so that job runs here as well.
  for (int i = 0; i < 16; ++i) {
    r = run_tool(
        {"jobs", "run-due", "--server", uri(), "--clock", fmt::format("2026-07-{:02} 00:00:00", i + 1)});
    // Stopping at once keeps the output of the run that broke the job in r for the checks below;
    // another pass would overwrite it.
    if (r.out.find("broken") != std::string::npos) break;
  }
  EXPECT_NE(r.out.find("failed (16 of 16)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("broken"), std::string::npos) << r.out;
  EXPECT_EQ(scalar("SELECT broken::text FROM vor4_standin.plsql_jobs WHERE job = 2"), "true");
  EXPECT_EQ(count("SELECT count(*) FROM jt WHERE n = 2"), 1);  // job 3 ran when its day came
}

}  // namespace
}  // namespace brinsql::test
