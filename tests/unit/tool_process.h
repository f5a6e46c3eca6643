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

// A directory of its own under the system's temporary directory, removed with everything in it when the
// object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The tool with these arguments, its output kept in `dir`, killed if it runs longer than ten seconds.
ToolRun run_tool_process(const std::filesystem::path& dir, std::vector<std::string> args);

}  // namespace brinsql::tool
