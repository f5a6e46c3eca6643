// The tool as a process of its own, for what only a process shows: its exit code, both streams, and
// that it neither crashes nor hangs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brinsql::tool {

struct ToolRun {
  int exit_code = -1;  // -1: ended by a signal or by the time limit
  std::string out, err;
};

// The tool with these arguments, its output kept in `dir`, killed if it runs longer than ten seconds.
ToolRun run_tool_process(const std::filesystem::path& dir, std::vector<std::string> args);

}  // namespace brinsql::tool
