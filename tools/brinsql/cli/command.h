// The command table: each subcommand of the tool is one entry, with its options and its handler.
//
// A new subcommand is a file of this folder that defines its entry and one line in command_table()
// (cli/cli.cpp). Its options live in a struct of its own, bound when the entry declares them. A command
// that talks to a server declares its connection with ServerOptions (cli/context.h) and names its probe.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string_view>
#include <vector>

#include "cli/context.h"

namespace brinsql::tool {

// Runs a parsed command and gives its exit code.
using Handler = std::function<int()>;

struct Command {
  std::string_view name;
  std::string_view summary;
  // Declares the command's options on its subcommand and returns the handler that reads them.
  std::function<Handler(CLI::App& command, const GlobalOptions& global)> declare;
  // For a command that talks to a server: the arguments after its name with which it reaches the server
  // and changes nothing there but what the command keeps for itself (a read, or a refusal once
  // connected). The tool's tests run every command by it.
  std::vector<std::string_view> probe = {};
};

// Every subcommand, in the order help lists them.
const std::vector<Command>& command_table();

Command steps_command();
Command script_command();
Command run_command();
Command info_command();
Command upgrade_plan_command();
Command package_command();
Command decode_item_key_command();
Command jobs_command();
Command verify_command();
Command doc_command();
Command diagram_command();
Command batch_command();
Command help_command();
Command standin_command();
Command plsql_command();

}  // namespace brinsql::tool
