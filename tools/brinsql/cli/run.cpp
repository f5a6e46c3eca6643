// run: an operation executed on a server, all or nothing.
#include <fmt/ranges.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/command.h"
#include "cli/plsql_script.h"
#include "cli/preflight.h"
#include "cli/recording.h"
#include "cli/target_options.h"
#include "dialect/dialect.h"
#include "interrupt.h"
#include "locate.h"
#include "operation.h"
#include "output/render.h"
#include "preflight/upgrade_preflight.h"
#include "printable.h"
#include "sql_text.h"
#include "upgrade/upgrade.h"
#include "upgrade/versions.h"

namespace brinsql::tool {

namespace {

// The command line's values. The parser writes straight into these members, and run_operation and
// the functions below it read them without changing them.
struct RunCommandOptions {
  std::string operation;
  ServerOptions server;
  std::string dialect;
  std::string script_dir;
  bool quiet = false;
  bool yes = false;
  bool skip_missing = false;
  bool json = false;
  // Upgrade only: run_operation refuses another value than 1 for the other operations.
  std::size_t connections = 1;
  // In seconds, and handed on by the upgrade alone.
  int lock_timeout = 60;
  TargetOptions target;
};

void show_progress(std::size_t done, std::size_t total, const PlannedStep& step) {
  auto name = class_name(step.step_class);
  // The carriage return rewrites the same terminal line, and the padded columns cover what a
  // shorter name would leave behind. A class without a name prints as blanks.
  std::fprintf(stderr, "\r[%zu/%zu] %-18s %-24s", done, total, name ? std::string(*name).c_str() : "",
               step.object.c_str());
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Each step as it ends: how many have, its index, version and what it does, over the line before.
void show_upgrade_progress(const StepEnded& s) {
  // The last column is padded and also cut to 44, so a long description can neither wrap the line
  // nor leave its tail under the next one.
  std::fprintf(stderr, "\r[%zu/%zu] step %-3zu %-14s %-44.44s", s.done, s.total, s.index, s.version,
               printable(s.what).c_str());
  if (s.done == s.total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Standard error must be a terminal: in a file or pipe the carriage returns would pile up instead
// of overwriting.
bool show_progress_here(const RunCommandOptions& o) { return !o.quiet && !o.json && isatty(STDERR_FILENO); }

// A failure after the transaction began: it was rolled back (exit 1).
struct RunFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run that ends with an exit code of its own: refused for what the repository is, interrupted, or
// committed with an outcome that cannot be learnt.
struct RunEnded : std::runtime_error {
  // The outcome goes into the report as it stands, and the code becomes the exit status. An empty
  // message means that the reason has been printed already.
  RunEnded(int code, std::string outcome, const std::string& message)
      : std::runtime_error(message), code(code), outcome(std::move(outcome)) {}
  int code;
  std::string outcome;
};

// A transaction that ended otherwise than its statements' results say: interrupted before its commit, or
// its commit's connection lost. A commit the server made after all is a success, with a note.
void unfinished(std::string_view what, const DatabaseError& e, RunReport& report) {
  // Returns normally in one case only, a commit known to have been made; the others throw. A
  // caller may therefore treat a return as success.
  if (dynamic_cast<const Interrupted*>(&e))
    throw RunEnded(kExitInterrupted, "interrupted",
                   std::string(what) + " interrupted; nothing was changed: " + e.what());
  // Null for an error that is not a failed commit. Such an error, like a commit with neither of
  // the outcomes tested here, reaches the RunFailed at the end.
  const auto* commit = dynamic_cast<const CommitFailed*>(&e);
  if (commit && commit->outcome() == CommitOutcome::Committed) {
    say(stderr, "brinsql: note: {} completed: {}\n", what, e.what());
    report.outcome = "committed";
    return;
  }
  if (commit && commit->outcome() == CommitOutcome::Unknown)
    throw RunEnded(kExitUnknown, "outcome unknown", std::string(what) + ": outcome unknown: " + e.what());
  throw RunFailed(std::string(what) + " failed; nothing was changed: " + first_line(e.what()));
}

// What removing the target takes away, for the guard of drop and demo-drop.
std::string removal(const Operation& op, const TargetState& t, const std::vector<PlannedStep>& steps) {
  if (op.id == OperationId::DemoDrop) {
    std::string tables;
    // A negative count marks a table whose rows could not be counted: counts of 14 and -1 give "a
    // (14 rows), b (rows unreadable)".
    for (const auto& [table, rows] : t.tables)
      tables += (tables.empty() ? "" : ", ") + table +
                (rows < 0 ? std::string(" (rows unreadable)") : " (" + std::to_string(rows) + " rows)");
    return "the demonstration tables of schema " + schema_shown(t.schema) + " and their rows: " + tables;
  }
  std::size_t tables = 0, views = 0, sequences = 0, functions = 0;
  for (const PlannedStep& s : steps) {
    // Each comparison adds 0 or 1. The totals come from the planned steps, not from a count of
    // objects on the server.
    tables += s.step_class == DropTable || s.step_class == DropStatsTable;
    views += s.step_class == DropView;
    sequences += s.step_class == DropSequence;
    functions += s.step_class == DropFunction;
  }
  return fmt::format(
      "the repository of schema {} (release {}): its {} tables with every row they hold, {} views, {} "
      "sequence and {} stored functions",
      schema_shown(t.schema), t.release ? *t.release : "?", tables, views, sequences, functions);
}

// The upgrade chain over libpq: the chain has no form for ODBC connections.
int run_upgrade_operation(const RunCommandOptions& o, const GlobalOptions& g, RunReport& report) {
  // The refusals that need only the options come first, before the library is read or a connection
  // opened.
  if (!o.server.odbc.empty())
    throw UsageError("the upgrade chain is written for native connections: give --server, not --odbc");
  const ServerDialect& dialect = server_dialect();
  if (!o.dialect.empty() && o.dialect != dialect.name())
    throw UsageError("--server connects over libpq, which reaches " + std::string(dialect.name()) + " only");
  if (!o.target.grantee.empty())
    throw UsageError("the upgrade takes no --grantee; open the repository with run grant");
  const Target target = o.target.target(dialect.id(), Connection::Native);
  report.dialect = std::string(dialect.name());
  Library lib(library_path(g));
  std::unique_ptr<Session> session = o.server.connect();
  const InterruptWatch watch;  // from here on, SIGINT and SIGTERM roll back
  UpgradeOptions options;
  if (show_progress_here(o)) options.progress = show_upgrade_progress;
  // Counts statements run over the additional connections, which the recorder cannot see. It is
  // atomic because those connections may work at the same time, and it must outlive run_upgrade,
  // which gets only its address.
  std::atomic<std::size_t> elsewhere{0};
  options.connections = o.connections;
  options.lock_timeout_seconds = o.lock_timeout;
  // Opens further connections with the same server options. It holds o by reference, so it must
  // not be used after this function returns.
  options.connect = [&o] { return o.server.connect(); };
  options.statements_elsewhere = &elsewhere;
  UpgradeResult result;
  // With false, commits go through unchanged; the recorder is here only to count the statements of
  // the main connection.
  RecordingSession recorder(*session, false);
  try {
    // A dialect that reads no state yields null, and both checks inside are then skipped.
    if (auto state = preflight(*session, dialect, operation(OperationId::Upgrade), target)) {
      report.schema = state->schema;
      // One connection upgrades in place in one transaction and needs no schema of its own, so
      // this privilege is asked for only from two connections up.
      if (o.connections > 1 && state->standin.supported && !state->standin.creates_schemas)
        throw Refused(
            "--connections " + std::to_string(o.connections) +
                " builds the upgrade in a staging schema of its own, which needs CREATE on database " +
                state->standin.database + ", and role " + state->role +
                " lacks it: grant it, or run the upgrade in one transaction (--connections 1)",
            kExitDenied);
      if (!state->release && !state->prior_release)
        throw Refused("schema " + schema_shown(state->schema) +
                          " holds no repository: neither VOR4_VERSIONS nor VOR_VERSIONS exists",
                      kExitNoRepository);
    }
    result = run_upgrade(recorder, lib.install(), lib.upgrade(), target, options);
  } catch (const Refused& e) {
    // The message gains a prefix, but the exit code found by preflight is carried over, so a
    // missing repository and a denied privilege stay distinct.
    throw Refused(std::string("upgrade refused; nothing was changed: ") + e.what(), e.code());
  } catch (const PriorLayoutIncomplete& e) {
    throw RunEnded(kExitRefused, "refused", std::string("upgrade refused; nothing was changed: ") + e.what());
  } catch (const NewerRepository& e) {
    throw RunEnded(kExitNewerRepository, "refused",
                   std::string("upgrade refused; nothing was changed: ") + e.what());
  } catch (const UpgradeRefused& e) {
    throw Refused(std::string("upgrade refused; nothing was changed: ") + e.what());
  } catch (const UpgradeFailed& e) {
    // The recorder keeps a statement only once it has succeeded, so the one that failed is added
    // by hand: 12 recorded here and 30 elsewhere give 43.
    report.statements = recorder.executed().size() + elsewhere + 1;
    report.step = nlohmann::json{{"index", e.index()}, {"version", e.version()}, {"action", e.action()}};
    throw RunFailed("upgrade failed; nothing was changed: " + first_line(e.what()));
  } catch (const DatabaseError& e) {
    report.statements = recorder.executed().size() + elsewhere + 1;
    // Throws unless the commit turns out to have been made, so the line after it is reached only
    // on success.
    unfinished("upgrade", e, report);
    return kExitOk;  // committed after all
  }
  report.statements = recorder.executed().size() + elsewhere;
  report.release_from = result.from;
  report.release_reached = result.reached;
  // No steps run means the repository was at the newest release already, which is a success with
  // its own outcome.
  report.outcome = result.count == 0 ? "up to date" : "committed";
  if (o.quiet || o.json) return kExitOk;
  // The last step is first + count - 1: three steps from step 5 are shown as 5 to 7. With a count
  // of zero that sum has no meaning, hence the separate message.
  if (result.count == 0)
    say(stdout, "upgrade: the repository is at {} already; nothing to run\n", result.from);
  else
    say(stdout, "upgrade: {} to {}, steps {} to {} run\n", result.from, result.reached, result.first,
        result.first + result.count - 1);
  return kExitOk;
}

// The object a drop step removes, as the dialect's schema_objects() names it, read from its statement
// ("DROP TABLE t", "DROP FUNCTION f", "ALTER TABLE t DROP CONSTRAINT k"); empty for a step that removes
// none (the statements around the steps).
std::pair<std::string, std::string> dropped_object(const PlannedStep& s) {
  std::istringstream words(s.sql);
  // Splitting on white space makes the position of a word decide its meaning. The drop statements
  // must keep the plain forms above: an added IF EXISTS would shift the name away from the index
  // read below.
  const std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
  // Cuts at the first parenthesis or semicolon and folds to upper case, so "f(integer," gives F
  // and "t;" gives T. The names listed by schema_objects() must have the same case to match.
  const auto name = [&](std::size_t i) { return upper(w[i].substr(0, w[i].find_first_of("(;"))); };
  switch (s.step_class) {
    case DropTable:
    case DropStatsTable:
    case DropView:
    case DropSequence:
      return w.size() >= 3 ? std::pair<std::string, std::string>{"relation", name(2)}
                           : std::pair<std::string, std::string>{};
    case DropFunction:
      return w.size() >= 3 ? std::pair<std::string, std::string>{"function", name(2)}
                           : std::pair<std::string, std::string>{};
    case DropForeignKey:
      // The table qualifies the constraint's name: "ALTER TABLE t DROP CONSTRAINT k" gives T.K,
      // from words 2 and 5 counted from zero.
      return w.size() >= 6 ? std::pair<std::string, std::string>{"constraint", name(2) + "." + name(5)}
                           : std::pair<std::string, std::string>{};
    default:
      return {};
  }
}

// Leaves out of a drop the steps whose objects the schema does not hold, and names them.
std::vector<std::string> leave_out_missing(Session& session, const ServerDialect& dialect,
                                           const std::string& schema, std::vector<PlannedStep>& steps) {
  std::set<std::pair<std::string, std::string>> present;
  // Rows with a null or with other than two columns are passed over. An object that appears only
  // in such a row counts as missing.
  for (const auto& row : session.query(dialect.catalog()->schema_objects(schema)))
    if (row.size() == 2 && row[0] && row[1]) present.emplace(*row[0], *row[1]);
  std::vector<std::string> skipped;
  std::erase_if(steps, [&](const PlannedStep& s) {
    const auto object = dropped_object(s);
    // A step that names no object is kept whatever the schema holds; these are the statements
    // around the drops.
    if (object.first.empty() || present.count(object)) return false;
    skipped.push_back(object.first + " " + object.second);
    return true;
  });
  return skipped;
}

// The demonstration tables, for what demo-create and demo-drop look for.
std::vector<std::string> demo_tables(std::span<const InstallStep> install) {
  // Taken from the library's install steps, so the tables looked for are the ones demo-create
  // makes.
  std::vector<std::string> tables;
  for (const InstallStep& s : install)
    if (s.stepClass == DemoCreateTable) tables.emplace_back(s.objectName);
  return tables;
}

// Works in two halves. Without the server it checks the options, plans the steps, finds the data
// script and builds the whole transaction. Then it connects, runs preflight, applies the guards
// for removals and executes. A mistake in the input thus ends the command before a connection
// exists.
int run_steps_operation(const RunCommandOptions& o, const GlobalOptions& g, const Operation& op,
                        RunReport& report) {
  o.target.check_for(op);
  o.server.check_choice();
  // Without --dialect the built-in server's dialect is taken, over ODBC as well.
  const Dialect dialect = o.dialect.empty() ? server_dialect().id() : dialect_named(o.dialect);
  const Connection connection = o.server.connection();
  if (connection == Connection::Native && dialect != server_dialect().id())
    throw UsageError("--server connects over libpq, which reaches " + std::string(server_dialect().name()) +
                     " only");
  report.dialect = std::string(to_string(dialect));
  const Target target = o.target.target(dialect, connection);
  Library lib(library_path(g));
  auto steps = plan(lib.install(), op, target);
  // A data script that is not there is refused before the server is reached.
  for (const PlannedStep& s : steps) {
    std::string fault;
    // For this class of step, sql is what locates the script's file, not a statement to send.
    if (s.step_class == DemoDataScript) locate_data_file(o.script_dir, s.sql, fault);
    if (!fault.empty()) throw UsageError(fault);
  }
  RunOptions options = run_options(op, target, data_directory(o.script_dir));
  if (show_progress_here(o)) options.progress = show_progress;
  // Every statement is known, the data script read and checked, before the server is reached.
  std::optional<Transaction> transaction;
  try {
    // Held in an optional so that it can be built inside this try, and built again once
    // --skip-missing has shortened the steps.
    transaction.emplace(steps, options);
  } catch (const ScriptError& e) {
    throw UsageError(e.what());
  }

  std::unique_ptr<Session> session = o.server.connect();
  const InterruptWatch watch;  // from here on, SIGINT and SIGTERM roll back
  std::optional<TargetState> state;
  try {
    state = preflight(*session, dialect_for(dialect), op, target, demo_tables(lib.install()));
  } catch (const Refused& e) {
    throw Refused(std::string(op.name) + " refused; nothing was changed: " + e.what(), e.code());
  }
  // Without a state, the report keeps the schema given on the command line.
  if (state) report.schema = state->schema;
  // This library's list of objects is its own release's: a newer repository is left to its own library.
  if (op.id == OperationId::Drop && state && state->release && !lib.upgrade().empty() &&
      lib.upgrade().back().targetVersion &&
      compare_releases(*state->release, lib.upgrade().back().targetVersion) == std::strong_ordering::greater)
    throw RunEnded(kExitNewerRepository, "refused",
                   "drop refused; nothing was changed: the repository in schema " +
                       schema_shown(state->schema) + " is at release " + *state->release + ", newer than " +
                       lib.upgrade().back().targetVersion +
                       ", whose objects this library drops; use the library of its release");
  const bool removes = op.id == OperationId::Drop || op.id == OperationId::DemoDrop;
  if (removes && state) {
    const std::string what = removal(op, *state, steps);
    // The refusal carries the full description, so a run without --yes shows what would be lost
    // and changes nothing.
    if (!o.yes)
      throw UsageError(std::string(op.name) + " removes " + what +
                       "; nothing was changed: give --yes to remove them");
    report.removes = what;
  }
  if (o.skip_missing) {
    // The steps are changed in place, and the transaction built earlier still holds the removed
    // statements. Without the rebuild on the next line they would be sent, and would fail on the
    // missing objects.
    report.skipped = leave_out_missing(*session, dialect_for(dialect), state ? state->schema : "", steps);
    transaction.emplace(steps, options);
  }
  try {
    run(*session, steps, *transaction, options);
  } catch (const StepFailed& e) {
    // The statement's index counts from zero, so one is added to include the one that failed: a
    // failure at index 4 means five were sent.
    report.statements = e.statement() + 1;
    report.step = nlohmann::json{{"index", e.step().index},
                                 {"class", std::string(class_name(e.step().step_class).value_or("?"))},
                                 {"object", e.step().object}};
    throw RunFailed(std::string(op.name) + " failed; nothing was changed: " + e.what());
  } catch (const TransactionFailed& e) {
    // At the commit no statement of the plan failed, so none is added.
    report.statements = e.statement() + (e.at_commit() ? 0 : 1);
    // A commit that fails for a lost connection may or may not have taken effect on the server.
    if (e.at_commit() && std::string_view(e.what()).find("connection") != std::string_view::npos)
      throw RunFailed(std::string(op.name) +
                      " failed at the commit, whose outcome is not known: " + e.what());
    throw RunFailed(std::string(op.name) + " failed; nothing was changed: " + e.what());
  } catch (const DatabaseError& e) {
    // Coming back from here means that the commit was made after all, and control goes on to the
    // normal success report below.
    unfinished(op.name, e, report);
  }
  // Read from the transaction as it was last built, so skipped steps are not counted.
  report.statements = transaction->size();
  report.outcome = "committed";
  if (o.quiet || o.json) return kExitOk;
  if (!report.skipped.empty())
    say(stdout, "{}: skipped {} objects that are not there: {}\n", op.name, report.skipped.size(),
        fmt::join(report.skipped, ", "));
  // The wording depends on what is known: a removal repeats the description from the guard, a
  // known state names the schema, and without a state only the number of statements is left.
  if (removes && state)
    say(stdout, "{}: removed {}; {} statements executed\n", op.name, report.removes, transaction->size());
  else if (state)
    say(stdout, "{}: schema {}, {} statements executed\n", op.name, schema_shown(state->schema),
        transaction->size());
  else
    say(stdout, "{}: {} statements executed\n", op.name, transaction->size());
  return kExitOk;
}

int run_operation(const RunCommandOptions& o, const GlobalOptions& g, RunReport& report) {
  const Operation& op = operation_named(o.operation);
  // These fields are set before the first check, so that a refusal's JSON report also names the
  // operation, schema and connection.
  report.operation = op.name;
  report.schema = o.target.schema;
  report.connection = o.server.odbc.empty() ? "native" : "odbc";
  if (op.kind != OperationKind::Upgrade && o.connections != 1)
    throw UsageError("--connections applies to run upgrade only");
  if (o.skip_missing && op.id != OperationId::Drop)
    throw UsageError("--skip-missing applies to run drop only");
  // Each case returns or throws, so a kind not listed here falls through to the error at the end.
  switch (op.kind) {
    case OperationKind::Upgrade:
      return run_upgrade_operation(o, g, report);
    case OperationKind::Steps:
      return run_steps_operation(o, g, op, report);
    case OperationKind::Package: {
      // The package is PL/SQL: the executor compiles the library's specification, then its body.
      std::ostringstream out, err;
      int code = kExitFailed;
      try {
        // Only the server and schema are set: no file or block is needed, as the source comes from
        // the library, and an empty clock leaves the session's clock alone.
        code = compile_batch_user({.server = o.server, .schema = o.target.schema}, Library(library_path(g)),
                                  out, err);
      } catch (const CommandEnded&) {
        say(stdout, "{}", out.str());
        throw;
      }
      say(stdout, "{}", out.str());
      say(stderr, "{}", err.str());
      // The message is empty because the reason has just gone to the standard error;
      // run_and_report prints no second line for an empty one.
      if (code != kExitOk) throw RunEnded(code, "rolled back", "");
      report.outcome = "committed";
      return code;
    }
  }
  throw UsageError("the " + std::string(op.name) + " operation cannot be run on a server");
}

// With --json, the outcome goes to the standard output as a JSON document, a failure too (whose one
// line also goes to the standard error).
int run_and_report(const RunCommandOptions& o, const GlobalOptions& g) {
  // Passed down by reference and filled on the way, so when an exception arrives it still holds
  // what was learnt before the failure.
  RunReport report;
  // A steady clock, so that a change of the system time during a long run cannot distort the
  // duration.
  const auto started = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  try {
    const int code = run_operation(o, g, report);
    report.seconds = seconds();
    if (o.json) say(stdout, "{}\n", run_report_json(report).dump(2));
    // RunEnded derives from std::runtime_error, so its handler has to stand before the one for
    // std::exception, which would otherwise take it and lose its exit code.
    return code;
  } catch (const RunEnded& e) {
    report.seconds = seconds();
    report.outcome = e.outcome;
    report.error = e.what();
    if (o.json) say(stdout, "{}\n", run_report_json(report).dump(2));
    if (*e.what() != '\0') say(stderr, "brinsql: {}\n", e.what());
    return e.code;
  } catch (const std::exception& e) {
    if (o.json) {
      report.seconds = seconds();
      // The exception's type tells the two outcomes apart: RunFailed is thrown after the
      // transaction began, so it is reported as rolled back, and other exceptions count as
      // refusals.
      const bool sent = dynamic_cast<const RunFailed*>(&e) != nullptr;
      report.outcome = sent ? "rolled back" : "refused";
      report.error = e.what();
      say(stdout, "{}\n", run_report_json(report).dump(2));
    }
    // Thrown again with or without --json: the line on the standard error and the exit status are
    // left to the caller.
    throw;
  }
}

// Serves as the help text of the operation argument, so an operation added to operations() appears
// there by itself.
std::string runnable_operations() {
  std::string names;
  for (const Operation& op : operations()) names += (names.empty() ? "" : ", ") + std::string(op.name);
  return names;
}

}  // namespace

Command run_command() {
  return {"run",
          "execute an operation on a server, all or nothing",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            // Parsing fills these members after this function has returned, and the handler runs
            // later still. The shared pointer captured by the handler keeps them alive; g is
            // captured by reference and must outlive it.
            auto o = std::make_shared<RunCommandOptions>();
            cmd.add_option("operation", o->operation, runnable_operations())->required();
            o->server.add_to(cmd, true);
            cmd.add_option("--dialect", o->dialect,
                           "the server's dialect (default " + std::string(server_dialect().name()) + ")");
            cmd.add_option("--script-dir", o->script_dir, "directory of the demonstration data script");
            cmd.add_flag("--yes", o->yes, "drop, demo-drop: remove the repository or the demonstration data");
            cmd.add_flag(
                "--skip-missing", o->skip_missing,
                "drop: leave out the repository's objects that are not there (a damaged repository), "
                "and say which");
            cmd.add_flag("--json", o->json, "the outcome as a JSON document on the standard output");
            cmd.add_option("--connections", o->connections,
                           "upgrade: build the upgrade over this many connections at once, in a staging "
                           "schema moved in at the end (default 1: one transaction)")
                ->check(CLI::Range(1, 32));
            cmd.add_option("--lock-timeout", o->lock_timeout,
                           "upgrade: seconds to wait for the writers of the prior tables to finish before "
                           "refusing (default 60)")
                ->check(CLI::Range(1, 86400));
            o->target.add_to(cmd);
            return [o, &g] {
              // Copied when the handler runs, not at setup: the global options have not been
              // parsed while the command is being described.
              o->quiet = g.quiet;  // -q, --quiet: print nothing on success
              return run_and_report(*o, g);
            };
          },
          {"grant", "--grantee", "brinsql_probe", "--schema", "brinsql_probe_none"}};
}

}  // namespace brinsql::tool
