// batch: the scheduling tool. A report scheduled from its definition, the reports listed with their runs,
// a report cancelled, moved or removed.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "batch/executor_binding.h"
#include "batch/report.h"
#include "batch/schedule.h"
#include "cli/command.h"
#include "output/render.h"

namespace brinsql::tool {

namespace {

// Shared by the five subcommands. Each registers only the options it takes, so the other fields
// stay empty.
struct BatchOptions {
  ServerOptions server;
  std::string schema;  // the repository's
  std::string report;  // a definition file (schedule) or a report's name
  std::string to;
  std::string clock;
  bool json = false;
};

// Reads the whole definition as text, from standard input for "-". Only the reading is checked
// here; the content is left to parse_report.
std::string read_definition(const std::string& path) {
  struct stat st {};
  // Directories, pipes and devices are refused as well as missing paths, because opening a
  // directory as a stream can succeed and then yield no text.
  if (path != "-" && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
    throw UsageError("the report definition \"" + path + "\" is not a readable file");
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
  } else {
    // A regular file may still lack read permission, which only the opening shows. Binary mode
    // keeps the bytes as they are.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read the report definition \"" + path + "\"");
    text << in.rdbuf();
  }
  return text.str();
}

// Opens the session for every subcommand. The server and schema options are checked first, so a
// bad one is refused before connecting. A failed connection becomes Unreachable, which keeps it
// apart from a failed statement.
std::unique_ptr<Session> connect_batch(const BatchOptions& o) {
  if (o.server.server.empty()) throw UsageError("the scheduling tool needs --server URI");
  if (!o.schema.empty())
    check_identifier(make_profile(Dialect::PostgreSql, Connection::Native), o.schema, "schema");
  std::unique_ptr<Session> s;
  try {
    s = executor_binding().connect(o.server.server);
  } catch (const DatabaseError& e) {
    throw Unreachable(e.what());
  }
  // The installer runs on each connection, even for list, so its SQL must tolerate a queue that is
  // already there. It is committed on its own, so a scheduling step that fails afterwards does not
  // take it back.
  s->begin();
  s->execute(job_queue_installer());
  s->commit();
  return s;
}

// Runs one scheduling step; a refused definition is a usage error, a refused statement a failure.
template <typename Step>
int guarded_step(const std::string& what, Step&& step) {
  // Exceptions other than these two pass through to the caller. Both messages say that nothing was
  // changed, so a step handed in here must undo its work before it throws.
  try {
    step();
  } catch (const ReportError& e) {
    say(stderr, "brinsql: {}; nothing was changed: {}\n", what, e.what());
    return kExitUsage;
  } catch (const DatabaseError& e) {
    say(stderr, "brinsql: {} failed; nothing was changed: {}\n", what, e.what());
    return kExitFailed;
  }
  return kExitOk;
}

// Everything that can be checked without a server is checked before connect_batch. The lambda
// called on the spot lets report be const while a ReportError still turns into a usage error.
int schedule(const BatchOptions& o) {
  const ReportDefinition report = [&] {
    try {
      return parse_report(read_definition(o.report));
    } catch (const ReportError& e) {
      throw UsageError(e.what());
    }
  }();
  // This is the schema named inside the definition. The one from --schema is checked separately,
  // in connect_batch.
  if (report.schema)
    check_identifier(make_profile(Dialect::PostgreSql, Connection::Native), *report.schema, "schema");
  if (!o.clock.empty() && !is_timestamp(o.clock))
    throw UsageError("--clock takes a date and time written 'YYYY-MM-DD HH24:MI:SS'");
  auto s = connect_batch(o);
  // Filled by the step through the reference capture, and meaningful only when rc is kExitOk.
  ScheduledReport done;
  const int rc = guarded_step("scheduling " + report.name, [&] {
    done = schedule_report(*s, {o.schema, {}}, report,
                           o.clock.empty() ? std::nullopt : std::optional(o.clock), executor_binding().plsql);
  });
  if (rc == kExitOk)
    say(stdout, "scheduled {}: report {}, time stamp {}, run package {}, job {} due {}\n", report.name,
        done.report_id, done.time_stamp, done.package, done.job, done.next_run);
  return rc;
}

// Changes no report, so it does without guarded_step, and its errors go straight to the caller.
int list(const BatchOptions& o) {
  auto s = connect_batch(o);
  const auto reports = list_reports(*s, o.schema);
  if (o.json)
    fmt::print("{}\n", reports_json(reports).dump(2));
  else
    say(stdout, "{}", reports_text(reports));
  return kExitOk;
}

}  // namespace

// Returns the name, the help text and a function that registers the subcommands and hands back the
// handler to run after parsing.
Command batch_command() {
  return {
      "batch", "the scheduling tool: schedule, list, cancel, move and remove scheduled reports",
      [](CLI::App& cmd, const GlobalOptions&) -> Handler {
        // Shared ownership is needed because the parser writes into these options after this
        // function has returned, and the handler reads them later still.
        auto o = std::make_shared<BatchOptions>();
        cmd.require_subcommand(1);
        auto common = [&](CLI::App* sub) {
          o->server.add_to(*sub, false);
          sub->add_option("--schema", o->schema, "the repository's schema (default: the current one)");
        };
        CLI::App* schedule_cmd = cmd.add_subcommand("schedule", "schedule a report from its JSON definition");
        common(schedule_cmd);
        schedule_cmd->add_option("--report", o->report, "the report definition, a JSON file (- for stdin)")
            ->required();
        schedule_cmd->add_option("--clock", o->clock, "schedule as at this time: 'YYYY-MM-DD HH24:MI:SS'");
        CLI::App* list_cmd = cmd.add_subcommand("list", "the reports, their runs, states and result tables");
        common(list_cmd);
        list_cmd->add_flag("--json", o->json, "machine-readable output");
        CLI::App* cancel_cmd = cmd.add_subcommand("cancel", "take a report's job out of the queue");
        common(cancel_cmd);
        cancel_cmd->add_option("--report", o->report, "the report's name")->required();
        CLI::App* move_cmd = cmd.add_subcommand("move", "move a report's job to another date");
        common(move_cmd);
        move_cmd->add_option("--report", o->report, "the report's name")->required();
        move_cmd->add_option("--to", o->to, "the new date: 'YYYY-MM-DD HH24:MI:SS'")->required();
        CLI::App* remove_cmd =
            cmd.add_subcommand("remove", "remove a report: its job, run package, views, result tables, rows");
        common(remove_cmd);
        remove_cmd->add_option("--report", o->report, "the report's name")->required();
        // o is captured by value to keep the options alive. The subcommand pointers belong to cmd,
        // which must therefore still exist when the handler runs.
        return [o, schedule_cmd, list_cmd, cancel_cmd, move_cmd, remove_cmd]() -> int {
          if (*schedule_cmd) return schedule(*o);
          if (*list_cmd) return list(*o);
          const PlsqlPort& plsql = executor_binding().plsql;
          // Checked before connecting, so a malformed date does not open a session or run the
          // installer.
          if (*move_cmd && !is_timestamp(o->to))
            throw UsageError("--to takes a date and time written 'YYYY-MM-DD HH24:MI:SS'");
          auto s = connect_batch(*o);
          if (*cancel_cmd) {
            const int rc = guarded_step("cancelling " + o->report, [&] {
              cancel_report(*s, {o->schema, {}}, o->report, plsql);
            });
            if (rc == kExitOk) say(stdout, "cancelled {}: its job is out of the queue\n", o->report);
            return rc;
          }
          if (*move_cmd) {
            const int rc = guarded_step("moving " + o->report, [&] {
              move_report(*s, {o->schema, {}}, o->report, o->to, plsql);
            });
            if (rc == kExitOk) say(stdout, "moved {}: its job is due {}\n", o->report, o->to);
            return rc;
          }
          // The last case is tested explicitly, so a subcommand added without a branch here ends
          // as a usage error and does not remove a report.
          if (!*remove_cmd) return static_cast<int>(kExitUsage);
          const int rc = guarded_step("removing " + o->report, [&] {
            remove_report(*s, {o->schema, {}}, o->report, plsql);
          });
          if (rc == kExitOk)
            say(stdout, "removed {} with its job, run package, views and result tables\n", o->report);
          return rc;
        };
      }};
}

}  // namespace brinsql::tool
