// Text from outside shows in messages printable, on one line and as valid UTF-8: control characters and
// invalid bytes escaped, valid non-ASCII characters whole. The tool applies it to what it echoes and to
// every message it prints.
#include "printable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_process.h"

namespace brinsql::tool {
namespace {

struct Case {
  const char* name;
  std::string text, one_line, message;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Printable : public ::testing::TestWithParam<Case> {};

TEST_P(Printable, EscapesWhatIsNotPrintable) {
  EXPECT_EQ(printable(GetParam().text), GetParam().one_line);
  EXPECT_EQ(printable_message(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    ::testing::Values(Case{"plain", "VOR4_BAS", "VOR4_BAS", "VOR4_BAS"},
                      Case{"terminal_escape", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m",
                           "\\x1b[31mred\\x1b[0m"},
                      Case{"line_breaks", "a\nb\r\tc", "a\\nb\\r\\tc", "a\nb\\r\tc"},
                      Case{"backslash", "a\\n", "a\\\\n", "a\\n"},
                      Case{"nul_and_del", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
                      Case{"non_ascii_whole", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
                           "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
                           "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
                      Case{"lone_byte", "caf\xc3", "caf\\xc3", "caf\\xc3"},
                      Case{"invalid_bytes", "\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},
                      Case{"overlong", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
                      Case{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
                      Case{"c1_control",
                           "\xc2\x9b"
                           "31m",
                           "\\u009b31m", "\\u009b31m"},
                      Case{"bidi_override",
                           "abc\xe2\x80\xae"
                           "def",
                           "abc\\u202edef", "abc\\u202edef"},
                      Case{"line_separator",
                           "a\xe2\x80\xa8"
                           "b",
                           "a\\u2028b", "a\\u2028b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Printable, FirstCharacterIsWhole) {
  EXPECT_EQ(first_character("\xc3\xa9t\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(first_character("\xc3"), "\xc3");
  EXPECT_EQ(first_character("x"), "x");
  EXPECT_EQ(first_character(""), "");
}

// What the tool prints about user text: one line, no control character, valid UTF-8.
class EchoedText : public ::testing::Test {
 protected:
  ScratchDir dir_{"printable"};
};

TEST_F(EchoedText, MessagesAreOneLineOfPrintableText) {
  struct Echo {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Echo> cases = {
      {{"steps", "--class", "\x1b[31mred"}, "unknown statement class \"\\x1b[31mred\""},
      {{"script", "grant", "--grantee", "u", "--schema", "a\nb\nc"},
       "schema \"a\\nb\\nc\" is not a valid identifier: the character \"\\n\" needs a quoted name"},
      {{"script", "grant", "--grantee", "u", "--schema", "s\xc3\xa9"},
       "schema \"s\xc3\xa9\" is not a valid identifier: the character \"\xc3\xa9\" needs a quoted name"},
      {{"script", "grant", "--grantee", "u", "--schema", "s\xff"},
       "schema \"s\\xff\" is not a valid identifier: the character \"\\xff\" needs a quoted name"},
      {{"script", "cre\x1b]0;title\x07"}, "unknown operation \"cre\\x1b]0;title\\x07\""},
      {{"upgrade-plan", "--release", "4.1\n"}, "\"4.1\\n\" is not a version label"},
      {{"steps", "--expand", "odbc", "--dialect", "x\ty"}, "unknown dialect \"x\\ty\""},
  };
  for (const Echo& c : cases) {
    std::vector<std::string> args = {"--library", BRINSQL_TEST_LIBRARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run_tool_process(dir_.path(), args);
    EXPECT_EQ(r.exit_code, 2) << c.says << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("brinsql: " + c.says)) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  }
}

TEST_F(EchoedText, MessagesOfTheCommandLineParserAreEscapedToo) {
  const ToolRun r =
      run_tool_process(dir_.path(), {"--library", BRINSQL_TEST_LIBRARY, "steps", "\x1b[2J\xff"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\xff'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\\x1b[2J\\xff"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace brinsql::tool
