// System tables: the version row, the gateways and the bookkeeping of the identifier sequence.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds afresh on each call, with no shared state, the descriptions of three tables that hold
// facts about the repository itself. Each entry is plain data: names, columns, constraints where
// there are some, and a purpose text. The upgrade chain writes VOR4_VERSIONS, VER_RELEASE and
// VER_MIN_CODE_VER literally into its SQL, so a rename here has to be matched there. Its updates
// of that table have no WHERE clause and so rely on the table holding a single row.
std::vector<Table> system_tables() {
  // Designated initializers must follow the member order of Table, or the code does not compile; a
  // member left out, such as .constraints for the last two tables, keeps its default. In
  // VOR4_GATEWAYS the two checks are independent. An SQL check rejects a row only when its
  // condition is false, so a 'BGW' row with a null EGW_SQL_PARADIGM passes check 2, while 'table'
  // in lower case fails it.
  return {
      // Gateways: the sources from which metadata can be taken. EGW_ columns belong to type 'EGW' only.
      Table{
          .name = "VOR4_GATEWAYS",
          .short_name = "GW",
          .columns =
              {
                  {"GW_ID", number("10"), not_null, "Identifier"},
                  {"GW_TYPE", varchar("10"), not_null, "'EGW' or 'BGW'"},
                  {"GW_GATEWAY_NAME", varchar("100"), not_null, "Name of the gateway"},
                  {"GW_PRODUCT_NAME", varchar("100"), not_null, "Name of the product behind the gateway"},
                  {"GW_DESCRIPTION", varchar("240"), null, "Description"},
                  {"EGW_VERSION", varchar("30"), null, "Version of the source ('EGW' only)"},
                  {"EGW_DATABASE_LINK", varchar("64"), null,
                   "Database link through which the source is reached ('EGW' only)"},
                  {"EGW_SCHEMA", varchar("64"), null, "Schema of the source ('EGW' only)"},
                  {"EGW_SQL_PARADIGM", varchar("10"), null, "'TABLE' or 'OBJECT' ('EGW' only)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  check(1, "gw_type IN ('EGW', 'BGW')"),
                  check(2, "egw_sql_paradigm in ('TABLE','OBJECT')"),
              },
          .purpose = "Gateways: the sources from which metadata can be taken",
      },
      // The identifier sequence's bookkeeping row. No key, no constraint.
      Table{
          .name = "VOR4_SEQUENCES",
          .short_name = "SEQ",
          .columns =
              {
                  {"SEQ_ID", number("10"), not_null, "Identifier of the row"},
                  {"SEQ_NAME", varchar("100"), not_null, "Name of the sequence that the row describes"},
                  {"SEQ_NEXTVAL", number("22"), not_null, "Next value of that sequence"},
              },
          .purpose = "The identifier sequence's bookkeeping row",
      },
      // The one row that names the installed release and the client code it needs.
      Table{
          .name = "VOR4_VERSIONS",
          .short_name = "VER",
          .columns =
              {
                  {"VER_NAME", varchar("100"), null, "Name of the release; no statement sets it"},
                  {"VER_DESCRIPTION", varchar("240"), null, "Description; no statement sets it"},
                  {"VER_RELEASE", varchar("30"), not_null,
                   "Release of the repository schema, a version label of five dot-separated numbers"},
                  {"VER_MIN_CODE_VER", varchar("30"), not_null,
                   "Lowest version of client code that may use this repository, in the same label form"},
                  {"VER_VOR_TIMESTAMP", varchar("30"), not_null,
                   "Time stamp of the repository's creation, as text (see the seed row)"},
                  {"VER_SA", number("22"), null, "A number that no statement of the system sets or reads"},
              },
          .purpose = "The one row that names the installed release and the client code it needs",
      },
  };
}

}  // namespace brinsql::catalogue
