// run: an operation executed on a server, all or nothing.
#include <unistd.h>

#include <filesystem>

#include "cli/command.h"
#include "cli/target_options.h"
#include "dialect/dialect.h"
#include "interrupt.h"
#include "locate.h"
#include "operation.h"
#include "preflight/upgrade_preflight.h"
#include "upgrade/upgrade.h"

namespace brinsql::tool {

namespace {

struct RunCommandOptions {
  std::string operation;
  ServerOptions server;
  std::string dialect;
  std::string script_dir;
  bool quiet = false;
  TargetOptions target;
};

void show_progress(std::size_t done, std::size_t total, const PlannedStep& step) {
  auto name = class_name(step.step_class);
  std::fprintf(stderr, "\r[%zu/%zu] %-18s %-24s", done, total, name ? std::string(*name).c_str() : "",
               step.object.c_str());
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void show_upgrade_progress(std::size_t done, std::size_t total, std::size_t index, const char* version) {
  std::fprintf(stderr, "\r[%zu/%zu] step %-3zu %-14s", done, total, index, version);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// A run that ended without its commit reporting success, or on an interrupt: what the server did, and the
// exit code; a commit that the server made after all is a success with a note.
int unfinished(std::string_view what, const DatabaseError& e) {
  if (dynamic_cast<const Interrupted*>(&e)) {
    say(stderr, "brinsql: {} interrupted; nothing was changed: {}\n", what, e.what());
    return kExitInterrupted;
  }
  const auto* commit = dynamic_cast<const CommitFailed*>(&e);
  if (commit && commit->outcome() == CommitOutcome::Committed) {
    say(stderr, "brinsql: note: {} completed: {}\n", what, e.what());
    return kExitOk;
  }
  if (commit && commit->outcome() == CommitOutcome::Unknown) {
    say(stderr, "brinsql: {}: outcome unknown: {}\n", what, e.what());
    return kExitUnknown;
  }
  say(stderr, "brinsql: {} failed; nothing was changed: {}\n", what, e.what());
  return kExitFailed;
}

bool show_progress_here(const RunCommandOptions& o) { return !o.quiet && isatty(STDERR_FILENO); }

// The upgrade chain over libpq: the chain has no form for ODBC connections.
int run_upgrade_operation(const RunCommandOptions& o, const GlobalOptions& g) {
  if (!o.server.odbc.empty())
    throw UsageError("the upgrade chain is written for native connections: give --server, not --odbc");
  if (!o.dialect.empty() && o.dialect != "postgresql")
    throw UsageError("--server connects over libpq, which reaches PostgreSQL only");
  if (!o.target.grantee.empty())
    throw UsageError("the upgrade takes no --grantee; open the repository with run grant");
  const Target target = o.target.target(Dialect::PostgreSql, Connection::Native);
  Library lib(library_path(g));
  std::unique_ptr<Session> session = o.server.connect();
  const InterruptWatch watch;  // from here on, SIGINT and SIGTERM roll back
  UpgradeOptions options;
  if (show_progress_here(o)) options.progress = show_upgrade_progress;
  UpgradeResult result;
  try {
    result = run_upgrade(*session, lib.install(), lib.upgrade(), target, options);
  } catch (const PriorLayoutIncomplete& e) {
    say(stderr, "brinsql: upgrade refused; nothing was changed: {}\n", e.what());
    return kExitUsage;
  } catch (const NewerRepository& e) {
    say(stderr, "brinsql: upgrade refused; nothing was changed: {}\n", e.what());
    return kExitNewerRepository;
  } catch (const UpgradeRefused& e) {
    say(stderr, "brinsql: upgrade refused; nothing was changed: {}\n", e.what());
    return kExitFailed;
  } catch (const UpgradeFailed& e) {
    say(stderr, "brinsql: upgrade failed; nothing was changed: {}\n", e.what());
    return kExitFailed;
  } catch (const DatabaseError& e) {
    return unfinished("upgrade", e);
  }
  if (o.quiet) return kExitOk;
  if (result.count == 0)
    fmt::print("upgrade: the repository is at {} already; nothing to run\n", result.from);
  else
    fmt::print("upgrade: {} to {}, steps {} to {} run\n", result.from, result.reached, result.first,
               result.first + result.count - 1);
  return kExitOk;
}

int run_steps_operation(const RunCommandOptions& o, const GlobalOptions& g, const Operation& op) {
  o.target.check_for(op);
  o.server.check_choice();
  const Dialect dialect = dialect_named(o.dialect.empty() ? "postgresql" : o.dialect);
  const Connection connection = o.server.connection();
  if (connection == Connection::Native && dialect != Dialect::PostgreSql)
    throw UsageError("--server connects over libpq, which reaches PostgreSQL only");
  const Target target = o.target.target(dialect, connection);
  Library lib(library_path(g));
  const auto steps = plan(lib.install(), op, target);
  // A data script that is not there is refused before the server is reached.
  for (const PlannedStep& s : steps) {
    std::string fault;
    if (s.step_class == DemoDataScript) locate_data_file(o.script_dir, s.sql, fault);
    if (!fault.empty()) throw UsageError(fault);
  }

  std::unique_ptr<Session> session = o.server.connect();
  const InterruptWatch watch;  // from here on, SIGINT and SIGTERM roll back
  RunOptions options = run_options(op, target, locate_data_dir(o.script_dir));
  if (show_progress_here(o)) options.progress = show_progress;
  try {
    run(*session, steps, options);
  } catch (const StepFailed& e) {
    say(stderr, "brinsql: {} failed; nothing was changed: {}\n", op.name, e.what());
    return kExitFailed;
  } catch (const DatabaseError& e) {
    if (const int code = unfinished(op.name, e); code != kExitOk) return code;
  }
  if (!o.quiet) fmt::print("{}: {} statements executed\n", op.name, steps.size());
  return kExitOk;
}

int run_operation(const RunCommandOptions& o, const GlobalOptions& g) {
  const Operation& op = operation_named(o.operation);
  switch (op.kind) {
    case OperationKind::Upgrade:
      return run_upgrade_operation(o, g);
    case OperationKind::Steps:
      return run_steps_operation(o, g, op);
    case OperationKind::Package:
      break;
  }
  throw UsageError("the " + std::string(op.name) + " operation cannot be run on a server yet");
}

std::string runnable_operations() {
  std::string names;
  for (const Operation& op : operations())
    if (op.kind != OperationKind::Package) names += (names.empty() ? "" : ", ") + std::string(op.name);
  return names;
}

}  // namespace

Command run_command() {
  return {"run", "execute an operation on a server, all or nothing",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<RunCommandOptions>();
            cmd.add_option("operation", o->operation, runnable_operations())->required();
            o->server.add_to(cmd, true);
            cmd.add_option("--dialect", o->dialect, "the server's dialect (default postgresql)");
            cmd.add_option("--script-dir", o->script_dir, "directory of the demonstration data script");
            o->target.add_to(cmd);
            return [o, &g] {
              o->quiet = g.quiet;  // -q, --quiet: print nothing on success
              return run_operation(*o, g);
            };
          }};
}

}  // namespace brinsql::tool
