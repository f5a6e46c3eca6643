// The scheduled-report example as a newcomer runs it: examples/batch/run.sh on an empty database prints
// exactly what its README shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server.h"

namespace brinsql::test {
namespace {

// The README's block after "What it shows:", its four-space indent taken off.
std::string shown_output(const std::string& readme) {
  std::ifstream in(readme);
  std::string line, out;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line == "What it shows:") {
      in_block = true;
      continue;
    }
    if (!in_block) continue;
    if (line.rfind("    ", 0) == 0)
      out += line.substr(4) + "\n";
    else if (line.empty() && !out.empty())
      out += "\n";
    else if (!line.empty())
      break;
  }
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

class Examples : public ServerTest {};

TEST_F(Examples, BatchRunsAsItsReadmeShows) {
  const std::string dir = std::string(BRINSQL_SOURCE_DIR) + "/examples/batch";
  setenv("BRINSQL", BRINSQL_TEST_TOOL, 1);
  setenv("BRINSQL_LIBRARY", BRINSQL_TEST_LIBRARY, 1);
  const ToolResult r = run_tool_as({uri()}, std::nullopt, "", dir + "/run.sh");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string out = r.out;
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  const std::string shown = shown_output(dir + "/README.md");
  ASSERT_NE(shown.find("== cancelled\nreport 100000: cancelled\n"), std::string::npos) << shown;
  EXPECT_EQ(out, shown);
}

}  // namespace
}  // namespace brinsql::test
