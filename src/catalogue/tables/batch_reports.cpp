// Scheduled report tables: the reports, their sheets, queries, parameters and query dependencies, the runs
// and the result table of each query in each run.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// A report has sheets, a sheet has parameters and queries, and a query has dependencies. Runs hang
// on the report, not on a sheet, and a result table joins one query to one run: a report with
// three queries and four runs can have up to twelve. Each child carries its parent's identifier
// under a foreign key, so parents must be inserted first and, as far as the keys decide, children
// deleted first.
std::vector<Table> batch_report_tables() {
  // The list is not in dependency order: VOR4_BATCH_PARAMS refers to VOR4_BATCH_SHEETS, which
  // stands further down, and that refers to VOR4_BATCH_REPORTS. Foreign keys can therefore be
  // added only once the tables they point to exist, including users, frequency units, expressions
  // and functions, which are defined elsewhere. The four result SQL chunks hold 1000 characters in
  // all; a text of 600 fills two, puts 100 in the third and leaves the fourth null. BR_JOB_ID is
  // unique yet nullable, so under Oracle's rules several reports may have no job.
  return {
      // The parameter values with which a sheet runs; the sheet column follows the six values.
      Table{
          .name = "VOR4_BATCH_PARAMS",
          .short_name = "BP",
          .columns =
              {
                  {"BP_ID", number("10"), not_null},
                  {"BP_NAME", varchar("100"), not_null},
                  {"BP_VALUE1", varchar("250"), not_null},
                  {"BP_VALUE2", varchar("250"), null},
                  {"BP_VALUE3", varchar("250"), null},
                  {"BP_VALUE4", varchar("250"), null},
                  {"BP_VALUE5", varchar("250"), null},
                  {"BP_VALUE6", varchar("250"), null},
                  {"BP_BS_ID", number("10"), not_null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BP_BS_ID", "BP_NAME"}),
                  foreign_key("VOR4_BP_BS_FK", "BP_BS_ID", "VOR4_BATCH_SHEETS"),
              },
          .indexes = {},
      },
      // The queries of a sheet, with the result SQL text in four chunks of 250 characters.
      Table{
          .name = "VOR4_BATCH_QUERIES",
          .short_name = "BQ",
          .columns =
              {
                  {"BQ_ID", number("10"), not_null},
                  {"BQ_BS_ID", number("10"), not_null},
                  {"BQ_QUERY_ID", varchar("240"), not_null},
                  {"BQ_RESULT_SQL_1", varchar("250"), null},
                  {"BQ_RESULT_SQL_2", varchar("250"), null},
                  {"BQ_RESULT_SQL_3", varchar("250"), null},
                  {"BQ_RESULT_SQL_4", varchar("250"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BQ_BS_ID", "BQ_QUERY_ID"}),
                  foreign_key("VOR4_BQ_BS_FK", "BQ_BS_ID", "VOR4_BATCH_SHEETS"),
              },
          .indexes = {},
      },
      // One row per scheduled report: owner, job, next run and refresh frequency.
      Table{
          .name = "VOR4_BATCH_REPORTS",
          .short_name = "BR",
          .columns =
              {
                  {"BR_ID", number("10"), not_null},
                  {"BR_NAME", varchar("100"), not_null},
                  {"BR_WORKBOOK_NAME", varchar("240"), not_null},
                  {"BR_DESCRIPTION", varchar("240"), null},
                  {"BR_NEXT_RUN_DATE", date(), null},
                  {"BR_JOB_ID", number("22"), null},
                  {"BR_EXPIRY", number("22"), null},
                  {"BR_COMPLETION_DATE", date(), null},
                  {"BR_NUM_FREQ_UNITS", number("22"), null},
                  {"BR_EU_ID", number("10"), not_null},
                  {"BR_RFU_ID", number("10"), not_null},
                  {"BR_AUTO_REFRESH", number("1"), not_null},
                  {"BR_REPORT_SCHEMA", varchar("64"), not_null},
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
      },
      // The sheets that a report runs.
      Table{
          .name = "VOR4_BATCH_SHEETS",
          .short_name = "BS",
          .columns =
              {
                  {"BS_ID", number("10"), not_null},
                  {"BS_BR_ID", number("10"), not_null},
                  {"BS_SHEET_NAME", varchar("240"), not_null},
                  {"BS_SHEET_ID", varchar("240"), not_null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BS_BR_ID", "BS_SHEET_ID"}),
                  foreign_key("VOR4_BS_BR_FK", "BS_BR_ID", "VOR4_BATCH_REPORTS"),
              },
          .indexes = {},
      },
      // The repository elements a batch query depends on: a filter ('BFILD'), an item ('BID') or a
      // function ('BFUND'), each in a column of its own.
      Table{
          .name = "VOR4_BQ_DEPS",
          .short_name = "BQD",
          .columns =
              {
                  {"BQD_ID", number("10"), not_null},
                  {"BQD_TYPE", varchar("10"), not_null},
                  {"BQD_BQ_ID", number("10"), not_null},
                  {"BFILD_FIL_ID", number("10"), null},
                  {"BID_IT_ID", number("10"), null},
                  {"BFUND_FUN_ID", number("10"), null},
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
      },
      // One row per result table, that is per query and run.
      Table{
          .name = "VOR4_BQ_TABLES",
          .short_name = "BQT",
          .columns =
              {
                  {"BQT_ID", number("10"), not_null},
                  {"BQT_BQ_ID", number("10"), not_null},
                  {"BQT_BRR_ID", number("10"), not_null},
                  {"BQT_TABLE_NAME", varchar("64"), not_null},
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
      },
      // One row per run of a report, past, current or next, with its state and outcome.
      Table{
          .name = "VOR4_BR_RUNS",
          .short_name = "BRR",
          .columns =
              {
                  {"BRR_ID", number("10"), not_null},
                  {"BRR_BR_ID", number("10"), not_null},
                  {"BRR_RUN_NUMBER", number("22"), not_null},
                  {"BRR_STATE", number("2"), not_null},
                  {"BRR_RUN_DATE", date(), null},
                  {"BRR_SVR_ERR_CODE", number(), null},
                  {"BRR_SVR_ERR_TEXT", varchar("240"), null},
                  {"BRR_ACT_ELAP_TIME", number(), null},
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
      },
  };
}

}  // namespace brinsql::catalogue
