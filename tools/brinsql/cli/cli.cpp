#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "operation.h"
#include "secrets.h"

#ifndef BRINSQL_TOOL_VERSION
#define BRINSQL_TOOL_VERSION "0.0.0"
#endif

namespace brinsql::tool {

namespace {

// Every subcommand, in the order help lists them.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      steps_command(),   script_command(),          run_command(),     info_command(), upgrade_plan_command(),
      package_command(), decode_item_key_command(), standin_command(),
  };
  return table;
}

std::string version_text(const std::string& library) {
  std::string release = "unknown (library not loaded)";
  try {
    Library lib(library);
    // The release is the target of the chain's last step.
    if (!lib.upgrade().empty() && lib.upgrade().back().targetVersion)
      release = lib.upgrade().back().targetVersion;
  } catch (const std::exception&) {
  }
  return std::string("brinsql ") + BRINSQL_TOOL_VERSION + "\nrepository release " + release;
}

// Runs a handler; every error becomes one line on standard error and its exit code.
int guarded(const Handler& handler) {
  try {
    return handler();
  } catch (const UsageError& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitUsage;
  } catch (const ExpandError& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitUsage;
  } catch (const LoadError& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitLibrary;
  } catch (const Unreachable& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitConnection;
  } catch (const std::exception& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitFailed;
  }
}

}  // namespace

int main_cli(int argc, char** argv, const Connectors& connectors) {
  // Any argument may be a connection string, even a misplaced one that a parse error would repeat.
  struct Scope {
    Context saved = context();
    ~Scope() { context() = std::move(saved); }
  } scope;
  context().connectors = &connectors;
  context().secrets.clear();
  for (int i = 1; i < argc; ++i)
    for (std::string& secret : connection_secrets(argv[i])) context().secrets.push_back(std::move(secret));

  GlobalOptions global;
  CLI::App app{"brinsql: create, open, close, remove and upgrade VOR repositories", "brinsql"};
  app.require_subcommand(1);
  // The library named by --library, wherever it stands, serves --version too.
  std::string version_library = default_library_path();
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--library") version_library = argv[i + 1];
  app.set_version_flag("--version", [version_library] { return version_text(version_library); });
  app.add_option("--library", global.library,
                 "path of the resource library (default: BRINSQL_LIBRARY or the installed one)");

  std::vector<std::pair<CLI::App*, Handler>> handlers;
  for (const Command& command : command_table()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
    handlers.emplace_back(sub, command.declare(*sub, global));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are output; an error is one line.
    if (e.get_exit_code() != 0) {
      say(stderr, "brinsql: {} (see brinsql --help)\n", first_line(e.what()));
      return kExitUsage;
    }
    std::ostringstream out, err;
    app.exit(e, out, err);
    say(stdout, "{}", out.str());
    say(stderr, "{}", err.str());
    return kExitOk;
  }
  for (const auto& [sub, handler] : handlers)
    if (*sub) return guarded(handler);
  return kExitUsage;
}

}  // namespace brinsql::tool
