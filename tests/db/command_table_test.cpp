// The promises every command that talks to a server keeps, checked over the command table itself: a
// command added later is covered here without a line of this file changing. Each command is run by the
// probe its table entry names.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "server.h"

namespace brinsql::test {
namespace {

struct ServerCommand {
  std::string name;
  std::vector<std::string> probe;
  bool odbc = false;  // it takes --odbc too
};

// The commands that declare --server, each with its probe.
std::vector<ServerCommand> server_commands() {
  std::vector<ServerCommand> commands;
  for (const tool::Command& c : tool::command_table()) {
    CLI::App app;
    CLI::App* sub = app.add_subcommand(std::string(c.name));
    const tool::GlobalOptions global;
    c.declare(*sub, global);
    if (sub->get_option_no_throw("--server") == nullptr) continue;
    ServerCommand s{std::string(c.name), {}, sub->get_option_no_throw("--odbc") != nullptr};
    for (std::string_view a : c.probe) s.probe.emplace_back(a);
    commands.push_back(std::move(s));
  }
  return commands;
}

std::vector<std::string> args_of(const ServerCommand& c, const std::vector<std::string>& extra) {
  std::vector<std::string> args{c.name};
  args.insert(args.end(), c.probe.begin(), c.probe.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CommandTable, EveryCommandThatTalksToAServerNamesItsProbe) {
  const std::vector<ServerCommand> commands = server_commands();
  EXPECT_GE(commands.size(), 8u);
  for (const ServerCommand& c : commands) EXPECT_FALSE(c.probe.empty()) << c.name;
}

// No server listens on port 1 of the loopback address.
constexpr const char* kNowhere = "127.0.0.1";
constexpr const char* kNowherePort = "1";

TEST(CommandTable, AnUnreachableServerIsOneLineAndItsOwnExitStatus) {
  for (const ServerCommand& c : server_commands()) {
    const ToolResult r =
        run_tool(args_of(c, {"--server", "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"}));
    EXPECT_EQ(r.exit_code, tool::kExitConnection) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(lines(r.err), 1u) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("brinsql: ", 0), 0u) << c.name << ": " << r.err;
  }
}

// Every way a connection string on the command line gives a password: none of the password is shown, and
// what is said around it is not damaged by the masking.
struct PasswordForm {
  const char* name;
  std::string connection;
  std::vector<std::string> secret;  // texts that must not be shown
  bool odbc = false;
};

std::vector<PasswordForm> password_forms() {
  const std::string at = std::string(kNowhere) + ":" + kNowherePort;
  const std::string keywords = std::string("host=") + kNowhere + " port=" + kNowherePort + " user=nobody ";
  return {
      {"uri_user_information", "postgresql://nobody:S3cretPw@" + at + "/none", {"S3cretPw"}},
      // An unencoded '@' read either way: as ending the user information, or as part of the password.
      {"uri_unencoded_at", "postgresql://nobody:Pa@ssword9@" + at + "/none", {"Pa@", "ssword9"}},
      {"uri_unencoded_at_short_scheme", "postgres://nobody:Pa@ssword9@" + at + "/none", {"Pa@", "ssword9"}},
      {"uri_encoded_at", "postgresql://nobody:Pa%40ssword9@" + at + "/none", {"Pa%40", "ssword9"}},
      {"uri_query_parameter", "postgresql://nobody@" + at + "/none?password=S3cretPw", {"S3cretPw"}},
      {"keyword_unquoted", keywords + "password=S3cretPw", {"S3cretPw"}},
      {"keyword_quoted", keywords + "password='S3 cret\\'Pw'", {"S3 cret", "cret\\'Pw", "'Pw"}},
      {"odbc_braces",
       std::string("Driver={PostgreSQL Unicode};Server=") + kNowhere + ";Port=" + kNowherePort +
           ";Database=none;Uid=nobody;Pwd={S3c;ret}Pw};",
       {"S3c;ret", "ret}Pw"},
       true},
      // A password that is one letter, or a word of the message: the message stays whole.
      {"one_letter", "postgresql://nobody:e@" + at + "/none", {}},
      {"word_of_the_message", "postgresql://nobody:server@" + at + "/none", {}},
      {"another_word_of_the_message", keywords + "password=connect", {}},
  };
}

TEST(CommandTable, NoPasswordFormIsShownAndNoMessageIsDamaged) {
  for (const ServerCommand& c : server_commands()) {
    for (const PasswordForm& f : password_forms()) {
      if (f.odbc && !c.odbc) continue;
      const ToolResult r = run_tool(args_of(c, {f.odbc ? "--odbc" : "--server", f.connection}));
      const std::string where = c.name + " / " + f.name + ": " + r.err;
      EXPECT_EQ(r.exit_code, tool::kExitConnection) << where;
      EXPECT_EQ(lines(r.err), 1u) << where;
      for (const std::string& s : f.secret) {
        EXPECT_EQ(r.out.find(s), std::string::npos) << where;
        EXPECT_EQ(r.err.find(s), std::string::npos) << where;
      }
      // The server is not reached, so no message repeats the connection string: nothing is masked.
      EXPECT_EQ(r.err.find("****"), std::string::npos) << where;
    }
  }
}

class CommandTableOnAServer : public RepositoryTest {};

// With no --server, every command connects as psql does, from the PG* variables.
TEST_F(CommandTableOnAServer, EveryCommandConnectsFromTheLibpqVariables) {
  const std::vector<std::string> env = libpq_environment(uri());
  for (const ServerCommand& c : server_commands()) {
    const ToolResult r = run_tool_as(args_of(c, {}), env, "/");
    EXPECT_NE(r.exit_code, tool::kExitUsage) << c.name << ": " << r.err;
    EXPECT_NE(r.exit_code, tool::kExitConnection) << c.name << ": " << r.err;
    EXPECT_NE(r.exit_code, -1) << c.name << ": " << r.err;
    EXPECT_LE(lines(r.err), 1u) << c.name << ": " << r.err;
  }
}

// A password that is a letter of every word the server says leaves the server's words as they are.
TEST_F(CommandTableOnAServer, APasswordOfOneLetterMasksNothingTheServerSays) {
  const std::string user = make_role("probe_e");
  session_->execute("ALTER ROLE " + user + " LOGIN PASSWORD 'e'");
  std::string with_password = uri_as(user);
  with_password.insert(with_password.find('@'), ":e");
  for (const ServerCommand& c : server_commands()) {
    const ToolResult r = run_tool(args_of(c, {"--server", with_password}));
    EXPECT_NE(r.exit_code, tool::kExitConnection) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("****"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(r.err.find("****"), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace brinsql::test
