// The upgrade over several connections on the real server: it builds what the single transaction builds,
// removes what a run cut short left behind, and takes its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "catalogue_facts.h"
#include "server.h"
#include "snapshot.h"
#include "upgrade/actions.h"
#include "upgrade/staged.h"
#include "upgrade/upgrade.h"

namespace brinsql::test {
namespace {

constexpr const char* kStagingSchemas =
    "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'brinsql\\_upgrade\\_%'";

class StagedUpgrade : public ServerTest {
 protected:
  void load_prior_release(const std::string& schema) {
    auto s = connect();
    s->execute("SET search_path TO " + schema);
    s->execute(prior_release_fixture());
  }

  tool::UpgradeResult upgrade(std::size_t connections, const std::string& schema = "",
                              std::function<void(const tool::StepEnded&)> progress = {}) {
    const auto target =
        tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), schema, "");
    tool::UpgradeOptions options;
    options.progress = std::move(progress);
    options.connections = connections;
    options.connect = [this] { return connect(); };
    auto session = connect();
    return tool::run_upgrade(*session, library().install(), library().upgrade(), target, options);
  }

  std::string staging_schema() {
    return tool::staging_schema_name(*scalar("SELECT 'public'::regnamespace::oid::text"));
  }
};

TEST_F(StagedUpgrade, BuildsWhatTheSingleTransactionBuilds) {
  for (const char* schema : {"single", "staged"}) {
    session_->execute(std::string("CREATE SCHEMA ") + schema);
    load_prior_release(schema);
  }
  const tool::UpgradeResult single = upgrade(1, "single");
  ToolResult r =
      run_tool({"run", "upgrade", "--server", uri(), "--schema", "staged", "--connections", "4", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["outcome"], "committed");
  EXPECT_EQ(report["release"]["reached"], single.reached);
  // Every statement on every connection: at least one per install step that the upgrade executes.
  EXPECT_GT(report["statements"].get<std::size_t>(), 700u);

  auto s = connect();
  const Snapshot by_single = take_snapshot(*s, {"single", true});
  const Snapshot by_staged = take_snapshot(*s, {"staged", true});
  EXPECT_GT(count_lines(by_staged, "constraint"), 280u);
  EXPECT_EQ(snapshot_difference(by_single, by_staged), "");
  EXPECT_EQ(count(kStagingSchemas), 0);
  // The sequence continues where the single transaction's does.
  EXPECT_EQ(scalar("SELECT last_value FROM staged.vor4_id_seq"),
            scalar("SELECT last_value FROM single.vor4_id_seq"));
}

// Progress names each step of the run once, as it ends, counting from 1 to the run's steps: in the chain's
// order in one transaction; over several connections in the order the steps end, the steps that execute
// nothing first and the move's steps last.
TEST_F(StagedUpgrade, ProgressCountsEachStepOnceAsItEnds) {
  const auto chain = library().upgrade();
  const std::vector<std::string> labels = tool::step_labels(chain, tool::upgrade_facts(chain));
  // An operation is named by its action, a copy by the table it fills.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "CreateTables"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "fills VOR4_VOR_USERS"), labels.end());
  for (const std::size_t connections : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(connections);
    const std::string schema = "by_" + std::to_string(connections);
    session_->execute("CREATE SCHEMA " + schema);
    load_prior_release(schema);
    std::vector<tool::StepEnded> calls;
    const tool::UpgradeResult result =
        upgrade(connections, schema, [&calls](const tool::StepEnded& s) { calls.push_back(s); });
    ASSERT_GT(result.count, 70u);
    ASSERT_EQ(calls.size(), result.count);
    std::set<std::size_t> seen;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const tool::StepEnded& c = calls[k];
      EXPECT_EQ(c.done, k + 1);
      EXPECT_EQ(c.total, result.count);
      EXPECT_TRUE(seen.insert(c.index).second) << "step " << c.index << " ended twice";
      ASSERT_LT(c.index, chain.size());
      EXPECT_EQ(c.what, labels[c.index]);
      EXPECT_FALSE(c.what.empty()) << c.index;
      EXPECT_STREQ(c.version, chain[c.index].version);
    }
    EXPECT_EQ(*seen.begin(), result.first);
    EXPECT_EQ(*seen.rbegin(), result.first + result.count - 1);
    EXPECT_EQ(calls.back().index, chain.size() - 1);
    if (connections == 1)
      EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end(),
                                 [](const auto& a, const auto& b) { return a.index < b.index; }));
  }
}

// A chain that starts on the current release's line has nothing to stage: it runs in one transaction.
TEST_F(StagedUpgrade, FromTheCurrentLineRunsAsOneTransaction) {
  load_prior_release("public");
  ASSERT_EQ(upgrade(4).reached, BRINSQL_CURRENT_RELEASE);
  session_->execute("UPDATE vor4_versions SET ver_release = '4.1.10.0.1'");
  const tool::UpgradeResult last = upgrade(4);
  EXPECT_EQ(last.first, 75u);
  EXPECT_EQ(last.count, 1u);
  EXPECT_EQ(upgrade(4).count, 0u);
  EXPECT_EQ(count(kStagingSchemas), 0);
}

TEST_F(StagedUpgrade, RemovesTheStagingSchemaOfARunCutShort) {
  load_prior_release("public");
  const std::string staging = staging_schema();
  session_->execute("CREATE SCHEMA " + staging);
  session_->execute("CREATE TABLE " + staging + ".vor4_bas (ba_id numeric)");
  session_->execute("COMMENT ON SCHEMA " + staging + " IS '" + tool::kStagingComment + "'");
  // info names it and how to remove it.
  const ToolResult r = run_tool({"info", "--server", uri()});
  EXPECT_NE(r.out.find("Staging: schema " + staging +
                       " was left by an upgrade cut short; the next run upgrade "
                       "removes it, or its owner with DROP SCHEMA " +
                       staging + " CASCADE\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(nlohmann::json::parse(run_tool({"info", "--server", uri(), "--json"}).out)["stagingLeftBehind"],
            staging);
  EXPECT_EQ(upgrade(3).reached, BRINSQL_CURRENT_RELEASE);
  EXPECT_EQ(count(kStagingSchemas), 0);
  EXPECT_GT(count("SELECT count(*) FROM vor4_bas"), 0);
}

TEST_F(StagedUpgrade, RefusesAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Session>()> prepare;  // a session to hold, or null
    const char* message;
  };
  const Case cases[] = {
      {"a schema of the staging schema's name that is not one",
       [this]() -> std::unique_ptr<Session> {
         session_->execute("CREATE SCHEMA " + staging_schema());
         return nullptr;
       },
       "is not the staging schema of an upgrade"},
      {"another upgrade of the repository running",
       [this] {
         auto other = connect();
         other->query(
             "SELECT pg_advisory_lock(hashtextextended('brinsql upgrade ' || "
             "'public'::regnamespace::oid::text, 0))");
         return other;
       },
       "another upgrade of schema \"public\" is running"},
  };
  load_prior_release("public");
  auto s = connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = take_snapshot(*s);
    const auto held = c.prepare();
    const Snapshot prepared = take_snapshot(*s);
    try {
      upgrade(4);
      ADD_FAILURE() << "the upgrade ran";
    } catch (const tool::UpgradeRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot_difference(prepared, take_snapshot(*s)), "");
    session_->execute("DROP SCHEMA IF EXISTS " + staging_schema());
    EXPECT_EQ(snapshot_difference(before, take_snapshot(*s)), "");
  }
}

}  // namespace
}  // namespace brinsql::test
