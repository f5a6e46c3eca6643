// A composite unique key as the stand-in builds it, on the real server, against the native rule for nulls
// over every pair of rows of a three-column key whose values are null, 1 or 2: two rows conflict when no
// row is null in every key column and, column by column, both are null or both hold the same value.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dialect/postgresql/postgresql.h"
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

// The key in each of the forms the stand-in gives it: over three nullable columns, an exclusion
// constraint; with the third column NOT NULL, UNIQUE NULLS NOT DISTINCT.
struct Form {
  const char* name;
  tool::KeyNulls nulls;
  const char* third_column;
  long conflicts;  // pairs of rows that conflict
};

class CompositeKey : public ServerTest, public ::testing::WithParamInterface<Form> {};

TEST_P(CompositeKey, FollowsTheNativeRuleForNulls) {
  const Form& form = GetParam();
  std::string key =
      tool::unique_key_for_native_nulls(
          "ALTER TABLE KEYED ADD CONSTRAINT KEYED_UK_1 UNIQUE (A, B, C ) <INDCONSTORE>", form.nulls)
          .value_or("");
  key.replace(key.find("<INDCONSTORE>"), 13, "");
  session_->execute(std::string("CREATE TABLE KEYED (A NUMERIC, B NUMERIC, C NUMERIC ") + form.third_column +
                    "); " + key);

  const bool c_may_be_null = std::string(form.third_column).empty();
  std::vector<Key> keys;
  const std::optional<int> choices[] = {std::nullopt, 1, 2};
  for (const auto& a : choices)
    for (const auto& b : choices)
      for (const auto& c : choices)
        if (c || c_may_be_null) keys.push_back({a, b, c});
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
  EXPECT_EQ(conflicts, form.conflicts);  // every key with a value in some column conflicts with itself alone
}

INSTANTIATE_TEST_SUITE_P(Forms, CompositeKey,
                         ::testing::Values(Form{"all_nullable", tool::KeyNulls::AllNullable, "", 26},
                                           Form{"some_not_null", tool::KeyNulls::SomeNotNull, "NOT NULL",
                                                18}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brinsql::test
