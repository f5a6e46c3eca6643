// brinsql batch schedule and batch list: a report definition written in one transaction with its views, run
// package, first run and job; bad definitions refused with nothing written; the scheduled report run by
// the job queue.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "plsql_fixture.h"

namespace brinsql::test {
namespace {

// Drives the brinsql command-line tool against a test repository and checks what it leaves behind:
// exit codes, printed text, rows in the repository tables, generated views, run packages and
// queued jobs. The fixture adds one report owner, and its helper hands a JSON definition to the
// tool through a temporary file under a fixed clock, so the names of generated objects are known
// beforehand. The tests then move time on by passing later clocks to the job queue's run, not by
// waiting. Exit codes tell the outcomes apart: 0 for success, 2 for input the tool refuses itself,
// 1 for an error from the server and 7 for a report that does not exist.
class BatchSchedule : public RepositoryTest {
 protected:
  // The base set-up may skip or fail, and that ends only its own function, so this one has to look
  // before it uses the session. The owner is inserted before batch-user runs, and the definitions
  // of the tests name it as OWNER1.
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_->execute(
        "INSERT INTO vor4_vor_users (eu_id, eu_username, eu_security_model, eu_use_pub_privs, eu_role_flag, "
        "eu_element_state, eu_created_by, eu_created_date) VALUES (10, 'OWNER1', 0, 0, 0, 0, 'T', now())");
    ASSERT_EQ(run_tool({"run", "batch-user", "--server", uri()}).exit_code, 0);
  }
  // Runs the tool on a definition and returns its result unchecked, so that a test can expect a
  // refusal. The clock fixes the stamp in the generated names: 2026-06-14 12:00:00 becomes
  // 260614120000, as in VOR4_BATCH_PACKAGE260614120000.
  ToolResult schedule(const std::string& definition) {
    char path[] = "/tmp/brinsql-report-XXXXXX";
    // mkstemp writes the chosen name back into the array, so the path has to be a writable array
    // and not a pointer to a literal. The descriptor is closed without being written through; the
    // stream opens the file by its name.
    const int fd = mkstemp(path);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // text is on disk before the tool reads it.
    std::ofstream(path) << definition;
    close(fd);
    ToolResult r = run_tool(
        {"batch", "schedule", "--server", uri(), "--report", path, "--clock", "2026-06-14 12:00:00"});
    std::remove(path);
    return r;
  }
};

// The two selects give results that are easy to tell apart: five rows from the first, one row
// holding 7 from the second. The summary select divides by zero, which does not stop the
// scheduling and shows only when the report runs. One test replaces the 13 characters of the name
// at offset 10, so the start of this text has to keep its layout.
const char* const kReport =
    R"j({"name": "Daily numbers", "owner": "OWNER1", "unit": "day", "auto_refresh": true,
 "first_run": "2026-06-15 02:00:00", "queries": [
   {"select": "SELECT g, 'row ' || g FROM generate_series(1, 5) g",
    "columns": [{"name": "n", "type": "numeric"}, {"name": "t", "type": "varchar(20)"}]},
   {"select": "SELECT count(*) FROM generate_series(1, 7)", "columns": [{"name": "c", "type": "numeric"}],
    "summary_select": "SELECT 1 / 0", "summary_id": 999}]})j";

// Two kinds of refusal are covered. The table of cases holds what the tool finds itself, with exit
// code 2; the two definitions after it are well formed and fail at the server, with exit code 1.
// Both have to say that nothing was written, and the counts confirm it.
TEST_F(BatchSchedule, BadDefinitionsWriteNothing) {
  struct Case {
    const char* definition;
    const char* message;
  };
  // Apart from the first two, the cases are complete definitions with one thing wrong, so the
  // expected words can come only from that check. The column type with a DROP TABLE in it shows
  // that a type is checked before it gets into any SQL.
  const Case cases[] = {
      {"{not json", "no JSON"},
      {R"j({"owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00", "queries": []})j",
       "lacks \"name\""},
      {R"j({"name": "r", "owner": "NOBODY", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}]})j",
       "unknown owner \"NOBODY\""},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "fortnight", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}]})j",
       "unknown unit \"fortnight\""},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "tomorrow",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}]})j",
       "first_run"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric); DROP TABLE x; --"}]}]})j",
       "column type"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a b", "type": "numeric"}]}]})j",
       "not a simple name"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}], "summary_id": 3}]})j",
       "summary"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}],
           "sheets": [{"name": "s", "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}]}]})j",
       "\"sheets\" or \"queries\", not both"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00", "sheets": [
           {"name": "s", "id": "7", "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}]},
           {"name": "t", "id": "7", "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}]}]})j",
       "two sheets of id 7"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}],
           "parameters": [{"name": "p", "values": ["1", "2", "3", "4", "5", "6", "7"]}]})j",
       "one to six texts"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}],
           "parameters": [{"name": "p", "values": [""]}]})j",
       "the first value is not empty"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]}],
           "parameters": [{"name": "p", "values": ["1"]}, {"name": "p", "values": ["2"]}]})j",
       "names parameter p twice"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}],
                        "depends_on": [{"type": "workbook", "id": 1}]}]})j",
       "unknown dependency type \"workbook\""},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}],
                        "depends_on": [{"type": "function", "id": 1}, {"type": "function", "id": 1}]}]})j",
       "dependency on function 1 twice"},
      {R"j({"name": "r", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [{"id": "q", "select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]},
                       {"id": "q", "select": "SELECT 2", "columns": [{"name": "a", "type": "numeric"}]}]})j",
       "two queries of id q"},
  };
  // A select longer than the four result SQL parts of its query row hold.
  const std::string long_select = "SELECT '" + std::string(995, 'x') + "'";
  // The select has 8 + 995 + 1 = 1004 characters, four over the limit of 1000.
  const std::string too_long = R"j({"name": "r", "owner": "OWNER1", "unit": "day",
      "first_run": "2026-06-15 02:00:00", "queries": [{"select": ")j" +
                               long_select + R"j(", "columns": [{"name": "a", "type": "text"}]}]})j";
  // The cases hold plain pointers, so the long definition is a named string that lives until the
  // loop is over; a temporary would leave its pointer dangling.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({too_long.c_str(), "has at most 1000 characters"});
  for (const Case& c : all) {
    const ToolResult r = schedule(c.definition);
    EXPECT_EQ(r.exit_code, 2) << c.definition;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A query that the server refuses: the transaction goes, the first query's view with it.
  const ToolResult r = schedule(R"j({"name": "r", "owner": "OWNER1", "unit": "day",
      "first_run": "2026-06-15 02:00:00", "queries": [
        {"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]},
        {"select": "SELECT FROM no_such_table", "columns": [{"name": "a", "type": "numeric"}]}]})j");
  // Exit code 1 and not 2: the tool found no fault of its own, and the error came from the server
  // when it took the second query.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  // These counts cover the refused cases of the loop as well, since nothing is cleared in between.
  // A partly written report would show as a row, a view, a job or a package.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_views WHERE viewname LIKE 'vor4_b%'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 0);
  // Package names are stored in upper case and view names in lower case, and LIKE minds the case,
  // so the two patterns are written differently.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_units WHERE unit_name LIKE 'VOR4_BATCH_PACKAGE%'"),
            0);
  // A dependency on an element the repository does not have: refused by its foreign key, all of it undone.
  const ToolResult missing = schedule(R"j({"name": "r", "owner": "OWNER1", "unit": "day",
      "first_run": "2026-06-15 02:00:00", "queries": [{"select": "SELECT 1",
        "columns": [{"name": "a", "type": "numeric"}], "depends_on": [{"type": "item", "id": 987654}]}]})j");
  // Only the server can tell that item 987654 does not exist, so this too ends with 1. The message
  // has to carry the name of the foreign key, which shows what the definition failed on.
  EXPECT_EQ(missing.exit_code, 1) << missing.err;
  EXPECT_NE(missing.err.find("nothing was written"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("vor4_bid_it_fk"), std::string::npos) << missing.err;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_queries"), 0);
}

// A report definition with the given members before its queries, its first run and its one query.
std::string report(const std::string& members, const std::string& query,
                   const std::string& first_run = "2026-06-15 02:00:00", const std::string& unit = "day") {
  // The members go in directly before first_run, so they are either empty or end with a comma. The
  // name is already set here, and a member "name" therefore gives the key twice, which one of the
  // cases uses.
  return R"j({"name": "r", "owner": "OWNER1", "unit": ")j" + unit + R"j(", )j" + members +
         R"j( "first_run": ")j" + first_run + R"j(", "queries": [)j" + query + "]}";
}

// A valid query of one column, for the cases whose fault lies elsewhere in the definition.
const char* const kQuery = R"j({"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}]})j";

// What the repository's columns, the dates, the server's words and the selects do not take is refused
// before anything is written, in one line naming the key.
TEST_F(BatchSchedule, RefusedBeforeAnythingIsWritten) {
  // 101 letters of two bytes each: one over the 100 characters of a report name. Three of them in
  // a row make 303 characters, over the 240 of a workbook name.
  const std::string greek = [] {
    std::string s;
    for (int i = 0; i < 101; ++i) s += "α";
    return s;
  }();
  // These cases own their strings, because most of the definitions are put together at run time
  // and would be gone after the initializer.
  struct Case {
    std::string definition, message;
  };
  // The date limits follow from the first run. From 9999-12-01 00:00:00, 30 days lead to
  // 9999-12-31 and 31 days would pass the last date; 743 hours lead to 9999-12-31 23:00:00 and 744
  // would be midnight of the year 10000. The huge numbers are the largest signed and unsigned
  // 64-bit values and 1e30, so a range check has to hold before any conversion can wrap. 2.5 gets
  // words of its own, since it is in range but not whole.
  const Case cases[] = {
      // Numbers out of their columns, or out of the dates from the first run.
      {report(R"j("expiry": 9223372036854775807,)j", kQuery), "\"expiry\" takes 0 to "},
      {report(R"j("units": 9223372036854775807,)j", kQuery), "\"units\" takes 1 to "},
      {report(R"j("units": 18446744073709551615,)j", kQuery), "\"units\" takes 1 to "},
      {report(R"j("units": 1e30,)j", kQuery), "\"units\" takes 1 to "},
      {report(R"j("units": 2.5,)j", kQuery), "\"units\" is a whole number"},
      {report(R"j("expiry": -1,)j", kQuery), "\"expiry\" takes 0 to "},
      {report(R"j("expiry": 31,)j", kQuery, "9999-12-01 00:00:00"),
       "\"expiry\" takes 0 to 30 (days) from \"first_run\" 9999-12-01 00:00:00: a larger one passes "
       "9999-12-31 23:59:59"},
      {report(R"j("units": 744,)j", kQuery, "9999-12-01 00:00:00", "hour"),
       "\"units\" takes 1 to 743 (hours) from \"first_run\" 9999-12-01 00:00:00"},
      {report("", kQuery, "9999-12-01 00:00:00", "month"),
       "\"first_run\" 9999-12-01 00:00:00 leaves no month before 9999-12-31 23:59:59 for the next run"},
      {report("", kQuery, "10000-01-01 00:00:00"), "\"first_run\" "},  // past the dates
      {report("", R"j({"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}],
                     "depends_on": [{"type": "item", "id": 10000000000}]})j"),
       "query 1: the \"id\" of a dependency takes -9999999999 to 9999999999 (10 digits)"},
      {report("", R"j({"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}],
                     "summary_select": "SELECT 2", "summary_id": 99999999999})j"),
       "query 1: \"summary_id\" takes -9999999999 to 9999999999 (10 digits)"},
      // Names counted in characters.
      {R"j({"name": ")j" + greek +
           R"j(", "owner": "OWNER1", "unit": "day", "first_run": "2026-06-15 02:00:00",
           "queries": [)j" +
           kQuery + "]}",
       "\"name\" has 1 to 100 characters"},
      {report(R"j("workbook": ")j" + greek + greek + greek + R"j(",)j", kQuery),
       "\"workbook\" has 1 to 240 characters"},
      // A key given twice, at the top and in a column.
      {report(R"j("name": "s",)j", kQuery), "gives the key \"name\" twice in one object"},
      {report("",
              R"j({"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric", "type": "text"}]})j"),
       "gives the key \"type\" twice in one object"},
      // Column names the server does not take, and column lists that are not the select's.
      {report("", R"j({"select": "SELECT 1, 2", "columns": [{"name": "a", "type": "numeric"},
                                                           {"name": "A", "type": "numeric"}]})j"),
       "query 1 names column \"A\" twice"},
      {report("", R"j({"select": "SELECT 1", "columns": [{"name": "select", "type": "numeric"}]})j"),
       "query 1: column name \"select\" is a reserved word of the server"},
      {report("", R"j({"select": "SELECT 1", "columns": [{"name": "Left", "type": "numeric"}]})j"),
       "query 1: column name \"Left\" is a reserved word of the server"},
      {report("", R"j({"select": "SELECT 1, 2", "columns": [{"name": "a", "type": "numeric"}]})j"),
       "query 1: \"columns\" names 1 column and its \"select\" gives 2"},
      {report("", R"j({"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"},
                                                        {"name": "b", "type": "numeric"}]})j"),
       "query 1: \"columns\" names 2 columns and its \"select\" gives 1"},
      {report("", R"j({"select": "SELECT 1", "columns": [{"name": "a", "type": "numeric"}],
                     "summary_select": "SELECT 1, 2", "summary_id": 900})j"),
       "query 1: \"columns\" names 1 column and its \"summary_select\" gives 2"},
  };
  for (const Case& c : cases) {
    const ToolResult r = schedule(c.definition);
    EXPECT_EQ(r.exit_code, 2) << c.definition << "\n" << r.err;
    // The refusal has to open the error output, so no other message may come before it.
    EXPECT_TRUE(r.err.starts_with("brinsql: report refused, nothing was written: ")) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
    // The first line break has to be the last character, which makes the message exactly one line.
    // On empty output both sides would be npos and equal; the prefix check above catches that
    // case.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  }
  // Counted once after all the cases: a row, view or job left by any of them would still be there.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_views WHERE viewname LIKE 'vor4_b%'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 0);
}

// The largest numbers the dates take are scheduled, and run without harm to the owner's other reports; a
// name of 100 letters of two bytes each is 100 characters.
TEST_F(BatchSchedule, NumbersAtTheirBoundsRun) {
  // 100 letters take 200 bytes in UTF-8, so a limit counted in bytes would refuse this name.
  std::string greek;
  for (int i = 0; i < 100; ++i) greek += "α";
  // Both numbers are the largest that fit: 30 days after 9999-12-01 is 9999-12-31 00:00:00, still
  // within the dates.
  ToolResult r = schedule(R"j({"name": ")j" + greek + R"j(", "owner": "OWNER1", "unit": "day", "units": 30,
      "expiry": 30, "first_run": "9999-12-01 00:00:00", "queries": [)j" +
                          kQuery + "]}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT char_length(br_name) FROM vor4_batch_reports"), 100);
  // One hourly report comes due again soon and the other sits at its bound of 743 hours. Both
  // share a first run with the daily report, so one pass of the queue has to deal with all three.
  for (const char* hours : {"1", "743"}) {
    r = schedule(std::string(R"j({"name": "hourly )j") + hours +
                 R"j(", "owner": "OWNER1", "unit": "hour", "units": )j" + hours +
                 R"j(, "first_run": "9999-12-01 00:00:00", "queries": [)j" + kQuery + "]}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // All three reports are due at this clock. An overflow while working out one next date would
  // show in the exit code or in the dates compared below.
  r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "9999-12-01 00:00:05"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // An hour later only the report with one unit is due again; the other two have their next runs
  // on 9999-12-31.
  r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "9999-12-01 01:00:05"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out;
  // In the order of scheduling: 30 days on, two single hours on, 743 hours on. string_agg leaves
  // out NULLs, so a report that lost its next date would shorten the text and fail the comparison.
  EXPECT_EQ(scalar("SELECT string_agg(br_next_run_date::text, ' ' ORDER BY br_id) FROM vor4_batch_reports"),
            "9999-12-31 00:00:00 9999-12-01 02:00:00 9999-12-31 23:00:00");
}

// --id names a report by its BR_ID, a number of at most ten digits; anything else is refused before the
// server is asked.
TEST_F(BatchSchedule, AnIdThatIsNoReportsNumberIsRefused) {
  // Each text breaks the rule in its own way: 20 digits do not fit a signed 64-bit number,
  // 10000000000 is one past the largest identifier, and "1e3" and "7 " begin with digits but do
  // not consist of digits alone.
  for (const char* id : {"99999999999999999999", "10000000000", "0", "-1", "1e3", "7 ", "seven", ""}) {
    const ToolResult r = run_tool({"batch", "remove", "--server", uri(), "--id", id});
    EXPECT_EQ(r.exit_code, 2) << id << ": " << r.err;
    EXPECT_EQ(r.err, std::string("brinsql: --id takes a report's identifier, a whole number from 1 to "
                                 "9999999999, not \"") +
                         id + "\"\n")
        << id;
  }
  // The largest number allowed passes the check and is looked up, so the answer changes from a
  // refused argument (2) to a report that is not there (7).
  const ToolResult r = run_tool({"batch", "cancel", "--server", uri(), "--id", "9999999999"});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_EQ(r.err, "brinsql: no report 9999999999; nothing was changed\n");
}

// A report removed while its job runs: the remove waits for the run to end, and the next job that the run
// queued goes with the report; nothing of the report is left for the queue.
TEST_F(BatchSchedule, RemovedWhileItsJobRunsLeavesNoJob) {
  ASSERT_EQ(schedule(kReport).exit_code, 0);
  const std::string id = scalar("SELECT br_id::text FROM vor4_batch_reports").value_or("");
  // The run stops where it has committed its next job and run and is to record them on the report: the
  // test holds the report's row against changes (not against the keys that refer to it).
  auto holder = connect();
  // The holder's transaction stays open until its commit further down; its row lock is what stops
  // the run at a known place.
  holder->begin();
  // This lock blocks an update or delete of the row, but not the key share lock that a foreign key
  // check takes. The run can therefore still insert rows that refer to the report and stops only
  // when it updates the report itself.
  holder->execute("SELECT 1 FROM vor4_batch_reports FOR NO KEY UPDATE");
  RunningTool queue({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-15 02:00:05"});
  // Polls every 20 milliseconds, for 60 seconds at most, until the given number of backends of
  // this database wait for a lock. It returns an empty text on success and otherwise a message
  // with the tool's output so far, so a failed comparison explains itself.
  auto until_waiting = [&](long backends, const RunningTool& tool) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until &&
           count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                 "wait_event_type = 'Lock'") < backends)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counted once more because the loop ends in the same way on success and on timeout.
    return count(
               "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
               "wait_event_type = 'Lock'") >= backends
               ? std::string()
               : "no backend came to wait; the tool said: " + tool.peek();
  };
  // The remove may start only once the run is known to wait; started earlier, it could take the
  // report before the run had queued anything.
  ASSERT_EQ(until_waiting(1, queue), "");
  ASSERT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 2);  // this run's job and the next
  RunningTool remove({"batch", "remove", "--server", uri(), "--id", id});
  // Two waiting backends mean that the run is still held and the remove has come to wait as well,
  // which is the overlap under test.
  ASSERT_EQ(until_waiting(2, remove), "");
  // Releases the report's row. The run goes first and finishes, and the remove then finds the job
  // that the run added.
  holder->commit();
  const ToolResult ran = queue.wait();
  EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find(": done"), std::string::npos) << ran.out;
  const ToolResult removed = remove.wait();
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "report " + id + ": removed\n");
  // Two jobs were counted before the remove started; the run's own job and the one it queued both
  // have to be gone.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_units WHERE unit_name LIKE 'VOR4_BATCH_PACKAGE%'"),
            0);
  // Nothing is due later either.
  const ToolResult later = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-20 00:00:00"});
  EXPECT_EQ(later.exit_code, 0) << later.out << later.err;
  EXPECT_EQ(later.out, "");
}

// Sheets with their parameters and queries, the queries numbered through the report, each keeping its
// select in its four result SQL parts (by characters), with its dependencies; remove takes them all.
TEST_F(BatchSchedule, SheetsParametersAndDependencies) {
  const std::string long_select = "SELECT 'é" + std::string(600, 'x') + "' AS t";  // 615 characters
  const std::string definition = R"j({"name": "Sheets", "owner": "OWNER1", "unit": "week", "units": 2,
    "first_run": "2026-06-15 02:00:00", "sheets": [
      {"name": "Regions", "queries": [
         {"id": "by region", "select": ")j" +
                                 long_select + R"j(", "columns": [{"name": "t", "type": "text"}],
          "depends_on": [{"type": "function", "id": FUN}]}],
       "parameters": [{"name": "Region", "values": ["North", "South"]}, {"name": "Year", "values": ["2026"]}]},
      {"name": "Totals", "id": "T", "queries": [
         {"select": "SELECT 1", "columns": [{"name": "n", "type": "numeric"}]},
         {"select": "SELECT 2", "columns": [{"name": "n", "type": "numeric"}]}]}]})j";
  // The dependency is held by a foreign key, so the definition needs a function that exists. On an
  // empty table min gives NULL, which becomes an empty text and stops the test at the next line.
  const std::string function = scalar("SELECT min(fun_id)::text FROM vor4_functions").value_or("");
  ASSERT_FALSE(function.empty());
  std::string text = definition;
  // FUN stands without quotes in the definition, so the replacement turns it into a JSON number.
  text.replace(text.find("FUN"), 3, function);
  ASSERT_EQ(schedule(text).exit_code, 0);
  // Puts a result into one text, columns joined by "|" and rows by "; ", with NULL spelled out, so
  // that a whole table is compared at once.
  auto rows = [&](const std::string& sql) {
    std::string out;
    for (const auto& row : session_->query(sql)) {
      out += out.empty() ? "" : "; ";
      for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i].value_or("NULL");
    }
    return out;
  };
  // A sheet without an id gets its number in the report, here 1; a given id such as T is kept.
  EXPECT_EQ(rows("SELECT bs_sheet_name, bs_sheet_id FROM vor4_batch_sheets ORDER BY bs_id"),
            "Regions|1; Totals|T");
  // Values fill the columns from the left, and those not given stay NULL.
  EXPECT_EQ(
      rows("SELECT s.bs_sheet_id, p.bp_name, p.bp_value1, p.bp_value2, p.bp_value3 FROM vor4_batch_params "
           "p JOIN vor4_batch_sheets s ON s.bs_id = p.bp_bs_id ORDER BY p.bp_id"),
      "1|Region|North|South|NULL; 1|Year|2026|NULL|NULL");
  // 615 characters are cut into 250 + 250 + 115, and the fourth part stays NULL. The numbering
  // does not start again with a sheet: the first query is shown under its given id but still
  // counts as 1, so the queries of the second sheet are 2 and 3.
  EXPECT_EQ(rows("SELECT s.bs_sheet_id, q.bq_query_id, length(q.bq_result_sql_1), length(q.bq_result_sql_2), "
                 "length(q.bq_result_sql_3), q.bq_result_sql_4 IS NULL FROM vor4_batch_queries q JOIN "
                 "vor4_batch_sheets s ON s.bs_id = q.bq_bs_id ORDER BY q.bq_id"),
            "1|by region|250|250|115|t; T|2|8|NULL|NULL|t; T|3|8|NULL|NULL|t");
  // Joined again, the parts give the select unchanged. The fourth is left out because joining a
  // NULL with || would make the whole text NULL.
  EXPECT_EQ(scalar("SELECT bq_result_sql_1 || bq_result_sql_2 || bq_result_sql_3 FROM vor4_batch_queries "
                   "WHERE bq_query_id = 'by region'"),
            long_select);
  EXPECT_EQ(
      rows("SELECT d.bqd_type, d.bfund_fun_id, q.bq_query_id FROM vor4_bq_deps d JOIN vor4_batch_queries "
           "q ON q.bq_id = d.bqd_bq_id"),
      "BFUND|" + function + "|by region");
  // The underscore in LIKE stands for any one character, so the pattern takes the first view of
  // each of the queries 1 to 3.
  EXPECT_EQ(count("SELECT count(*) FROM pg_views WHERE viewname LIKE 'vor4_b260614120000q_v1'"), 3);

  const ToolResult r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-15 02:00:01"});
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out << r.err;
  // A result table is named by the query's number in the report and the run's number, q3r1 here,
  // even where the query has an id of its own.
  EXPECT_EQ(count("SELECT n FROM vor4_b260614120000q3r1"), 2);  // the second sheet's second query
  const std::string id = scalar("SELECT br_id::text FROM vor4_batch_reports").value_or("");
  ASSERT_EQ(run_tool({"batch", "remove", "--server", uri(), "--id", id}).exit_code, 0);
  for (const char* table : {"vor4_batch_sheets", "vor4_batch_params", "vor4_batch_queries", "vor4_bq_deps"})
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  // The pattern ends right after the stamp, so a view of any query of the report would be counted.
  EXPECT_EQ(count("SELECT count(*) FROM pg_views WHERE viewname LIKE 'vor4_b260614120000%'"), 0);
}

TEST_F(BatchSchedule, AScheduledReportRunsThroughTheQueue) {
  ToolResult r = schedule(kReport);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("scheduled report Daily numbers (id ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("as VOR4_BATCH_PACKAGE260614120000, first run at 2026-06-15 02:00:00"),
            std::string::npos);
  // The report keeps its job's number and a copy of its date; the join holds only if both agree
  // with the queue.
  EXPECT_EQ(
      count(
          "SELECT count(*) FROM vor4_batch_reports br JOIN vor4_standin.plsql_jobs j ON j.job = br.br_job_id "
          "WHERE j.what = 'VOR4_BATCH_PACKAGE260614120000.RUN;' AND br.br_next_run_date = j.next_date"),
      1);
  // The first run has its row as soon as the report is scheduled, in state 1, before the queue has
  // done anything.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs WHERE brr_run_number = 1 AND brr_state = 1"), 1);
  // Three views for two queries: one for each select and one for the summary select of the second.
  EXPECT_EQ(count("SELECT count(*) FROM pg_views WHERE viewname LIKE 'vor4_b260614120000q%'"), 3);

  r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-15 02:00:05"});
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out << r.err;
  // The first query gives five rows, counted here; the second gives a single row, so its value is
  // read instead.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_b260614120000q1r1"), 5);
  EXPECT_EQ(count("SELECT c FROM vor4_b260614120000q2r1"), 7);  // the failing summary view fell back
  r = run_tool({"batch", "list", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The next run is one day after the planned time and not after the clock of the queue, which was
  // five seconds late. Otherwise the hour would creep with every run.
  EXPECT_NE(r.out.find("Daily numbers: next run 2026-06-16 02:00:00"), std::string::npos) << r.out;
  // The finished run stands at state 9, and the automatic refresh has already added run 2 in state
  // 1.
  EXPECT_NE(r.out.find("runs (number:state) 1:9 2:1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("VOR4_B260614120000Q1R1 VOR4_B260614120000Q2R1"), std::string::npos) << r.out;
  // The same stamp again is taken: the next report gets the second after it.
  r = schedule(std::string(kReport).replace(10, 13, "Other numbers"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("VOR4_BATCH_PACKAGE260614120001"), std::string::npos) << r.out;
}

// How a run ends decides the report's schedule: each case a report scheduled by the tool and run once by
// the queue at a clock, then removed.
TEST_F(BatchSchedule, TheNextRunThroughTheQueue) {
  struct Case {
    const char* what;
    const char* unit;
    int units;
    bool auto_refresh;
    const char* first_run;
    const char* clock;   // of the queue's run
    const char* before;  // SQL run after scheduling, or ""
    const char* runs;    // number:state afterwards
    const char* next;    // the report's next run date and its queued job's, nullptr: none
  };
  // The next date is counted in whole steps from the planned date until it lies after the queue's
  // clock. Daily from 06-12 08:00 at the clock 06-15 10:00, the 13th, 14th and 15th are past, so
  // it is 06-16 08:00. In steps of two weeks from 06-01 at the clock 06-20, 06-15 is past and
  // 06-29 follows. A month from the 31st ends on the last day of a shorter month: 06-30 or 02-28.
  // Runs missed on the way are not made up for; just one new run is added.
  const Case cases[] = {
      {"no automatic refresh", "day", 1, false, "2026-06-15 10:00:00", "2026-06-15 10:00:05", "", "1:9",
       nullptr},
      {"no refresh after a row limit", "day", 1, false, "2026-06-15 10:00:00", "2026-06-15 10:00:05",
       "UPDATE vor4_vor_users SET eu_row_fetch_lmt = 2", "1:8", nullptr},
      {"daily with three missed days", "day", 1, true, "2026-06-12 08:00:00", "2026-06-15 10:00:00", "",
       "1:9 2:1", "2026-06-16 08:00:00"},
      {"weekly with two units", "week", 2, true, "2026-06-15 10:00:00", "2026-06-15 10:00:05", "", "1:9 2:1",
       "2026-06-29 10:00:00"},
      {"weekly with two units, a run missed", "week", 2, true, "2026-06-01 10:00:00", "2026-06-20 00:00:00",
       "", "1:9 2:1", "2026-06-29 10:00:00"},
      {"monthly from the 31st", "month", 1, true, "2026-05-31 10:00:00", "2026-05-31 10:00:05", "", "1:9 2:1",
       "2026-06-30 10:00:00"},
      {"monthly from the 31st of January", "month", 1, true, "2026-01-31 10:00:00", "2026-01-31 10:00:05", "",
       "1:9 2:1", "2026-02-28 10:00:00"},
      {"run 7 is followed by run 8", "hour", 3, true, "2026-06-15 10:00:00", "2026-06-15 10:00:05",
       "UPDATE vor4_br_runs SET brr_run_number = 7", "7:9 8:1", "2026-06-15 13:00:00"},
      // The identifier sequence gives the result table's row and no more: the next run cannot be added.
      {"the next run cannot be queued", "day", 1, true, "2026-06-15 10:00:00", "2026-06-15 10:00:05",
       "DO $$ BEGIN EXECUTE format('ALTER SEQUENCE vor4_id_seq MAXVALUE %s', (SELECT last_value + 1 FROM "
       "vor4_id_seq)); END $$",
       "1:3", nullptr},
  };
  for (const Case& c : cases) {
    // Doubled braces give single ones in the JSON, and fmt writes the bool as true or false, which
    // JSON takes as it is. The query gives five rows so that a row limit of 2 is exceeded.
    const std::string definition = fmt::format(
        R"j({{"name": "R", "owner": "OWNER1", "unit": "{}", "units": {}, "auto_refresh": {},
            "first_run": "{}", "queries": [{{"select": "SELECT g FROM generate_series(1, 5) g",
            "columns": [{{"name": "n", "type": "numeric"}}]}}]}})j",
        c.unit, c.units, c.auto_refresh, c.first_run);
    ASSERT_EQ(schedule(definition).exit_code, 0) << c.what;
    // An empty text begins with its end mark, so there is nothing to run in that case.
    if (*c.before) session_->execute(c.before);
    const ToolResult r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", c.clock});
    // The queue counts the job as done even where the next run could not be added; that failure
    // shows only in the state of the run, 3.
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find(": done"), std::string::npos) << c.what << ": " << r.out;
    std::string runs;
    for (const auto& row : session_->query("SELECT brr_run_number, brr_state FROM vor4_br_runs ORDER BY 1"))
      runs += (runs.empty() ? "" : " ") + row[0].value_or("") + ":" + row[1].value_or("");
    EXPECT_EQ(runs, c.runs) << c.what;
    // A report without a next run has NULL here, which compares equal to an empty optional.
    EXPECT_EQ(scalar("SELECT br_next_run_date::text FROM vor4_batch_reports"),
              c.next ? std::optional<std::string>(c.next) : std::nullopt)
        << c.what;
    // The inner select is wrapped in an outer one so that a report without a job gives one row
    // with NULL and not an empty result.
    EXPECT_EQ(
        scalar("SELECT (SELECT j.next_date::text FROM vor4_batch_reports br JOIN vor4_standin.plsql_jobs "
               "j ON j.job = br.br_job_id)"),
        c.next ? std::optional<std::string>(c.next) : std::nullopt)
        << c.what;
    // Counts all the jobs, so one that is queued but not recorded on the report is caught too.
    EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), c.next ? 1 : 0) << c.what;
    // The owner and the sequence outlast the report, so both settings are put back for each case;
    // a maximum left on the sequence would deny the next case its identifiers.
    session_->execute("UPDATE vor4_vor_users SET eu_row_fetch_lmt = NULL");
    session_->execute("ALTER SEQUENCE vor4_id_seq NO MAXVALUE");
    const std::string id = scalar("SELECT br_id::text FROM vor4_batch_reports").value_or("");
    // The checks above read whole tables without naming a report, so each case has to start with
    // none left.
    ASSERT_EQ(run_tool({"batch", "remove", "--server", uri(), "--id", id}).exit_code, 0) << c.what;
  }
}

// Takes one report through its commands in an order that matters: moved and run, then cancelled so
// that it stays without a job, then removed. Commands that no longer apply are tried after the
// cancel and after the remove.
TEST_F(BatchSchedule, MovedCancelledAndRemoved) {
  ASSERT_EQ(schedule(kReport).exit_code, 0);
  const std::string id = scalar("SELECT br_id::text FROM vor4_batch_reports").value_or("");
  // The first text is the command and has to be there; the rest follows after the report's id.
  auto batch = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"batch", more[0], "--server", uri(), "--id", id};
    args.insert(args.end(), more.begin() + 1, more.end());
    return run_tool(args);
  };
  ToolResult r = batch({"move", "--to", "2026-07-01 06:00:00"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "report " + id + ": moved\n");
  // A move has to change the date in both places, on the job and on the report.
  EXPECT_EQ(
      count(
          "SELECT count(*) FROM vor4_batch_reports br JOIN vor4_standin.plsql_jobs j ON j.job = br.br_job_id "
          "WHERE j.next_date = TIMESTAMP '2026-07-01 06:00:00' AND br.br_next_run_date = j.next_date"),
      1);
  // This clock is past the first run date of 06-15, so the old date would have run the job here.
  r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-06-30 00:00:00"});
  EXPECT_EQ(r.out, "");  // moved past this clock
  // A job is due at the very second of its date, not only after it.
  r = run_tool({"jobs", "run-due", "--server", uri(), "--clock", "2026-07-01 06:00:00"});
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out << r.err;

  // The run above has queued a next one, so there is a job to cancel. The report stays, with its
  // job and next date set to NULL.
  r = batch({"cancel"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 0);
  EXPECT_EQ(
      count("SELECT count(*) FROM vor4_batch_reports WHERE br_job_id IS NULL AND br_next_run_date IS NULL"),
      1);
  // The report exists but has no job, so the error is raised at the server and ends with 1, unlike
  // the 7 of a report that is not found.
  r = batch({"move", "--to", "2026-07-02 06:00:00"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("nothing was changed: error -20004: the report has no job to move"), std::string::npos)
      << r.err;

  // Removing has to work for a report without a job, and also takes the result tables that its run
  // made.
  r = batch({"remove"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_batch_reports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_br_runs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_bq_tables"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'vor4_b260614120000%'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_views WHERE viewname LIKE 'vor4_b260614120000%'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_units WHERE unit_name LIKE 'VOR4_BATCH_PACKAGE%'"),
            0);
  // The same command that succeeded before now finds no report and names the id it was given.
  r = batch({"cancel"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "brinsql: no report " + id + "; nothing was changed\n");
}

}  // namespace
}  // namespace brinsql::test
