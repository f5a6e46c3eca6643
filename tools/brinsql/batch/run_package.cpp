/*
 * Writes the PL/SQL source of a report's run package as plain text; running it is left to
 * schedule_report. The names built here from the time stamp tie a report's rows, views and package
 * together, so finding and removing a report depend on their form.
 */
#include "batch/run_package.h"

#include <fmt/core.h>

#include "sql_text.h"

namespace brinsql::tool {

// With a 12-digit stamp the name is 18 + 12 = 30 characters, Oracle's classic limit for an
// identifier.
std::string run_package_name(const std::string& time_stamp) { return "VOR4_BATCH_PACKAGE" + time_stamp; }

// Stamp 270105080000 and query 2 give "VOR4_B270105080000Q2". The stamp starts at position 7,
// where find_report and list_reports cut it out again.
std::string query_prefix(const std::string& time_stamp, int query_number) {
  return "VOR4_B" + time_stamp + "Q" + std::to_string(query_number);
}

std::string run_package_script(const RunPackage& p) {
  const std::string name = run_package_name(p.time_stamp);
  std::string queries;
  // Writes one ExecuteQuery call per query, in report order. The sumo_id is a trailing argument,
  // left out when there is no summary.
  for (const RunPackageQuery& q : p.queries)
    queries += fmt::format(
        "        VOR4_BATCH_USER.ExecuteQuery(vorSchemaName, timeStamp, batchReportRunId, batchReportRunNo,\n"
        "                                     userName, {}, {},\n"
        "                                     {},\n"
        "                                     {},\n"
        "                                     commitSize, rowFetchLimit{});\n",
        q.query_id, q.number, sql_literal(q.create_table_cols), sql_literal(q.insert_values),
        q.sumo_id ? ", " + *q.sumo_id : "");
  // The name lands in a "--" comment of the package body; a line break in it would end the comment
  // and turn the rest into code.
  std::string report = p.report_name;
  for (char& c : report)
    if (c == '\n' || c == '\r') c = ' ';
  // The inner block catches an error from opening the run or from a query, so ScheduleRun is still
  // reached, with runError TRUE.
  return fmt::format(
      "CREATE OR REPLACE PACKAGE {0} AS\n"
      "  PROCEDURE RUN;\n"
      "END {0};\n"
      "/\n"
      "CREATE OR REPLACE PACKAGE BODY {0} AS\n"
      "  -- The run of the scheduled report {1} (BR_ID {2}), written by brinsql batch schedule.\n"
      "  PROCEDURE RUN IS\n"
      "    vorSchemaName CONSTANT VARCHAR2(30) := {3};\n"
      "    batchReportId CONSTANT NUMBER := {2};\n"
      "    timeStamp CONSTANT VARCHAR2(12) := '{4}';\n"
      "    startDate DATE := SYSDATE;\n"
      "    userName VARCHAR2(128);\n"
      "    commitSize NUMBER;\n"
      "    rowFetchLimit NUMBER;\n"
      "    batchReportRunNo NUMBER;\n"
      "    batchReportRunId NUMBER;\n"
      "    runError BOOLEAN := FALSE;\n"
      "  BEGIN\n"
      "    IF VOR4_BATCH_USER.IsReportValid(vorSchemaName, batchReportId) THEN\n"
      "      VOR4_BATCH_USER.GetUserLimits(vorSchemaName, batchReportId, userName, commitSize, "
      "rowFetchLimit);\n"
      "      VOR4_BATCH_USER.SetExpiredRuns(vorSchemaName, userName);\n"
      "      BEGIN\n"
      "        VOR4_BATCH_USER.SetBatchReportRunInProgress(vorSchemaName, batchReportId, batchReportRunNo,\n"
      "                                                    batchReportRunId);\n"
      "{5}"
      "      EXCEPTION\n"
      "        WHEN OTHERS THEN\n"
      "          runError := TRUE;\n"
      "      END;\n"
      "      VOR4_BATCH_USER.ScheduleRun(vorSchemaName, timeStamp, batchReportId, batchReportRunId,\n"
      "                                  batchReportRunNo, runError, startDate);\n"
      "      COMMIT;\n"
      "    END IF;\n"
      "  END RUN;\n"
      "END {0};\n"
      "/\n",
      name, report, p.report_id, sql_literal(p.repository_schema), p.time_stamp, queries);
}

}  // namespace brinsql::tool
