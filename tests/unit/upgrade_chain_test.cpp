// The upgrade chain as the library hands it out, and where an upgrade starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinsql/brinsql.h"
#include "upgrade/versions.h"

namespace {

using brinsql::tool::StartOutcome;

struct StepCase {
  const char* version;
  const char* target;  // null where the step names none
  int action;
  int mode;
  const char* head;  // the statement's beginning, null where the step carries none
  const char* tail;  // the statement's end
};

const char* const kRepairedKey = " = SUBSTR(";

// Index by index. A copy is told by its target and its source with the row filter; a repair by its table,
// its key column and the grouping that defines its scope.
const StepCase kSteps[] = {
    {"3.1.10.0.0", "3.1.14.0.0", 23, 2, nullptr, nullptr},
    {"3.1.14.0.0", nullptr, 11, 1, nullptr, nullptr},
    {"3.1.14.0.1", nullptr, 6, 0, nullptr, nullptr},
    {"3.1.14.0.2", nullptr, 22, 0, nullptr, nullptr},
    {"3.1.14.0.3", nullptr, 3, 0, "UPDATE VOR4_VERSIONS SET VER_RELEASE = '0.0'", ""},
    {"3.1.14.0.4", nullptr, 3, 0,
     "CREATE OR REPLACE FUNCTION MakeDeveloperKeyUpperValid(devKey VARCHAR2) RETURN VARCHAR2 IS ",
     " END MakeDeveloperKeyUpperValid;"},
    {"3.1.14.0.5", nullptr, 9, 0, nullptr, nullptr},
    {"3.1.14.0.6", nullptr, 3, 0, "INSERT INTO VOR4_ACCESS_PRIVS (", " FROM VOR_ACCESS_PRIVS"},
    {"3.1.14.0.7", nullptr, 3, 0, "INSERT INTO VOR4_APP_PARAMS (", " FROM VOR_APP_PARAMS"},
    {"3.1.14.0.8", nullptr, 3, 0, "INSERT INTO VOR4_BAS (", " FROM VOR_BUSINESS_AREAS"},
    {"3.1.14.0.9", nullptr, 3, 0, "UPDATE VOR4_BAS SET BA_DEVELOPER_KEY",
     " FROM VOR4_BAS GROUP BY BA_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.10", nullptr, 3, 0, "INSERT INTO VOR4_BA_OBJ_LINKS (", " FROM VOR_BA_OBJ_LINKS"},
    {"3.1.14.0.11", nullptr, 3, 0, "INSERT INTO VOR4_DBH_NODES (", " FROM VOR_DBH_NODES"},
    {"3.1.14.0.12", nullptr, 3, 0, "UPDATE VOR4_DBH_NODES SET DHN_DEVELOPER_KEY",
     " FROM VOR4_DBH_NODES GROUP BY DHN_DEVELOPER_KEY, DHN_HI_ID HAVING COUNT(*) > 1)"},
    {"3.1.14.0.13", nullptr, 3, 0, "INSERT INTO VOR4_DOMAINS (", " FROM VOR_DOMAINS"},
    {"3.1.14.0.14", nullptr, 3, 0, "UPDATE VOR4_DOMAINS SET DOM_DEVELOPER_KEY",
     " FROM VOR4_DOMAINS GROUP BY DOM_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.15", nullptr, 3, 0, "INSERT INTO VOR4_VOR_USERS (", " FROM VOR_VOR_USERS"},
    {"3.1.14.0.16", nullptr, 3, 0, "INSERT INTO VOR4_VOR_USERS (",
     " FROM (SELECT GRANTEE DOC_USER FROM KEM_GRANTS_ UNION SELECT OWNER FROM KEM_DOCS_) DOC_USERS WHERE "
     "DOC_USER NOT IN (SELECT EU_USERNAME FROM VOR4_VOR_USERS)"},
    {"3.1.14.0.17", nullptr, 3, 0,
     "UPDATE VOR4_VOR_USERS SET EU_SECURITY_MODEL = 1 WHERE EU_USERNAME <> 'PUBLIC' AND EU_ID <> 100000 AND "
     "(SELECT COUNT(*) FROM VOR4_APP_PARAMS WHERE APP_ID = 1016 AND APP_TYPE = 'SP' AND SP_VALUE = '1') = 1",
     ""},
    {"3.1.14.0.18", nullptr, 3, 0, "INSERT INTO VOR4_ACCESS_PRIVS (",
     " FROM KEM_GRANTS, VOR4_VOR_USERS WHERE VOR4_VOR_USERS.EU_USERNAME = KEM_GRANTS.GRANTEE"},
    {"3.1.14.0.19", nullptr, 3, 0, "INSERT INTO VOR4_EXPRESSIONS (", " FROM VOR_EXPRESSIONS"},
    {"3.1.14.0.20", nullptr, 3, 0, "UPDATE VOR4_EXPRESSIONS SET EXP_DEVELOPER_KEY",
     " FROM VOR4_EXPRESSIONS WHERE EXP_TYPE IN ('CI', 'CO') GROUP BY EXP_DEVELOPER_KEY, IT_OBJ_ID HAVING "
     "COUNT(*) > 1)"},
    {"3.1.14.0.21", nullptr, 3, 0, "UPDATE VOR4_EXPRESSIONS SET EXP_DEVELOPER_KEY",
     " FROM VOR4_EXPRESSIONS WHERE EXP_TYPE IN ('FIL') GROUP BY EXP_DEVELOPER_KEY, FIL_OBJ_ID HAVING "
     "COUNT(*) "
     "> 1)"},
    {"3.1.14.0.22", nullptr, 3, 0,
     "UPDATE VOR4_EXPRESSIONS SET P_CASE_SENSITIVE = 1 WHERE EXP_TYPE IN ('JP', 'FIL') AND (SELECT "
     "VER_RELEASE "
     "FROM VOR_VERSIONS) IN ('3.1.10.0.0', '3.1.11.0.0')",
     ""},
    {"3.1.14.0.23", nullptr, 3, 0, "INSERT INTO VOR4_EXP_DEPS (", " FROM VOR_EXP_DEPS"},
    {"3.1.14.0.24", nullptr, 12, 0, nullptr, nullptr},
    {"3.1.14.0.25", nullptr, 3, 0, "INSERT INTO VOR4_FUNCTIONS (",
     " FROM VOR_FUNCTIONS WHERE FUN_BUILT_IN = 0"},
    {"3.1.14.0.26", nullptr, 3, 0, "UPDATE VOR4_FUNCTIONS SET FUN_DEVELOPER_KEY",
     " FROM VOR4_FUNCTIONS GROUP BY FUN_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.27", nullptr, 17, 0, nullptr, nullptr},
    {"3.1.14.0.28", nullptr, 3, 0, "INSERT INTO VOR4_FUN_ARGUMENTS (",
     " FROM VOR_FUN_ARGUMENTS WHERE FA_FUN_ID IN (SELECT FUN_ID FROM VOR_FUNCTIONS WHERE FUN_BUILT_IN = 0)"},
    {"3.1.14.0.29", nullptr, 3, 0, "UPDATE VOR4_FUN_ARGUMENTS SET FA_DEVELOPER_KEY",
     " FROM VOR4_FUN_ARGUMENTS GROUP BY FA_DEVELOPER_KEY, FA_FUN_ID HAVING COUNT(*) > 1)"},
    {"3.1.14.0.30", nullptr, 3, 0, "INSERT INTO VOR4_FUN_CTGS (",
     " FROM VOR_FUN_CATEGORIES WHERE FC_ID >= 100000"},
    {"3.1.14.0.31", nullptr, 3, 0, "UPDATE VOR4_FUN_CTGS SET FC_DEVELOPER_KEY",
     " FROM VOR4_FUN_CTGS GROUP BY FC_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.32", nullptr, 3, 0, "INSERT INTO VOR4_FUN_FC_LINKS (",
     " FROM VOR_FUN_FC_LINKS, VOR_FUN_CATEGORIES, VOR4_FUN_CTGS WHERE VOR_FUN_FC_LINKS.FFL_ID >= 100000 AND "
     "VOR_FUN_CATEGORIES.FC_ID = VOR_FUN_FC_LINKS.FFL_FC_ID AND VOR4_FUN_CTGS.FC_NAME_MN = "
     "VOR_FUN_CATEGORIES.FC_NAME_MN"},
    {"3.1.14.0.33", nullptr, 3, 0, "INSERT INTO VOR4_GATEWAYS (", " FROM VOR_GATEWAYS"},
    {"3.1.14.0.34", nullptr, 3, 0, "INSERT INTO VOR4_HIERARCHIES (", " FROM VOR_HIERARCHIES"},
    {"3.1.14.0.35", nullptr, 3, 0, "UPDATE VOR4_HIERARCHIES SET HI_DEVELOPER_KEY",
     " FROM VOR4_HIERARCHIES GROUP BY HI_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.36", nullptr, 3, 0, "INSERT INTO VOR4_HI_NODES (", " FROM VOR_HI_NODES"},
    {"3.1.14.0.37", nullptr, 3, 0, "UPDATE VOR4_HI_NODES SET HN_DEVELOPER_KEY",
     " FROM VOR4_HI_NODES GROUP BY HN_DEVELOPER_KEY, HN_HI_ID HAVING COUNT(*) > 1)"},
    {"3.1.14.0.38", nullptr, 3, 0, "INSERT INTO VOR4_HI_SEGMENTS (", " FROM VOR_HI_SEGMENTS"},
    {"3.1.14.0.39", nullptr, 3, 0, "INSERT INTO VOR4_IG_EXP_LINKS (",
     " FROM VOR_IG_EXP_LINKS WHERE IEL_TYPE <> 'KIL'"},
    {"3.1.14.0.40", nullptr, 3, 0, "INSERT INTO VOR4_IHS_FK_LINKS (",
     " FROM VOR_JC_JOIN_LINKS, VOR_JOIN_COMBS, VOR_HI_SEGMENTS WHERE VOR_JOIN_COMBS.JC_ID = "
     "VOR_JC_JOIN_LINKS.JJL_JC_ID AND VOR_HI_SEGMENTS.IHS_JC_ID = VOR_JOIN_COMBS.JC_ID"},
    {"3.1.14.0.41", nullptr, 3, 0, "INSERT INTO VOR4_KEY_CONS (", " FROM VOR_KEY_CONS WHERE KEY_TYPE = 'FK'"},
    {"3.1.14.0.42", nullptr, 3, 0, "UPDATE VOR4_KEY_CONS SET KEY_DEVELOPER_KEY",
     " FROM VOR4_KEY_CONS GROUP BY KEY_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.43", nullptr, 16, 0, nullptr, nullptr},
    {"3.1.14.0.44", nullptr, 3, 0, "INSERT INTO VOR4_OBJS (", " FROM VOR_OBJS"},
    {"3.1.14.0.45", nullptr, 3, 0, "UPDATE VOR4_OBJS SET OBJ_DEVELOPER_KEY",
     " FROM VOR4_OBJS GROUP BY OBJ_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.46", nullptr, 3, 0, "INSERT INTO VOR4_OBJ_DEPS (", " FROM VOR_OBJ_DEPS"},
    {"3.1.14.0.47", nullptr, 3, 0, "INSERT INTO VOR4_OBJ_JOIN_USGS (",
     " FROM VOR_OBJ_JOIN_USGS WHERE OJU_SUMO_ID IS NULL OR OJU_SUMO_ID NOT IN (SELECT SUMO_ID FROM "
     "VOR_SUMMARY_OBJS WHERE SUMO_TYPE = 'NMSDO')"},
    {"3.1.14.0.48", nullptr, 3, 0, "INSERT INTO VOR4_PLAN_TABLE (", " FROM VOR_PLAN_TABLE"},
    {"3.1.14.0.49", nullptr, 3, 0, "INSERT INTO VOR4_QPP_STATS (", " FROM VOR_QPP_STATISTICS"},
    {"3.1.14.0.50", nullptr, 3, 0, "INSERT INTO VOR4_SEGMENTS (", " FROM VOR_SEGMENTS"},
    {"3.1.14.0.51", nullptr, 3, 0, "INSERT INTO VOR4_SEQUENCES (", " FROM VOR_SEQUENCES"},
    {"3.1.14.0.52", nullptr, 3, 0, "INSERT INTO VOR4_SQ_CRRLTNS (", " FROM VOR_SQ_CRRLTNS"},
    {"3.1.14.0.53", nullptr, 3, 0, "INSERT INTO VOR4_SUB_QUERIES (", " FROM VOR_SUB_QUERIES"},
    {"3.1.14.0.54", nullptr, 3, 0, "UPDATE VOR4_SUB_QUERIES SET SQ_DEVELOPER_KEY",
     " FROM VOR4_SUB_QUERIES GROUP BY SQ_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.55", nullptr, 3, 0, "INSERT INTO VOR4_SUMMARY_OBJS (",
     " FROM VOR_SUMMARY_OBJS WHERE SUMO_TYPE <> 'NMSDO'"},
    {"3.1.14.0.56", nullptr, 3, 0, "INSERT INTO VOR4_SUMO_EXP_USGS (", " FROM VOR_SUMO_ITEM_USGS"},
    {"3.1.14.0.57", nullptr, 3, 0, "INSERT INTO VOR4_SUMO_EXP_USGS (", " FROM VOR_SBO_DSGN_ELEMS"},
    {"3.1.14.0.58", nullptr, 3, 0, "INSERT INTO VOR4_SUM_BITMAPS (", " FROM VOR_SUM_BITMAPS"},
    {"3.1.14.0.59", nullptr, 2, 0, "INSERT INTO VOR4_SUM_RFSH_SETS (",
     " FROM VOR_SUM_RFRSH_SETS, VOR_SUMMARY_OBJS WHERE VOR_SUMMARY_OBJS.SBO_SRS_ID = "
     "VOR_SUM_RFRSH_SETS.SRS_ID"},
    {"3.1.14.0.60", nullptr, 3, 0, "UPDATE VOR4_SUM_RFSH_SETS SET SRS_DEVELOPER_KEY",
     " FROM VOR4_SUM_RFSH_SETS GROUP BY SRS_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.61", nullptr, 18, 0, nullptr, nullptr},
    {"3.1.14.0.62", nullptr, 1, 0, "DROP FUNCTION MakeDeveloperKeyUpperValid", ""},
    {"3.1.14.0.63", nullptr, 13, 0, nullptr, nullptr},
    {"3.1.14.0.64", nullptr, 10, 0, nullptr, nullptr},
    {"3.1.14.0.65", nullptr, 8, 0, nullptr, nullptr},
    {"3.1.14.0.66", nullptr, 3, 0, "UPDATE VOR4_DOCUMENTS SET DOC_DEVELOPER_KEY",
     " FROM VOR4_DOCUMENTS GROUP BY DOC_DEVELOPER_KEY HAVING COUNT(*) > 1)"},
    {"3.1.14.0.67", nullptr, 24, 0, nullptr, nullptr},
    {"3.1.14.0.68", nullptr, 19, 0, nullptr, nullptr},
    {"3.1.14.0.69", nullptr, 21, 0, nullptr, nullptr},
    {"3.1.14.0.70", nullptr, 20, 0, nullptr, nullptr},
    {"3.1.14.0.71", nullptr, 15, 1, nullptr, nullptr},
    {"3.1.14.0.72", nullptr, 14, 1, nullptr, nullptr},
    {"3.1.14.0.73", "4.1.10.0.1", 4, 1, nullptr, nullptr},
    {"4.1.10.0.1", "4.1.11.0.0", 2, 2, " UPDATE VOR4_VERSIONS SET VER_MIN_CODE_VER = '4.1.35.0.0' ", ""},
};

std::vector<const UpgradeStep*> chain() {
  std::vector<const UpgradeStep*> out;
  const UpgradeStep* steps = GetUpgradeArray();
  for (int i = 0; i < GetNumUpgradeSteps(); ++i) out.push_back(&steps[i]);
  return out;
}

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST(UpgradeChain, EveryFieldOfEveryStep) {
  ASSERT_EQ(GetNumUpgradeSteps(), static_cast<int>(std::size(kSteps)));
  const UpgradeStep* steps = GetUpgradeArray();
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    SCOPED_TRACE("index " + std::to_string(i));
    const StepCase& want = kSteps[i];
    const UpgradeStep& got = steps[i];
    ASSERT_NE(got.version, nullptr);
    EXPECT_STREQ(got.version, want.version);
    if (want.target == nullptr) {
      EXPECT_EQ(got.targetVersion, nullptr);
    } else {
      ASSERT_NE(got.targetVersion, nullptr);
      EXPECT_STREQ(got.targetVersion, want.target);
    }
    EXPECT_EQ(got.action, want.action);
    EXPECT_EQ(got.mode, want.mode);
    if (want.head == nullptr) {
      EXPECT_EQ(got.sqlText, nullptr);
      continue;
    }
    ASSERT_NE(got.sqlText, nullptr);
    const std::string_view sql = got.sqlText;
    EXPECT_TRUE(starts_with(sql, want.head)) << sql;
    EXPECT_TRUE(ends_with(sql, want.tail)) << sql;
    if (want.tail[0] == '\0') {
      EXPECT_EQ(sql, want.head);
    }
  }
}

TEST(UpgradeChain, LastStepEndsAtTheCurrentRelease) {
  const UpgradeStep& last = GetUpgradeArray()[GetNumUpgradeSteps() - 1];
  ASSERT_NE(last.targetVersion, nullptr);
  EXPECT_STREQ(last.targetVersion, currentRelease);
}

// Codes of the tool's operations occur once each; 5 and 7 never.
TEST(UpgradeChain, OperationCodesAreUnique) {
  std::multiset<int> codes;
  for (const UpgradeStep* s : chain())
    if (s->sqlText == nullptr) codes.insert(s->action);
  std::multiset<int> want{4, 6};
  for (int c = 8; c <= 24; ++c) want.insert(c);
  EXPECT_EQ(codes, want);
}

// Every statement is one line of 7-bit text without template markers; only the function creation ends in a
// semicolon.
TEST(UpgradeChain, StatementsAreSingleLinesWithoutMarkers) {
  int statements = 0;
  for (const UpgradeStep* s : chain()) {
    if (s->sqlText == nullptr) continue;
    ++statements;
    const std::string_view sql = s->sqlText;
    SCOPED_TRACE(s->version);
    EXPECT_FALSE(sql.empty());
    EXPECT_EQ(sql.find_first_of("\r\n"), std::string_view::npos);
    EXPECT_TRUE(
        std::all_of(sql.begin(), sql.end(), [](char c) { return c >= 0 && (c >= ' ' || c == '\t'); }));
    for (std::size_t p = sql.find('<'); p != std::string_view::npos; p = sql.find('<', p + 1))
      EXPECT_FALSE(p + 1 < sql.size() && sql[p + 1] >= 'A' && sql[p + 1] <= 'z') << sql.substr(p, 20);
    const bool creates_function = starts_with(sql, "CREATE OR REPLACE FUNCTION");
    EXPECT_EQ(sql.back() == ';', creates_function);
  }
  EXPECT_EQ(statements, 57);
}

// Counts the entries of a comma list, ignoring commas inside parentheses and quotes.
std::size_t list_length(std::string_view list) {
  std::size_t entries = 1;
  int depth = 0;
  bool quoted = false;
  for (char c : list) {
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) ++entries;
  }
  return entries;
}

// Each copy fills as many columns as its column list names.
TEST(UpgradeChain, CopiesMatchValuesToColumns) {
  int copies = 0;
  for (const UpgradeStep* s : chain()) {
    if (s->sqlText == nullptr || !starts_with(s->sqlText, "INSERT INTO ")) continue;
    ++copies;
    const std::string_view sql = s->sqlText;
    SCOPED_TRACE(s->version);
    const std::size_t open = sql.find(" (");
    const std::size_t select = sql.find(") SELECT ");
    const std::size_t from = sql.find(" FROM ", select);
    ASSERT_NE(open, std::string_view::npos);
    ASSERT_NE(select, std::string_view::npos);
    ASSERT_NE(from, std::string_view::npos);
    const std::string_view columns = sql.substr(open + 2, select - open - 2);
    const std::string_view values = sql.substr(select + 9, from - select - 9);
    EXPECT_EQ(list_length(columns), list_length(values)) << sql;
  }
  EXPECT_EQ(copies, 36);
}

// A repair cuts the key to 100 - n - 1 characters and appends "_" and the identifier of n digits.
TEST(UpgradeChain, RepairsKeepKeysWithinOneHundredCharacters) {
  int repairs = 0;
  for (const UpgradeStep* s : chain()) {
    if (s->sqlText == nullptr) continue;
    const std::string_view sql = s->sqlText;
    const std::size_t set = sql.find(" SET ");
    const std::size_t is = sql.find(kRepairedKey);
    if (!starts_with(sql, "UPDATE ") || set == std::string_view::npos || is == std::string_view::npos)
      continue;
    const std::string key{sql.substr(set + 5, is - set - 5)};
    if (!ends_with(key, "_DEVELOPER_KEY")) continue;
    ++repairs;
    const std::string id = key.substr(0, key.size() - std::strlen("DEVELOPER_KEY")) + "ID";
    EXPECT_TRUE(starts_with(sql.substr(set + 5), key + " = SUBSTR(" + key + ", 1, 100 - LENGTH(TO_CHAR(" +
                                                     id + ")) - 1) || '_' || TO_CHAR(" + id + ") WHERE "))
        << sql;
  }
  EXPECT_EQ(repairs, 15);
}

// Labels rise strictly by number; as plain text they would not.
TEST(UpgradeChain, LabelsRiseByNumberNotByText) {
  std::vector<std::string> labels;
  for (const UpgradeStep* s : chain()) labels.emplace_back(s->version);
  for (std::size_t i = 1; i < labels.size(); ++i)
    EXPECT_EQ(brinsql::tool::compare_releases(labels[i - 1], labels[i]), std::strong_ordering::less)
        << labels[i - 1] << " / " << labels[i];
  std::vector<std::string> as_text = labels;
  std::sort(as_text.begin(), as_text.end());
  EXPECT_NE(as_text, labels);
}

// ---------------------------------------------------------------------------------------------------------
// Version labels

struct LabelCase {
  const char* text;
  bool label;
};

TEST(VersionLabel, OnlyFiveDecimalNumbersAreALabel) {
  const LabelCase cases[] = {
      {"3.1.14.0.10", true},
      {"0.0.0.0.0", true},
      {"3.01.10.0.0", true},
      {"3.1.14.0.18446744073709551615", true},
      {"0.0", false},
      {"", false},
      {"3.1.14.0", false},
      {"3.1.14.0.0.0", false},
      {"3.1.14.0.", false},
      {".3.1.14.0", false},
      {"3..14.0.0", false},
      {" 3.1.14.0.0", false},
      {"3.1.14.0.0 ", false},
      {"3.1.14.0.-1", false},
      {"3.1.14.0.+1", false},
      {"3.1.14.0.x", false},
      {"3.1.14.0.18446744073709551616", false},
  };
  for (const LabelCase& c : cases)
    EXPECT_EQ(brinsql::tool::parse_version_label(c.text).has_value(), c.label) << '"' << c.text << '"';
}

struct CompareCase {
  const char* a;
  const char* b;
  int order;  // -1, 0 or 1; 2 where the two have no order
};

TEST(VersionLabel, ComparesNumberByNumber) {
  const CompareCase cases[] = {
      {"3.1.14.0.9", "3.1.14.0.10", -1}, {"3.1.14.0.10", "3.1.14.0.9", 1},
      {"4.1.11.0.0", "4.1.11.0.0", 0},   {"3.01.10.0.0", "3.1.10.0.0", 0},
      {"3.1.10.0.0", "4.0.0.0.0", -1},   {"4.1.35.0.0", "4.1.11.0.0", 1},
      {"0.0", "3.1.10.0.0", -1},         {"0.0", "0.0.0.0.0", -1},
      {"3.1.9.0.0", "0.0", 1},           {"0.0", "0.0", 0},
      {"4.1", "4.1.0.0.0", 2},           {"0.0", "x", 2},
  };
  for (const CompareCase& c : cases) {
    const auto got = brinsql::tool::compare_releases(c.a, c.b);
    SCOPED_TRACE(std::string{c.a} + " / " + c.b);
    if (c.order == 2) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got < 0 ? -1 : *got > 0 ? 1 : 0, c.order);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Where an upgrade starts

struct StartCase {
  const char* release;
  StartOutcome outcome;
  std::size_t index;  // first step, for Start
};

TEST(UpgradeStart, ChoosesTheStepWhoseRangeHoldsTheRelease) {
  const StartCase cases[] = {
      {"3.1.10.0.0", StartOutcome::Start, 0},    {"3.1.11.0.0", StartOutcome::Start, 0},
      {"3.1.12.0.0", StartOutcome::Start, 0},    {"3.1.13.99.99", StartOutcome::Start, 0},
      {"3.1.14.0.0", StartOutcome::Start, 1},    {"3.1.14.0.9", StartOutcome::Start, 10},
      {"3.1.14.0.10", StartOutcome::Start, 11},  {"3.1.14.0.73", StartOutcome::Start, 74},
      {"4.1.10.0.0", StartOutcome::Start, 74},   {"4.1.10.0.1", StartOutcome::Start, 75},
      {"4.1.10.9.0", StartOutcome::Start, 75},   {"4.1.11.0.0", StartOutcome::UpToDate, 0},
      {"4.1.35.0.0", StartOutcome::UpToDate, 0}, {"3.1.9.0.0", StartOutcome::NoStep, 0},
      {"0.0.0.0.0", StartOutcome::NoStep, 0},    {"0.0", StartOutcome::NoStep, 0},
      {"4.1", StartOutcome::NotALabel, 0},       {"", StartOutcome::NotALabel, 0},
  };
  const UpgradeStep* steps = GetUpgradeArray();
  const auto count = static_cast<std::size_t>(GetNumUpgradeSteps());
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.release);
    const brinsql::tool::StartChoice got = brinsql::tool::choose_start(c.release, steps, count);
    EXPECT_EQ(got.outcome, c.outcome);
    const std::vector<brinsql::tool::ChainStep> plan = brinsql::tool::plan_upgrade(c.release, steps, count);
    if (c.outcome != StartOutcome::Start) {
      EXPECT_TRUE(plan.empty());
      continue;
    }
    EXPECT_EQ(got.index, c.index);
    ASSERT_EQ(plan.size(), count - c.index);
    EXPECT_EQ(plan.front().index, c.index);
    EXPECT_EQ(plan.back().step, &steps[count - 1]);
    EXPECT_STREQ(plan.back().reached, currentRelease);
  }
}

TEST(UpgradeStart, ReachedVersionOfEachStep) {
  const UpgradeStep* steps = GetUpgradeArray();
  const auto count = static_cast<std::size_t>(GetNumUpgradeSteps());
  EXPECT_STREQ(brinsql::tool::version_reached(steps, count, 0), "3.1.14.0.0");
  EXPECT_STREQ(brinsql::tool::version_reached(steps, count, 1), "3.1.14.0.1");
  EXPECT_STREQ(brinsql::tool::version_reached(steps, count, 74), steps[75].version);
  EXPECT_STREQ(brinsql::tool::version_reached(steps, count, 75), "4.1.11.0.0");
  EXPECT_EQ(brinsql::tool::version_reached(steps, count, 76), nullptr);
}

// A chain with a gap between its steps and no readable end.
TEST(UpgradeStart, GapsAndOpenEndsMatchNoStep) {
  const UpgradeStep steps[] = {
      {"1.0.0.0.0", "1.1.0.0.0", 3, 0, "S1"},
      {"2.0.0.0.0", nullptr, 3, 0, "S2"},
  };
  const StartCase cases[] = {
      {"1.0.5.0.0", StartOutcome::Start, 0},
      {"1.5.0.0.0", StartOutcome::NoStep, 0},
      {"2.0.0.0.0", StartOutcome::NoStep, 0},
      {"9.0.0.0.0", StartOutcome::NoStep, 0},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.release);
    const brinsql::tool::StartChoice got = brinsql::tool::choose_start(c.release, steps, std::size(steps));
    EXPECT_EQ(got.outcome, c.outcome);
    if (c.outcome == StartOutcome::Start) {
      EXPECT_EQ(got.index, c.index);
    }
  }
  EXPECT_EQ(brinsql::tool::choose_start("1.0.0.0.0", nullptr, 0).outcome, StartOutcome::NoStep);
}

}  // namespace
