// help: the tool's help, or one command's.
#include "cli/command.h"

namespace brinsql::tool {

Command help_command() {
  return {"help", "show the commands, or one command's options: help [COMMAND]",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            // Shared with the handler, because parsing fills it and the handler reads it after
            // this declaring function has returned.
            auto name = std::make_shared<std::string>();
            cmd.add_option("command", *name, "the command to show");
            return [name, &cmd] {
              CLI::App& tool = *cmd.get_parent();
              // The tool's own help, not the help of the command that is running (this one).
              if (name->empty()) {
                // App::help would pass on to the parsed subcommand, so the formatter is called on
                // the tool directly.
                fmt::print("{}", tool.get_formatter()->make_help(&tool, tool.get_name(),
                                                                 CLI::AppFormatMode::Normal));
                return static_cast<int>(kExitOk);
              }
              std::string known;
              // The empty filter selects every subcommand; without an argument only the parsed
              // ones would come back. Names passed over collect in known, as in "steps, script",
              // for the error when none matches.
              for (const CLI::App* sub : tool.get_subcommands({})) {
                if (sub->get_name() == *name) {
                  fmt::print("{}", sub->help(tool.get_name()));
                  return static_cast<int>(kExitOk);
                }
                known += (known.empty() ? "" : ", ") + sub->get_name();
              }
              throw UsageError("unknown command \"" + *name + "\" (known: " + known + ")");
            };
          }};
}

}  // namespace brinsql::tool
