// The exit statuses are one table: each code once, each with its meaning, and the manual page lists them
// as the table gives them, in its order.
#include "exit_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace brinsql::tool {
namespace {

// The manual's text of a line: roff's escaped hyphen read as a hyphen.
std::string unescaped(std::string line) {
  for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
  return line;
}

TEST(ExitStatus, EachCodeHasOneEntryAndItsOwnMeaning) {
  std::set<int> codes;
  std::set<std::string_view> names, meanings;
  int expected = 0;
  for (const ExitStatus& s : exit_statuses()) {
    EXPECT_EQ(s.code, expected++) << s.name;
    EXPECT_TRUE(codes.insert(s.code).second) << s.name;
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_TRUE(meanings.insert(s.meaning).second) << s.name;
    EXPECT_TRUE(s.meaning.ends_with(".")) << s.name;
  }
}

TEST(ExitStatus, TheManualListsTheTable) {
  std::ifstream in(BRINSQL_SOURCE_DIR "/docs/brinsql.1");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const std::string manual = text.str();
  const std::size_t begin = manual.find(".SH EXIT STATUS\n");
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = manual.find("\n.SH ", begin + 1);
  std::istringstream section(manual.substr(begin, end - begin));
  // Each entry: .TP, .B CODE, then the meaning as its first line.
  std::vector<std::pair<int, std::string>> listed;
  std::string line, previous;
  const std::regex code_line(R"(\.B (\d+))");
  std::smatch m;
  bool next_is_meaning = false;
  while (std::getline(section, line)) {
    if (next_is_meaning) listed.back().second = unescaped(line);
    next_is_meaning = previous == ".TP" && std::regex_match(line, m, code_line);
    if (next_is_meaning) listed.emplace_back(std::stoi(m[1]), "");
    previous = line;
  }
  const auto table = exit_statuses();
  ASSERT_EQ(listed.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(listed[i].first, table[i].code);
    EXPECT_EQ(listed[i].second, table[i].meaning) << table[i].name;
  }
}

}  // namespace
}  // namespace brinsql::tool
