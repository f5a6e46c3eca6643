#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "locate.h"
#include "operation.h"
#include "secrets.h"

#ifndef BRINSQL_TOOL_VERSION
#define BRINSQL_TOOL_VERSION "0.0.0"
#endif

namespace brinsql::tool {

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      steps_command(),        script_command(),          run_command(),  info_command(),
      upgrade_plan_command(), verify_command(),          doc_command(),  diagram_command(),
      standin_command(),      plsql_command(),           jobs_command(), batch_command(),
      package_command(),      decode_item_key_command(), help_command(),
  };
  return table;
}

namespace {

// The tool's version, the library it loads and the repository release that library creates. Where no
// library can be loaded, `why` says so and the release is not claimed.
std::string version_text(const std::string& given_library, std::string& why) {
  std::string text = std::string("brinsql ") + BRINSQL_TOOL_VERSION;
  why.clear();
  try {
    Library lib(locate_library(given_library));
    text += "\nlibrary " + lib.path();
    // The release is the target of the chain's last step.
    if (!lib.upgrade().empty() && lib.upgrade().back().targetVersion)
      text += std::string("\nrepository release ") + lib.upgrade().back().targetVersion;
  } catch (const LoadError& e) {
    why = e.what();
    if (std::string hint = library_lookup_hint(given_library); !hint.empty()) why += "; " + hint;
  }
  return text;
}

// Runs a handler; every error becomes one line on standard error and its exit code. The tool's own
// messages are whole, any line break of the text they quote shown escaped; of a server's or a driver's
// message only the first line is shown.
int guarded(const Handler& handler, const GlobalOptions& global) {
  try {
    return handler();
  } catch (const Unreachable& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitConnection;
  } catch (const CommandEnded& e) {
    if (*e.what() != '\0') say(stderr, "brinsql: {}\n", e.what());
    return e.code();
  } catch (const ExpandError& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitUsage;
  } catch (const ScriptError& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitUsage;
  } catch (const LoadError& e) {
    const std::string hint = library_lookup_hint(global.library);
    say(stderr, "brinsql: {}{}\n", first_line(e.what()), hint.empty() ? "" : "; " + hint);
    return kExitLibrary;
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
  context().connections.clear();
  auto remember = [](std::string_view text) {
    if (!password_fields(text, false).empty())
      context().connections.emplace_back(std::string(text), masked_connection(text));
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    remember(arg);
    if (const std::size_t eq = arg.find('='); arg.starts_with("-") && eq != std::string_view::npos)
      remember(arg.substr(eq + 1));
  }

  GlobalOptions global;
  CLI::App app{"brinsql: create, open, close, remove and upgrade VOR repositories", "brinsql"};
  app.require_subcommand(1);
  // The library named by --library, wherever it stands, serves --version too.
  std::string version_library;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--library" && i + 1 < argc) version_library = argv[i + 1];
    if (arg.starts_with("--library=")) version_library = std::string(arg.substr(10));
  }
  std::string version_fault;
  app.set_version_flag(
      "-V,--version", [&] { return version_text(version_library, version_fault); },
      "show the versions of the tool and of the library it loads, and exit");
  app.add_option("--library", global.library,
                 "path of the resource library (default: BRINSQL_LIBRARY, else the one installed beside "
                 "the tool, else the loader's search path)")
      ->check(CLI::Validator(
          [](std::string& s) { return s.empty() ? std::string("the path is empty") : std::string(); },
          "PATH"));
  app.add_flag("-q,--quiet", global.quiet, "no progress and no report of success");
  // The options above are taken after the command's name too.
  app.fallthrough();

  std::vector<std::pair<CLI::App*, Handler>> handlers;
  for (const Command& command : command_table()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
    handlers.emplace_back(sub, command.declare(*sub, global));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    say(stdout, "{}\n", e.what());
    if (version_fault.empty()) return kExitOk;
    say(stderr, "brinsql: {}\n", version_fault);
    return kExitLibrary;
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
    if (*sub) return guarded(handler, global);
  return kExitUsage;
}

}  // namespace brinsql::tool
