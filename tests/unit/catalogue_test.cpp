// The install catalogue as the library hands it out: totals, phase ranges, the per-table counts of the
// catalogue table order, ordering rules and the object-name rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"

namespace {

// Wraps the library's own array without copying it, so the index of an element is its step number,
// which the tests below use directly. The count comes back signed, hence the cast.
std::span<const InstallStep> steps() {
  return {GetInstallArray(), static_cast<std::size_t>(GetNumInstallSteps())};
}

// Counts matches that do not overlap: after a hit the search resumes behind it. The searched text
// must not be empty, because then the position would not advance and the loop would not end.
std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string_view::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// Compares whole maps, so a class that is missing, a class that is not listed and a wrong count
// all fail. The listed counts add up to the 1674 steps, and the 190 dropped constraints and 93
// dropped foreign keys together match the 283 added constraints.
TEST(Catalogue, ClassTotals) {
  const std::map<int, int> expected = {
      {CreateTable, 45},    {CreateStatsTable, 2}, {CreateView, 3},       {AddConstraint, 283},
      {CreateIndex, 100},   {CreateStatsIndex, 2}, {CreateSequence, 1},   {CreateFunction, 2},
      {InsertRows, 755},    {GrantTable, 45},      {GrantStatsTable, 2},  {GrantSequence, 1},
      {GrantFunction, 2},   {RevokeTable, 45},     {RevokeStatsTable, 2}, {RevokeSequence, 1},
      {RevokeFunction, 2},  {DropTable, 45},       {DropStatsTable, 2},   {DropConstraint, 190},
      {DropForeignKey, 93}, {DropView, 3},         {DropSequence, 1},     {DropFunction, 2},
      {DemoCreateTable, 9}, {DemoCreateIndex, 8},  {DemoGrant, 9},        {DemoDropTable, 9},
      {DemoDataScript, 1},  {DemoAnalyze, 9}};
  ASSERT_EQ(GetNumInstallSteps(), 1674);
  std::map<int, int> counted;
  for (const InstallStep& s : steps()) ++counted[s.stepClass];
  EXPECT_EQ(counted, expected);
}

// A run of consecutive steps, with both ends included, and the classes that may occur in it. The
// statistics tables have classes of their own but stand among the ordinary tables, which is why
// some runs allow two.
struct Phase {
  int first, last;
  std::set<int> classes;
};

// Walks the ranges in order and checks the class of each step in them. A class may own several
// ranges: dropped constraints fill 336-437 (102 steps) and 531-618 (88), on either side of the
// foreign keys, which gives the 190 of the class totals.
TEST(Catalogue, PhaseRanges) {
  const std::vector<Phase> phases = {{0, 46, {CreateTable, CreateStatsTable}},
                                     {47, 49, {CreateView}},
                                     {50, 52, {DropView}},
                                     {53, 335, {AddConstraint}},
                                     {336, 437, {DropConstraint}},
                                     {438, 530, {DropForeignKey}},
                                     {531, 618, {DropConstraint}},
                                     {619, 619, {CreateSequence}},
                                     {620, 721, {CreateIndex, CreateStatsIndex}},
                                     {722, 1473, {InsertRows}},
                                     {1474, 1475, {CreateFunction}},
                                     {1476, 1522, {DropTable, DropStatsTable}},
                                     {1523, 1523, {DropSequence}},
                                     {1524, 1525, {DropFunction}},
                                     {1526, 1572, {GrantTable, GrantStatsTable}},
                                     {1573, 1573, {GrantSequence}},
                                     {1574, 1575, {GrantFunction}},
                                     {1576, 1622, {RevokeTable, RevokeStatsTable}},
                                     {1623, 1623, {RevokeSequence}},
                                     {1624, 1625, {RevokeFunction}},
                                     {1626, 1634, {DemoCreateTable}},
                                     {1635, 1642, {DemoCreateIndex}},
                                     {1643, 1651, {DemoGrant}},
                                     {1652, 1660, {DemoDropTable}},
                                     {1661, 1661, {DemoDataScript}},
                                     {1662, 1670, {DemoAnalyze}},
                                     {1671, 1673, {InsertRows}}};
  const auto all = steps();
  // Stops the test on a wrong size, since indexing a span does not check bounds and the loops
  // below reach step 1673.
  ASSERT_EQ(all.size(), 1674u);
  int next = 0;
  for (const Phase& p : phases) {
    // Ranges must join without a gap or an overlap: after {0, 46} the next one has to start at 47.
    // Inserting a step therefore shifts the numbers of all later phases.
    ASSERT_EQ(p.first, next);
    for (int i = p.first; i <= p.last; ++i)
      EXPECT_TRUE(p.classes.count(all[i].stepClass)) << "step " << i << " has class " << all[i].stepClass;
    next = p.last + 1;
  }
  // The constraint phases by kind of key.
  auto kind = [&](int i) {
    // The first match decides, and whatever is no key counts as a check. The blanks around the
    // words keep a name that merely contains one of them from matching.
    std::string_view s = all[i].sqlText;
    if (s.find(" PRIMARY KEY ") != s.npos) return 'P';
    if (s.find(" UNIQUE ") != s.npos) return 'U';
    if (s.find(" FOREIGN KEY ") != s.npos) return 'F';
    return 'C';
  };
  // 44 primary keys, 58 unique keys, 93 foreign keys and 88 checks make up the 283 added
  // constraints. Three of the 47 tables have no primary key.
  for (int i = 53; i <= 96; ++i) EXPECT_EQ(kind(i), 'P') << i;
  for (int i = 97; i <= 154; ++i) EXPECT_EQ(kind(i), 'U') << i;
  for (int i = 155; i <= 247; ++i) EXPECT_EQ(kind(i), 'F') << i;
  for (int i = 248; i <= 335; ++i) EXPECT_EQ(kind(i), 'C') << i;
}

// Pins single steps at the borders of phases and at the exceptions inside them, which the range
// checks would let move by a place.
TEST(Catalogue, EdgeSteps) {
  const auto s = steps();
  EXPECT_EQ(s[0].stepClass, CreateTable);
  EXPECT_STREQ(s[0].objectName, "VOR4_ACCESS_PRIVS");
  EXPECT_EQ(s[36].stepClass, CreateStatsTable);
  EXPECT_STREQ(s[36].objectName, "VOR4_PLAN_TABLE");
  EXPECT_EQ(s[37].stepClass, CreateStatsTable);
  EXPECT_STREQ(s[37].objectName, "VOR4_QPP_STATS");
  EXPECT_EQ(s[38].stepClass, CreateTable);
  EXPECT_STREQ(s[38].objectName, "VOR4_SEGMENTS");
  // This table stands between VOR4_ELEM_XREFS and VOR4_EXPRESSIONS, out of byte order, so the
  // table order cannot be had by sorting the names.
  EXPECT_STREQ(s[18].objectName, "VOR4_VOR_USERS");
  EXPECT_EQ(s[1473].stepClass, InsertRows);
  // The last step of the long insert phase has an empty object name although its text mentions
  // VOR4_SEQUENCES.
  EXPECT_STREQ(s[1473].objectName, "");
  EXPECT_NE(std::string_view(s[1473].sqlText).find("VOR4_SEQUENCES"), std::string_view::npos);
  // The text of this step is a file name and not a statement, so code that runs step texts has to
  // treat its class separately.
  EXPECT_STREQ(s[1661].sqlText, "demodata.sql");
  EXPECT_STREQ(s[1661].objectName, "");
  EXPECT_STREQ(s[1671].objectName, "VOR4_GATEWAYS");
  EXPECT_STREQ(s[1672].objectName, "VOR4_GATEWAYS");
  EXPECT_EQ(s[1673].stepClass, InsertRows);
  EXPECT_STREQ(s[1673].objectName, "VOR4_VERSIONS");
  // The statistics tables are at offsets 36 and 37 of each per-table phase: 1476 + 36 = 1512 here,
  // then 1526 + 36 = 1562 for the grants and 1576 + 36 = 1612 for the revokes.
  for (int i : {1512, 1513}) EXPECT_EQ(s[i].stepClass, DropStatsTable) << i;
  for (int i : {1562, 1563}) EXPECT_EQ(s[i].stepClass, GrantStatsTable) << i;
  for (int i : {1612, 1613}) EXPECT_EQ(s[i].stepClass, RevokeStatsTable) << i;
  // Compares two conditions, so it fails both when 695 or 696 has another class and when a further
  // step of the phase has this one.
  for (int i = 620; i <= 721; ++i) EXPECT_EQ(s[i].stepClass == CreateStatsIndex, i == 695 || i == 696) << i;
  EXPECT_NE(std::string_view(s[695].sqlText).find("VOR4_QS1_I"), std::string_view::npos);
  EXPECT_NE(std::string_view(s[696].sqlText).find("VOR4_QS2_I"), std::string_view::npos);
}

TEST(Catalogue, NoNullPointersAndFourteenEmptyObjectNames) {
  int empty = 0;
  for (const InstallStep& s : steps()) {
    // Has to end the test on a null pointer, because the object name is dereferenced below.
    ASSERT_NE(s.objectName, nullptr);
    ASSERT_NE(s.sqlText, nullptr);
    EXPECT_STRNE(s.sqlText, "");
    if (*s.objectName == '\0') {
      ++empty;
      static const std::set<int> anonymous = {CreateSequence, GrantSequence, RevokeSequence, DropSequence,
                                              CreateFunction, GrantFunction, RevokeFunction, DropFunction,
                                              DemoDataScript, InsertRows};
      EXPECT_TRUE(anonymous.count(s.stepClass)) << s.sqlText;
    }
  }
  // Four sequence steps, eight function steps, the demo data script and one insert make fourteen.
  EXPECT_EQ(empty, 14);
}

TEST(Catalogue, TextIsSevenBitWithLineBreaksOnlyInViewsAndFunctions) {
  for (const InstallStep& s : steps()) {
    const bool multiline = s.stepClass == CreateView || s.stepClass == CreateFunction;
    for (const char* p = s.sqlText; *p; ++p) {
      // Without the cast a byte of 0x80 or more would be negative where char is signed, and would
      // pass the limit below.
      const auto c = static_cast<unsigned char>(*p);
      ASSERT_LT(c, 0x80) << s.sqlText;
      if (c == '\n') EXPECT_TRUE(multiline) << s.sqlText;
      if (c == '\t') EXPECT_EQ(s.stepClass, CreateFunction) << s.sqlText;
      // Rules out the remaining control characters, such as a carriage return, in all classes.
      if (c < 0x20) EXPECT_TRUE(c == '\n' || c == '\t');
    }
    // Statements carry no terminator of their own, except that function bodies may end in a
    // semicolon. Taking the last character needs a text that is not empty, which the test before
    // this one expects of each step.
    if (s.stepClass != CreateFunction) EXPECT_NE(std::string_view(s.sqlText).back(), ';') << s.sqlText;
  }
}

// Marker totals count occurrences, several per step if need be, whereas schema_steps counts a step
// once if it holds both names' markers.
TEST(Catalogue, MarkerCounts) {
  std::map<std::string, std::size_t> counts;
  std::size_t schema_steps = 0;
  for (const InstallStep& s : steps()) {
    // The angle brackets belong to the searched text, so <LONGRAW> adds to neither <LONG> nor
    // <RAW>, and <not null> does not add to <null>.
    for (const char* m : {"<NUMBER>", "<VARCHAR>", "<DATE>", "<RAW>", "<LONG>", "<LONGRAW>", "<not null>",
                          "<null>", "<INDCONSTORE>", "<DISABLE>", "<IFNULL>", "<ENDFUNC>", "<NONODBC>"})
      counts[m] += occurrences(s.sqlText, m);
    if (occurrences(s.sqlText, "<SCHEMA>") && occurrences(s.sqlText, "<USER>")) ++schema_steps;
  }
  EXPECT_EQ(counts["<NUMBER>"], 393u);
  EXPECT_EQ(counts["<VARCHAR>"], 300u);
  EXPECT_EQ(counts["<DATE>"], 104u);
  EXPECT_EQ(counts["<RAW>"], 33u);
  EXPECT_EQ(counts["<LONG>"], 1u);
  EXPECT_EQ(counts["<LONGRAW>"], 1u);
  EXPECT_EQ(counts["<not null>"], 329u);
  EXPECT_EQ(counts["<null>"], 503u);
  // One for each of the 44 primary and 58 unique keys.
  EXPECT_EQ(counts["<INDCONSTORE>"], 102u);
  EXPECT_EQ(counts["<DISABLE>"], 1u);
  EXPECT_EQ(counts["<IFNULL>"], 3u);
  EXPECT_EQ(counts["<ENDFUNC>"], 3u);
  EXPECT_EQ(counts["<NONODBC>"], 3013u + 9u);
  EXPECT_EQ(schema_steps, 100u);
}

// The catalogue table order with its constraint and index counts.
struct TableCounts {
  const char* table;
  int pk, uk, fk, check, indexes;
};

TEST(Catalogue, PerTableCountsInTableOrder) {
  const std::vector<TableCounts> order = {
      {"VOR4_ACCESS_PRIVS", 1, 1, 4, 2, 4},  {"VOR4_APP_PARAMS", 1, 1, 0, 1, 0},
      {"VOR4_ASMP_CONS", 1, 1, 4, 2, 4},     {"VOR4_ASMP_LOGS", 1, 0, 2, 1, 2},
      {"VOR4_ASM_POLICIES", 1, 2, 0, 0, 0},  {"VOR4_BAS", 1, 2, 0, 0, 0},
      {"VOR4_BATCH_PARAMS", 1, 1, 1, 0, 1},  {"VOR4_BATCH_QUERIES", 1, 1, 1, 0, 1},
      {"VOR4_BATCH_REPORTS", 1, 2, 2, 1, 2}, {"VOR4_BATCH_SHEETS", 1, 1, 1, 0, 1},
      {"VOR4_BA_OBJ_LINKS", 1, 1, 2, 0, 2},  {"VOR4_BQ_DEPS", 1, 1, 4, 1, 4},
      {"VOR4_BQ_TABLES", 1, 2, 2, 0, 2},     {"VOR4_BR_RUNS", 1, 1, 1, 1, 1},
      {"VOR4_DBH_NODES", 1, 2, 1, 0, 1},     {"VOR4_DOCUMENTS", 1, 2, 1, 1, 1},
      {"VOR4_DOMAINS", 1, 2, 2, 4, 2},       {"VOR4_ELEM_XREFS", 1, 0, 0, 0, 2},
      {"VOR4_VOR_USERS", 1, 1, 0, 3, 0},     {"VOR4_EXPRESSIONS", 1, 2, 8, 14, 9},
      {"VOR4_EXP_DEPS", 1, 1, 7, 1, 7},      {"VOR4_FREQ_UNITS", 1, 1, 0, 0, 0},
      {"VOR4_FUNCTIONS", 1, 2, 0, 6, 2},     {"VOR4_FUN_ARGUMENTS", 1, 3, 1, 3, 1},
      {"VOR4_FUN_CTGS", 1, 2, 0, 1, 0},      {"VOR4_FUN_FC_LINKS", 1, 1, 2, 0, 2},
      {"VOR4_GATEWAYS", 1, 0, 0, 2, 0},      {"VOR4_HIERARCHIES", 1, 2, 1, 3, 1},
      {"VOR4_HI_NODES", 1, 2, 1, 0, 1},      {"VOR4_HI_SEGMENTS", 1, 1, 6, 2, 6},
      {"VOR4_IG_EXP_LINKS", 1, 1, 4, 1, 4},  {"VOR4_IHS_FK_LINKS", 1, 1, 2, 0, 2},
      {"VOR4_KEY_CONS", 1, 2, 3, 8, 3},      {"VOR4_OBJS", 1, 2, 1, 4, 2},
      {"VOR4_OBJ_DEPS", 1, 1, 2, 1, 2},      {"VOR4_OBJ_JOIN_USGS", 1, 1, 3, 2, 3},
      {"VOR4_PLAN_TABLE", 0, 0, 0, 0, 0},    {"VOR4_QPP_STATS", 1, 0, 0, 3, 2},
      {"VOR4_SEGMENTS", 1, 1, 6, 3, 7},      {"VOR4_SEQUENCES", 0, 0, 0, 0, 0},
      {"VOR4_SQ_CRRLTNS", 1, 1, 3, 0, 3},    {"VOR4_SUB_QUERIES", 1, 2, 3, 0, 3},
      {"VOR4_SUMMARY_OBJS", 1, 1, 3, 10, 3}, {"VOR4_SUMO_EXP_USGS", 1, 1, 4, 3, 4},
      {"VOR4_SUM_BITMAPS", 1, 1, 3, 1, 3},   {"VOR4_SUM_RFSH_SETS", 1, 2, 2, 3, 2},
      {"VOR4_VERSIONS", 0, 0, 0, 0, 0}};
  const auto s = steps();
  std::map<std::string, TableCounts> counted;
  for (int i = 53; i <= 335; ++i) {
    std::string_view sql = s[i].sqlText;
    // A table seen for the first time starts with all its counts at zero.
    auto& c = counted[s[i].objectName];
    if (sql.find(" PRIMARY KEY ") != sql.npos)
      ++c.pk;
    else if (sql.find(" UNIQUE ") != sql.npos)
      ++c.uk;
    else if (sql.find(" FOREIGN KEY ") != sql.npos)
      ++c.fk;
    else
      ++c.check;
  }
  // There are 102 indexes for 93 foreign keys, so a table may have more indexes than foreign keys:
  // VOR4_EXPRESSIONS has 9 and 8.
  for (int i = 620; i <= 721; ++i) ++counted[s[i].objectName].indexes;
  // The position in the list is also the offset into each phase: entry 36, VOR4_PLAN_TABLE, is
  // compared with steps 36, 1512, 1562 and 1612.
  for (std::size_t pos = 0; pos < order.size(); ++pos) {
    const TableCounts& want = order[pos];
    // Every per-table phase lists the tables in this order.
    for (int first : {0, 1476, 1526, 1576})
      EXPECT_STREQ(s[first + pos].objectName, want.table) << first + pos;
    // Tables without constraints or indexes get a zeroed entry here, which is what their rows
    // expect.
    const TableCounts& got = counted[want.table];
    EXPECT_EQ(got.pk, want.pk) << want.table;
    EXPECT_EQ(got.uk, want.uk) << want.table;
    EXPECT_EQ(got.fk, want.fk) << want.table;
    EXPECT_EQ(got.check, want.check) << want.table;
    EXPECT_EQ(got.indexes, want.indexes) << want.table;
  }
}

// Returns the word after ADD CONSTRAINT or DROP CONSTRAINT, up to the next white space, or an
// empty string if there is none. The text is copied because the search needs a terminated string,
// and the match points into that copy, so the name is copied out before returning.
std::string constraint_name(std::string_view sql) {
  static const std::regex re("(ADD|DROP) CONSTRAINT (\\S+)");
  std::cmatch m;
  std::string text(sql);
  return std::regex_search(text.c_str(), m, re) ? m[2].str() : std::string{};
}

TEST(Catalogue, NamesInByteOrderAndDropsRepeatTheAddOrder) {
  const auto s = steps();
  // Within one table and kind, constraint names ascend by character code.
  for (int i = 54; i <= 335; ++i) {
    if (std::string_view(s[i].objectName) != s[i - 1].objectName) continue;
    const std::string a = constraint_name(s[i - 1].sqlText), b = constraint_name(s[i].sqlText);
    // True just for i = 97, 155 and 248, where the two neighbours are of different kinds and their
    // names need not ascend.
    if ((i >= 97 && i - 1 < 97) || (i >= 155 && i - 1 < 155) || (i >= 248 && i - 1 < 248)) continue;
    // Strictly less, so a repeated name fails, as do two steps in which no name is found.
    EXPECT_LT(a, b) << i;
  }
  // Drops: 336-437 repeat 53-154, 438-530 repeat 155-247, 531-618 repeat 248-335.
  for (int i = 0; i < 283; ++i) {
    // One offset serves all three runs of drops: i = 102 pairs step 155 with 438, and i = 195
    // pairs 248 with 531.
    EXPECT_EQ(constraint_name(s[53 + i].sqlText), constraint_name(s[336 + i].sqlText)) << i;
    EXPECT_STREQ(s[53 + i].objectName, s[336 + i].objectName);
  }
  std::vector<std::string> index_names;
  for (int i = 620; i <= 721; ++i) {
    std::string_view sql = s[i].sqlText;
    // The name starts after the 13 characters of "CREATE INDEX " and ends before the next blank.
    index_names.emplace_back(sql.substr(13, sql.find(' ', 13) - 13));
  }
  // Indexes are ordered by their own names across the whole phase, not table by table.
  EXPECT_TRUE(std::is_sorted(index_names.begin(), index_names.end()));
  auto at = [&](const std::string& n) {
    return std::find(index_names.begin(), index_names.end(), n) - index_names.begin();
  };
  // In byte order '2' and 'O' come before '_', which a locale's collation may order differently.
  EXPECT_LT(at("VOR4_OBJ2_I"), at("VOR4_OBJ_BA_I"));
  EXPECT_LT(at("VOR4_SBO_SRS_I"), at("VOR4_SB_FK_I"));
  // Numbered checks sort by their text.
  std::vector<std::string> exp_checks;
  for (int i = 248; i <= 335; ++i)
    if (std::string_view(s[i].objectName) == "VOR4_EXPRESSIONS")
      exp_checks.push_back(constraint_name(s[i].sqlText));
  ASSERT_GE(exp_checks.size(), 7u);
  EXPECT_EQ(exp_checks[0], "VOR4_EXP_CHECK_1");
  // As text, 10 sorts directly after 1 and ahead of 2.
  EXPECT_EQ(exp_checks[1], "VOR4_EXP_CHECK_10");
  // The numbering has a gap at 7 that must stay.
  EXPECT_EQ(std::count(exp_checks.begin(), exp_checks.end(), "VOR4_EXP_CHECK_7"), 0);
}

TEST(Catalogue, EveryForeignKeyHasItsIndex) {
  const auto s = steps();
  std::set<std::string> indexes;
  for (int i = 620; i <= 721; ++i) {
    std::string_view sql = s[i].sqlText;
    indexes.emplace(sql.substr(13, sql.find(' ', 13) - 13));
  }
  // Expects a single column, followed by a blank before the closing parenthesis. The first group
  // is the name without _FK, so VOR4_OBJ_BA_FK would need the index VOR4_OBJ_BA_I.
  static const std::regex fk("ADD CONSTRAINT (\\S+)_FK FOREIGN KEY \\((\\S+) \\)");
  for (int i = 155; i <= 247; ++i) {
    std::cmatch m;
    ASSERT_TRUE(std::regex_search(s[i].sqlText, m, fk)) << s[i].sqlText;
    EXPECT_TRUE(indexes.count(m[1].str() + "_I")) << m[1];
  }
}

TEST(Catalogue, KeysCarryTheStorageMarkerAndNothingElseDoes) {
  for (const InstallStep& s : steps()) {
    std::string_view sql = s.sqlText;
    const bool key = s.stepClass == AddConstraint &&
                     (sql.find(" PRIMARY KEY ") != sql.npos || sql.find(" UNIQUE ") != sql.npos);
    // Holds in both directions: a key without the marker fails, and so does any other step with
    // it.
    EXPECT_EQ(sql.find("<INDCONSTORE>") != sql.npos, key) << sql;
    // At the end of the text, the storage clause that replaces the marker closes the statement.
    if (key) EXPECT_TRUE(sql.ends_with("<INDCONSTORE>")) << sql;
  }
}

TEST(Catalogue, ViewsAreNeitherGrantedNorRevoked) {
  std::set<std::string> views;
  for (const InstallStep& s : steps())
    if (s.stepClass == CreateView) views.insert(s.objectName);
  EXPECT_EQ(views, (std::set<std::string>{"VOR4_NAMED_ELEMS", "VOR4_ODBC_CATALOGS", "VOR4_ODBC_SCHEMAS"}));
  // Selects grants and revokes by a range of class values, so it depends on their numeric order.
  // The search finds a view's name anywhere in the text, even inside a longer name.
  for (const InstallStep& s : steps())
    if (s.stepClass >= GrantTable && s.stepClass <= RevokeFunction)
      for (const auto& v : views) EXPECT_EQ(std::string_view(s.sqlText).find(v), std::string_view::npos);
}

// Compares addresses, not contents. Code may thus keep a pointer from one call and use it
// alongside those from later calls, as the spans in these tests do.
TEST(Catalogue, RepeatedCallsReturnTheSamePointer) {
  EXPECT_EQ(GetInstallArray(), GetInstallArray());
  EXPECT_EQ(GetUpgradeArray(), GetUpgradeArray());
  EXPECT_EQ(GetBatchUserPackageHeader(), GetBatchUserPackageHeader());
  EXPECT_EQ(GetBatchUserPackageBody(), GetBatchUserPackageBody());
}

}  // namespace
