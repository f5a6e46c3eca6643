// System tables: the version row, the gateways and the bookkeeping of the identifier sequence.
#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> system_tables() {
  return {
      // Gateways: the sources from which metadata can be taken. EGW_ columns belong to type 'EGW' only.
      Table{
          .name = "VOR4_GATEWAYS",
          .short_name = "GW",
          .columns =
              {
                  {"GW_ID", number("10"), not_null},
                  {"GW_TYPE", varchar("10"), not_null},
                  {"GW_GATEWAY_NAME", varchar("100"), not_null},
                  {"GW_PRODUCT_NAME", varchar("100"), not_null},
                  {"GW_DESCRIPTION", varchar("240"), null},
                  {"EGW_VERSION", varchar("30"), null},
                  {"EGW_DATABASE_LINK", varchar("64"), null},
                  {"EGW_SCHEMA", varchar("64"), null},
                  {"EGW_SQL_PARADIGM", varchar("10"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  check(1, "gw_type IN ('EGW', 'BGW')"),
                  check(2, "egw_sql_paradigm in ('TABLE','OBJECT')"),
              },
      },
      // The identifier sequence's bookkeeping row. No key, no constraint.
      Table{
          .name = "VOR4_SEQUENCES",
          .short_name = "SEQ",
          .columns =
              {
                  {"SEQ_ID", number("10"), not_null},
                  {"SEQ_NAME", varchar("100"), not_null},
                  {"SEQ_NEXTVAL", number("22"), not_null},
              },
      },
      // The one row that names the installed release and the client code it needs.
      Table{
          .name = "VOR4_VERSIONS",
          .short_name = "VER",
          .columns =
              {
                  {"VER_NAME", varchar("100"), null},
                  {"VER_DESCRIPTION", varchar("240"), null},
                  {"VER_RELEASE", varchar("30"), not_null},
                  {"VER_MIN_CODE_VER", varchar("30"), not_null},
                  {"VER_VOR_TIMESTAMP", varchar("30"), not_null},
                  {"VER_SA", number("22"), null},
              },
      },
  };
}

}  // namespace brinsql::catalogue
