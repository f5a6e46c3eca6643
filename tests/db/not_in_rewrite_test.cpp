// The chain's two NOT IN statements, as written and as the stand-in runs them (rebuilt as an anti-join),
// on the real server: the same rows over a table of cases (nulls on either side, empty tables, duplicates),
// and an anti-join in the plan where the statement as written re-scans its subquery once per row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dialect/dialect.h"
#include "server.h"

namespace brinsql::test {
namespace {

constexpr const char* kRewrite = "not-in-as-anti-join";

// The tables that the two statements read and fill, every column nullable, so that each case can hold
// nulls wherever the statement could meet them.
constexpr const char* kTables =
    "CREATE SEQUENCE VOR4_ID_SEQ START 900000; "
    "CREATE TABLE VOR4_VOR_USERS (EU_ID NUMERIC, EU_USERNAME VARCHAR(64), EU_SECURITY_MODEL NUMERIC, "
    "EU_USE_PUB_PRIVS NUMERIC, EU_ROLE_FLAG NUMERIC, EU_ELEMENT_STATE NUMERIC, EU_CREATED_BY VARCHAR(64), "
    "EU_CREATED_DATE TIMESTAMP(0), EU_UPDATED_BY VARCHAR(64), EU_UPDATED_DATE TIMESTAMP(0), NOTM NUMERIC); "
    "CREATE TABLE KEM_GRANTS_ (GRANTEE VARCHAR(64)); "
    "CREATE TABLE KEM_DOCS_ (OWNER VARCHAR(64)); "
    "CREATE TABLE VOR4_OBJ_JOIN_USGS (OJU_ID NUMERIC, OJU_OBJ_ID NUMERIC, OJU_JOIN_MODIFIED NUMERIC, "
    "OJU_KEY_ID NUMERIC, OJU_SUMO_ID NUMERIC, OJU_ELEMENT_STATE NUMERIC, OJU_CREATED_BY VARCHAR(64), "
    "OJU_CREATED_DATE TIMESTAMP(0), OJU_UPDATED_BY VARCHAR(64), OJU_UPDATED_DATE TIMESTAMP(0), NOTM "
    "NUMERIC); "
    "CREATE TABLE VOR_OBJ_JOIN_USGS (OJU_ID NUMERIC, OJU_OBJ_ID NUMERIC, OJU_JOIN_MODIFIED NUMERIC, "
    "OJU_KEY_ID NUMERIC, OJU_SUMO_ID NUMERIC, NOTM NUMERIC); "
    "CREATE TABLE VOR_SUMMARY_OBJS (SUMO_ID NUMERIC, SUMO_TYPE VARCHAR(10))";

// What each statement added: the users that index 17 adds (NOTM 0; the users present carry 1), and the
// join usages that index 48 copies, in order, with duplicates.
constexpr const char* kAddedUsers =
    "SELECT COALESCE(string_agg(COALESCE(eu_username, '(null)'), ',' ORDER BY eu_username NULLS FIRST), '') "
    "FROM vor4_vor_users WHERE notm = 0";
constexpr const char* kCopiedUsages =
    "SELECT COALESCE(string_agg(oju_id::text, ',' ORDER BY oju_id), '') FROM vor4_obj_join_usgs";

struct Case {
  const char* name;
  std::size_t index;  // of the chain statement
  std::string rows;   // inserted before it runs
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string users(const std::string& values) {
  return "INSERT INTO VOR4_VOR_USERS (EU_ID, EU_USERNAME, NOTM) VALUES " + values + "; ";
}
std::string usages(const std::string& values) {
  return "INSERT INTO VOR_OBJ_JOIN_USGS (OJU_ID, OJU_JOIN_MODIFIED, OJU_KEY_ID, OJU_SUMO_ID, NOTM) VALUES " +
         values + "; ";
}
std::string summaries(const std::string& values) {
  return "INSERT INTO VOR_SUMMARY_OBJS VALUES " + values + "; ";
}

const Case kCases[] = {
    // Index 17: the owners and grantees of the prior document store that are not yet users.
    {"users_no_documents", 17, users("(1, 'SCOTT', 1)"), ""},
    {"users_and_documents_empty", 17, "", ""},
    {"documents_no_users", 17, "INSERT INTO KEM_DOCS_ VALUES ('MARY'), ('MARY'); ", "MARY"},
    {"owner_and_grantee_named_twice", 17,
     users("(1, 'SCOTT', 1)") +
         "INSERT INTO KEM_DOCS_ VALUES ('MARY'), ('SCOTT'), ('MARY'); INSERT INTO KEM_GRANTS_ VALUES "
         "('JOHN'), ('MARY'), ('JOHN'), ('SCOTT'); ",
     "JOHN,MARY"},
    {"user_named_twice", 17,
     users("(1, 'SCOTT', 1), (2, 'SCOTT', 1)") + "INSERT INTO KEM_DOCS_ VALUES ('SCOTT'), ('MARY'); ",
     "MARY"},
    {"null_owner_with_users", 17,
     users("(1, 'SCOTT', 1)") + "INSERT INTO KEM_DOCS_ VALUES (NULL), ('MARY'); ", "MARY"},
    {"null_owner_without_users", 17, "INSERT INTO KEM_DOCS_ VALUES (NULL), ('MARY'); ", "(null),MARY"},
    {"null_grantee_and_owner_without_users", 17,
     "INSERT INTO KEM_DOCS_ VALUES (NULL); INSERT INTO KEM_GRANTS_ VALUES (NULL), ('JOHN'); ", "(null),JOHN"},
    {"null_user_name", 17, users("(1, NULL, 1)") + "INSERT INTO KEM_DOCS_ VALUES ('MARY'), (NULL); ", ""},
    {"null_user_name_beside_others", 17,
     users("(1, 'SCOTT', 1), (2, NULL, 1)") + "INSERT INTO KEM_GRANTS_ VALUES ('JOHN'); ", ""},
    {"every_name_a_user", 17,
     users("(1, 'SCOTT', 1), (2, 'MARY', 1)") +
         "INSERT INTO KEM_DOCS_ VALUES ('MARY'); INSERT INTO KEM_GRANTS_ VALUES "
         "('SCOTT'); ",
     ""},
    // Index 48: the join usages, without those of NMSDO summaries.
    {"usages_no_summaries", 48, usages("(1, 0, 10, NULL, 1), (2, 0, 10, 100, 1)"), "1,2"},
    {"usages_and_summaries_empty", 48, "", ""},
    {"summaries_no_usages", 48, summaries("(100, 'NMSDO')"), ""},
    {"usage_of_an_nmsdo_summary", 48,
     summaries("(100, 'NMSDO'), (101, 'MSDO'), (102, 'SBO')") +
         usages("(1, 0, 10, 100, 1), (2, 0, 10, 101, 1), (3, 0, 10, 102, 1), (4, 0, 10, NULL, 1), "
                "(5, 0, 10, 999, 1)"),
     "2,3,4,5"},
    {"duplicate_usages_and_summaries", 48,
     summaries("(100, 'NMSDO'), (100, 'NMSDO'), (101, 'MSDO'), (101, 'MSDO')") +
         usages("(1, 0, 10, 100, 1), (1, 0, 10, 100, 1), (2, 0, 10, 101, 1), (2, 0, 10, 101, 1), "
                "(3, 0, 10, NULL, 1), (3, 0, 10, NULL, 1)"),
     "2,2,3,3"},
    {"one_summary_id_of_two_types", 48,
     summaries("(100, 'MSDO'), (100, 'NMSDO')") + usages("(1, 0, 10, 100, 1), (2, 0, 10, 101, 1)"), "2"},
    {"null_summary_id_of_an_nmsdo", 48,
     summaries("(NULL, 'NMSDO'), (100, 'MSDO')") +
         usages("(1, 0, 10, 100, 1), (2, 0, 10, 101, 1), (3, 0, 10, NULL, 1)"),
     "3"},
    {"null_summary_id_of_another_type", 48,
     summaries("(NULL, 'MSDO'), (100, 'NMSDO')") +
         usages("(1, 0, 10, 100, 1), (2, 0, 10, 101, 1), (3, 0, 10, NULL, 1)"),
     "2,3"},
    {"null_summary_type", 48,
     summaries("(100, NULL), (101, 'NMSDO')") + usages("(1, 0, 10, 100, 1), (2, 0, 10, 101, 1)"), "1"},
};

class NotInRewrite : public ServerTest {
 protected:
  // The chain statement at `index` as the stand-in runs it, with or without the rewrite.
  std::string statement(std::size_t index, bool rewritten) {
    tool::Profile profile = tool::dialect_for(tool::Dialect::PostgreSql).catalog()->upgrade_profile();
    if (!rewritten)
      std::erase_if(profile.rewrites, [](const tool::Rewrite& r) { return r.name == kRewrite; });
    const tool::Target target{profile, {}, {}, {}};
    return tool::expand(library().upgrade()[index].sqlText, tool::kChainStatement, target);
  }

  // What the statement adds to the rows of `c`, in a transaction that is rolled back.
  std::string outcome(const Case& c, bool rewritten) {
    session_->begin();
    session_->execute(kTables);
    if (!c.rows.empty()) session_->execute(c.rows);
    session_->execute(statement(c.index, rewritten));
    std::string added = scalar(c.index == 17 ? kAddedUsers : kCopiedUsages).value_or("NULL");
    session_->rollback();
    return added;
  }
};

class NotInRewriteCases : public NotInRewrite, public ::testing::WithParamInterface<Case> {};

TEST_P(NotInRewriteCases, SelectsTheRowsOfTheStatementAsWritten) {
  const Case& c = GetParam();
  ASSERT_NE(statement(c.index, true), statement(c.index, false));
  EXPECT_EQ(outcome(c, false), c.expected) << "as written";
  EXPECT_EQ(outcome(c, true), c.expected) << statement(c.index, true);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotInRewriteCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With more subquery rows than the hash memory holds (and the planner knows it), the statement as written
// filters each row through a sub-plan that scans the subquery again; the rewritten one joins once, whatever
// the planner expects.
TEST_F(NotInRewrite, PlansAnAntiJoinWhereTheStatementAsWrittenRescansItsSubquery) {
  session_->begin();
  session_->execute(kTables);
  session_->execute(
      "INSERT INTO VOR4_VOR_USERS (EU_ID, EU_USERNAME, NOTM) SELECT i, 'U' || i, 1 FROM generate_series(1, "
      "20000) i; INSERT INTO KEM_DOCS_ SELECT 'U' || (i * 2) FROM generate_series(1, 20000) i; "
      "INSERT INTO VOR_SUMMARY_OBJS SELECT i, 'NMSDO' FROM generate_series(1, 20000) i; "
      "INSERT INTO VOR_OBJ_JOIN_USGS (OJU_ID, OJU_SUMO_ID) SELECT i, i * 2 FROM generate_series(1, 20000) i; "
      "ANALYZE VOR4_VOR_USERS, KEM_DOCS_, VOR_SUMMARY_OBJS, VOR_OBJ_JOIN_USGS; SET LOCAL work_mem = '64kB'");
  for (std::size_t index : {17, 48}) {
    auto plan = [&](bool rewritten) {
      std::string text;
      for (const auto& row : session_->query("EXPLAIN " + statement(index, rewritten)))
        text += row[0].value_or("") + "\n";
      return text;
    };
    const std::string written = plan(false);
    EXPECT_NE(written.find("NOT (SubPlan 1)"), std::string::npos) << written;
    const std::string rewritten = plan(true);
    EXPECT_NE(rewritten.find("Anti Join"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("SubPlan"), std::string::npos) << rewritten;
  }
  session_->rollback();
}

}  // namespace
}  // namespace brinsql::test
