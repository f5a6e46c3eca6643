// The generator's check of the upgrade's copies against the table definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/phases.h"
#include "upgrade/model.h"

namespace {

using namespace brinsql::catalogue;
using brinsql::upgrade::ColumnCopy;
using brinsql::upgrade::copy_defs;
using brinsql::upgrade::copy_faults;
using brinsql::upgrade::CopyDef;
using brinsql::upgrade::StandardColumns;

std::vector<Table> project_tables() {
  return project_definitions([](const std::string&, bool) { return std::string(); }).tables;
}

// A small target: a NOT NULL identifier and name, an optional note, and the audit block.
std::vector<Table> fixture_tables() {
  return {Table{.name = "VOR4_THINGS",
                .short_name = "TH",
                .columns = {{"TH_ID", number("10"), not_null},
                            {"TH_NAME", varchar("100"), not_null},
                            {"TH_NOTE", varchar("240"), null},
                            audit_block}}};
}

TEST(UpgradeCopies, EveryCopyOfTheChainFitsItsTable) {
  const std::vector<Table> tables = project_tables();
  const std::vector<CopyDef> copies = copy_defs();
  EXPECT_EQ(copies.size(), 36u);
  for (const CopyDef& copy : copies) EXPECT_EQ(copy_faults(copy, tables), std::vector<std::string>{});
}

TEST(UpgradeCopies, FaultsAreNamed) {
  struct Case {
    const char* what;
    CopyDef copy;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"fits", {.target = "VOR4_THINGS", .source = "VOR_THINGS", .columns = {{"TH_ID"}, {"TH_NAME"}}}, {}},
      {"no such target",
       {.target = "VOR4_THING", .source = "VOR_THINGS", .columns = {{"TH_ID"}, {"TH_NAME"}}},
       {"copy VOR4_THING: no table VOR4_THING"}},
      {"unknown column",
       {.target = "VOR4_THINGS", .source = "VOR_THINGS", .columns = {{"TH_ID"}, {"TH_NAME"}, {"TH_NOTES"}}},
       {"copy VOR4_THINGS: VOR4_THINGS has no column TH_NOTES"}},
      {"NOT NULL column left empty",
       {.target = "VOR4_THINGS", .name = "VOR4_THINGS from elsewhere", .source = "X", .columns = {{"TH_ID"}}},
       {"copy VOR4_THINGS from elsewhere: leaves the NOT NULL column TH_NAME empty"}},
      {"column filled twice",
       {.target = "VOR4_THINGS", .source = "X", .columns = {{"TH_ID"}, {"TH_NAME"}, {"TH_NAME", "'x'"}}},
       {"copy VOR4_THINGS: fills TH_NAME twice"}},
      {"a standard column named as well",
       {.target = "VOR4_THINGS", .source = "X", .columns = {{"TH_ID"}, {"TH_NAME"}, {"NOTM", "1"}}},
       {"copy VOR4_THINGS: fills NOTM twice"}},
      {"audit columns the target lacks",
       {.target = "VOR4_PLAIN", .source = "X", .columns = {{"PL_ID"}}},
       {"copy VOR4_PLAIN: VOR4_PLAIN has no column PL_ELEMENT_STATE",
        "copy VOR4_PLAIN: VOR4_PLAIN has no column PL_CREATED_BY",
        "copy VOR4_PLAIN: VOR4_PLAIN has no column PL_CREATED_DATE",
        "copy VOR4_PLAIN: VOR4_PLAIN has no column PL_UPDATED_BY",
        "copy VOR4_PLAIN: VOR4_PLAIN has no column PL_UPDATED_DATE",
        "copy VOR4_PLAIN: VOR4_PLAIN has no column NOTM"}},
      {"no standard columns",
       {.target = "VOR4_PLAIN", .source = "X", .columns = {{"PL_ID"}}, .standard = StandardColumns::None},
       {}},
  };
  std::vector<Table> tables = fixture_tables();
  tables.push_back(
      Table{.name = "VOR4_PLAIN", .short_name = "PL", .columns = {{"PL_ID", number("10"), not_null}}});
  for (const Case& c : cases) EXPECT_EQ(copy_faults(c.copy, tables), c.faults) << c.what;
}

}  // namespace
