// Scheduled report tables: the reports, their sheets, queries, parameters and query dependencies, the runs
// and the result table of each query in each run.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Returns the table definitions for scheduled reports as plain data, for the catalogue to turn
// into install steps. Rows hang together from the report down: a report owns sheets and runs, a
// sheet owns parameter values and queries, a query owns its dependencies, and a result table joins
// one query to one run. The list is not in that order: parameters come first and refer to sheets,
// which come later, and other keys lead to users, frequency units, expressions and functions
// outside this list. The foreign keys can therefore be added only once the tables they refer to
// exist with their primary keys.
std::vector<Table> batch_report_tables() {
  // Unique keys set the scope of each name. A report name is unique across the repository, but a
  // run number only within its report: reports 12 and 13 may both have a run 3, while a second run
  // 3 of report 12 is refused. BR_JOB_ID may be null in many rows, because Oracle leaves wholly
  // null keys out of a unique constraint. In VOR4_BQ_DEPS the type and query are never null, so
  // the key still works with empty subtype columns: two 'BID' rows for query 7 and item 50
  // collide, since Oracle compares the parts that are filled.
  return {
      // The parameter values with which a sheet runs; the sheet column follows the six values.
      Table{
          .name = "VOR4_BATCH_PARAMS",
          .short_name = "BP",
          .columns =
              {
                  {"BP_ID", number("10"), not_null, "Identifier"},
                  {"BP_NAME", varchar("100"), not_null, "The parameter's name"},
                  {"BP_VALUE1", varchar("250"), not_null, "First value"},
                  {"BP_VALUE2", varchar("250"), null, "Second value"},
                  {"BP_VALUE3", varchar("250"), null, "Third value"},
                  {"BP_VALUE4", varchar("250"), null, "Fourth value"},
                  {"BP_VALUE5", varchar("250"), null, "Fifth value"},
                  {"BP_VALUE6", varchar("250"), null, "Sixth value"},
                  {"BP_BS_ID", number("10"), not_null, "The sheet"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BP_BS_ID", "BP_NAME"}),
                  foreign_key("VOR4_BP_BS_FK", "BP_BS_ID", "VOR4_BATCH_SHEETS"),
              },
          .indexes = {},
          .purpose = "The parameter values with which a sheet runs; the sheet column follows the six values",
      },
      // The queries of a sheet, with the result SQL text in four chunks of 250 characters.
      Table{
          .name = "VOR4_BATCH_QUERIES",
          .short_name = "BQ",
          .columns =
              {
                  {"BQ_ID", number("10"), not_null, "Identifier; the batchQueryId of the package"},
                  {"BQ_BS_ID", number("10"), not_null, "The sheet"},
                  {"BQ_QUERY_ID", varchar("240"), not_null,
                   "The query's identifier, as text; unique within the sheet"},
                  {"BQ_RESULT_SQL_1", varchar("250"), null, "Result SQL text, first part"},
                  {"BQ_RESULT_SQL_2", varchar("250"), null, "Result SQL text, second part"},
                  {"BQ_RESULT_SQL_3", varchar("250"), null, "Result SQL text, third part"},
                  {"BQ_RESULT_SQL_4", varchar("250"), null, "Result SQL text, fourth part"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BQ_BS_ID", "BQ_QUERY_ID"}),
                  foreign_key("VOR4_BQ_BS_FK", "BQ_BS_ID", "VOR4_BATCH_SHEETS"),
              },
          .indexes = {},
          .purpose = "The queries of a sheet, with the result SQL text in four chunks of 250 characters",
      },
      // One row per scheduled report: owner, job, next run and refresh frequency.
      Table{
          .name = "VOR4_BATCH_REPORTS",
          .short_name = "BR",
          .columns =
              {
                  {"BR_ID", number("10"), not_null, "Identifier; the batchReportId of the package"},
                  {"BR_NAME", varchar("100"), not_null, "The report's name, unique in the whole repository"},
                  {"BR_WORKBOOK_NAME", varchar("240"), not_null, "Name of the workbook that the report runs"},
                  {"BR_DESCRIPTION", varchar("240"), null, "Description"},
                  {"BR_NEXT_RUN_DATE", date(), null,
                   "Date and time at which the report's job is next due; the starting point of the next-date "
                   "computation"},
                  {"BR_JOB_ID", number("22"), null,
                   "Number of the job-queue job that will run the report next; written with "
                   "BR_NEXT_RUN_DATE"},
                  {"BR_EXPIRY", number("22"), null,
                   "Days after a run's BRR_RUN_DATE at which a ready run expires; NULL: its runs never "
                   "expire"},
                  {"BR_COMPLETION_DATE", date(), null,
                   "Completion date; the package neither reads nor writes it"},
                  {"BR_NUM_FREQ_UNITS", number("22"), null, "Number of frequency units between two runs"},
                  {"BR_EU_ID", number("10"), not_null,
                   "Owner (a VOR4_VOR_USERS row); the package takes the owner's user name, commit size and "
                   "row fetch limit from it"},
                  {"BR_RFU_ID", number("10"), not_null, "Refresh frequency unit (a VOR4_FREQ_UNITS row)"},
                  {"BR_AUTO_REFRESH", number("1"), not_null,
                   "1: after each run the report is scheduled again; 0: it is not"},
                  {"BR_REPORT_SCHEMA", varchar("64"), not_null,
                   "Name of the report's database schema; the package neither reads nor writes it"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BR_NAME"}),
                  unique(2, {"BR_JOB_ID"}),
                  foreign_key("VOR4_BR_EU_FK", "BR_EU_ID", "VOR4_VOR_USERS"),
                  foreign_key("VOR4_BR_RFU_FK", "BR_RFU_ID", "VOR4_FREQ_UNITS"),
                  check(1, "br_auto_refresh IN ( 1 , 0 )"),
              },
          .indexes = {},
          .purpose = "One row per scheduled report: owner, job, next run and refresh frequency",
      },
      // The sheets that a report runs.
      Table{
          .name = "VOR4_BATCH_SHEETS",
          .short_name = "BS",
          .columns =
              {
                  {"BS_ID", number("10"), not_null, "Identifier"},
                  {"BS_BR_ID", number("10"), not_null, "The report"},
                  {"BS_SHEET_NAME", varchar("240"), not_null, "The sheet's name"},
                  {"BS_SHEET_ID", varchar("240"), not_null,
                   "The sheet's identifier, as text; unique within the report"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BS_BR_ID", "BS_SHEET_ID"}),
                  foreign_key("VOR4_BS_BR_FK", "BS_BR_ID", "VOR4_BATCH_REPORTS"),
              },
          .indexes = {},
          .purpose = "The sheets that a report runs",
      },
      // The repository elements a batch query depends on: a filter ('BFILD'), an item ('BID') or a
      // function ('BFUND'), each in a column of its own.
      Table{
          .name = "VOR4_BQ_DEPS",
          .short_name = "BQD",
          .columns =
              {
                  {"BQD_ID", number("10"), not_null, "Identifier"},
                  {"BQD_TYPE", varchar("10"), not_null, "Subtype: 'BFILD', 'BID' or 'BFUND'"},
                  {"BQD_BQ_ID", number("10"), not_null, "The batch query"},
                  {"BFILD_FIL_ID", number("10"), null,
                   "Subtype 'BFILD': the filter (a VOR4_EXPRESSIONS row)"},
                  {"BID_IT_ID", number("10"), null, "Subtype 'BID': the item (a VOR4_EXPRESSIONS row)"},
                  {"BFUND_FUN_ID", number("10"), null,
                   "Subtype 'BFUND': the function (a VOR4_FUNCTIONS row)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BQD_TYPE", "BQD_BQ_ID", "BFILD_FIL_ID", "BID_IT_ID", "BFUND_FUN_ID"}),
                  foreign_key("VOR4_BFILD_FIL_FK", "BFILD_FIL_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_BFUND_FUN_FK", "BFUND_FUN_ID", "VOR4_FUNCTIONS"),
                  foreign_key("VOR4_BID_IT_FK", "BID_IT_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_BQD_BQ_FK", "BQD_BQ_ID", "VOR4_BATCH_QUERIES"),
                  check(1, "bqd_type IN ('BFUND', 'BFILD', 'BID')"),
              },
          .indexes = {},
          .purpose = "The repository elements a batch query depends on: a filter ('BFILD'), an item ('BID') "
                     "or a function ('BFUND'), each in a column of its own",
      },
      // One row per result table, that is per query and run.
      Table{
          .name = "VOR4_BQ_TABLES",
          .short_name = "BQT",
          .columns =
              {
                  {"BQT_ID", number("10"), not_null, "Identifier, drawn from VOR4_ID_SEQ by the package"},
                  {"BQT_BQ_ID", number("10"), not_null, "The batch query"},
                  {"BQT_BRR_ID", number("10"), not_null, "The run"},
                  {"BQT_TABLE_NAME", varchar("64"), not_null,
                   "Name of the result table, unqualified (at most 30 characters)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BQT_TABLE_NAME"}),
                  unique(2, {"BQT_BQ_ID", "BQT_BRR_ID"}),
                  foreign_key("VOR4_BQT_BQ_FK", "BQT_BQ_ID", "VOR4_BATCH_QUERIES"),
                  foreign_key("VOR4_BQT_BRR_FK", "BQT_BRR_ID", "VOR4_BR_RUNS"),
              },
          .indexes = {},
          .purpose = "One row per result table, that is per query and run",
      },
      // One row per run of a report, past, current or next, with its state and outcome.
      Table{
          .name = "VOR4_BR_RUNS",
          .short_name = "BRR",
          .columns =
              {
                  {"BRR_ID", number("10"), not_null, "Identifier; the batchReportRunId of the package"},
                  {"BRR_BR_ID", number("10"), not_null, "The report"},
                  {"BRR_RUN_NUMBER", number("22"), not_null,
                   "The run's number within its report; each run that the package adds takes the number of "
                   "the run just executed plus 1"},
                  {"BRR_STATE", number("2"), not_null,
                   "The run's state: 1 submitted, 2 in progress, 3 submission error, 4 run error, 5 report "
                   "deleted, 6 repository changed, 7 expired, 8 row limit, 9 ready"},
                  {"BRR_RUN_DATE", date(), null,
                   "When the run started (set when it goes in progress); expiry counts from it"},
                  {"BRR_SVR_ERR_CODE", number(), null,
                   "The database server's error code of a failed run (the negative code of the server "
                   "error)"},
                  {"BRR_SVR_ERR_TEXT", varchar("240"), null,
                   "The first 240 characters of the server's error message"},
                  {"BRR_ACT_ELAP_TIME", number(), null, "The run's actual elapsed time, in whole seconds"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BRR_BR_ID", "BRR_RUN_NUMBER"}),
                  foreign_key("VOR4_BRR_BR_FK", "BRR_BR_ID", "VOR4_BATCH_REPORTS"),
                  check(1, "brr_state in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9)"),
              },
          .indexes = {},
          .purpose = "One row per run of a report, past, current or next, with its state and outcome",
      },
  };
}

}  // namespace brinsql::catalogue
