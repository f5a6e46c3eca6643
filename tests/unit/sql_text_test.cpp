// Reading lists and parenthesised parts of catalogue statements: quotes and nesting respected.
#include "sql_text.h"

#include <gtest/gtest.h>

namespace brinsql::tool {
namespace {

TEST(SqlText, ListsSplitOnlyAtTopLevelCommasOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"A, B ,C", {"A", "B", "C"}},
      {"NUMBER(22,2) NULL, B", {"NUMBER(22,2) NULL", "B"}},
      {"'a, b', 'it''s, (x', TO_CHAR(SYSDATE, 'YYYY')",
       {"'a, b'", "'it''s, (x'", "TO_CHAR(SYSDATE, 'YYYY')"}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_list(c.text), c.items) << c.text;
}

TEST(SqlText, ParenthesisedPartEndsAtItsOwnClosingParenthesis) {
  const std::string sql = "CHECK (a IN (1, 2) AND b = ')') DISABLE";
  EXPECT_EQ(parenthesised(sql, sql.find('(')), "a IN (1, 2) AND b = ')'");
  EXPECT_EQ(parenthesised("(unclosed (x)", 0), "");
  EXPECT_EQ(sql_literal("a'b"), "'a''b'");
  EXPECT_TRUE(plain_identifier("VOR4_X$#1"));
  for (const char* bad : {"", "A\"B", "A B", "../X", "A;B"}) EXPECT_FALSE(plain_identifier(bad)) << bad;
}

}  // namespace
}  // namespace brinsql::tool
