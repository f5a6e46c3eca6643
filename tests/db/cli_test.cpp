// The tool's answers to bad input: one line naming what is wrong, a non-zero exit, nothing done.
#include <gtest/gtest.h>

#include "server.h"

namespace brinsql::test {
namespace {

// One row of the refusal table: a command line together with the exit status and the text it must
// produce.
struct BadInput {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  // A part of the expected stderr, not the whole of it, so a row can leave out the prefix or the
  // tail of the line. It must not be empty, or the search for it would succeed on any output.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadInput. Without it a failing row would be printed as raw bytes.
void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

// Plain TestWithParam rather than ServerTest: the rows run without a database and have to be
// refused without one.
class ToolRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(ToolRefuses, WithOneLineAndAnExitCode) {
  const BadInput& b = GetParam();
  const ToolResult r = run_tool(b.args);
  EXPECT_EQ(r.exit_code, b.exit_code) << r.err;
  // This check is also what rejects an empty stderr. The newline check below would accept one,
  // because find then gives npos and size() - 1 wraps round to the same value.
  EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // One line, whatever the error: no second line of a driver, a server or the command-line parser.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// Status 2 is a refused command line, 3 a library that does not load and 4 a failed connection.
// Rows that expect 2 but name a server on port 1 also fix the order of the checks: had the tool
// tried to connect before looking at its arguments, the status would be 4. The bad item list has
// the ten characters of the keys decoded further down, but its G is not a hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Cli, ToolRefuses,
    ::testing::Values(
        BadInput{"unknown_class",
                 {"steps", "--class", "CreateTables"},
                 2,
                 "unknown statement class \"CreateTables\""},
        BadInput{"unknown_operation", {"script", "create-all"}, 2, "unknown operation \"create-all\""},
        BadInput{"grant_without_grantee", {"script", "grant"}, 2, "needs --grantee"},
        BadInput{"bad_grantee",
                 {"script", "grant", "--grantee", "scott; drop table x"},
                 2,
                 "grantee \"scott; drop table x\" is not a valid identifier"},
        BadInput{"bad_schema",
                 {"script", "grant", "--grantee", "scott", "--schema", "a'b"},
                 2,
                 "schema \"a'b\" is not a valid identifier"},
        BadInput{
            "comment_in_grantee", {"script", "revoke", "--grantee", "u--x"}, 2, "not a valid identifier"},
        BadInput{"empty_grantee", {"script", "revoke", "--grantee", ""}, 2, "needs --grantee"},
        BadInput{
            "unknown_connection", {"script", "create", "--connection", "jdbc"}, 2, "unknown connection kind"},
        BadInput{"unreachable_server",
                 {"run", "create", "--server", "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"},
                 4,
                 "cannot connect to the server"},
        BadInput{"batch_user_over_odbc",
                 {"script", "batch-user", "--connection", "odbc"},
                 2,
                 "takes --connection native only"},
        BadInput{"bad_item_list", {"decode-item-key", "--dimensions", "00000G0000"}, 2, "not an item list"},
        BadInput{
            "missing_library", {"--library", "/nonexistent/lib.so", "steps"}, 3, "cannot load the library"},
        BadInput{"missing_operation", {"run"}, 2, "brinsql: operation is required (see brinsql --help)"},
        BadInput{"unknown_option", {"run", "create", "--bogus"}, 2, "not expected: --bogus"},
        BadInput{"drop_takes_one_server",
                 {"run", "drop", "--yes", "--server", "host=x", "--odbc", "DSN=x"},
                 2,
                 "not both"},
        BadInput{
            "upgrade_script_of_a_repository_or_a_release",
            {"script", "upgrade", "--server", "postgresql://nobody@127.0.0.1:1/none", "--release",
             "3.1.10.0.0"},
            2,
            "script upgrade takes the repository to upgrade (--server, or the PG* defaults) or --release "
            "LABEL, not both"},
        BadInput{"upgrade_script_of_no_label",
                 {"script", "upgrade", "--release", "4.1"},
                 2,
                 "is not a version label"},
        BadInput{"unknown_standin_action",
                 {"standin", "frob", "--server", "postgresql://nobody@127.0.0.1:1/none"},
                 2,
                 "unknown standin action \"frob\" (known: install, remove, status)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tool, ScriptTerminatesEveryStatementAndHonoursTheConnection) {
  ToolResult r = run_tool({"script", "demo-drop", "--connection", "odbc", "--dialect", "native"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("drop table PRODUCT ;\n"), std::string::npos) << r.out;
  r = run_tool({"script", "grant", "--grantee", "SCOTT", "--schema", "VOR", "--dialect", "native"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("grant select, insert, update, delete on VOR.VOR4_BAS to SCOTT;\n"),
            std::string::npos);
  // The sequence gets select alone, while the table above gets all four privileges.
  EXPECT_NE(r.out.find("grant select on VOR.VOR4_ID_SEQ to SCOTT;\n"), std::string::npos);
  r = run_tool({"script", "create", "--dialect", "native"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A stored program unit has semicolons of its own, so a slash on a line by itself ends it
  // instead of a further semicolon.
  EXPECT_NE(r.out.find("end VOR4_GET_ITEM_NAME;\n\n/\n"), std::string::npos);
}

TEST(Tool, BatchUserScriptIsBothTextsEachEndedByASlash) {
  const ToolResult r = run_tool({"script", "batch-user", "--connection", "native"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string spec, body;
  // The pieces are joined with nothing between them, so the line breaks must already be in the
  // pieces. The comparison below is exact and would show one that is lost or added.
  for (const char* line : library().header()) spec += line;
  for (const char* line : library().body()) body += line;
  EXPECT_EQ(r.out, spec + "/\n" + body + "/\n");
  // The package command prints the bare text, without the slash that the script adds.
  const ToolResult text = run_tool({"package", "body"});
  EXPECT_EQ(text.out, body);
}

TEST(Tool, DecodesAnItemKey) {
  // Item 100000 as a dimension; item 100005 as a measure with aggregate code 1.
  const ToolResult r =
      run_tool({"decode-item-key", "--dimensions", "0000C35000", "--measures", "0000C352A2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The dimension key gives 100000,0 and the measure key 100005,1, joined by a dot. As hexadecimal
  // numbers the keys are 12800000, which is 100000 * 128, and 12800674, which is 100005 * 128 +
  // 34.
  EXPECT_EQ(r.out, "100000,0.100005,1\n");
}

TEST(Tool, StepsListsByClassAndAsJson) {
  ToolResult r = run_tool({"steps", "--class", "CreateSequence"});
  ASSERT_EQ(r.exit_code, 0);
  // Tab-separated fields, the third one empty here. Equality, not a search, shows that the class
  // filter lets nothing else through, and the index 619 on the only line shows that entries are
  // not renumbered after filtering.
  EXPECT_EQ(r.out,
            "619\tCreateSequence\t\tCREATE SEQUENCE VOR4_ID_SEQ INCREMENT BY 1 START WITH 100000 NOMINVALUE "
            "NOMAXVALUE NOCYCLE CACHE 20 NOORDER\n");
  r = run_tool({"steps", "--class", "DemoDataScript", "--json"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\"statement\": \"demodata.sql\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"index\": 1661"), std::string::npos) << r.out;
}

// A password given in a connection string never shows in what the tool prints, whatever goes wrong: an
// unreachable server, a database that does not exist, a string the client cannot parse, a misplaced
// argument that the command line repeats, a statement the server refuses.
class ToolSecrets : public ServerTest {};

TEST_F(ToolSecrets, NeverShowThePassword) {
  const std::string secret = "S3cret-Pw_1";
  // The 9 is the length of "postgres@". The URI must contain that text, since replace throws
  // out_of_range when find returns npos.
  std::string with_password = uri();
  with_password.replace(with_password.find("postgres@"), 9, "postgres:" + secret + "@");
  // Cuts at the last slash and puts another database name there, so the server is reached but the
  // database is not found.
  std::string wrong_database = with_password.substr(0, with_password.rfind('/')) + "/no_such_database";
  std::string odbc_wrong = odbc();
  odbc_wrong += ";PWD={" + secret + "};Database=no_such_database";
  const std::string role = make_role("plain");
  // Status 4 covers both a connection that fails and a string the client cannot parse. Status 2 is
  // the URI given without --server, which the command-line parser rejects, and 7 a command that
  // fails after connecting. In the two keyword strings with Zq13 the secret stands once as the
  // stray word after the password and once as the password before a stray word.
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"run", "create", "--server", "postgresql://nobody:" + secret + "@127.0.0.1:1/none?connect_timeout=2"},
       4},
      {{"run", "create", "--server", wrong_database}, 4},
      {{"run", "create", "--server", "host=127.0.0.1 password=" + secret + " port=notaport"}, 4},
      {{"run", "create", "--server", "postgresql://u:" + secret + "@[::1/x"}, 4},
      {{"run", "create", "--server", "host=127.0.0.1 password='" + secret + "' oops"}, 4},
      {{"run", "create", "--odbc", odbc_wrong}, 4},
      {{"run", "create", "--odbc", "Driver={No Such Driver};UID=u;PWD=" + secret}, 4},
      {{"run", "create", "postgresql://u:" + secret + "@127.0.0.1:1/x"}, 2},
      // The scheme in capitals, a URI without "@host", an unquoted password with a blank.
      {{"run", "create", "--server", "POSTGRESQL://u:" + secret + "@127.0.0.1:1/x"}, 4},
      {{"run", "create", "--server", "postgresql://u:" + secret + "/x"}, 4},
      {{"run", "create", "--server", "host=127.0.0.1 port=1 password=Zq13 " + secret}, 4},
      {{"info", "--server", "host=127.0.0.1 password=" + secret + " Zq13 dbname=x"}, 4},
      {{"info", "--server", wrong_database}, 4},
      {{"run", "grant", "--grantee", "no_such_role", "--server", with_password}, 7},
      {{"run", "upgrade", "--server", with_password}, 7},
  };
  for (const auto& [args, expected] : cases) {
    const ToolResult r = run_tool(args);
    // Each row needs at least three arguments, because args[2] is read for the failure text.
    EXPECT_EQ(r.exit_code, expected) << args[2] << ": " << r.err;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  }
  // A password holding a '/': the client reads it as a port and a database name; neither part is shown.
  for (const auto& [args, expected] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"run", "create", "postgresql://u:Pa1x/" + secret + "@127.0.0.1:1/x"}, 2},
           {{"run", "create", "--server", "postgresql://u:Pa1x/" + secret + "@127.0.0.1:1/x"}, 4}}) {
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, expected) << r.err;
    // The halves are searched for separately, since a message could show one without the other.
    for (const std::string& part : {std::string("Pa1x"), secret})
      EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
  }
}

// The password is masked where the connection string writes it, not wherever its letters occur: a
// password of one letter, an empty one or one that is a word of a message leaves the message whole.
TEST_F(ToolSecrets, MessagesStayWhole) {
  // The whole expected stderr. It contains the letters e and x and the word public, which are the
  // passwords used below, so replacing a password wherever it occurs would change this text.
  const std::string no_repository =
      "brinsql: schema \"public\" holds no repository: neither VOR4_VERSIONS nor VOR_VERSIONS exists\n";
  std::string one_letter = uri();
  // The test server must let this user in whatever the password is: the cases here and above give
  // the same user different ones and still expect to get past the connection.
  one_letter.replace(one_letter.find("postgres@"), 9, "postgres:e@");
  auto odbc_with = [&](const std::string& attribute) {
    std::string s = odbc();
    // Adds the separator only where it is missing: both "DSN=a" and "DSN=a;" become
    // "DSN=a;Pwd=x;".
    return s + (s.ends_with(';') ? "" : ";") + attribute;
  };
  // The empty password is a case of its own, because a search for an empty text matches at every
  // position.
  const std::string odbc_one_letter = odbc_with("Pwd=x;"), odbc_empty = odbc_with("Pwd=;");
  std::string word = uri();
  word.replace(word.find("postgres@"), 9, "postgres:public@");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--server", one_letter},
                                               {"info", "--odbc", odbc_one_letter},
                                               {"info", "--odbc", odbc_empty},
                                               {"info", "--server", word}}) {
    const ToolResult r = run_tool(args);
    // Status 7 and not 4: the connection has to succeed, or the message compared next would be a
    // different one.
    EXPECT_EQ(r.exit_code, 7) << args[2];
    EXPECT_EQ(r.err, no_repository) << args[2];
  }
}

}  // namespace
}  // namespace brinsql::test
