// The line diff that verify shows for a changed view or function: a shortest edit, unified hunks with
// their context, bounded in lines and width; a query on one line split before its clauses.
#include "line_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinsql::tool {
namespace {

using Lines = std::vector<std::string>;

struct DiffCase {
  const char* name;
  Lines expected;
  Lines found;
  Lines diff;  // with two lines of context
};

TEST(LineDiff, UnifiedHunks) {
  const DiffCase cases[] = {
      {"Same", {"a", "b"}, {"a", "b"}, {}},
      {"BothEmpty", {}, {}, {}},
      {"AddedAtEnd", {"a", "b", "c"}, {"a", "b", "c", "d"}, {"@@ -2,2 +2,3 @@", " b", " c", "+d"}},
      {"RemovedAtStart",
       {"x", "a", "b", "c", "d"},
       {"a", "b", "c", "d"},
       {"@@ -1,3 +1,2 @@", "-x", " a", " b"}},
      {"ChangedInTheMiddle",
       {"1", "2", "3", "4", "5", "6", "7"},
       {"1", "2", "3", "X", "5", "6", "7"},
       {"@@ -2,5 +2,5 @@", " 2", " 3", "-4", "+X", " 5", " 6"}},
      // Changes four kept lines apart share a hunk; five apart they do not.
      {"CloseChangesShareAHunk",
       {"a", "1", "2", "3", "4", "b"},
       {"A", "1", "2", "3", "4", "B"},
       {"@@ -1,6 +1,6 @@", "-a", "+A", " 1", " 2", " 3", " 4", "-b", "+B"}},
      {"DistantChangesHunksApart",
       {"a", "1", "2", "3", "4", "5", "b"},
       {"A", "1", "2", "3", "4", "5", "B"},
       {"@@ -1,3 +1,3 @@", "-a", "+A", " 1", " 2", "@@ -5,3 +5,3 @@", " 4", " 5", "-b", "+B"}},
      {"FromNothing", {}, {"a", "b"}, {"@@ -0,0 +1,2 @@", "+a", "+b"}},
      {"ToNothing", {"a"}, {}, {"@@ -1 +0,0 @@", "-a"}},
      // The longest common subsequence is kept, not the lines that happen to align.
      {"MovedLine",
       {"a", "b", "c", "d"},
       {"b", "c", "d", "a"},
       {"@@ -1,4 +1,4 @@", "-a", " b", " c", " d", "+a"}},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unified_diff(c.expected, c.found), c.diff);
  }
}

TEST(LineDiff, KeepsTheLongestCommonSubsequence) {
  const Lines a = {"x", "a", "b", "y", "c", "d", "z"}, b = {"a", "q", "b", "c", "r", "d"};
  std::size_t kept = 0, removed = 0, added = 0;
  for (const DiffLine& d : line_edit(a, b)) {
    kept += d.op == ' ';
    removed += d.op == '-';
    added += d.op == '+';
    if (d.op == ' ') EXPECT_EQ(a[d.expected], b[d.found]);
  }
  EXPECT_EQ(kept, 4u);  // a, b, c, d
  EXPECT_EQ(removed, 3u);
  EXPECT_EQ(added, 2u);
  // Too large a middle to search: all of it removed and added, the shared ends still kept.
  std::size_t kept_unsearched = 0;
  for (const DiffLine& d : line_edit(a, b, 4)) kept_unsearched += d.op == ' ';
  EXPECT_EQ(kept_unsearched, 0u);
  const Lines c = {"same", "1", "2", "end"}, e = {"same", "2", "1", "end"};
  const auto edit = line_edit(c, e, 1);
  EXPECT_EQ(edit.front().op, ' ');
  EXPECT_EQ(edit.back().op, ' ');
  EXPECT_EQ(edit.size(), 6u);
}

TEST(LineDiff, BoundedInLinesAndWidth) {
  Lines a, b;
  for (int i = 0; i < 100; ++i) {
    a.push_back("line " + std::to_string(i));
    b.push_back(i % 10 == 0 ? "changed " + std::to_string(i) : a.back());
  }
  const Lines diff = unified_diff(a, b, 2, 10);
  ASSERT_EQ(diff.size(), 10u);
  EXPECT_EQ(diff.back().substr(0, 4), "... ");
  EXPECT_NE(diff.back().find("more lines"), std::string::npos);
  const Lines wide = unified_diff(Lines{std::string(500, 'a')}, Lines{std::string(500, 'b')}, 2, 24, 40);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1], "-" + std::string(39, 'a') + " ...");
  // A cut never splits a character: "+" and the first of three two-byte letters fit in four bytes.
  const Lines accented = unified_diff(Lines{"x"}, Lines{"\u00e9\u00e9\u00e9"}, 2, 24, 4);
  ASSERT_EQ(accented.size(), 3u);
  EXPECT_EQ(accented[2], "+\u00e9 ...");
}

TEST(LineDiff, QuerySplitBeforeItsClauses) {
  EXPECT_EQ(
      query_lines("SELECT t.a AS x, f(t.b, 'FROM, x') AS y FROM t LEFT JOIN u ON u.id = t.id AND u.k = 1 "
                  "WHERE (t.a IN (SELECT v.a, v.b FROM v)) OR t.b = 'a''b WHERE' UNION SELECT 1, 2"),
      (Lines{"SELECT t.a AS x,", "f(t.b, 'FROM, x') AS y", "FROM t", "LEFT JOIN u ON u.id = t.id",
             "AND u.k = 1", "WHERE (t.a IN (", "    SELECT v.a,", "    v.b", "    FROM v))",
             "OR t.b = 'a''b WHERE'", "UNION", "SELECT 1,", "2"}));
  // Words that only begin with a keyword, and quoted names, are not split.
  EXPECT_EQ(query_lines("SELECT orders.\"FROM\", selected FROM fromage"),
            (Lines{"SELECT orders.\"FROM\",", "selected", "FROM fromage"}));
  EXPECT_EQ(text_lines("a \t\nb\r\n\tc\n\n"), (Lines{"a", "b", "  c"}));
}

}  // namespace
}  // namespace brinsql::tool
