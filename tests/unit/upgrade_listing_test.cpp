// What info and upgrade-plan tell about a release: the state against the library's chain, and the name of
// every action the chain holds.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "dialect/dialect.h"
#include "loader.h"
#include "tool_process.h"
#include "upgrade/actions.h"
#include "upgrade/upgrade.h"

namespace {

using brinsql::tool::UpgradeState;

const brinsql::tool::Library& library() {
  static const brinsql::tool::Library lib(BRINSQL_TEST_LIBRARY);
  return lib;
}

UpgradeState state_of(const char* release) {
  const auto& profile =
      brinsql::tool::dialect_for(brinsql::tool::Dialect::PostgreSql).catalog()->upgrade_profile();
  return brinsql::tool::list_upgrade(library().upgrade(), release, profile).state;
}

TEST(UpgradeListing, TellsARepositoryNewerThanTheLibraryFromOneAtItsRelease) {
  EXPECT_EQ(state_of(BRINSQL_CURRENT_RELEASE), UpgradeState::UpToDate);
  EXPECT_EQ(state_of("4.1.11.0.1"), UpgradeState::Newer);
  EXPECT_EQ(state_of("4.1.11.0.10"), UpgradeState::Newer);
  EXPECT_EQ(state_of("10.0.0.0.0"), UpgradeState::Newer);
  EXPECT_EQ(state_of("4.1.10.0.1"), UpgradeState::Pending);
  EXPECT_EQ(state_of("0.0"), UpgradeState::NoStep);
  EXPECT_EQ(brinsql::tool::to_string(UpgradeState::Newer), "newer");
}

// Every action code of the chain has a name; each operation's name is its own.
TEST(UpgradeListing, NamesEveryActionOfTheChain) {
  std::set<std::string> operation_names;
  for (const UpgradeStep& s : library().upgrade()) {
    const std::string name(brinsql::tool::action_name(s.action));
    ASSERT_FALSE(name.empty()) << s.version << ": action " << s.action;
    if (brinsql::tool::carries_statement(s))
      EXPECT_TRUE(name.ends_with("Statement")) << name;
    else
      EXPECT_TRUE(operation_names.insert(name).second) << name;
  }
  EXPECT_EQ(operation_names.size(), 19u);
  EXPECT_EQ(brinsql::tool::action_name(5), "");
  EXPECT_EQ(brinsql::tool::action_name(7), "");
}

// The one table of action codes: every code the chain uses is in it once, with a name and a summary of its
// own; the listing's names and summaries are the table's.
TEST(UpgradeListing, EveryActionOfTheChainHasOneNameAndASummaryOfItsOwn) {
  std::map<int, int> entries;  // code -> how many entries name it
  for (const brinsql::tool::ToolOperation& a : brinsql::tool::chain_actions()) ++entries[a.code];
  std::map<std::string, int> summaries, names;
  for (const int code : [] {
         std::set<int> used;
         for (const UpgradeStep& s : library().upgrade()) used.insert(s.action);
         return used;
       }()) {
    EXPECT_EQ(entries[code], 1) << "action " << code;
    const brinsql::tool::ToolOperation* a = nullptr;
    for (const brinsql::tool::ToolOperation& e : brinsql::tool::chain_actions())
      if (e.code == code) a = &e;
    ASSERT_NE(a, nullptr) << "action " << code;
    EXPECT_FALSE(a->summary.empty()) << "action " << code;
    EXPECT_EQ(brinsql::tool::action_name(code), a->name);
    if (a->perform != nullptr) EXPECT_EQ(brinsql::tool::operation_summary(code), a->summary);
    ++summaries[std::string(a->summary)];
    ++names[std::string(a->name)];
  }
  for (const auto& [summary, n] : summaries)
    EXPECT_EQ(n, 1) << "summary given to " << n << " codes: " << summary;
  for (const auto& [name, n] : names) EXPECT_EQ(n, 1) << "name given to " << n << " codes: " << name;
  EXPECT_EQ(brinsql::tool::action_name(ActionDocumentsInPlace), "DocumentsInPlace");
  EXPECT_EQ(brinsql::tool::action_name(ActionAfterLeftOutRemoval), "AfterLeftOutRemoval");
}

// The cells of upgrade-plan's row of each step whose action cell begins with one of `codes`.
std::map<int, std::string> plan_descriptions(const std::string& out, std::set<int> codes) {
  std::map<int, std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '|');) {
      const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    if (cells.size() < 8) continue;  // "", seven cells
    for (const int code : codes)
      if (cells[4].starts_with(std::to_string(code) + " ")) found[code] = cells[7];
  }
  return found;
}

TEST(UpgradeListing, PlanFromThePriorReleaseDescribesEachOperationByItsOwnSummary) {
  const brinsql::tool::ScratchDir dir("brinsql-upgrade-plan");
  const brinsql::tool::ToolRun r = brinsql::tool::run_tool_process(
      dir.path(), {"--library", BRINSQL_TEST_LIBRARY, "upgrade-plan", "--release", "3.1.10.0.0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::map<int, std::string> d =
      plan_descriptions(r.out, {ActionDocumentsInPlace, ActionAfterLeftOutRemoval, ActionBeforeCopy});
  ASSERT_EQ(d.size(), 3u) << r.out;
  EXPECT_NE(d.at(ActionDocumentsInPlace), d.at(ActionAfterLeftOutRemoval));
  EXPECT_EQ(d.at(ActionDocumentsInPlace), brinsql::tool::operation_summary(ActionDocumentsInPlace));
  EXPECT_EQ(d.at(ActionAfterLeftOutRemoval), brinsql::tool::operation_summary(ActionAfterLeftOutRemoval));
}

}  // namespace
