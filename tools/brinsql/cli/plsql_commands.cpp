// plsql, jobs and batch: PL/SQL run on the stand-in, its job queue, and the scheduling tool.
#include <iostream>
#include <sstream>

#include "cli/command.h"
#include "plsql/batch.h"
#include "plsql/command.h"
#include "plsql/jobs.h"

namespace brinsql::tool {

namespace {

// Runs a command that writes to streams, and shows what it wrote as every message of the tool is shown:
// secrets masked, outside text printable.
template <typename Run>
int shown(Run&& run) {
  std::ostringstream out, err;
  const int code = run(out, err);
  say(stdout, "{}", out.str());
  say(stderr, "{}", err.str());
  return code;
}

}  // namespace

Command plsql_command() {
  return {"plsql", "compile PL/SQL units and run blocks on the stand-in",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto a = std::make_shared<plsql::PlsqlArgs>();
            cmd.add_option("--server", a->server, "libpq connection URI of the server");
            cmd.add_option("--odbc", a->odbc, "ODBC connection string");
            cmd.add_option("--schema", a->schema, "the schema units go to and blocks run in");
            cmd.add_option("--clock", a->clock, "fixes SYSDATE: 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_option("--file", a->file, "the script, units separated by lines of '/' (- for stdin)");
            cmd.add_option("--block", a->block, "the script as text");
            return [a] {
              return shown(
                  [&](std::ostream& out, std::ostream& err) { return plsql::plsql_command(*a, out, err); });
            };
          }};
}

Command jobs_command() {
  return {"jobs", "the job queue of DBMS_JOB on the stand-in: list, run-due or serve",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto a = std::make_shared<plsql::JobsArgs>();
            auto action = std::make_shared<std::string>();
            auto workers = std::make_shared<int>(1);
            cmd.add_option("action", *action, "list, run-due or serve")->required();
            cmd.add_option("--jobs", *workers, "serve: how many jobs run at once (default 1)");
            cmd.add_option("--server", a->server, "libpq connection URI of the server");
            cmd.add_option("--clock", a->clock, "run-due: as at 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_flag("--json", a->json, "list: machine-readable output");
            return [a, action, workers]() -> int {
              if (*action == "list")
                return shown(
                    [&](std::ostream& out, std::ostream& err) { return plsql::jobs_list(*a, out, err); });
              if (*action == "run-due")
                return shown(
                    [&](std::ostream& out, std::ostream& err) { return plsql::jobs_run_due(*a, out, err); });
              // The queue as a process reports each job as it ends.
              if (*action == "serve") return plsql::jobs_serve(*a, *workers, std::cout, std::cerr);
              throw UsageError("jobs takes list, run-due or serve");
            };
          }};
}

Command batch_command() {
  return {"batch", "scheduled reports: schedule, list, cancel, move or remove",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto a = std::make_shared<plsql::BatchArgs>();
            auto action = std::make_shared<std::string>();
            cmd.add_option("action", *action, "schedule, list, cancel, move or remove")->required();
            cmd.add_option("--id", a->report_id, "cancel, move, remove: the report's identifier");
            cmd.add_option("--to", a->to, "move: the next run date, 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_option("--server", a->server, "libpq connection URI of the server");
            cmd.add_option("--schema", a->schema, "the batch user's schema (default: the current one)");
            cmd.add_option("--report", a->report, "schedule: the report definition, a JSON file");
            cmd.add_option("--clock", a->clock, "schedule: now, 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_flag("--json", a->json, "list: machine-readable output");
            return [a, action]() -> int {
              using Step = int (*)(const plsql::BatchArgs&, std::ostream&, std::ostream&);
              Step step = nullptr;
              if (*action == "schedule") step = plsql::batch_schedule;
              if (*action == "list") step = plsql::batch_list;
              if (*action == "cancel") step = plsql::batch_cancel;
              if (*action == "move") step = plsql::batch_move;
              if (*action == "remove") step = plsql::batch_remove;
              if (step == nullptr) throw UsageError("batch takes schedule, list, cancel, move or remove");
              return shown([&](std::ostream& out, std::ostream& err) { return step(*a, out, err); });
            };
          }};
}

}  // namespace brinsql::tool
