// Seed rows of the defaults that every new repository starts with: the product's privileges, the refresh
// frequency units, the 'PUBLIC' user and its grants, and the default date hierarchy with its levels and
// segments.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/model.h"

namespace brinsql::catalogue {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Privileges: type 'PRI', name message number APP_ID + 1300, description message number APP_ID + 1400.

constexpr int kPrivileges[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                               1008, 1009, 1010, 1012, 1013, 1014, 1015};
constexpr int kPrivilegeNameOffset = 1300;
constexpr int kPrivilegeDescriptionOffset = 1400;

// ---------------------------------------------------------------------------------------------------------
// Refresh frequency units: name message number RFU_ID + 1442, sequence RFU_ID - 1999. The stored
// expression is itself the text of an SQL string literal, which the insert carries as a literal once more.

struct FrequencyUnit {
  int id;
  std::string_view stored_expression;
};

// The stored texts, each split after its to_date call.
constexpr FrequencyUnit kFrequencyUnits[] = {
    {2000,
     "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),''dd-mon-yyyy hh24:mi:ss'')"
     "+( &bind_num_units * 1/1440)'"},
    {2001,
     "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),''dd-mon-yyyy hh24:mi:ss'')"
     "+( &bind_num_units * 1/24)'"},
    {2002,
     "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),''dd-mon-yyyy hh24:mi:ss'')"
     "+( &bind_num_units)'"},
    {2003,
     "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),''dd-mon-yyyy hh24:mi:ss'')"
     "+( &bind_num_units * 7)'"},
    {2004,
     "'add_months(to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),''dd-mon-yyyy hh24:mi:ss'')"
     ", &bind_num_units )'"},
    {2005,
     "'add_months(to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),''dd-mon-yyyy hh24:mi:ss'')"
     ",( &bind_num_units * 12) )'"},
};
constexpr int kFrequencyNameOffset = 1442;
constexpr int kFrequencySequenceOffset = -1999;

// ---------------------------------------------------------------------------------------------------------
// The 'PUBLIC' user and the privileges granted to it: the grant's identifier and the privilege.

constexpr int kPublicUser = 3000;

struct Grant {
  int id;
  int privilege;
};

constexpr Grant kGrants[] = {{3001, 1000}, {3002, 1001}, {3003, 1002}, {3004, 1003},
                             {3005, 1004}, {3006, 1005}, {3015, 1013}, {3016, 1014}};

// ---------------------------------------------------------------------------------------------------------
// The default date hierarchy, its levels from the top down, and the segments that chain each level to the
// next. Each level uses one format mask for data and display.

constexpr int kDateHierarchy = 3007;

struct Level {
  int id;
  std::string_view name;
  std::string_view developer_key;
  std::string_view description;
  std::string_view format_mask;
};

constexpr Level kLevels[] = {
    {3008, "Year", "VOR_YEAR", "Year", "YYYY"},
    {3009, "Quarter", "VOR_QUARTER", "Quarter in Year", R"("Q"Q)"},
    {3010, "Month", "VOR_MONTH", "Month in Year", "Mon"},
    {3011, "Day", "VOR_DAY", "Day in Month", "DD"},
};

struct Segment {
  int id;
  int parent;
  int child;
};

constexpr Segment kSegments[] = {{3012, 3008, 3009}, {3013, 3009, 3010}, {3014, 3010, 3011}};

// ---------------------------------------------------------------------------------------------------------
// Building the rows

std::string number(int n) { return std::to_string(n); }

Row privilege_row(int id) {
  return seed_row(id, "APP",
                  {{"APP_ID", number(id)},
                   {"APP_TYPE", quoted("PRI")},
                   {"APP_NAME_MN", number(id + kPrivilegeNameOffset)},
                   {"APP_DESCRIPTION_MN", number(id + kPrivilegeDescriptionOffset)}});
}

Row frequency_unit_row(const FrequencyUnit& u) {
  return seed_row(u.id, "RFU",
                  {{"RFU_ID", number(u.id)},
                   {"RFU_NAME_MN", number(u.id + kFrequencyNameOffset)},
                   {"RFU_SQL_EXPRESSION", quoted(u.stored_expression)},
                   {"RFU_SEQUENCE", number(u.id + kFrequencySequenceOffset)}});
}

Row public_user_row() {
  return seed_row(kPublicUser, "EU",
                  {{"EU_ID", number(kPublicUser)},
                   {"EU_USERNAME", quoted("PUBLIC")},
                   {"EU_SECURITY_MODEL", "0"},
                   {"EU_USE_PUB_PRIVS", "1"},
                   {"EU_QUERY_TIME_LMT", "null"},
                   {"EU_QUERY_EST_LMT", "null"},
                   {"EU_ROW_FETCH_LMT", "null"},
                   {"EU_ROLE_FLAG", "0"}});
}

// A grant reads the identifiers of the user and the privilege from their rows, so it inserts nothing
// unless both are present.
Row grant_row(const Grant& g) {
  Row row;
  row.id = g.id;
  row.columns = {"AP_ID", "AP_TYPE", "AP_PRIV_LEVEL", "AP_EU_ID", "GP_APP_ID"};
  for (std::string& c : seed_audit_columns("AP")) row.columns.push_back(std::move(c));
  std::string select = "SELECT " + number(g.id) + ", " + quoted("GP") + ", 0, EU.EU_ID, APP.APP_ID";
  for (const std::string& v : seed_audit_values()) select += ", " + v;
  select += " FROM VOR4_APP_PARAMS APP, VOR4_VOR_USERS EU WHERE EU.EU_USERNAME = " + quoted("PUBLIC") +
            " AND APP.APP_TYPE = " + quoted("PRI") + " AND APP.APP_ID = " + number(g.privilege);
  row.select = std::move(select);
  return row;
}

Row date_hierarchy_row() {
  return seed_row(
      kDateHierarchy, "HI",
      {{"HI_ID", number(kDateHierarchy)},
       {"HI_TYPE", quoted("DBH")},
       {"HI_NAME", quoted("Default Date Hierarchy")},
       {"HI_DEVELOPER_KEY", quoted("VOR_DEFAULT_DATE_HIERARCHY")},
       {"HI_DESCRIPTION", quoted("Used to create date/item hierarchies for all newly created DATE items")},
       {"DBH_DEFAULT", "1"},
       {"HI_SYS_GENERATED", "0"}});
}

Row level_row(const Level& l) {
  return seed_row(l.id, "DHN",
                  {{"DHN_ID", number(l.id)},
                   {"DHN_NAME", quoted(l.name)},
                   {"DHN_DEVELOPER_KEY", quoted(l.developer_key)},
                   {"DHN_DESCRIPTION", quoted(l.description)},
                   {"DHN_DATA_FMT_MSK", quoted(l.format_mask)},
                   {"DHN_DISP_FMT_MSK", quoted(l.format_mask)},
                   {"DHN_HI_ID", number(kDateHierarchy)}});
}

Row segment_row(const Segment& s) {
  return seed_row(s.id, "HS",
                  {{"HS_ID", number(s.id)},
                   {"HS_TYPE", quoted("DHS")},
                   {"DHS_HI_ID", number(kDateHierarchy)},
                   {"DHS_DHN_ID_PARENT", number(s.parent)},
                   {"DHS_DHN_ID_CHILD", number(s.child)}});
}

}  // namespace

std::vector<SeedRows> default_rows() {
  SeedRows privileges{"VOR4_APP_PARAMS", {}};
  for (int id : kPrivileges) privileges.rows.push_back(privilege_row(id));

  SeedRows frequency_units{"VOR4_FREQ_UNITS", {}};
  for (const FrequencyUnit& u : kFrequencyUnits) frequency_units.rows.push_back(frequency_unit_row(u));

  SeedRows grants{"VOR4_ACCESS_PRIVS", {}};
  for (const Grant& g : kGrants) grants.rows.push_back(grant_row(g));

  SeedRows levels{"VOR4_DBH_NODES", {}};
  for (const Level& l : kLevels) levels.rows.push_back(level_row(l));

  SeedRows segments{"VOR4_HI_SEGMENTS", {}};
  for (const Segment& s : kSegments) segments.rows.push_back(segment_row(s));

  return {
      std::move(privileges),
      std::move(frequency_units),
      {"VOR4_VOR_USERS", {public_user_row()}},
      std::move(grants),
      {"VOR4_HIERARCHIES", {date_hierarchy_row()}},
      std::move(levels),
      std::move(segments),
  };
}

}  // namespace brinsql::catalogue
