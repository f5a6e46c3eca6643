// plsql, jobs and batch: PL/SQL run on the stand-in, its job queue, and the scheduling tool.
#include <algorithm>
#include <optional>
#include <sstream>

#include "cli/command.h"
#include "cli/plsql_script.h"
#include "interrupt.h"
#include "printable.h"
#include "scheduler/batch.h"
#include "scheduler/jobs.h"

namespace brinsql::tool {

namespace {

// Runs a command that writes to streams, and shows what it wrote as every message of the tool is shown:
// secrets masked, outside text printable. What it wrote before it failed is shown too.
template <typename Run>
int shown(Run&& run) {
  std::ostringstream out, err;
  auto flush = [&] {
    say(stdout, "{}", out.str());
    say(stderr, "{}", err.str());
  };
  try {
    const int code = run(out, err);
    flush();
    return code;
  } catch (...) {
    flush();
    throw;
  }
}

// A report's identifier as --id gives it: its BR_ID, a whole number of at most ten digits as the column
// holds.
long report_id(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 10 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long id = digits ? std::stol(text) : 0;
  if (id < 1)
    throw UsageError("--id takes a report's identifier, a whole number from 1 to 9999999999, not " +
                     in_quotes(text));
  return id;
}

// Runs a command whose sessions an interrupt cancels (interrupt.h): on SIGINT or SIGTERM the statement
// running on the server is cancelled, nothing more is committed and the command ends with
// kExitInterrupted, whatever it made of the cancelled statement.
template <typename Run>
int interruptible(Run&& run) {
  const InterruptWatch watch;
  const auto interrupted = [] {
    if (const int signal = interrupt_signal(); signal != 0)
      throw CommandEnded(kExitInterrupted,
                         std::string("interrupted by ") + signal_name(signal) +
                             ": the running statement was cancelled and the uncommitted work rolled back");
  };
  int code = 0;
  try {
    code = run();
  } catch (const CommandEnded& e) {
    if (e.code() != kExitInterrupted) interrupted();
    throw;
  } catch (...) {
    interrupted();
    throw;
  }
  interrupted();
  return code;
}

// A line the job queue reports as it goes, printed at once.
void say_line(const std::string& line) {
  say(stdout, "{}", line);
  std::fflush(stdout);
}

}  // namespace

Command plsql_command() {
  return {"plsql",
          "compile PL/SQL units and run blocks on the stand-in",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto a = std::make_shared<PlsqlScriptOptions>();
            a->server.add_to(cmd, true);
            cmd.add_option("--schema", a->schema, "the schema units go to and blocks run in");
            cmd.add_option("--clock", a->clock, "fixes SYSDATE: 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_option("--file", a->file, "the script, units separated by lines of '/' (- for stdin)");
            cmd.add_option("--block", a->block, "the script as text");
            return [a] {
              a->server.check_choice();
              return shown([&](std::ostream& out, std::ostream& err) {
                return interruptible([&] { return plsql_script(*a, out, err); });
              });
            };
          },
          {"--block", "BEGIN NULL; END;"}};
}

Command jobs_command() {
  return {"jobs",
          "the job queue of DBMS_JOB on the stand-in: list, run-due or serve",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto a = std::make_shared<scheduler::JobsArgs>();
            auto server = std::make_shared<ServerOptions>();
            auto action = std::make_shared<std::string>();
            auto workers = std::make_shared<int>(1);
            cmd.add_option("action", *action, "list, run-due or serve")->required();
            cmd.add_option("--jobs", *workers, "serve: how many jobs run at once (default 1)");
            cmd.add_option("--job-timeout", a->job_timeout,
                           "run-due, serve: seconds a job may run before it is cancelled and failed (default "
                           "3600)");
            server->add_to(cmd, false);
            cmd.add_option("--clock", a->clock, "run-due: as at 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_flag("--json", a->json, "list: machine-readable output");
            return [a, server, action, workers]() -> int {
              if (*action != "list" && *action != "run-due" && *action != "serve")
                throw UsageError("jobs takes list, run-due or serve");
              a->server = server->libpq();
              if (*action == "list")
                return shown([&](std::ostream& out, std::ostream&) { return scheduler::jobs_list(*a, out); });
              if (*action == "run-due") return scheduler::jobs_run_due(*a, say_line);
              // The queue as a process reports each job as it ends.
              return scheduler::jobs_serve(*a, *workers, say_line);
            };
          },
          {"list"}};
}

Command batch_command() {
  return {"batch",
          "scheduled reports: schedule, list, cancel, move or remove",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto a = std::make_shared<scheduler::BatchArgs>();
            auto server = std::make_shared<ServerOptions>();
            auto action = std::make_shared<std::string>();
            auto id = std::make_shared<std::optional<std::string>>();
            cmd.add_option("action", *action, "schedule, list, cancel, move or remove")->required();
            cmd.add_option("--id", *id, "cancel, move, remove: the report's identifier");
            cmd.add_option("--to", a->to, "move: the next run date, 'YYYY-MM-DD HH24:MI:SS'");
            server->add_to(cmd, false);
            cmd.add_option("--schema", a->schema, "the batch user's schema (default: the current one)");
            cmd.add_option("--report", a->report, "schedule: the report definition, a JSON file");
            cmd.add_option("--clock", a->clock, "schedule: now, 'YYYY-MM-DD HH24:MI:SS'");
            cmd.add_flag("--json", a->json, "list: machine-readable output");
            return [a, server, action, id]() -> int {
              using Step = int (*)(const scheduler::BatchArgs&, std::ostream&, std::ostream&);
              static constexpr std::pair<std::string_view, Step> kActions[] = {
                  {"schedule", [](const scheduler::BatchArgs& b, std::ostream& out,
                                  std::ostream&) { return scheduler::batch_schedule(b, out); }},
                  {"list", [](const scheduler::BatchArgs& b, std::ostream& out,
                              std::ostream&) { return scheduler::batch_list(b, out); }},
                  {"cancel", scheduler::batch_cancel},
                  {"move", scheduler::batch_move},
                  {"remove", scheduler::batch_remove},
              };
              Step step = nullptr;
              for (const auto& [name, s] : kActions)
                if (*action == name) step = s;
              if (step == nullptr) throw UsageError("batch takes schedule, list, cancel, move or remove");
              if (*id) a->report_id = report_id(**id);
              a->server = server->libpq();
              return shown([&](std::ostream& out, std::ostream& err) {
                return interruptible([&] { return step(*a, out, err); });
              });
            };
          },
          {"list", "--schema", "brinsql_probe_none"}};
}

}  // namespace brinsql::tool
