// The options that say what an operation's templates are expanded for, shared by script and run.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

#include "classes.h"
#include "expand.h"

namespace brinsql::tool {

// Where the demonstration data script is read: --script-dir, else the installed data directory.
std::filesystem::path data_directory(const std::string& script_dir);

struct TargetOptions {
  std::string schema;
  std::string grantee;
  std::string index_storage;

  void add_to(CLI::App& command);
  // The grantee where the operation needs one; UsageError otherwise.
  void check_for(const Operation& op) const;
  // The checked target for a dialect and a kind of connection.
  Target target(Dialect dialect, Connection connection) const;
};

}  // namespace brinsql::tool
