// The demonstration data script runs inside the operation's own transaction: a script that would end or
// split that transaction is refused, naming the file and the line, before anything is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "operation.h"

namespace brinsql::tool {
namespace {

// Each row of the table near the end pairs a script text with the outcome expected of
// data_script_statements. The fixture writes the text to a demodata.sql in its own directory, the
// parameterized test has it read back and checks for acceptance or for a ScriptError, and the
// fixture then deletes the directory. A separate test reads the script in the source tree. Only
// files and text take part, no session.
struct ScriptCase {
  const char* name;
  const char* text;
  int line;  // the line named in the refusal; 0: the script is accepted
  const char* control;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a parameter would be
// printed as raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class DataScriptControl : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    // The process id and the case name keep tests running in parallel out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("brinsql-data-script-" + std::to_string(getpid()) + "-" + GetParam().name);
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // test reads it.
    std::ofstream(dir_ / "demodata.sql") << GetParam().text;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_P(DataScriptControl, TransactionControlIsRefusedWithItsLine) {
  const ScriptCase& c = GetParam();
  if (c.line == 0) {
    EXPECT_NO_THROW(data_script_statements(dir_, "demodata.sql"));
    return;
  }
  try {
    data_script_statements(dir_, "demodata.sql");
    // Reached only if nothing was thrown; an exception of another type passes the handler and
    // fails the test too.
    FAIL() << "accepted";
  } catch (const ScriptError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find((dir_ / "demodata.sql").string()), std::string::npos) << what;
    EXPECT_NE(what.find(std::string("(") + c.control + ") at line " + std::to_string(c.line) + ";"),
              std::string::npos)
        << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, DataScriptControl,
    ::testing::Values(
        ScriptCase{"commit_at_the_end", "INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);\nCOMMIT;\n", 3,
                   "COMMIT"},
        ScriptCase{"begin_lower_case", "-- load\nbegin;\nINSERT INTO T VALUES (1);\n", 2, "BEGIN"},
        ScriptCase{"end_after_a_comment", "INSERT INTO T VALUES (1);\n-- done\n  END;\n", 3, "END"},
        ScriptCase{"savepoint", "SAVEPOINT a;\n", 1, "SAVEPOINT"},
        ScriptCase{"rollback_to", "INSERT INTO T VALUES (1);\n\nROLLBACK TO a;\n", 3, "ROLLBACK"},
        ScriptCase{"release", "RELEASE SAVEPOINT a;\n", 1, "RELEASE"},
        ScriptCase{"abort", "/* stop */ ABORT;\n", 1, "ABORT"},
        ScriptCase{"start_transaction", "START TRANSACTION;\n", 1, "START TRANSACTION"},
        ScriptCase{"set_transaction", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;\n", 1,
                   "SET TRANSACTION"},
        ScriptCase{"prepare_transaction", "PREPARE TRANSACTION 'x';\n", 1, "PREPARE TRANSACTION"},
        ScriptCase{"after_a_multiline_statement", "INSERT INTO T\nSELECT 1\nFROM X;\nCOMMIT;\n", 4, "COMMIT"},
        ScriptCase{"words_in_literals_and_comments",
                   "INSERT INTO T VALUES ('COMMIT');\n-- COMMIT;\n/* BEGIN; */ INSERT INTO T VALUES (2);\n",
                   0, ""},
        ScriptCase{"a_block_of_its_own", "DO $$BEGIN PERFORM 1; END$$;\n", 0, ""},
        ScriptCase{"set_of_a_setting", "SET datestyle TO ISO;\n", 0, ""},
        ScriptCase{"commit_and_chain", "COMMIT AND CHAIN;\n", 1, "COMMIT"},
        ScriptCase{"words_that_begin_alike", "COMMITS;\nUPDATE T SET END_DATE = NULL;\n", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataScriptControl, TheShippedScriptHoldsNoTransactionControl) {
  const auto statements =
      data_script_statements(std::string(BRINSQL_SOURCE_DIR) + "/src/demo", "demodata.sql");
  // The lower bound keeps an empty or truncated script from passing.
  EXPECT_GT(statements.size(), 500u);
}

}  // namespace
}  // namespace brinsql::tool
