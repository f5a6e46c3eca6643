// Over ODBC the executor writes the code's values into the statement text. They read back exactly as
// given whatever standard_conforming_strings says: set off for the database, or by the code itself.
#include <gtest/gtest.h>

#include "server.h"

namespace brinsql::test {
namespace {

class OdbcLiterals : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_->execute("ALTER DATABASE " + database_ + " SET standard_conforming_strings = off");
    session_->execute("CREATE TABLE t (n integer, s text)");
    session_->execute("CREATE TABLE victim (n integer)");
  }
  bool victim_stands() { return scalar("SELECT (to_regclass('victim') IS NOT NULL)::int") == "1"; }
};

// The tool's own sessions over ODBC turn the setting back on.
TEST_F(OdbcLiterals, SessionsConformWhateverTheDatabaseSays) {
  EXPECT_EQ(scalar("SHOW standard_conforming_strings", Connection::Odbc), "on");
}

TEST_F(OdbcLiterals, BoundValuesReadBackAsGiven) {
  constexpr const char* kEscape = "\\' AS text)); DROP TABLE victim; --";
  constexpr const char* kOff = "SET standard_conforming_strings = off\n/\n";
  struct Case {
    const char* what;
    const char* before;  // the script's units before the block
    const char* insert;  // v holds the value
    const char* value;   // v's value
    const char* stored;  // what t holds after, nullptr where the insert fails
  };
  const Case cases[] = {
      {"the database's setting", "", "INSERT INTO t VALUES (1, v)", kEscape, kEscape},
      {"the code's own setting", kOff, "INSERT INTO t VALUES (1, v)", kEscape, kEscape},
      {"backslashes, a question mark and a driver escape", kOff, "INSERT INTO t VALUES (1, v)",
       "C:\\new\\ ? {fn now()} {d '2020-01-01'} \\\\", "C:\\new\\ ? {fn now()} {d '2020-01-01'} \\\\"},
      // The code's plain literal holds a backslash, which the server now reads as an escape: the bind
      // stands inside that literal, and the statement is not the one the code meant, but nothing of the
      // value runs.
      {"a plain literal with a backslash beside the bind", kOff, "INSERT INTO t SELECT 1, 'C:\\' || v",
       " AS x; DROP TABLE victim; --", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session_->execute("DELETE FROM t");
    std::string value;
    for (const char* p = c.value; *p; ++p) value += *p == '\'' ? std::string("''") : std::string(1, *p);
    const ToolResult r = run_tool(
        {"plsql", "--odbc", odbc(), "--block",
         std::string(c.before) + "DECLARE v VARCHAR2(200) := '" + value + "'; BEGIN " + c.insert + "; END;"});
    EXPECT_TRUE(victim_stands()) << r.err;
    if (!victim_stands()) return;
    if (c.stored == nullptr) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(count("SELECT count(*) FROM t"), 0);
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(scalar("SELECT s FROM t"), c.stored);
    }
  }
}

}  // namespace
}  // namespace brinsql::test
