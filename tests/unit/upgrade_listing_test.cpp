// What info and upgrade-plan tell about a release: the state against the library's chain, and the name of
// every action the chain holds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialect/dialect.h"
#include "loader.h"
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

}  // namespace
