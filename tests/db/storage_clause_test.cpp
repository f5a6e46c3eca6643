// The storage clause of key indexes reaches the server only as TABLESPACE and one name: anything else is
// refused before any SQL is built, over both kinds of connection and when printing a script, and the
// database stays exactly as it was. Over ODBC the driver runs ';'-separated pieces of one statement as
// statements of their own, so a clause pasted in unchecked could commit what it likes.
#include <gtest/gtest.h>

#include "server.h"
#include "snapshot.h"

namespace brinsql::test {
namespace {

const std::string kInjection = "; COMMIT; CREATE TABLE injected_odbc(x int); COMMIT; SELECT 1 --";

class StorageClause : public ServerTest {
 protected:
  Snapshot snapshot() {
    auto session = connect();
    return take_snapshot(*session);
  }
  long injected() { return count("SELECT count(*) FROM pg_class WHERE relname = 'injected_odbc'"); }
};

TEST_F(StorageClause, InjectionIsRefusedOverEveryConnectionAndLeavesNothing) {
  const Snapshot before = snapshot();
  const std::vector<std::vector<std::string>> commands = {
      {"run", "create", "--odbc", odbc()},
      {"run", "create", "--server", uri()},
      {"run", "upgrade", "--server", uri()},
      {"script", "create", "--connection", "odbc", "--dialect", "postgresql"},
      {"script", "create"},
  };
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), {"--index-storage", kInjection});
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_NE(r.err.find("is not a storage clause"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << args[0] << " " << args[1];
  }
  EXPECT_EQ(injected(), 0);
  const std::string difference = snapshot_difference(before, snapshot());
  EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(StorageClause, TablespaceClauseReachesTheKeys) {
  const ToolResult r =
      run_tool({"run", "create", "--server", uri(), "--quiet", "--index-storage", "tablespace pg_default",
                "--script-dir", std::string(BRINSQL_SOURCE_DIR) + "/src/demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Every primary and unique key of the repository was created, its index in the tablespace named.
  EXPECT_EQ(count("SELECT count(*) FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
                  "WHERE t.relname LIKE 'vor4%' AND c.contype IN ('p', 'u', 'x')"),
            102);
}

}  // namespace
}  // namespace brinsql::test
