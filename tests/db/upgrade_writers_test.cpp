// The upgrade of a prior repository that other sessions keep writing: every row committed before the
// upgrade commits reaches the new release, in one transaction and over several connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server.h"

namespace brinsql::test {
namespace {

class UpgradeWhileWritten : public ServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(UpgradeWhileWritten, LeavesNoCommittedRowBehind) {
  if (scalar("SHOW track_commit_timestamp") != "on")
    GTEST_SKIP() << "the server records no commit times (scripts/pg-cluster.sh starts one that does)";
  session_->execute(prior_release_fixture());
  // Enough users that the run takes a while.
  session_->execute(
      "INSERT INTO vor_vor_users (eu_id, eu_username, eu_use_pub_privs, eu_role_flag, notm) SELECT g, 'U' || "
      "g, "
      "0, 0, 0 FROM generate_series(200000, 399999) g");
  session_->execute("ANALYZE");

  // A writer that commits a user every 20 ms until the upgrade has ended.
  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    auto s = connect();
    for (int id = 900000; !done; ++id) {
      s->execute(
          "INSERT INTO vor_vor_users (eu_id, eu_username, eu_use_pub_privs, eu_role_flag, notm) VALUES (" +
          std::to_string(id) + ", 'W" + std::to_string(id) + "', 0, 0, 0)");
      ++written;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  while (written < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const ToolResult r =
      run_tool({"run", "upgrade", "--server", uri(), "--connections", std::to_string(GetParam()), "-q"});
  done = true;
  writer.join();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GT(written, 3);

  // The upgrade's commit: that of the catalog row of its version table (the single transaction makes it;
  // the staged run moves it in).
  const std::string committed =
      "(SELECT pg_xact_commit_timestamp(xmin) FROM pg_class WHERE oid = 'vor4_versions'::regclass)";
  EXPECT_EQ(count("SELECT count(*) FROM vor_vor_users p WHERE pg_xact_commit_timestamp(p.xmin) < " +
                  committed + " AND NOT EXISTS (SELECT 1 FROM vor4_vor_users c WHERE c.eu_id = p.eu_id)"),
            0);
  EXPECT_GT(count("SELECT count(*) FROM vor4_vor_users WHERE eu_id >= 900000"), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, UpgradeWhileWritten, ::testing::Values(1, 4),
                         [](const auto& info) { return info.param == 1 ? "one_transaction" : "staged"; });

}  // namespace
}  // namespace brinsql::test
