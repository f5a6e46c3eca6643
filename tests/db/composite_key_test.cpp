// A composite unique key as the stand-in builds it, on the real server, against the native rule for nulls
// over every pair of rows of a three-column key whose values are null, 1 or 2: two rows conflict when no
// row is null in every key column and, column by column, both are null or both hold the same value.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "server.h"

namespace brinsql::test {
namespace {

using Key = std::array<std::optional<int>, 3>;

bool native_conflict(const Key& a, const Key& b) {
  bool all_null = true;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c] != b[c]) return false;
    if (a[c]) all_null = false;
  }
  return !all_null;
}

std::string values(const Key& k) {
  std::string out;
  for (const auto& v : k) out += (out.empty() ? "" : ", ") + (v ? std::to_string(*v) : std::string("NULL"));
  return "(" + out + ")";
}

TEST_F(ServerTest, CompositeUniqueKeyFollowsTheNativeRuleForNulls) {
  const auto target =
      tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), "", "");
  const std::string key = tool::expand(
      "ALTER TABLE KEYED ADD CONSTRAINT KEYED_UK_1 UNIQUE (A, B, C ) <INDCONSTORE>", AddConstraint, target);
  session_->execute("CREATE TABLE KEYED (A NUMERIC, B NUMERIC, C NUMERIC); " + key);

  std::vector<Key> keys;
  const std::optional<int> choices[] = {std::nullopt, 1, 2};
  for (const auto& a : choices)
    for (const auto& b : choices)
      for (const auto& c : choices) keys.push_back({a, b, c});
  long conflicts = 0;
  for (const Key& first : keys)
    for (const Key& second : keys) {
      session_->begin();
      session_->execute("INSERT INTO KEYED VALUES " + values(first));
      const std::string error = try_execute("INSERT INTO KEYED VALUES " + values(second));
      session_->rollback();
      const bool expected = native_conflict(first, second);
      conflicts += expected;
      EXPECT_EQ(!error.empty(), expected) << values(first) << " then " << values(second) << ": " << error;
      if (!error.empty()) EXPECT_NE(error.find("keyed_uk_1"), std::string::npos) << error;
    }
  EXPECT_EQ(conflicts, 26);  // every key with a value in some column conflicts with itself alone
}

}  // namespace
}  // namespace brinsql::test
