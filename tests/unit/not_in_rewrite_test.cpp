// The NOT IN filter rebuilt as an anti-join: the text built for the two filters it knows, the chain
// statements it applies to, and the statements it refuses to touch.
#include "dialect/postgresql/not_in_rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "brinsql/brinsql.h"
#include "dialect/dialect.h"
#include "loader.h"

namespace {

using brinsql::tool::not_in_as_anti_join;

TEST(NotInAsAntiJoin, RebuildsTheFilterOfAQueryOverAnAliasedSource) {
  EXPECT_EQ(not_in_as_anti_join("INSERT INTO T (A) SELECT U FROM (SELECT G U FROM K UNION SELECT O FROM D) "
                                "US WHERE U NOT IN (SELECT NAME FROM USERS)"),
            "INSERT INTO T (A) SELECT U FROM (SELECT G U FROM K UNION SELECT O FROM D) US WHERE NOT EXISTS "
            "(SELECT 1 FROM USERS NOT_IN_ROW WHERE (TRUE) AND NOT_IN_ROW.NAME = US.U) AND NOT EXISTS "
            "(SELECT 1 FROM USERS WHERE (TRUE) AND NAME IS NULL) AND (U IS NOT NULL OR NOT EXISTS "
            "(SELECT 1 FROM USERS WHERE (TRUE)))");
}

TEST(NotInAsAntiJoin, KeepsTheNullBranchOutsideTheAntiJoin) {
  EXPECT_EQ(not_in_as_anti_join("SELECT A, B FROM J WHERE S IS NULL OR S NOT IN (SELECT ID FROM SUMS WHERE "
                                "TYPE = 'N''X' AND (ID > 0))"),
            "SELECT A, B FROM J WHERE NOT EXISTS (SELECT 1 FROM SUMS NOT_IN_ROW WHERE (TYPE = 'N''X' AND (ID "
            "> 0)) AND NOT_IN_ROW.ID = J.S) AND (S IS NULL OR NOT EXISTS (SELECT 1 FROM SUMS WHERE (TYPE = "
            "'N''X' AND (ID > 0)) AND ID IS NULL))");
}

TEST(NotInAsAntiJoin, RefusesEveryOtherPlaceAndShapeOfNotIn) {
  const char* const refused[] = {
      // not the whole filter: under NOT, beside another condition, in the select list
      "SELECT A FROM T WHERE NOT (X NOT IN (SELECT C FROM U))",
      "SELECT A FROM T WHERE X NOT IN (SELECT C FROM U) AND A > 1",
      "SELECT A FROM T WHERE A > 1 OR X NOT IN (SELECT C FROM U)",
      "SELECT X NOT IN (SELECT C FROM U) FROM T WHERE A = 1",
      // the null branch names another value
      "SELECT A FROM T WHERE Y IS NULL OR X NOT IN (SELECT C FROM U)",
      // a source the outer value cannot be qualified by
      "SELECT A FROM T, V WHERE X NOT IN (SELECT C FROM U)",
      "SELECT A FROM (SELECT X FROM T) WHERE X NOT IN (SELECT C FROM U)",
      // a subquery of another shape
      "SELECT A FROM T WHERE X NOT IN (SELECT C, D FROM U)",
      "SELECT A FROM T WHERE X NOT IN (SELECT C FROM U, V)",
      "SELECT A FROM T WHERE X NOT IN (SELECT C + 1 FROM U)",
      "SELECT A FROM T WHERE X NOT IN (SELECT C FROM U GROUP BY C)",
      "SELECT A FROM T WHERE X NOT IN (1, 2)",
      // unbalanced text
      "SELECT A FROM T WHERE X NOT IN (SELECT C FROM U WHERE D = 1))",
      "SELECT A FROM T WHERE X NOT IN (SELECT C FROM U WHERE D = 'x)",
  };
  for (const char* sql : refused) EXPECT_EQ(not_in_as_anti_join(sql), std::nullopt) << sql;
}

// The rewrite changes exactly the chain's two NOT IN statements, and no install step.
TEST(NotInAsAntiJoin, AppliesToTheTwoChainStatementsThatFilterWithNotIn) {
  const brinsql::tool::Library library(BRINSQL_TEST_LIBRARY);
  const auto profile =
      brinsql::tool::dialect_for(brinsql::tool::Dialect::PostgreSql).catalog()->upgrade_profile();
  std::vector<std::size_t> changed;
  const auto chain = library.upgrade();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].sqlText == nullptr) continue;
    for (const std::string& name :
         brinsql::tool::rewrites_applied(chain[i].sqlText, brinsql::tool::kChainStatement, profile))
      if (name == "not-in-as-anti-join") changed.push_back(i);
  }
  EXPECT_EQ(changed, (std::vector<std::size_t>{17, 48}));
  for (const InstallStep& s : library.install())
    for (const std::string& name : brinsql::tool::rewrites_applied(s.sqlText, s.stepClass, profile))
      EXPECT_NE(name, "not-in-as-anti-join") << s.sqlText;
}

}  // namespace
