// Report definitions as the scheduling tool reads them, and the run package it writes for a report.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "batch/report.h"
#include "batch/run_package.h"

namespace brinsql::tool {

namespace {

// Checks the two halves of scheduling a report separately, with no database. JSON text goes
// through parse_report, which either returns a filled ReportDefinition or throws a ReportError
// whose message names the fault. A RunPackage built by hand, not from a parsed definition, goes
// through run_package_script, and the PL/SQL text that comes back is searched for its calls in
// order. This first text is the full form of a definition, with one sheet, two queries and a
// summary on the second.
const std::string kValid = R"j({
  "name": "Sales by store", "owner": "SCOTT", "description": "weekly totals",
  "frequency": {"unit": "week", "count": 2}, "auto_refresh": false, "expiry": 10.5,
  "first_run": "2027-01-05 08:00:00", "schema": "vor_batch",
  "sheets": [
    {"name": "Stores", "parameters": [{"name": "Region", "values": ["North", "East"]}],
     "queries": [
       {"select": "SELECT store_name, sum(dollar_sales) FROM sales_fact GROUP BY 1",
        "columns": [{"name": "store", "type": "varchar2(40)"
}, {"name": "TOTAL", "type": "NUMBER(12,2)"}]
},
       {"select": "SELECT 1 AS n", "columns": [{"name": "N", "type": "NUMBER"}],
        "summary": {"select": "SELECT 2", "sumo_id": 100123}}]
}]
})j";

TEST(ReportDefinition, AValidDefinitionIsReadWhole) {
  const ReportDefinition r = parse_report(kValid);
  EXPECT_EQ(r.name, "Sales by store");
  EXPECT_EQ(r.workbook, "Sales by store");  // the name, where no workbook is given
  // The unit's word is resolved to an id while "count" stays apart in units, so every two weeks is
  // read as 2003 and 2.
  EXPECT_EQ(r.unit.id, 2003);
  EXPECT_EQ(r.units, 2);
  EXPECT_FALSE(r.auto_refresh);
  // The JSON number 10.5 is held as text, so its decimals come through unchanged.
  EXPECT_EQ(r.expiry, "10.5");
  EXPECT_EQ(r.schema, "vor_batch");
  ASSERT_EQ(r.sheets.size(), 1u);
  ASSERT_EQ(r.sheets[0].queries.size(), 2u);
  // Names and types are put in upper case on reading: "store" becomes STORE and "varchar2(40)"
  // becomes VARCHAR2(40). Two names that differ only in case therefore collide.
  EXPECT_EQ(r.sheets[0].queries[0].columns[0].name, "STORE");
  EXPECT_EQ(r.sheets[0].queries[0].columns[0].type, "VARCHAR2(40)");
  // The summary's sumo_id is a number in the JSON but text in the definition, the same form that
  // the run package takes.
  EXPECT_EQ(r.sheets[0].queries[1].sumo_id, "100123");
  EXPECT_EQ(r.sheets[0].parameters[0].values, (std::vector<std::string>{"North", "East"}));
}

// The short form leaves out "sheets", "count" and "auto_refresh". The top-level queries are
// wrapped in a single sheet, the count falls back to 1 and refreshing is on unless it is turned
// off.
TEST(ReportDefinition, QueriesAtTheTopMakeOneSheet) {
  const ReportDefinition r = parse_report(R"j({"name": "R", "owner": "U", "frequency": {"unit": "day"},
    "first_run": "2027-02-28 23:59:59", "queries": [{"select": "SELECT 1", "columns": [{"name": "A", "type": "DATE"}]}]})j");
  ASSERT_EQ(r.sheets.size(), 1u);
  EXPECT_EQ(r.units, 1);
  EXPECT_TRUE(r.auto_refresh);
}

TEST(ReportDefinition, WhatIsWrongIsNamedBeforeAnythingIsWritten) {
  // Both fragments are members without their braces, so that a case can join a sound half to a
  // faulty one. A case that breaks a head member spells out its own head and adds the sound query;
  // a case that breaks a query does the reverse.
  const std::string head =
      R"j("name": "R", "owner": "U", "frequency": {"unit": "day"}, "first_run": "2027-01-01 08:00:00")j";
  const std::string query =
      R"j("queries": [{"select": "SELECT 1", "columns": [{"name": "A", "type": "NUMBER"}]}])j";
  struct Case {
    std::string json;
    std::string message;
  };
  // Messages are matched as substrings. Some inputs have the right shape and fail on their value:
  // 30 February fits the date pattern, and "A" and "a" are one column once in upper case. The last
  // statement is "SELECT " plus 994 letters, 7 + 994 = 1001 characters, just one over the limit.
  const std::vector<Case> cases = {
      {"{not json", "not JSON"},
      {"[]", "a JSON object"},
      {"{" + query + "}", "\"name\" is missing"},
      {R"j({"name": "R", "frequency": {"unit": "day"}, "first_run": "2027-01-01 08:00:00", )j" + query + "}",
       "\"owner\" is missing"},
      {R"j({"name": "R", "owner": "U", "frequency": {"unit": "fortnight"}, "first_run": "2027-01-01 08:00:00", )j" +
           query + "}",
       "unknown unit \"fortnight\" (known: minute, hour, day, week, month, year)"},
      {R"j({"name": "R", "owner": "U", "frequency": {"unit": "day", "count": 0}, "first_run": "2027-01-01 08:00:00", )j" +
           query + "}",
       "\"count\" is a whole number of units"},
      {R"j({"name": "R", "owner": "U", "frequency": {"unit": "day"}, "first_run": "2027-02-30 08:00:00", )j" +
           query + "}",
       "\"first_run\" is a date and time"},
      {"{" + head + "}", "\"queries\" lists"},
      {"{" + head +
           R"j(, "queries": [{"select": "SELECT 1; DROP TABLE x", "columns": [{"name": "A", "type": "NUMBER"}]}]})j",
       "exactly one SELECT statement"},
      {"{" + head +
           R"j(, "queries": [{"select": "DELETE FROM x", "columns": [{"name": "A", "type": "NUMBER"}]}]})j",
       "must be a SELECT"},
      {"{" + head +
           R"j(, "queries": [{"select": "SELECT 1", "columns": [{"name": "A b", "type": "NUMBER"}]}]})j",
       "\"A b\" is not a column name"},
      {"{" + head +
           R"j(, "queries": [{"select": "SELECT 1", "columns": [{"name": "A", "type": "NUMBER); DROP"}]}]})j",
       "is not a result column type"},
      {"{" + head +
           R"j(, "queries": [{"select": "SELECT 1", "columns": [{"name": "A", "type": "NUMBER"}, {"name": "a", "type": "DATE"}]}]})j",
       "named twice"},
      {"{" + head +
           R"j(, "queries": [{"select": "SELECT 1", "columns": [{"name": "A", "type": "NUMBER"}], "summary": {"select": "SELECT 2"}}]})j",
       "\"sumo_id\""},
      {"{" + head + R"j(, "queries": [{"select": "SELECT )j" + std::string(994, 'x') +
           R"j(", "columns": [{"name": "A", "type": "NUMBER"}]}]})j",
       "longer than 1000 characters"},
  };
  // An accepted definition is recorded as a failure without ending the loop, so one run reports
  // every case that goes wrong. The trace is cut to 200 characters because the last case is over a
  // thousand long.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 200));
    try {
      parse_report(c.json);
      ADD_FAILURE() << "accepted";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(RunPackage, RunFollowsTheCallingOrderOfARun) {
  RunPackage p{"010315143000", "vor", "100234", "Sales", {}};
  // The two queries differ in their last member: the first has no summary, the second carries the
  // id of one, which must appear as an extra argument of its call.
  p.queries.push_back({"100240", 1, "STORE VARCHAR2(40)", "batch_rec.STORE", std::nullopt});
  p.queries.push_back({"100241", 2, "N NUMBER", "batch_rec.N", std::string("100123")});
  const std::string text = run_package_script(p);
  // The 18 characters of VOR4_BATCH_PACKAGE and the 12 of the time stamp make exactly 30, the
  // traditional limit for an Oracle identifier, so a longer prefix or stamp would not fit.
  EXPECT_EQ(run_package_name(p.time_stamp).size(), 30u);
  EXPECT_EQ(query_prefix(p.time_stamp, 2), "VOR4_B010315143000Q2");
  // Position 0 means that the script opens with the package specification, with nothing before it.
  EXPECT_EQ(text.find("CREATE OR REPLACE PACKAGE VOR4_BATCH_PACKAGE010315143000 AS\n  PROCEDURE RUN;\n"), 0u);
  // Each call after the one before it; the second query passes its summary.
  std::size_t at = 0;
  for (const std::string_view call :
       {"IsReportValid(vorSchemaName, batchReportId)", "GetUserLimits(",
        "SetExpiredRuns(vorSchemaName, userName)", "SetBatchReportRunInProgress(", "ExecuteQuery(",
        "100240, 1,", "'STORE VARCHAR2(40)'", "'batch_rec.STORE'", "commitSize, rowFetchLimit);",
        "ExecuteQuery(", "100241, 2,", "commitSize, rowFetchLimit, 100123);",
        "WHEN OTHERS THEN\n          runError := TRUE;",
        "ScheduleRun(vorSchemaName, timeStamp, batchReportId, batchReportRunId",
        "batchReportRunNo, runError, startDate);", "COMMIT;", "END VOR4_BATCH_PACKAGE010315143000;\n/\n"}) {
    const auto next = text.find(call, at);
    ASSERT_NE(next, std::string::npos) << call << " after position " << at << " in\n" << text;
    // Resuming one character past the last match is what proves the order, and lets the second
    // "ExecuteQuery(" in the list find the second call instead of the first again.
    at = next + 1;
  }
  // These declarations are looked for from the start of the text, so their place among the calls
  // is not checked.
  EXPECT_NE(text.find("vorSchemaName CONSTANT VARCHAR2(30) := 'vor';"), std::string::npos);
  EXPECT_NE(text.find("startDate DATE := SYSDATE;"), std::string::npos);
}

}  // namespace

}  // namespace brinsql::tool
