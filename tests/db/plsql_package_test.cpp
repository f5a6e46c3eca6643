// The batch user package as the library ships it, compiled and run by the executor on a real server:
// report validation, expiry, opening a run and filling result tables, called through blocks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plsql_fixture.h"
#include "scheduler/batch.h"

namespace brinsql::test {
namespace {

// Exercises the VOR4_BATCH_USER package through PL/SQL blocks and checks the rows, tables and
// queued jobs it leaves behind. The fixture compiles the package and stores one owner with one
// report. A test then adds runs in a chosen state and the views the queries read, calls a
// procedure with run(), and reads the outcome back over session_. The stamp below ties the parts
// together: it is built into the names of the views, the result tables and the run package, so the
// helpers and the literal stamps in the blocks must agree.
constexpr const char* kStamp = "010315143000";

// The ids are fixed so that tests can name them: user 10 owns report 20, whose sheet is 30 and
// whose queries are 200 to 202. Tests pick run ids from 100 upwards.
class BatchPackage : public PlsqlServerTest {
 protected:
  // A fatal failure or a skip in the base SetUp leaves only that function, so it has to be asked
  // for here before the session is used.
  void SetUp() override {
    PlsqlServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    compile_package();
    add_user(10, "OWNER1");
    add_report(20, 10);
  }

  // The commit size and the limit are pasted in as SQL text, which is how "NULL" becomes a real
  // null. The name is a value and goes through quote(), so O'NEIL can be stored.
  void add_user(int id, const std::string& name, const std::string& commit_size = "NULL",
                const std::string& limit = "NULL") {
    session_->execute(fmt::format(
        "INSERT INTO vor4_vor_users (eu_id, eu_username, eu_security_model, eu_use_pub_privs, eu_role_flag, "
        "eu_element_state, eu_created_by, eu_created_date, eu_batch_cmt_sz, eu_row_fetch_lmt) "
        "VALUES ({}, '{}', 0, 0, 0, 0, 'T', now(), {}, {})",
        id, quote(name), commit_size, limit));
  }

  // A report with one sheet and queries 40 + n (n = 0, 1, 2).
  void add_report(int id, int user, const std::string& expiry = "NULL") {
    // The other ids follow from the report's: report 20 gets sheet 30 and queries 200, 201 and
    // 202. The job id is set to the report's own id and the next run date to now, so a new report
    // looks scheduled and a test can see whether the package clears both.
    session_->execute(fmt::format(
        "INSERT INTO vor4_batch_reports (br_id, br_name, br_workbook_name, br_eu_id, br_rfu_id, "
        "br_auto_refresh, "
        "br_report_schema, br_element_state, br_created_by, br_created_date, br_expiry, br_job_id, "
        "br_next_run_date) VALUES ({0}, 'R{0}', 'W', {1}, 2002, 0, 'public', 0, 'T', now(), {2}, {0}, now())",
        id, user, expiry));
    session_->execute(
        fmt::format("INSERT INTO vor4_batch_sheets VALUES ({0}, {1}, 'S', 'S', 0, 'T', now())", id + 10, id));
    for (int q = 0; q < 3; ++q)
      session_->execute(fmt::format(
          "INSERT INTO vor4_batch_queries (bq_id, bq_bs_id, bq_query_id, bq_element_state, bq_created_by, "
          "bq_created_date) VALUES ({}, {}, 'Q{}', 0, 'T', now())",
          id * 10 + q, id + 10, q));
  }

  // The run date is an SQL expression, not a bare date: pass NULL or a whole TIMESTAMP '...'
  // literal.
  void add_run(int id, int report, int number, int state, const std::string& run_date = "NULL") {
    session_->execute(fmt::format(
        "INSERT INTO vor4_br_runs (brr_id, brr_br_id, brr_run_number, brr_state, brr_element_state, "
        "brr_created_by, brr_created_date, brr_run_date) VALUES ({}, {}, {}, {}, 0, 'T', now(), {})",
        id, report, number, state, run_date));
  }

  long state_of(int run) {
    return count(fmt::format("SELECT brr_state FROM vor4_br_runs WHERE brr_id = {}", run));
  }

  // Doubles single quotes for use inside an SQL literal; the caller writes the surrounding quotes.
  // O'NEIL becomes O''NEIL.
  static std::string quote(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  }

  // The base view (V1) of query `q` over `rows` rows: n = 1..rows in order, t a text.
  void add_view(int q, int rows, const std::string& suffix = "V1") {
    // For query 1 the name is VOR4_B010315143000Q1V1. The suffix V1 marks the base view and V2 the
    // summary view. The ORDER BY lets tests reason about which rows a fill had reached when it
    // committed or failed.
    session_->execute(
        fmt::format("CREATE VIEW VOR4_B{}Q{}{} AS SELECT g AS n, 'row ' || g AS t FROM generate_series(1, "
                    "{}) g ORDER BY g",
                    kStamp, q, suffix, rows));
  }

  // ExecuteQuery of query number `q` (query id 200 + q - 1) for run `run` (its number `number`).
  BlockResult execute_query(int run, int number, int q, const std::string& commit_size,
                            const std::string& limit, const std::string& columns = "n numeric, t varchar(20)",
                            const std::string& sumo = "NULL") {
    // The member is called through this because the parameter run hides it. Only three query rows
    // exist per report, so the query id wraps round: q = 4 gives 200 again and q = 5 gives 201.
    // The column list stands inside a literal and is quoted, while the sizes and the summary id go
    // in as bare SQL so that NULL works.
    return this->run(
        fmt::format("BEGIN VOR4_BATCH_USER.ExecuteQuery('public', '{}', {}, {}, 'OWNER1', {}, {}, '{}', "
                    "'batch_rec.n, batch_rec.t', {}, {}, {}); END;",
                    kStamp, run, number, 200 + (q - 1) % 3, q, quote(columns), commit_size, limit, sumo));
  }

  // The name is in lower case because the server folds unquoted names, and exists() compares it as
  // text with pg_tables. Query 1 of run 1 gives vor4_b010315143000q1r1.
  std::string table(int q, int number) { return fmt::format("vor4_b{}q{}r{}", kStamp, q, number); }
  bool exists(const std::string& t) {
    return count("SELECT count(*) FROM pg_tables WHERE tablename = '" + t + "'") == 1;
  }
};

TEST_P(BatchPackage, CompilesFromTheLibraryAndReportsItsVersion) {
  const BlockResult r =
      run("DECLARE v NUMBER; BEGIN VOR4_BATCH_USER.GetVersion(v); DBMS_OUTPUT.PUT_LINE(v); END;");
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.output, "312\n");
  // A package is compiled as a specification and a body, hence two units under one name.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_units WHERE unit_name = 'VOR4_BATCH_USER'"), 2);
}

// The second report shows that the verdict for report 20 depends on its own runs, and that
// clearing one schedule leaves the other in place.
TEST_P(BatchPackage, ReportValidity) {
  add_report(21, 10);
  struct Case {
    const char* what;
    std::vector<int> states;        // the report's runs
    std::vector<int> other_states;  // another report's runs
    bool valid;
  };
  // State 6 in one run is enough to make the report invalid. State 5 does so only when no run is
  // in another state: {5, 5} is invalid, {5, 1} is valid. A report with no runs is invalid too.
  const Case cases[] = {
      {"one run changed under it among ready runs", {9, 9, 6}, {}, false},
      {"all runs deleted", {5, 5}, {}, false},
      {"a waiting run among deleted ones", {5, 1}, {}, true},
      {"no runs at all", {}, {}, false},
      {"deleted runs of another report", {9}, {5, 5}, true},
      {"a changed run of another report", {1}, {6}, true},
  };
  for (const Case& c : cases) {
    session_->execute("DELETE FROM vor4_br_runs");
    // An invalid verdict clears the job id and the next run date, so both are set again before the
    // next case; otherwise a valid case could find them already null.
    session_->execute("UPDATE vor4_batch_reports SET br_job_id = br_id, br_next_run_date = now()");
    int id = 100;
    // The comma operator passes the current id as run id and run number before raising it. The
    // counter carries on into the next loop, so the ids of the two reports do not collide.
    for (int s : c.states) add_run(id, 20, id, s), ++id;
    for (int s : c.other_states) add_run(id, 21, id, s), ++id;
    // The function returns a PL/SQL BOOLEAN, which PUT_LINE cannot print, so the block turns it
    // into a word.
    const BlockResult r =
        run("BEGIN IF VOR4_BATCH_USER.IsReportValid('public', 20) THEN DBMS_OUTPUT.PUT_LINE('valid'); "
            "ELSE DBMS_OUTPUT.PUT_LINE('invalid'); END IF; END;");
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.message;
    EXPECT_EQ(r.output, c.valid ? "valid\n" : "invalid\n") << c.what;
    // The count is 1 when both schedule columns were cleared, which goes with an invalid verdict,
    // and 0 when the report was left scheduled.
    EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports WHERE br_id = 20 AND br_job_id IS NULL AND "
                    "br_next_run_date IS NULL"),
              c.valid ? 0 : 1)
        << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports WHERE br_id = 21 AND br_job_id IS NOT NULL"), 1)
        << c.what;
  }
}

// BR_EXPIRY holds whole days (NUMBER(22)); the fractions of a day come from the run dates, the clock being
// fixed at noon.
TEST_P(BatchPackage, Expiry) {
  start("2026-06-15 12:00:00");
  add_user(11, "O'NEIL");
  // This user's name is what remains of O'NEIL when it is cut at the quote. The last case uses it
  // to show that expiring O'NEIL's runs does not reach the runs of O.
  add_user(12, "O");
  add_report(22, 11);
  add_report(23, 12);
  struct Case {
    const char* what;
    int report;
    const char* expiry;
    const char* run_date;
    int state;
    const char* user;  // SetExpiredRuns for
    int expected;
  };
  // With the clock at noon on 15 June, an expiry of 10 days puts the limit at noon on 5 June. A
  // run dated exactly then stays in state 9, and one dated 11:59:59 goes to 7, so the comparison
  // is strict. A run in state 4 is left as it is, as is a run when the expiry or its run date is
  // null.
  const Case cases[] = {
      {"9.5 days old, expiry 10", 20, "10", "2026-06-06 00:00:00", 9, "OWNER1", 9},
      {"10.5 days old, expiry 10", 20, "10", "2026-06-05 00:00:00", 9, "OWNER1", 7},
      {"exactly as old as the expiry", 20, "10", "2026-06-05 12:00:00", 9, "OWNER1", 9},
      {"one second older than the expiry", 20, "10", "2026-06-05 11:59:59", 9, "OWNER1", 7},
      {"a failed run older than the expiry", 20, "1", "2026-06-05 00:00:00", 4, "OWNER1", 4},
      {"no expiry", 20, "NULL", "2026-01-01 00:00:00", 9, "OWNER1", 9},
      {"no run date", 20, "1", nullptr, 9, "OWNER1", 9},
      {"another owner's run", 23, "1", "2026-06-05 00:00:00", 9, "OWNER1", 9},
      {"a user name with a quote", 22, "1", "2026-06-05 00:00:00", 9, "O'NEIL", 7},
      {"the quote matches exactly", 23, "1", "2026-06-05 00:00:00", 9, "O'NEIL", 9},
  };
  for (const Case& c : cases) {
    session_->execute("DELETE FROM vor4_br_runs");
    // The expiry is set on every report, but only one run exists in a case, so the report it
    // belongs to decides the outcome.
    session_->execute(fmt::format("UPDATE vor4_batch_reports SET br_expiry = {}", c.expiry));
    add_run(100, c.report, 1, c.state, c.run_date ? fmt::format("TIMESTAMP '{}'", c.run_date) : "NULL");
    const BlockResult r =
        run(fmt::format("BEGIN VOR4_BATCH_USER.SetExpiredRuns('public', '{}'); END;", quote(c.user)));
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.message;
    EXPECT_EQ(state_of(100), c.expected) << c.what;
  }
}

TEST_P(BatchPackage, OpensTheRunWithTheHighestNumber) {
  start("2026-06-15 12:00:00");
  // Runs 1 to 4 are in state 9 and run 5 waits in state 1. The ids are 100 more than the numbers,
  // so the output "5 105" shows that the two out parameters are not swapped.
  for (int n = 1; n <= 5; ++n) add_run(100 + n, 20, n, n == 5 ? 1 : 9);
  const BlockResult r =
      run("DECLARE runNo NUMBER; runId NUMBER; BEGIN "
          "VOR4_BATCH_USER.SetBatchReportRunInProgress('public', 20, runNo, runId); "
          "DBMS_OUTPUT.PUT_LINE(runNo || ' ' || runId); END;");
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.output, "5 105\n");
  EXPECT_EQ(state_of(105), 2);
  // The run date comes from the fixed clock, so the procedure stamps the moment of opening.
  EXPECT_EQ(scalar("SELECT brr_run_date FROM vor4_br_runs WHERE brr_id = 105"), "2026-06-15 12:00:00");
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs WHERE brr_state = 9"), 4);
}

// The commit points of the fill: each row records the transaction that inserted it.
TEST_P(BatchPackage, CommitSize) {
  add_view(1, 250);
  struct Case {
    const char* commit_size;
    std::vector<long> transactions;  // rows per transaction, in order
  };
  // The first transaction holds a single row because the fill tests its counter before raising it:
  // the counter is 0 at row 1, 100 at row 101 and 200 at row 201. The final commit takes the other
  // 49, and 1 + 100 + 100 + 49 = 250. A null, zero or negative size means one commit at the end.
  const Case cases[] = {
      {"100", {1, 100, 100, 49}},
      {"NULL", {250}},
      {"0", {250}},
      {"-5", {250}},
  };
  // A new run number for each case gives a new result table over the same view.
  int run_no = 1;
  for (const Case& c : cases) {
    add_run(100 + run_no, 20, run_no, 2);
    // The fill inserts two values, so the third column takes its default, the id of the inserting
    // transaction.
    const BlockResult r = execute_query(100 + run_no, run_no, 1, c.commit_size, "NULL",
                                        "n numeric, t varchar(20), tx bigint DEFAULT txid_current()");
    EXPECT_EQ(r.code, 0) << c.commit_size << ": " << r.message;
    std::vector<long> groups;
    // The view delivers n in ascending order, so the smallest n of a group puts the transactions
    // in the order they happened.
    for (const auto& row :
         session_->query("SELECT count(*) FROM " + table(1, run_no) + " GROUP BY tx ORDER BY min(n)"))
      groups.push_back(std::stol(row[0].value_or("0")));
    EXPECT_EQ(groups, c.transactions) << c.commit_size;
    // A successful fill leaves the run in progress; state 9 comes with ScheduleRun.
    EXPECT_EQ(state_of(100 + run_no), 2) << c.commit_size;
    ++run_no;
  }
}

// A failure after row 150 of a fill with commit size 100 leaves exactly what the fill committed: rows 1 to
// 101. The fill block is the package's own, taken from a run of TryExecuteQuery through DBMS_OUTPUT-free
// means: it is rebuilt here line for line, over a table whose check refuses row 151.
TEST_P(BatchPackage, AFailureLeavesTheCommittedRows) {
  add_view(1, 250);
  session_->execute("CREATE TABLE fill_target (n numeric CHECK (n <> 151), t varchar(20))");
  // The counter is 0 after row 1 and 100 after row 101, so commits fall there. Rows 102 to 150 are
  // still uncommitted when row 151 is refused, and the handler rolls them back before raising the
  // error again.
  const std::string fill =
      "DECLARE\n   Rows_Processed INTEGER := 0;\n   Exceeded_Row   EXCEPTION;\n"
      "   PRAGMA EXCEPTION_INIT (Exceeded_Row, -20001);\n   CURSOR c1 IS\n   SELECT * FROM VOR4_B" +
      std::string(kStamp) +
      "Q1V1;\nBEGIN\n   FOR batch_rec IN c1 LOOP\n       INSERT INTO fill_target VALUES(batch_rec.n, "
      "batch_rec.t);\n"
      "       IF MOD(Rows_Processed, 100) = 0 THEN\n           COMMIT;\n       END IF;\n"
      "       Rows_Processed := Rows_Processed + 1;\n   END LOOP;\n   COMMIT;\n   EXCEPTION\n"
      "       WHEN Exceeded_Row THEN\n           ROLLBACK;\n           RAISE;\n       WHEN OTHERS THEN\n"
      "           ROLLBACK;\n           RAISE;\nEND;";
  // The block's text travels as a literal to DBMS_SQL, and EXECUTE runs it. The inner RAISE
  // carries the check violation, -2290, out through the calling block.
  const BlockResult r =
      run("DECLARE c INTEGER; n INTEGER; BEGIN c := DBMS_SQL.OPEN_CURSOR; DBMS_SQL.PARSE(c, '" + quote(fill) +
          "', DBMS_SQL.V7); n := DBMS_SQL.EXECUTE(c); END;");
  EXPECT_EQ(r.code, -2290) << r.message;
  EXPECT_EQ(count("SELECT count(*) FROM fill_target"), 101);
  // With distinct numbers from 1 upwards, a count of 101 and a maximum of 101 together mean
  // exactly rows 1 to 101.
  EXPECT_EQ(count("SELECT max(n) FROM fill_target"), 101);
}

TEST_P(BatchPackage, RowLimit) {
  struct Case {
    const char* what;
    int rows;
    const char* limit;
    int code;
  };
  // Reaching the limit already counts as exceeding it: with 1000, a view of 999 rows is filled and
  // one of 1000 rows raises -20001. With a limit of 1, only an empty view passes.
  const Case cases[] = {
      {"limit 1000, 999 rows", 999, "1000", 0}, {"limit 1000, exactly 1000 rows", 1000, "1000", -20001},
      {"limit 1, an empty view", 0, "1", 0},    {"limit 1, one row", 1, "1", -20001},
      {"limit 0 is no limit", 5, "0", 0},
  };
  // The counter serves as query number and run number, so each case has its own view and result
  // table even though run id 100 is used again.
  int q = 1;
  for (const Case& c : cases) {
    // Rows left by an earlier successful case would spoil the count of registered tables at the
    // end of the loop.
    session_->execute("DELETE FROM vor4_bq_tables");
    session_->execute("DELETE FROM vor4_br_runs");
    add_run(100, 20, q, 2);
    add_view(q, c.rows);
    const BlockResult r = execute_query(100, q, q, "100", c.limit);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
    // Hitting the limit puts the run in state 8, apart from the 4 of other failures. The result
    // table and its row in vor4_bq_tables must be gone as well.
    EXPECT_EQ(state_of(100), c.code == 0 ? 2 : 8) << c.what;
    EXPECT_EQ(exists(table(q, q)), c.code == 0) << c.what;
    if (c.code == 0) EXPECT_EQ(count("SELECT count(*) FROM " + table(q, q)), c.rows) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM vor4_bq_tables"), c.code == 0 ? 1 : 0) << c.what;
    ++q;
  }
}

TEST_P(BatchPackage, SummaryViewFallback) {
  // The two summaries differ only in ems_state, 3 for 900 and 2 for 901, so that column alone
  // explains why one is used and the other is not.
  session_->execute(
      "INSERT INTO vor4_summary_objs (sumo_id, sumo_type, sumo_internal, sumo_item_deleted, "
      "sumo_item_modified, "
      "sumo_join_state, sumo_validity, sumo_active, sumo_element_state, sumo_created_by, sumo_created_date, "
      "ems_state) VALUES (900, 'SBO', 0, 0, 0, 1, 0, 0, 0, 'T', now(), 3), (901, 'SBO', 0, 0, 0, 1, 0, 0, 0, "
      "'T', "
      "now(), 2)");
  struct Case {
    const char* what;
    const char* sumo;
    bool summary_fails;
    long expected_first;  // the first row's n: 1 from the base view, 1001 from the summary view
  };
  const Case cases[] = {
      {"no summary", "NULL", false, 1},
      {"summary in state 3", "900", false, 1001},
      {"summary in state 3 whose view fails", "900", true, 1},
      {"summary in state 2", "901", false, 1},
      {"a missing summary", "999", false, 1},
  };
  int q = 1;
  for (const Case& c : cases) {
    add_run(100 + q, 20, q, 2);
    add_view(q, 10);
    // The summary view's rows start at 1001, which tells its data from the base view's. In the
    // failing variant the division by g - g raises an error when rows are read, not when the view
    // is created, so the fill meets it after choosing the summary.
    session_->execute(
        fmt::format("CREATE VIEW VOR4_B{}Q{}V2 AS SELECT g + 1000 {} AS n, 'sum ' || g AS t FROM "
                    "generate_series(1, 10) g",
                    kStamp, q, c.summary_fails ? "+ 1 / (g - g)" : ""));
    const BlockResult r = execute_query(100 + q, q, q, "NULL", "NULL", "n numeric, t varchar(20)", c.sumo);
    // A failing summary view must not show to the caller: the call succeeds and the run stays in
    // state 2.
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.message;
    EXPECT_EQ(count("SELECT min(n) FROM " + table(q, q)), c.expected_first) << c.what;
    // Ten rows mean that one view alone filled the table; rows from both would give more.
    EXPECT_EQ(count("SELECT count(*) FROM " + table(q, q)), 10) << c.what;
    EXPECT_EQ(state_of(100 + q), 2) << c.what;
    ++q;
  }
}

TEST_P(BatchPackage, FailuresRemoveTheRunsTables) {
  struct Case {
    const char* what;
    int run_no;
    std::vector<int> queries;  // query numbers in order; the last one fails
    bool view_missing;         // else the name is too long
    int code;
  };
  // The first name is 6 + 12 + 1 + 6 + 1 + 5 = 31 characters: the prefix, the stamp, q, the query
  // number, r and the run number. PostgreSQL itself takes names of up to 63 bytes, so this refusal
  // does not come from the server. In the second case the third view is not there, hence -942.
  const Case cases[] = {
      {"a 31-character result table name", 12345, {123456}, false, -6502},
      {"a third query fails after two have filled their tables", 7, {1, 2, 3}, true, -942},
  };
  int run = 100;
  for (const Case& c : cases) {
    add_run(run, 20, c.run_no, 2);
    BlockResult r;
    for (std::size_t i = 0; i < c.queries.size(); ++i) {
      const int q = c.queries[i];
      const bool last = i + 1 == c.queries.size();
      // The view is left out only for the last query of the second case. In the first case it
      // exists, so the name is the one thing that can fail.
      if (!last || !c.view_missing) add_view(q, 3);
      // Before query i runs, the i earlier ones have registered one table each. For the first
      // query this also shows that the case before left nothing behind.
      if (!last) EXPECT_TRUE(count("SELECT count(*) FROM vor4_bq_tables") == static_cast<long>(i)) << c.what;
      r = execute_query(run, c.run_no, q, "NULL", "NULL");
      if (!last) {
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.message;
        EXPECT_TRUE(exists(table(q, c.run_no))) << c.what;
      }
    }
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
    // The error reaches the caller and is also recorded: the run goes to state 4 and keeps the
    // same code in its row.
    EXPECT_EQ(state_of(run), 4) << c.what;
    EXPECT_EQ(count(fmt::format("SELECT brr_svr_err_code FROM vor4_br_runs WHERE brr_id = {}", run)), c.code)
        << c.what;
    // Tables of the queries that had succeeded must go too, not just that of the failing one.
    for (int q : c.queries) EXPECT_FALSE(exists(table(q, c.run_no))) << c.what << " " << q;
    EXPECT_EQ(count(fmt::format("SELECT count(*) FROM vor4_bq_tables WHERE bqt_brr_id = {}", run)), 0)
        << c.what;
    ++run;
  }
}

TEST_P(BatchPackage, ALongServerMessageIsStoredAs240Characters) {
  session_->execute(
      "CREATE FUNCTION long_failure() RETURNS numeric LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%', "
      "repeat('x', 300); END $$");
  // Creating the view does not call the function, so the exception arises when the fill reads the
  // view.
  session_->execute(fmt::format("CREATE VIEW VOR4_B{}Q1V1 AS SELECT long_failure() AS n, 't' AS t", kStamp));
  add_run(100, 20, 1, 2);
  const BlockResult r = execute_query(100, 1, 1, "NULL", "NULL");
  EXPECT_EQ(r.code, -20000) << r.message;
  EXPECT_EQ(state_of(100), 4);
  // The message has 300 characters and nothing but the letter x, so the comparison shows both the
  // cut at 240 and that no error prefix was stored.
  EXPECT_EQ(scalar("SELECT brr_svr_err_text FROM vor4_br_runs WHERE brr_id = 100"), std::string(240, 'x'));
}

// The administrator methods over the executor's job queue: a submission belongs to the caller's
// transaction; removing a job that is not queued raises, unless the caller asks for quiet.
TEST_P(BatchPackage, JobQueue) {
  start("2026-06-15 12:00:00");
  struct Case {
    const char* what;
    const char* body;  // of DECLARE j NUMBER; ... BEGIN ... END;
    int code;
    const char* output;
    long queued;  // committed jobs afterwards
  };
  // The job's text is 18 + 12 + 5 = 35 characters, and printing the length rules out trailing
  // blanks. Two days after the fixed noon of 15 June is noon on 17 June. The moved job is still
  // queued afterwards although its block has no COMMIT, because a call that ends normally commits.
  const Case cases[] = {
      {"a submitted job runs the report's package",
       "VOR4_BATCH_USER.SubmitJob(j, '010315143000', SYSDATE + 1); COMMIT; "
       "SELECT what || ' ' || LENGTH(what) INTO t FROM vor4_standin.plsql_jobs WHERE job = j; "
       "DBMS_OUTPUT.PUT_LINE(t);",
       0, "VOR4_BATCH_PACKAGE010315143000.RUN; 35\n", 1},
      {"a submission is gone with its rollback",
       "VOR4_BATCH_USER.SubmitJob(j, '010315143000', SYSDATE); ROLLBACK;", 0, "", 0},
      {"a time stamp that is not twelve digits", "VOR4_BATCH_USER.SubmitJob(j, '0103151430', SYSDATE);",
       -20002, "", 0},
      {"removing a job that is not queued raises", "VOR4_BATCH_USER.RemoveJob(999999);", -23421, "", 0},
      {"quietly with handleExceptions",
       "VOR4_BATCH_USER.RemoveJob(999999, TRUE); DBMS_OUTPUT.PUT_LINE('quiet');", 0, "quiet\n", 0},
      {"removing a queued job",
       "VOR4_BATCH_USER.SubmitJob(j, '010315143000', SYSDATE); COMMIT; "
       "VOR4_BATCH_USER.RemoveJob(j); COMMIT;",
       0, "", 0},
      {"moving a queued job",
       "VOR4_BATCH_USER.SubmitJob(j, '010315143000', SYSDATE); "
       "VOR4_BATCH_USER.SetNextDate(j, SYSDATE + 2); "
       "SELECT TO_CHAR(next_date, 'YYYY-MM-DD HH24:MI:SS') INTO t FROM vor4_standin.plsql_jobs WHERE job = "
       "j; "
       "DBMS_OUTPUT.PUT_LINE(t);",
       0, "2026-06-17 12:00:00\n", 1},
      {"moving a job that is not queued raises", "VOR4_BATCH_USER.SetNextDate(999999, SYSDATE);", -23421, "",
       0},
  };
  for (const Case& c : cases) {
    // A job left queued by one case would be counted in the next.
    session_->execute("DELETE FROM vor4_standin.plsql_jobs");
    const BlockResult r = run(std::string("DECLARE j NUMBER; t VARCHAR2(100); BEGIN ") + c.body + " END;");
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), c.queued) << c.what;
  }
}

// Ending a run: the next run date stepped by the report's frequency, the next run and its job, or the report
// taken off the schedule; the clock is fixed 150 seconds after the run began.
TEST_P(BatchPackage, ScheduleRun) {
  start("2026-06-15 10:02:30");
  struct Case {
    const char* what;
    int auto_refresh, unit, units;
    const char* scheduled;  // the report's next run date before
    bool number_taken;      // run 8 exists already
    int before;             // run 7's state when the run ends; not 2 means the run failed
    int state;              // of run 7 afterwards
    const char* next;       // the report's next run date afterwards, nullptr: cleared
  };
  // The expected dates show the stepping. Daily from 12 June passes 13, 14 and 15 June at 10:00,
  // which are not later than the clock at 10:02:30, and stops at 16 June. Two weekly units from 15
  // June give 29 June, and a month from 31 May gives 30 June. A run that failed keeps its state 4
  // or 8, and a taken run number turns run 7 to state 3 and clears the schedule.
  const Case cases[] = {
      {"no automatic refresh", 0, 2002, 1, "2026-06-15 10:00:00", false, 2, 9, nullptr},
      {"no refresh after a row limit", 0, 2002, 1, "2026-06-15 10:00:00", false, 8, 8, nullptr},
      {"daily with three missed days", 1, 2002, 1, "2026-06-12 10:00:00", false, 2, 9, "2026-06-16 10:00:00"},
      {"weekly with two units", 1, 2003, 2, "2026-06-15 10:00:00", false, 2, 9, "2026-06-29 10:00:00"},
      {"monthly from the 31st", 1, 2004, 1, "2026-05-31 10:00:00", false, 2, 9, "2026-06-30 10:00:00"},
      {"hourly", 1, 2001, 1, "2026-06-15 10:00:00", false, 2, 9, "2026-06-15 11:00:00"},
      {"a failed run is scheduled again", 1, 2002, 1, "2026-06-15 10:00:00", false, 4, 4,
       "2026-06-16 10:00:00"},
      {"the next run number already taken", 1, 2002, 1, "2026-06-15 10:00:00", true, 2, 3, nullptr},
  };
  for (const Case& c : cases) {
    session_->execute("DELETE FROM vor4_br_runs");
    session_->execute("DELETE FROM vor4_standin.plsql_jobs");
    // The job id is emptied first, so an id found afterwards was written by this call.
    session_->execute(fmt::format(
        "UPDATE vor4_batch_reports SET br_auto_refresh = {}, br_rfu_id = {}, br_num_freq_units = {}, "
        "br_next_run_date = TIMESTAMP '{}', br_job_id = NULL WHERE br_id = 20",
        c.auto_refresh, c.unit, c.units, c.scheduled));
    add_run(107, 20, 7, c.before, "TIMESTAMP '2026-06-15 10:00:00'");
    // Run 8 is the number the procedure would give to the next run, so it finds it in use.
    if (c.number_taken) add_run(108, 20, 8, 1);
    // The sixth argument says whether the run failed, and the last is when it began. From 10:00:00
    // to the clock's 10:02:30 gives the 150 seconds expected below.
    const BlockResult r =
        run(fmt::format("BEGIN VOR4_BATCH_USER.ScheduleRun('public', '{}', 20, 107, 7, {}, "
                        "TO_DATE('2026-06-15 10:00:00', 'YYYY-MM-DD HH24:MI:SS')); END;",
                        kStamp, c.before == 2 ? "FALSE" : "TRUE"));
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.message;
    EXPECT_EQ(state_of(107), c.state) << c.what;
    EXPECT_EQ(count("SELECT brr_act_elap_time FROM vor4_br_runs WHERE brr_id = 107"), 150) << c.what;
    // An empty optional stands for a null column, so a cleared date is told apart from a wrong
    // one.
    EXPECT_EQ(scalar("SELECT br_next_run_date::text FROM vor4_batch_reports WHERE br_id = 20"),
              c.next ? std::optional<std::string>(c.next) : std::nullopt)
        << c.what;
    const long jobs = count("SELECT count(*) FROM vor4_standin.plsql_jobs");
    EXPECT_EQ(jobs, c.next ? 1 : 0) << c.what;
    if (c.next) {
      // The join goes through the job id stored in the report, so the report must point at the
      // very job that carries the new date and the right package call.
      EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports br JOIN vor4_standin.plsql_jobs j ON j.job = "
                      "br.br_job_id WHERE j.next_date::text = '" +
                      std::string(c.next) + "' AND j.what = 'VOR4_BATCH_PACKAGE" + kStamp + ".RUN;'"),
                1)
          << c.what;
      EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs WHERE brr_run_number = 8 AND brr_state = 1"), 1)
          << c.what;
    } else if (!c.number_taken) {
      EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs WHERE brr_run_number = 8"), 0) << c.what;
    }
  }
}

// A report's life through the job queue and the clock: its run package (as batch schedule generates it)
// compiled, the first job submitted, three runs by jobs run-due, the first expiring
// during the second, the third failing on its second query, then the report cancelled.
TEST_P(BatchPackage, AReportsLifeThroughTheQueue) {
  session_->execute("UPDATE vor4_vor_users SET eu_batch_cmt_sz = 2 WHERE eu_id = 10");
  session_->execute(
      "UPDATE vor4_batch_reports SET br_auto_refresh = 1, br_rfu_id = 2002, br_num_freq_units = 1, br_expiry "
      "= 1, "
      "br_next_run_date = TIMESTAMP '2026-06-15 02:00:00', br_job_id = NULL WHERE br_id = 20");
  // The first job opens an existing waiting run, so run 1 is added here; the later runs are made
  // when the run before them ends.
  add_run(101, 20, 1, 1);
  add_view(1, 3);
  add_view(2, 2);
  // The second query takes one of the view's two columns and names summary 900. No V2 view is
  // created in this test, so the rows must come from the base view.
  const auto [spec, body] =
      scheduler::run_package("public", 20, kStamp,
                             {{200, "n numeric, t varchar(20)", "batch_rec.n, batch_rec.t", std::nullopt},
                              {201, "n numeric", "batch_rec.n", 900}});
  // compile() returns the error text, so an empty string means success. The specification goes
  // first because the body depends on it.
  ASSERT_EQ(compile(spec), "");
  ASSERT_EQ(compile(body), "");
  ToolResult r;
  // The first job, as the scheduling tool submits it.
  ASSERT_EQ(run("DECLARE j NUMBER; BEGIN VOR4_BATCH_USER.SubmitJob(j, '010315143000', "
                "TO_DATE('2026-06-15 02:00:00', 'YYYY-MM-DD HH24:MI:SS')); "
                "UPDATE vor4_batch_reports SET br_job_id = j WHERE br_id = 20; END;")
                .code,
            0);
  auto run_due = [&](const char* clock) {
    return run_tool({"jobs", "run-due", "--server", uri(), "--clock", clock});
  };
  // Gives number and state of the runs in order, so "1:9 2:1" reads as run 1 finished and run 2
  // waiting.
  auto states = [&] {
    std::string out;
    for (const auto& row : session_->query("SELECT brr_run_number, brr_state FROM vor4_br_runs ORDER BY 1"))
      out += (out.empty() ? "" : " ") + *row[0] + ":" + *row[1];
    return out;
  };
  auto next_run = [&] {
    return scalar("SELECT br_next_run_date::text FROM vor4_batch_reports WHERE br_id = 20");
  };

  EXPECT_EQ(run_due("2026-06-15 01:59:59").out, "");  // not yet due
  r = run_due("2026-06-15 02:01:00");
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(states(), "1:9 2:1");
  // The job ran at 02:01, yet the next date is 02:00: it is stepped from the scheduled time, so
  // late starts do not add up.
  EXPECT_EQ(next_run(), "2026-06-16 02:00:00");
  EXPECT_EQ(count("SELECT count(*) FROM " + table(1, 1)), 3);
  EXPECT_EQ(count("SELECT count(*) FROM " + table(2, 1)), 2);
  // The clock stands still while a job runs, so the run ends in the second it began.
  EXPECT_EQ(count("SELECT brr_act_elap_time FROM vor4_br_runs WHERE brr_run_number = 1"), 0);

  r = run_due("2026-06-16 04:00:00");  // a day after run 1, which expires; its tables stay
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out << r.err;
  // Run 1 is dated 15 June 02:01 and is 25 hours and 59 minutes old, past the expiry of one day.
  EXPECT_EQ(states(), "1:7 2:9 3:1");
  EXPECT_EQ(next_run(), "2026-06-17 02:00:00");
  EXPECT_TRUE(exists(table(1, 1)));

  session_->execute(fmt::format("DROP VIEW VOR4_B{}Q2V1", kStamp));  // the third run's second query fails
  r = run_due("2026-06-17 02:00:00");
  // The job counts as done although the run failed: the failure is kept in the run's row and the
  // next run is scheduled all the same.
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(states(), "1:7 2:9 3:4 4:1");  // run 2, of 04:00, is not a day old at 02:00
  // The first query had filled its table before the second one failed, and that table must go as
  // well.
  EXPECT_FALSE(exists(table(1, 3)));
  EXPECT_FALSE(exists(table(2, 3)));
  EXPECT_EQ(count("SELECT count(*) FROM vor4_bq_tables WHERE bqt_brr_id = (SELECT brr_id FROM vor4_br_runs "
                  "WHERE brr_run_number = 3)"),
            0);
  EXPECT_EQ(count("SELECT brr_svr_err_code FROM vor4_br_runs WHERE brr_run_number = 3"), -942);
  EXPECT_EQ(next_run(), "2026-06-18 02:00:00");

  // Cancelled: the job removed and the report cleared; nothing runs any more.
  ASSERT_EQ(run("DECLARE j NUMBER; BEGIN SELECT br_job_id INTO j FROM vor4_batch_reports WHERE br_id = 20; "
                "VOR4_BATCH_USER.RemoveJob(j); UPDATE vor4_batch_reports SET br_job_id = NULL, "
                "br_next_run_date = NULL WHERE br_id = 20; END;")
                .code,
            0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 0);
  // The clock is well past the last scheduled date, 18 June, so silence here means the job is
  // really gone.
  EXPECT_EQ(run_due("2026-06-20 00:00:00").out, "");
  EXPECT_EQ(states(), "1:7 2:9 3:4 4:1");  // run 2, of 04:00, is not a day old at 02:00
}

// Tests written with TEST_P run only for the parameters an instantiation supplies; without this
// line the suite would have none.
BRINSQL_PLSQL_PORTS(BatchPackage);

}  // namespace
}  // namespace brinsql::test
