// Statistics tables: the plan table in the database server's own layout and the recorded query
// statistics.
#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> statistics_tables() {
  // Check 1 wraps only the two nullable columns in the null replacement: a null qs_cost counts as
  // 0 and passes, -1 fails, and the elapsed times need no wrapping because they are not_null. The
  // <IFNULL> and <ENDFUNC> markers are not SQL and have to be replaced before a server sees the
  // text. Each item list spans eight chunks of 250 bytes, 2000 bytes in all. QS_OBJECT_USE_KEY
  // holds 21 identifiers of ten digits (210 digits and 20 dots make 230); a 22nd would need 241
  // characters. The created columns are spelled out because audit_block would also add the updated
  // pair.
  return {
      // The server's execution plan table layout: no short name, no prefix, all columns nullable, no key.
      Table{
          .name = "VOR4_PLAN_TABLE",
          .short_name = "",
          .columns =
              {
                  {"STATEMENT_ID", varchar("30"), null},
                  {"TIMESTAMP", date(), null},
                  {"REMARKS", varchar("80"), null},
                  {"OPERATION", varchar("30"), null},
                  {"OPTIONS", varchar("30"), null},
                  {"OBJECT_NODE", varchar("128"), null},
                  {"OBJECT_OWNER", varchar("30"), null},
                  {"OBJECT_NAME", varchar("30"), null},
                  {"OBJECT_INSTANCE", number(), null},
                  {"OBJECT_TYPE", varchar("30"), null},
                  {"OPTIMIZER", varchar("255"), null},
                  {"SEARCH_COLUMNS", number("38"), null},
                  {"ID", number(), null},
                  {"PARENT_ID", number(), null},
                  {"POSITION", number(), null},
                  {"COST", number(), null},
                  {"CARDINALITY", number(), null},
                  {"BYTES", number(), null},
                  {"OTHER_TAG", varchar("255"), null},
                  {"PARTITION_START", varchar("255"), null},
                  {"PARTITION_STOP", varchar("255"), null},
                  {"PARTITION_ID", number(), null},
                  {"OTHER", long_text(), null},
                  {"DISTRIBUTION", varchar("30"), null},
              },
          .constraints = {},
          .indexes = {},
          .stats = true,
          .purpose = "The server's execution plan table layout: no short name, no prefix, all columns "
                     "nullable, no key",
      },
      // One row per recorded query: costs and times, the folders and items it used, its document. Of the
      // audit columns only the created pair.
      Table{
          .name = "VOR4_QPP_STATS",
          .short_name = "QS",
          .columns =
              {
                  {"QS_ID", number("10"), not_null, "Identifier"},
                  {"QS_COST", number(), null, "Estimated cost of the query"},
                  {"QS_ACT_CPU_TIME", number(), null, "Actual processor time"},
                  {"QS_ACT_ELAP_TIME", number(), not_null, "Actual elapsed time"},
                  {"QS_EST_ELAP_TIME", number(), not_null, "Estimated elapsed time"},
                  {"QS_OBJECT_USE_KEY", varchar("240"), not_null,
                   "The folders that the query used: their identifiers in decimal, separated by dots, the "
                   "form that VOR4_GET_OBJECT_NAME reads with type 'F'"},
                  {"QS_SUMMARY_FIT", number("2"), null, "How the query fitted the summaries: 0 to 6"},
                  {"QS_STATE", number("1"), null, "State: 0, 1 or 2"},
                  {"QS_NUM_ROWS", number("10"), null, "Number of rows"},
                  {"QS_DOC_OWNER", varchar("64"), null, "Owner of the document from which the query ran"},
                  {"QS_DOC_NAME", varchar("100"), null, "Name of that document"},
                  {"QS_DOC_DETAILS", varchar("240"), null, "Further details of that document"},
                  {"QS_SDO_ID", number("10"), null,
                   "A summary data object (VOR4_SUMMARY_OBJS); no foreign key"},
                  // Four item lists of eight raw chunks each: dimensions, measures and two further lists.
                  {"QS_DBMP0", raw("250"), null, "The dimension items of the query; chunk 1 of eight"},
                  {"QS_DBMP1", raw("250"), null, "The dimension items of the query; chunk 2 of eight"},
                  {"QS_DBMP2", raw("250"), null, "The dimension items of the query; chunk 3 of eight"},
                  {"QS_DBMP3", raw("250"), null, "The dimension items of the query; chunk 4 of eight"},
                  {"QS_DBMP4", raw("250"), null, "The dimension items of the query; chunk 5 of eight"},
                  {"QS_DBMP5", raw("250"), null, "The dimension items of the query; chunk 6 of eight"},
                  {"QS_DBMP6", raw("250"), null, "The dimension items of the query; chunk 7 of eight"},
                  {"QS_DBMP7", raw("250"), null, "The dimension items of the query; chunk 8 of eight"},
                  {"QS_MBMP0", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 1 of eight"},
                  {"QS_MBMP1", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 2 of eight"},
                  {"QS_MBMP2", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 3 of eight"},
                  {"QS_MBMP3", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 4 of eight"},
                  {"QS_MBMP4", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 5 of eight"},
                  {"QS_MBMP5", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 6 of eight"},
                  {"QS_MBMP6", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 7 of eight"},
                  {"QS_MBMP7", raw("250"), null,
                   "The measure items of the query, each with an aggregate code; chunk 8 of eight"},
                  {"QS_JBMP0", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 1 of eight"},
                  {"QS_JBMP1", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 2 of eight"},
                  {"QS_JBMP2", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 3 of eight"},
                  {"QS_JBMP3", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 4 of eight"},
                  {"QS_JBMP4", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 5 of eight"},
                  {"QS_JBMP5", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 6 of eight"},
                  {"QS_JBMP6", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 7 of eight"},
                  {"QS_JBMP7", raw("250"), null,
                   "A third item list; nothing in the system reads it; chunk 8 of eight"},
                  {"QS_FBMP0", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 1 of eight"},
                  {"QS_FBMP1", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 2 of eight"},
                  {"QS_FBMP2", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 3 of eight"},
                  {"QS_FBMP3", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 4 of eight"},
                  {"QS_FBMP4", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 5 of eight"},
                  {"QS_FBMP5", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 6 of eight"},
                  {"QS_FBMP6", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 7 of eight"},
                  {"QS_FBMP7", raw("250"), null,
                   "A fourth item list; nothing in the system reads it; chunk 8 of eight"},
                  {"QS_CREATED_BY", varchar("64"), not_null, "User who recorded the row"},
                  {"QS_CREATED_DATE", date(), not_null, "Date and time at which the row was recorded"},
              },
          .constraints =
              {
                  primary_key(),
                  check(1,
                        "<IFNULL>(qs_cost, 0)<ENDFUNC> >= 0 and <IFNULL>(qs_act_cpu_time, 0)<ENDFUNC> >= 0"
                        " and qs_act_elap_time >= 0 and qs_est_elap_time >= 0"),
                  check(2, "qs_summary_fit IN ( 0 , 1 , 2 , 3 , 4 , 5 , 6 )"),
                  check(3, "qs_state in (0,1,2)"),
              },
          .indexes =
              {
                  {"VOR4_QS1_I", {"QS_CREATED_DATE"}},
                  {"VOR4_QS2_I", {"QS_OBJECT_USE_KEY"}},
              },
          .stats = true,
          .purpose =
              "One row per recorded query: costs and times, the folders and items it used, its document",
      },
  };
}

}  // namespace brinsql::catalogue
