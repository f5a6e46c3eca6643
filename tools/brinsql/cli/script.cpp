// script: an operation printed as a script for the dialect's own client.
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/target_options.h"
#include "dialect/dialect.h"
#include "operation.h"
#include "output/render.h"

#ifndef BRINSQL_TOOL_VERSION
#define BRINSQL_TOOL_VERSION "0.0.0"
#endif

namespace brinsql::tool {

namespace {

struct ScriptOptions {
  std::string operation;
  std::string connection = "native";
  std::string dialect;
  bool json = false;
  TargetOptions target;
};

// The batch user package as a script for the native client: specification, then body, each run at the
// slash that follows it.
int print_package(const ScriptOptions& o, const GlobalOptions& g) {
  if (o.connection != "native" || (!o.dialect.empty() && o.dialect != "native"))
    throw UsageError("the batch user package is PL/SQL: script batch-user takes --connection native only");
  Library lib(library_path(g));
  std::string spec, body;
  for (const char* line : lib.header()) spec += line;
  for (const char* line : lib.body()) body += line;
  fmt::print("{}/\n{}/\n", spec, body);
  return kExitOk;
}

int print_script(const ScriptOptions& o, const GlobalOptions& g) {
  const Operation& op = operation_named(o.operation);
  if (op.kind == OperationKind::Package) return print_package(o, g);
  if (op.kind != OperationKind::Steps)
    throw UsageError("the " + std::string(op.name) + " operation has no script; see upgrade-plan");
  o.target.check_for(op);
  const Connection connection = connection_named(o.connection);
  const ServerDialect& dialect = dialect_for(dialect_named(o.dialect.empty() ? "native" : o.dialect));
  const Target target = o.target.target(dialect.id(), connection);
  Library lib(library_path(g));
  const auto steps = plan(lib.install(), op, target);
  if (o.json) {
    fmt::print("{}\n", planned_json(steps).dump(2));
    return kExitOk;
  }
  fmt::print("-- brinsql {}: {} for a {} connection to the {} server\n", BRINSQL_TOOL_VERSION, op.name,
             to_string(connection), dialect.name());
  if (!target.profile.note.empty()) fmt::print("-- {}\n", target.profile.note);
  // What the target needs around the steps: its stand-in objects before, its privileges after.
  for (const std::string& statement : dialect.script_setup(target)) fmt::print("{};\n", statement);
  if (std::string installer = dialect.prelude_installer(target.profile); !installer.empty())
    fmt::print("{};\n", installer);
  for (const std::string& statement : dialect.prologue(op.id, target)) fmt::print("{};\n", statement);
  for (const PlannedStep& s : steps) fmt::print("{}", script_statement(s, dialect.id()));
  for (const std::string& statement : dialect.epilogue(op.id, target)) fmt::print("{};\n", statement);
  return kExitOk;
}

std::string scriptable_operations() {
  std::string names;
  for (const Operation& op : operations())
    if (op.kind != OperationKind::Upgrade) names += (names.empty() ? "" : ", ") + std::string(op.name);
  return names;
}

}  // namespace

Command script_command() {
  return {"script", "print an operation as a script for the dialect's own client",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<ScriptOptions>();
            cmd.add_option("operation", o->operation, scriptable_operations())->required();
            cmd.add_option("--connection", o->connection, "native or odbc")->capture_default_str();
            cmd.add_option("--dialect", o->dialect, dialect_names() + " (default native)");
            cmd.add_flag("--json", o->json, "the statements as a JSON list instead of a script");
            o->target.add_to(cmd);
            return [o, &g] { return print_script(*o, g); };
          }};
}

}  // namespace brinsql::tool
