// The tool's facts of the library's statements: they describe the library that the build made, and a
// library that is not that one is refused instead of being misread.
#include "catalogue_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "loader.h"

namespace {

using namespace brinsql::tool;

// Compares the facts compiled into the tool with the SQL text of the library they describe, then
// checks that altered step lists are refused. Facts and steps are matched by position: entry i of
// install_facts or upgrade_facts speaks of step i. The library is loaded on first use and kept
// until the process ends, so the spans that the tests take from it stay valid.
const Library& library() {
  static const Library lib(BRINSQL_TEST_LIBRARY);
  return lib;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Each fact is what the statement says: the constraint's name and kind, the seed row's table.
TEST(CatalogueFacts, SayWhatTheStatementsSay) {
  const auto install = library().install();
  const auto facts = install_facts(install);
  ASSERT_EQ(facts.size(), install.size());
  for (std::size_t i = 0; i < install.size(); ++i) {
    const std::string_view sql = install[i].sqlText;
    const InstallFact& f = facts[i];
    SCOPED_TRACE(i);
    // Demo index steps are a mixed class: some may add a constraint, so their text decides. The
    // comparison below works both ways, catching a missing fact as well as one too many.
    const bool adds = install[i].stepClass == AddConstraint ||
                      (install[i].stepClass == DemoCreateIndex && contains(sql, " ADD CONSTRAINT "));
    EXPECT_EQ(f.constraint != ConstraintFact::None, adds) << sql;
    // The spaces around the name make it match whole; a fact that held only the start of a longer
    // name would fail.
    if (adds) EXPECT_TRUE(contains(sql, std::string(" ADD CONSTRAINT ") + f.constraint_name + " ")) << sql;
    const char* keyword = f.constraint == ConstraintFact::PrimaryKey   ? " PRIMARY KEY ("
                          : f.constraint == ConstraintFact::Unique     ? " UNIQUE ("
                          : f.constraint == ConstraintFact::ForeignKey ? " FOREIGN KEY ("
                          : f.constraint == ConstraintFact::Check      ? " CHECK ("
                                                                       : nullptr;
    // A step without a constraint has no keyword to look for.
    if (keyword) EXPECT_TRUE(contains(sql, keyword)) << sql;
    if (install[i].stepClass == InsertRows)
      EXPECT_TRUE(sql.starts_with(std::string("insert into ") + f.insert_table + " (")) << sql;
    else
      EXPECT_STREQ(f.insert_table, "");
  }
  const auto chain = library().upgrade();
  const auto copies = upgrade_facts(chain);
  int copy_steps = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // An empty target marks a step that copies no rows.
    if (*copies[i].copy_target == '\0') continue;
    ++copy_steps;
    EXPECT_TRUE(std::string_view(chain[i].sqlText)
                    .starts_with(std::string("INSERT INTO ") + copies[i].copy_target + " ("))
        << i;
  }
  // Without this count the loop would also pass if every target were empty.
  EXPECT_EQ(copy_steps, 36);
  for (const DemoForeignKeyFact& key : demo_foreign_keys()) {
    // The fact's step is an index into the install steps, not into the demo keys.
    const std::string_view sql = install[key.step].sqlText;
    EXPECT_TRUE(sql.starts_with(std::string("ALTER TABLE ") + key.table + " ADD CONSTRAINT " + key.name +
                                " FOREIGN KEY "))
        << sql;
  }
  EXPECT_EQ(demo_foreign_keys().size(), 4u);
}

TEST(CatalogueFacts, AnotherLibraryIsRefused) {
  const auto install = library().install();
  EXPECT_THROW(install_facts(install.first(install.size() - 1)), FactsMismatch);
  // Swapping the first and last steps keeps the length, so the refusal has to come from comparing
  // the steps themselves. The copied steps still point at the library's strings.
  std::vector<InstallStep> swapped(install.begin(), install.end());
  std::swap(swapped[0], swapped.back());
  EXPECT_THROW(install_facts(swapped), FactsMismatch);

  const auto chain = library().upgrade();
  // Dropping the first step changes the count and also shifts each later step by one place.
  EXPECT_THROW(upgrade_facts(chain.subspan(1)), FactsMismatch);
  std::vector<UpgradeStep> changed(chain.begin(), chain.end());
  // Only one field of one step changes, while the count and the SQL stay the same. This works only
  // as long as step 7 has some other action in the real chain.
  changed[7].action = ActionClosingStatement;
  EXPECT_THROW(upgrade_facts(changed), FactsMismatch);
}

}  // namespace
