// Seed rows of the system tables: the sequence bookkeeping row, the two gateways and the version row.
#include "brinsql/brinsql.h"
#include "catalogue/model.h"

namespace brinsql::catalogue {

namespace {

// Builds one gateway seed row for system_rows, which calls it with 1200 and 1201. The two rows
// differ only in identifier and gateway name, so a change here reaches both of them.
Row gateway(std::int64_t id, std::string_view gateway_name) {
  const std::string user{kUserValue};
  const std::string sysdate{kSysdateValue};
  // Names and values pair by position, 14 of each, so a column added to one list needs its value
  // at the same place in the other. The five NULLs run from GW_DESCRIPTION to NOTM.
  return Row{
      .id = id,
      .columns = {"GW_ID", "GW_TYPE", "GW_GATEWAY_NAME", "GW_PRODUCT_NAME", "GW_DESCRIPTION", "EGW_VERSION",
                  "EGW_DATABASE_LINK", "EGW_SCHEMA", "NOTM", "GW_ELEMENT_STATE", "GW_CREATED_BY",
                  "GW_CREATED_DATE", "GW_UPDATED_BY", "GW_UPDATED_DATE"},
      .values = {std::to_string(id), quoted("BGW"), quoted(gateway_name), quoted("Quarnet"), "NULL", "NULL",
                 "NULL", "NULL", "NULL", "0", user, sysdate, user, sysdate},
  };
}

}  // namespace

// Gathers the seed rows of three tables. SEQ_NEXTVAL is 100000, well above the fixed identifiers
// used here (1200, 1201 and 3020) and those of the default rows, which keeps the two ranges apart.
std::vector<SeedRows> system_rows() {
  // The sequence row states its identifier twice, as the number 3020 and as the text "3020", and
  // the two must change together. The version row sets no id, since none of its three columns is
  // an identifier.
  return {
      {"VOR4_SEQUENCES",
       {Row{.id = 3020,
            .columns = {"SEQ_ID", "SEQ_NAME", "SEQ_NEXTVAL"},
            .values = {"3020", quoted("VOR4_ID_SEQ"), "100000"}}}},
      {"VOR4_GATEWAYS", {gateway(1200, "Server On-Line Dictionary"), gateway(1201, "Helvane Repository")}},
      {"VOR4_VERSIONS",
       {Row{.columns = {"VER_MIN_CODE_VER", "VER_RELEASE", "VER_VOR_TIMESTAMP"},
            .values = {quoted(kMinimumCodeVersion), quoted(BRINSQL_CURRENT_RELEASE),
                       alternation("TO_CHAR(SYSDATE, 'YYYYMMDDHH24MISS')", "'YYYYMMDDHH24MISS'")}}}},
  };
}

}  // namespace brinsql::catalogue
