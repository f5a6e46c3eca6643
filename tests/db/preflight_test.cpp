// The upgrade's preflight on the real server: the prior layout that the upgrade reads is found in the
// fixture's, a prior repository that lacks only what nothing reads passes, and one missing a table, a view
// or a column that is read is refused before any change, naming each, by run upgrade and by info alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "server.h"
#include "snapshot.h"
#include "upgrade_preflight.h"

namespace brinsql::test {
namespace {

class PreflightTest : public ServerTest {
 protected:
  void load_prior_release() {
    std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/tests/db/fixtures/prior_release.sql");
    std::ostringstream s;
    s << in.rdbuf();
    session_->execute(s.str());
  }
};

TEST_F(PreflightTest, TheLayoutThatIsReadIsInThePriorRepository) {
  load_prior_release();
  std::set<std::string> read, found;
  for (const tool::PriorRelation& r : tool::prior_layout()) {
    read.insert(r.name + (r.view ? " view" : " table"));
    for (const std::string& c : r.columns) read.insert(r.name + "." + c);
  }
  std::set<std::string> relations;
  for (
      const auto& row : session_->query(
          "SELECT upper(c.relname), CASE c.relkind WHEN 'v' THEN ' view' ELSE ' table' END, upper(a.attname) "
          "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = "
          "c.oid WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v') AND a.attnum > 0 AND NOT "
          "a.attisdropped")) {
    found.insert(*row[0] + *row[1]);
    found.insert(*row[0] + "." + *row[2]);
  }
  std::vector<std::string> not_there;
  std::set_difference(read.begin(), read.end(), found.begin(), found.end(), std::back_inserter(not_there));
  EXPECT_EQ(not_there, std::vector<std::string>{});
  // The fixture holds columns that nothing reads; the preflight asks for none of them.
  EXPECT_TRUE(found.count("VOR_JOIN_COMBS.NOTM"));
  EXPECT_FALSE(read.count("VOR_JOIN_COMBS.NOTM"));
  auto session = connect();
  EXPECT_TRUE(tool::preflight_upgrade(*session, "").empty());
}

// A prior repository without a column that no statement of the chain and no operation reads is upgraded;
// one without a column or a view that is read is refused, whether a copy or an operation reads it.
TEST_F(PreflightTest, OnlyWhatIsReadIsRequired) {
  load_prior_release();
  session_->execute("ALTER TABLE vor_join_combs DROP COLUMN notm");
  {
    auto session = connect();
    EXPECT_EQ(tool::preflight_upgrade(*session, ""), std::vector<std::string>{});
  }
  const ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_ihs_fk_links"), count("SELECT count(*) FROM vor_jc_join_links l "
                                                                   "JOIN vor_hi_segments s ON s.ihs_jc_id = "
                                                                   "l.jjl_jc_id"));

  struct Case {
    const char* change;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {"ALTER TABLE vor_join_combs DROP COLUMN jc_id CASCADE", {"column VOR_JOIN_COMBS.JC_ID"}},
      {"ALTER TABLE kem_docs_ DROP COLUMN description", {"column KEM_DOCS_.DESCRIPTION"}},  // MoveDocuments
      {"ALTER TABLE vor_sequences DROP COLUMN seq_nextval", {"column VOR_SEQUENCES.SEQ_NEXTVAL"}},
      {"DROP VIEW kem_grants", {"view KEM_GRANTS"}},
  };
  auto session = connect();
  for (const Case& c : cases) {
    session->begin();
    session->execute("CREATE SCHEMA prior_case");
    session->execute("SET LOCAL search_path TO prior_case");
    std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/tests/db/fixtures/prior_release.sql");
    std::ostringstream fixture;
    fixture << in.rdbuf();
    session->execute(fixture.str());
    session->execute(c.change);
    EXPECT_EQ(tool::missing_prior_objects(*session), c.missing) << c.change;
    session->rollback();
  }
}

TEST_F(PreflightTest, MissingTableAndColumnAreNamedTogetherAndNothingIsWritten) {
  load_prior_release();
  session_->execute("DROP TABLE vor_objs CASCADE");
  session_->execute("ALTER TABLE vor_business_areas DROP COLUMN ba_description");
  auto reader = connect();
  const Snapshot before = take_snapshot(*reader);
  const std::string finding = "table VOR_OBJS, column VOR_BUSINESS_AREAS.BA_DESCRIPTION";

  ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
  EXPECT_EQ(r.exit_code, 10) << r.err;
  EXPECT_EQ(r.err,
            "brinsql: upgrade refused; nothing was changed: the prior repository lacks what the upgrade "
            "reads: " +
                finding + "\n");
  EXPECT_EQ(snapshot_difference(before, take_snapshot(*reader)), "");

  r = run_tool({"info", "--server", uri()});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_NE(r.out.find("\nPreflight: missing " + finding + "\n"), std::string::npos) << r.out;
  r = run_tool({"info", "--server", uri(), "--json"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(nlohmann::json::parse(r.out)["preflightMissing"],
            nlohmann::json({"table VOR_OBJS", "column VOR_BUSINESS_AREAS.BA_DESCRIPTION"}));
}

TEST_F(PreflightTest, InfoOnACompletePriorRepositorySaysSo) {
  load_prior_release();
  const ToolResult r = run_tool({"info", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nPreflight: the prior objects that the upgrade reads are there"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace brinsql::test
