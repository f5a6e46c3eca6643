// The prior release's layout that the upgrade's preflight checks is the one the manual writes down.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "upgrade_preflight.h"

namespace brinsql::tool {
namespace {

TEST(PriorLayout, TheManualListsEveryTableAndColumnThePreflightChecks) {
  std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/docs/brinsql.1");
  std::stringstream s;
  s << in.rdbuf();
  const std::string manual = s.str();
  const auto start = manual.find(".SH PRIOR RELEASE LAYOUT\n");
  ASSERT_NE(start, std::string::npos);
  const std::string section = manual.substr(start, manual.find("\n.SH ", start + 1) - start);
  std::string listed;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line == ".TP") {
      std::string name, columns;
      std::getline(lines, name);
      std::getline(lines, columns);
      listed += name.substr(3) + ": " + columns + "\n";
    }
  }
  std::string expected;
  for (const PriorRelation& r : prior_layout()) {
    expected += r.name + ": ";
    for (std::size_t i = 0; i < r.columns.size(); ++i) expected += (i ? ", " : "") + r.columns[i];
    expected += "\n";
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(prior_layout().size(), 39u);  // 38 tables and the view KEM_GRANTS
}

}  // namespace
}  // namespace brinsql::tool
