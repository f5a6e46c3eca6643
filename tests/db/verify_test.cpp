// verify on the real server: a repository made by create (over libpq and ODBC, in the search path's schema
// and in a schema of its own) and one made by upgrading the prior release verify clean and are left as
// they were; each kind of drift is reported as its one line, in text and in JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server.h"
#include "snapshot.h"

namespace brinsql::test {
namespace {

// The lines of verify's output that report a difference: neither the summary nor a row not judged.
std::vector<std::string> difference_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("verify: ") && line.find(": not judged: ") == std::string::npos)
      lines.push_back(line);
  return lines;
}

class VerifyTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    grantee_ = make_role("verify_user");
    ASSERT_NO_THROW(run_operation("grant", Connection::Native, grantee_));
  }
  std::string grantee_;
};

TEST_F(VerifyTest, FreshRepositoryIsCleanOverLibpqAndOdbcAndIsLeftAsItWas) {
  auto reader = connect();
  const Snapshot before = take_snapshot(*reader);
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--server", uri()}, std::vector<std::string>{"--odbc", odbc()}}) {
    std::vector<std::string> args = {"verify", how[0], how[1], "--grantee", grantee_};
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << how[0] << "\n" << r.out << r.err;
    EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
    EXPECT_NE(r.out.find("is as the catalogue makes it"), std::string::npos) << r.out;
  }
  EXPECT_EQ(snapshot_difference(before, take_snapshot(*reader)), "");
  // Nothing of the scratch schema is left behind.
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'brinsql_verify%'"), 0);
}

TEST_F(ServerTest, RepositoryCreatedOverOdbcIsCleanOverEitherConnection) {
  ASSERT_NO_THROW(run_operation("create", Connection::Odbc));
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--server", uri()}, std::vector<std::string>{"--odbc", odbc()}}) {
    const ToolResult r = run_tool({"verify", how[0], how[1]});
    EXPECT_EQ(r.exit_code, 0) << how[0] << "\n" << r.out << r.err;
  }
}

TEST_F(ServerTest, RepositoryInASchemaOfItsOwnIsClean) {
  session_->execute("CREATE SCHEMA repo");
  const std::string role = make_role("verify_schema_user");
  ASSERT_NO_THROW(run_operation("create", Connection::Native, "", "repo"));
  ASSERT_NO_THROW(run_operation("grant", Connection::Native, role, "repo"));
  ToolResult r = run_tool({"verify", "--server", uri(), "--schema", "repo", "--grantee", role});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Without its usage of the schema the grantee reaches nothing.
  session_->execute("REVOKE USAGE ON SCHEMA repo FROM " + role);
  r = run_tool({"verify", "--server", uri(), "--schema", "repo", "--grantee", role});
  EXPECT_EQ(r.exit_code, 11);
  EXPECT_EQ(difference_lines(r.out),
            std::vector<std::string>{"privileges of " + role + " on SCHEMA: expected USAGE; found none"});
  r = run_tool({"verify", "--server", uri(), "--schema", "nowhere"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("the schema nowhere does not exist"), std::string::npos) << r.err;
}

TEST_F(ServerTest, UpgradedRepositoryIsClean) {
  std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/tests/db/fixtures/prior_release.sql");
  std::ostringstream fixture;
  fixture << in.rdbuf();
  session_->execute(fixture.str());
  ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Also as create leaves it: the stored functions are not executable by PUBLIC.
  r = run_tool({"verify", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
  EXPECT_NE(r.out.find("upgraded from the prior release"), std::string::npos) << r.out;
  // The prior repository's rows stand for the seed rows they replace: shown, not judged.
  EXPECT_NE(r.out.find("row VOR4_VOR_USERS (EU_ID 100001): not judged: expected no row"), std::string::npos)
      << r.out;
}

struct Drift {
  const char* name;
  const char* change;  // %R: the grantee
  const char* line;    // the one line verify reports, %R for the grantee
};

std::string with_role(std::string text, const std::string& role) {
  for (auto at = text.find("%R"); at != std::string::npos; at = text.find("%R")) text.replace(at, 2, role);
  return text;
}

class VerifyDriftTest : public VerifyTest, public ::testing::WithParamInterface<Drift> {};

TEST_P(VerifyDriftTest, IsReportedAsItsOneLine) {
  const Drift& d = GetParam();
  session_->execute(with_role(d.change, grantee_));
  ToolResult r = run_tool({"verify", "--server", uri(), "--grantee", grantee_});
  EXPECT_EQ(r.exit_code, 11) << r.out << r.err;
  EXPECT_EQ(difference_lines(r.out), std::vector<std::string>{with_role(d.line, grantee_)}) << r.out;
  EXPECT_NE(r.out.find("verify: 1 difference in schema public"), std::string::npos) << r.out;

  r = run_tool({"verify", "--server", uri(), "--grantee", grantee_, "--json"});
  EXPECT_EQ(r.exit_code, 11);
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_FALSE(json["clean"].get<bool>());
  ASSERT_EQ(json["differences"].size(), 1u) << r.out;
  const auto& diff = json["differences"][0];
  EXPECT_EQ(diff["object"].get<std::string>() + ": expected " + diff["expected"].get<std::string>() +
                "; found " + diff["found"].get<std::string>(),
            with_role(d.line, grantee_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyDriftTest,
    ::testing::Values(
        Drift{"DroppedColumn", "ALTER TABLE vor4_freq_units DROP COLUMN rfu_sequence",
              "column VOR4_FREQ_UNITS.RFU_SEQUENCE: expected numeric(22,0) null; found missing"},
        Drift{"WidenedColumn",
              "ALTER TABLE vor4_freq_units ALTER COLUMN rfu_sql_expression TYPE varchar(300)",
              "column VOR4_FREQ_UNITS.RFU_SQL_EXPRESSION: expected character varying(240) not null; found "
              "character varying(300) not null"},
        Drift{"NullableColumn", "ALTER TABLE vor4_documents ALTER COLUMN doc_name DROP NOT NULL",
              "column VOR4_DOCUMENTS.DOC_NAME: expected character varying(100) not null; found character "
              "varying(100) null"},
        Drift{"DroppedConstraint", "ALTER TABLE vor4_documents DROP CONSTRAINT vor4_doc_eu_fk",
              "constraint VOR4_DOC_EU_FK: expected on VOR4_DOCUMENTS: FOREIGN KEY (doc_eu_id) REFERENCES "
              "vor4_vor_users(eu_id); found missing"},
        Drift{"ChangedCheck",
              "ALTER TABLE vor4_documents DROP CONSTRAINT vor4_doc_check_1, "
              "ADD CONSTRAINT vor4_doc_check_1 CHECK (doc_batch IN (0, 1, 2))",
              "constraint VOR4_DOC_CHECK_1: expected on VOR4_DOCUMENTS: CHECK ((doc_batch = ANY "
              "(ARRAY[(1)::numeric, (0)::numeric]))); found on VOR4_DOCUMENTS: CHECK ((doc_batch = ANY "
              "(ARRAY[(0)::numeric, (1)::numeric, (2)::numeric])))"},
        Drift{"RenamedConstraint",
              "ALTER TABLE vor4_documents RENAME CONSTRAINT vor4_doc_check_1 TO vor4_doc_check_9",
              "constraint VOR4_DOC_CHECK_1: expected named VOR4_DOC_CHECK_1 (on VOR4_DOCUMENTS: CHECK "
              "((doc_batch "
              "= ANY (ARRAY[(1)::numeric, (0)::numeric])))); found named VOR4_DOC_CHECK_9"},
        Drift{"MissingIndex", "DROP INDEX vor4_doc_eu_i",
              "index VOR4_DOC_EU_I: expected on VOR4_DOCUMENTS: btree (doc_eu_id); found missing"},
        Drift{"MissingSeedRow", "DELETE FROM vor4_hi_segments WHERE hs_id = 3014",
              "row VOR4_HI_SEGMENTS (HS_ID 3014): expected DHS_DHN_ID_CHILD 3011, DHS_DHN_ID_PARENT 3010, "
              "DHS_HI_ID 3007, HS_ELEMENT_STATE 0, HS_ID 3014, HS_TYPE \"DHS\", IHS_HI_ID null, "
              "IHS_HN_ID_CHILD "
              "null, IHS_HN_ID_PARENT null, NOTM null; found missing"},
        Drift{"AlteredSeedRow", "UPDATE vor4_app_params SET sp_value = 'x' WHERE app_id = 1002",
              "row VOR4_APP_PARAMS (APP_ID 1002): expected SP_VALUE null; found SP_VALUE \"x\""},
        Drift{"MissingGrant", "REVOKE DELETE ON vor4_documents FROM %R",
              "privileges of %R on VOR4_DOCUMENTS: expected DELETE, INSERT, SELECT, UPDATE; found INSERT, "
              "SELECT, "
              "UPDATE"},
        Drift{"FunctionOpenToEverybody", "GRANT EXECUTE ON FUNCTION vor4_get_item_name(numeric) TO PUBLIC",
              "privileges of PUBLIC on FUNCTION VOR4_GET_ITEM_NAME(qsid numeric): expected none; found "
              "EXECUTE"},
        Drift{"ExtraTable", "CREATE TABLE vor4_extra (a integer)",
              "table VOR4_EXTRA: expected missing; found table"},
        Drift{"ChangedView",
              "CREATE OR REPLACE VIEW vor4_odbc_schemas AS SELECT username AS os_schema_name FROM "
              "vor4_standin.all_users "
              "WHERE username <> 'X'",
              "view definition VOR4_ODBC_SCHEMAS: expected SELECT all_users.username AS os_schema_name FROM "
              "all_users; found SELECT all_users.username AS os_schema_name FROM all_users WHERE "
              "((all_users.username)::text <> 'X'::text)"}),
    [](const ::testing::TestParamInfo<Drift>& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, ExtraSeedRowIsShownNotJudged) {
  session_->execute(
      "INSERT INTO vor4_freq_units (rfu_id, rfu_name_mn, rfu_sql_expression, rfu_element_state, "
      "rfu_created_by, "
      "rfu_created_date) VALUES (9001, 1, 'Q', 0, 'X', LOCALTIMESTAMP(0))");
  const ToolResult r = run_tool({"verify", "--server", uri(), "--grantee", grantee_});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
  EXPECT_NE(r.out.find("row VOR4_FREQ_UNITS (RFU_ID 9001): not judged: expected no row; found "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 seed-table row not judged"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace brinsql::test
