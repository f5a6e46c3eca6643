// The upgrade's preflight on the real server: the prior layout that the tool declares is the fixture's,
// and a prior repository missing a table and a column is refused before any change, naming both, by run
// upgrade and by info alike.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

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

TEST_F(PreflightTest, DeclaredLayoutIsThePriorRepositorysTablesAndColumns) {
  load_prior_release();
  std::set<std::string> declared, found;
  for (const tool::PriorRelation& r : tool::prior_layout())
    for (const std::string& c : r.columns) declared.insert(r.name + "." + c);
  for (const auto& row : session_->query(
           "SELECT upper(c.relname) || '.' || upper(a.attname) FROM pg_class c "
           "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid "
           "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v') AND a.attnum > 0 AND NOT a.attisdropped"))
    found.insert(*row[0]);
  EXPECT_EQ(declared, found);
  auto session = connect();
  EXPECT_TRUE(tool::preflight_upgrade(*session, "").empty());
}

TEST_F(PreflightTest, MissingTableAndColumnAreNamedTogetherAndNothingIsWritten) {
  load_prior_release();
  session_->execute("DROP TABLE vor_objs CASCADE");
  session_->execute("ALTER TABLE vor_business_areas DROP COLUMN ba_description");
  auto reader = connect();
  const Snapshot before = take_snapshot(*reader);
  const std::string finding = "table VOR_OBJS, column VOR_BUSINESS_AREAS.BA_DESCRIPTION";

  ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err,
            "brinsql: upgrade refused; nothing was changed: the prior repository lacks what the upgrade "
            "reads: " +
                finding + "\n");
  EXPECT_EQ(snapshot_difference(before, take_snapshot(*reader)), "");

  r = run_tool({"info", "--server", uri()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("\nPreflight: missing " + finding + "\n"), std::string::npos) << r.out;
  r = run_tool({"info", "--server", uri(), "--json"});
  EXPECT_EQ(r.exit_code, 2);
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
