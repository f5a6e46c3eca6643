// What a new user of the tool meets first: help and versions on every command, the tool finding its own
// library and data, connections made as psql makes them, and messages that name every valid choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"
#include "classes.h"
#include "server.h"

namespace brinsql::test {
namespace {

// One command line that must fail, with its exit code and the fragments its message must hold. A
// struct of the same name stands in upgrade_test.cpp; the unnamed namespaces keep the two apart
// when both files are linked into one program.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::vector<std::string> messages;  // each in the one line on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing case would be shown as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ToolNamesTheChoices : public ::testing::TestWithParam<Refusal> {};

// A refusal leaves standard output empty, so a script reading the tool's output never takes an
// error for data.
TEST_P(ToolNamesTheChoices, InOneLine) {
  const Refusal& c = GetParam();
  const ToolResult r = run_tool(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.out, "");
  // An empty text has to stop the test here: size() - 1 would wrap round to npos, which is also
  // what find returns, and the one-line check below would pass on nothing.
  ASSERT_FALSE(r.err.empty());
  // The first newline must also be the last character, which proves one terminated line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
}

// The names come from the tool's own class table, so a class added there is demanded of the
// message without a change here. Each code from all_classes() must have a name, since the result
// is dereferenced unchecked.
std::vector<std::string> every_class_name() {
  std::vector<std::string> names;
  for (int code : tool::all_classes()) names.emplace_back(*tool::class_name(code));
  return names;
}

// The missing data script is paired with a server on port 1 that cannot be reached: exit code 2
// instead of 4 shows that the script is looked for before any connection is tried. The name of a
// case becomes part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cli, ToolNamesTheChoices,
    ::testing::Values(
        Refusal{"class_lists_every_class", {"steps", "--class", "CreateTables"}, 2, every_class_name()},
        Refusal{"decode_without_bitmaps", {"decode-item-key"}, 2, {"needs --dimensions HEX, --measures HEX"}},
        Refusal{"help_for_no_such_command",
                {"help", "nosuch"},
                2,
                {"unknown command \"nosuch\" (known: steps, script, run, info, upgrade-plan, ",
                 "decode-item-key", "help)"}},
        Refusal{"server_and_odbc", {"info", "--server", "host=x", "--odbc", "DSN=x"}, 2, {"not both"}},
        Refusal{"missing_data_script",
                {"run", "demo-create", "--script-dir", "/nonexistent", "--server",
                 "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"},
                2,
                {"the data script demodata.sql is not in /nonexistent", "--script-dir"}},
        // libpq would end the user information at the first '@' and show the rest as the host.
        Refusal{"unencoded_at_in_password",
                {"run", "create", "--server", "postgresql://vor_owner:Pa@ssword9@127.0.0.1:1/db"},
                4,
                {"an '@' in a user name or password is written %40"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolMessages, ShowNoPartOfAPasswordWithAnUnencodedAt) {
  for (const char* uri : {"postgresql://vor_owner:Pa@ssword9@127.0.0.1:1/db",
                          "postgres://vor_owner:Pa@ssword9@no-such-host.invalid/db"}) {
    const ToolResult r = run_tool({"info", "--server", uri});
    EXPECT_EQ(r.exit_code, 4) << r.err;
    // The password is sought in the two halves that the '@' splits it into, as a message might
    // show just one. The search is case-sensitive, so the ordinary word "password" in a message
    // matches neither "Pa" nor "ssword9".
    for (const char* part : {"Pa", "ssword9"}) {
      EXPECT_EQ(r.out.find(part), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
    }
  }
}

// Every command takes -V/--version and -q/--quiet, before or after its name.
TEST(ToolOptions, VersionAndQuietOnEveryCommand) {
  for (const char* command :
       {"steps", "script", "run", "info", "upgrade-plan", "package", "decode-item-key", "help"}) {
    for (const char* flag : {"-V", "--version"}) {
      const ToolResult r = run_tool({command, flag});
      EXPECT_EQ(r.exit_code, 0) << command << " " << flag << ": " << r.err;
      // rfind with position 0 can match only at the start, so this tests a prefix without
      // searching the whole text.
      EXPECT_EQ(r.out.rfind("brinsql ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("\nrepository release " BRINSQL_CURRENT_RELEASE "\n"), std::string::npos) << r.out;
    }
  }
  // The run without the flag is the reference: quiet may not change the result a command prints,
  // wherever the flag stands.
  const ToolResult plain = run_tool({"package", "spec"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-q", "package", "spec"}, {"package", "spec", "-q"}, {"package", "--quiet", "spec"}}) {
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
  }
}

// The tool's own version needs no library, so it is still printed; the repository release comes
// from the library, so that line is missing and the exit code is 3.
TEST(ToolOptions, VersionWithoutALibrarySaysSoAndFails) {
  const ToolResult r = run_tool({"--library", "/nonexistent/libbrinsql.so.1", "--version"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out.rfind("brinsql ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("repository release"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cannot load the library"), std::string::npos) << r.err;
}

TEST(ToolHelp, ListsTheCommandsAndShowsEach) {
  ToolResult r = run_tool({"help"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The line break and indent before the name and the space after it tie the match to an entry of
  // the list, so "run" inside a sentence does not count.
  for (const char* command : {"steps", "script", "run", "info", "upgrade-plan", "package", "decode-item-key"})
    EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << command << "\n" << r.out;
  r = run_tool({"help", "run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Usage: brinsql run"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--script-dir"), std::string::npos) << r.out;
}

// The tool as built, run from elsewhere with nothing in its environment, finds this build's library.
TEST(ToolParts, TheBuiltToolFindsItsLibraryWithAnEmptyEnvironment) {
  ToolResult r = run_tool_as({"steps", "--class", "CreateSequence"}, std::vector<std::string>{}, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Tabs separate the fields, and the output must begin with the numeric code of the class, 619,
  // followed by its name.
  EXPECT_EQ(r.out.rfind("619\tCreateSequence\t", 0), 0u) << r.out;
  r = run_tool_as({"--version"}, std::vector<std::string>{}, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nrepository release " BRINSQL_CURRENT_RELEASE "\n"), std::string::npos) << r.out;
}

// Adds nothing to RepositoryTest but a suite name of its own; the tests rely on the base for a
// repository at the current release.
class ToolOnAServer : public RepositoryTest {};

// The label must start a line and the release must end it, so neither a "release" within a
// sentence nor a longer version number passes.
bool shows_release(const std::string& info) {
  return std::regex_search(info, std::regex("(^|\n)Release +" BRINSQL_CURRENT_RELEASE "\n"));
}

// Without --server, the tool connects as psql does; from the build tree it finds the demonstration data.
TEST_F(ToolOnAServer, ConnectsFromTheLibpqVariablesAndFindsItsData) {
  const std::vector<std::string> env = libpq_environment(uri());
  ToolResult r = run_tool_as({"info"}, env, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(shows_release(r.out)) << r.out;
  // Quiet mode prints nothing, so the rows counted in sales_fact are the proof that the data
  // script was found and run.
  r = run_tool_as({"run", "demo-create", "-q"}, env, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_GT(count("SELECT count(*) FROM sales_fact"), 0);
}

TEST_F(ToolOnAServer, InfoOverOdbc) {
  const ToolResult r = run_tool({"info", "--odbc", odbc()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(shows_release(r.out)) << r.out;
}

// A repository that a newer library made: info tells it by its exit code, run upgrade leaves it alone.
TEST_F(ToolOnAServer, RepositoryNewerThanTheLibraryIsFlaggedAndNotUpgraded) {
  // Only the label is moved ahead; the tables stay those of the current release, so the refusal
  // below can come from the label alone.
  session_->execute("UPDATE vor4_versions SET ver_release = '4.2.0.0.0'");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"info", "--server", uri()}, {"info", "--odbc", odbc()}}) {
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 8) << r.err;
    EXPECT_NE(r.out.find("newer than this library, whose upgrade chain ends at " BRINSQL_CURRENT_RELEASE),
              std::string::npos)
        << r.out;
  }
  // Unlike info, which reports the newer release on standard output, the refused upgrade writes to
  // standard error alone, with the same exit code 8.
  const ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("upgrade refused; nothing was changed: the repository in schema \"public\" is at "
                       "release 4.2.0.0.0, newer than " BRINSQL_CURRENT_RELEASE),
            std::string::npos)
      << r.err;
  EXPECT_EQ(scalar("SELECT ver_release FROM vor4_versions"), "4.2.0.0.0");
}

// info tells a schema without a repository from a server it cannot reach.
TEST_F(ServerTest, InfoTellsNoRepositoryFromNoServer) {
  // This fixture starts without a repository, so a server that answers gives 7, while the closed
  // port gives 4.
  ToolResult r = run_tool({"info", "--odbc", odbc()});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_NE(r.err.find("holds no repository"), std::string::npos) << r.err;
  r = run_tool({"info", "--server", "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"});
  EXPECT_EQ(r.exit_code, 4) << r.err;
}

}  // namespace
}  // namespace brinsql::test
