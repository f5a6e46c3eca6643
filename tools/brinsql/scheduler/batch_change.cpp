// Changing a scheduled report: cancelling, moving and removing it, each in one transaction. The repository
// is in the batch user's schema; the tool's own statements, and the blocks it hands to the executor, name
// it in each relation and name pg_catalog in each function and operator, so that nothing of that schema,
// first on the session's search path, takes their place.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "exit_status.h"
#include "operation.h"
#include "plsql/dictionary.h"
#include "plsql/executor.h"
#include "plsql/parser.h"
#include "plsql/sql_text.h"
#include "printable.h"
#include "scheduler/batch.h"
#include "scheduler/jobs.h"
#include "secrets.h"

namespace brinsql::scheduler {

using namespace plsql;

namespace {

using tool::CommandEnded;
using tool::kExitFailed;

// A name that the repository's rows give for an object of the report: why it is not to be dropped, or
// empty when it is of the form `form` takes.
std::string refusal(const std::string& name, const std::regex& form, const char* what) {
  if (!is_simple_sql_name(name)) return "not a simple SQL name";
  if (!std::regex_match(name, form)) return std::string("not the name of ") + what;
  return {};
}

// The run package of the report: the one whose first comment names it, as batch schedule writes it;
// nullopt where there is none. A package of that comment whose name is not of batch schedule's form is
// passed to `skipped`, when there is one, and not taken.
std::optional<std::string> run_package_of(
    Port& port, const std::string& schema, long report_id,
    const std::function<void(const std::string& name, const std::string& why)>& skipped) {
  const Outcome packages = port.run(
      "SELECT unit_name FROM vor4_standin.plsql_units WHERE schema_name OPERATOR(pg_catalog.=) $1 AND "
      "unit_kind OPERATOR(pg_catalog.=) 'PACKAGE' AND unit_name OPERATOR(pg_catalog.~~) "
      "'VOR4\\_BATCH\\_PACKAGE%' AND pg_catalog.strpos(source, $2) OPERATOR(pg_catalog.>) 0 ORDER BY "
      "unit_name",
      {Bind{Value(schema)}, Bind{Value(fmt::format("run procedure of report {},", report_id))}});
  std::optional<std::string> package;
  for (const Row& r : packages.rows) {
    const std::string name = to_text(r[0]);
    if (const std::string why =
            refusal(name, std::regex("VOR4_BATCH_PACKAGE[0-9]{12}"), "a run package of batch schedule");
        !why.empty()) {
      if (skipped) skipped(name, why);
    } else if (!package) {
      package = name;
    }
  }
  return package;
}

// The report's jobs: the one its row names and every job of the schema that runs its run package.
std::vector<Value> jobs_of(Port& port, const std::string& schema, long report_id,
                           const std::optional<std::string>& package) {
  std::vector<Value> jobs;
  for (Row& r : port.run(fmt::format("SELECT j.job FROM vor4_standin.plsql_jobs j WHERE j.job "
                                     "OPERATOR(pg_catalog.=) (SELECT br_job_id FROM {}.vor4_batch_reports "
                                     "WHERE br_id OPERATOR(pg_catalog.=) $1) OR (j.schema_name "
                                     "OPERATOR(pg_catalog.=) $2 AND j.what OPERATOR(pg_catalog.=) $3) "
                                     "ORDER BY j.job",
                                     quoted_name(schema)),
                         {Bind{Value::number(report_id)}, Bind{Value(schema)},
                          Bind{Value(package ? *package + ".RUN;" : std::string())}})
                    .rows)
    jobs.push_back(std::move(r[0]));
  return jobs;
}

// Waits until no job of the report runs, and keeps the job queue from beginning one until the session
// lets its locks go: the queue's session holds a job's advisory lock while it runs the job and records its
// outcome, and begins no job whose lock another session holds. A run may queue the report's next job: the
// jobs are looked up again until the locks cover them all. No transaction is open while it waits, so that
// a running job waits for nothing of this session's. Returns the jobs.
std::vector<Value> hold_jobs(Port& port, const std::string& schema, long report_id,
                             const std::optional<std::string>& package) {
  std::vector<Value> held;
  for (;;) {
    const std::vector<Value> jobs = jobs_of(port, schema, report_id, package);
    port.commit();
    bool more = false;
    for (const Value& job : jobs) {
      if (std::find_if(held.begin(), held.end(),
                       [&](const Value& h) { return to_text(h) == to_text(job); }) != held.end())
        continue;
      port.run("SELECT pg_catalog.pg_advisory_lock(" + job_lock("$1") + ")", {Bind{job}});
      port.commit();
      held.push_back(job);
      more = true;
    }
    if (!more) return held;
  }
}

// Runs `change` on the report in one transaction of the executor, with the report's jobs held (none of
// them running); prints `done` when it commits.
int change_report(const BatchArgs& a, std::ostream& out, const std::string& what,
                  const std::function<void(Port&, Executor&, const std::string& schema,
                                           const std::vector<Value>& jobs)>& change) {
  if (a.report_id <= 0) throw tool::UsageError("batch " + what + " needs --id REPORT");
  std::unique_ptr<Port> port = scheduler_port(a.server);
  try {
    std::string schema = a.schema;
    require_schema(*port, schema, "nothing was changed");
    prepare_session(*port, schema, "");
    if (const std::string why = foreign_units(*port, schema); !why.empty()) {
      port->rollback();
      throw CommandEnded(tool::kExitDenied, fmt::format("batch {} refused, nothing was changed: {}", what,
                                                        tool::printable(why)));
    }
    auto exists = [&] {
      return !port->run("SELECT 1 FROM " + quoted_name(schema) +
                            ".vor4_batch_reports WHERE br_id OPERATOR(pg_catalog.=) $1",
                        {Bind{Value::number(a.report_id)}})
                  .rows.empty();
    };
    if (!exists()) {
      port->rollback();
      throw CommandEnded(tool::kExitNoRepository,
                         fmt::format("no report {}; nothing was changed", a.report_id));
    }
    const std::vector<Value> jobs =
        hold_jobs(*port, schema, a.report_id, run_package_of(*port, schema, a.report_id, nullptr));
    // Another command may have removed the report while this one waited.
    if (!exists()) {
      port->rollback();
      throw CommandEnded(tool::kExitNoRepository,
                         fmt::format("no report {}; nothing was changed", a.report_id));
    }
    auto dictionary = port_dictionary(*port, schema);
    Options options;
    options.schema = schema;
    options.out = &out;
    Executor ex(*port, *dictionary, options);
    change(*port, ex, schema, jobs);
    port->commit();
    port->run("SELECT pg_catalog.pg_advisory_unlock_all()", {});
    port->commit();
    out << fmt::format("report {}: {}\n", a.report_id,
                       what == "cancel" ? "cancelled"
                       : what == "move" ? "moved"
                                        : "removed");
    return tool::kExitOk;
  } catch (const PlsqlError& e) {
    port->rollback();
    throw CommandEnded(kExitFailed, fmt::format("batch {} failed, nothing was changed: error {}: {}", what,
                                                e.code(), tool::printable(e.what())));
  } catch (const ServerError& e) {
    port->rollback();
    throw CommandEnded(kExitFailed, fmt::format("batch {} failed, nothing was changed: {}", what,
                                                tool::printable(tool::first_line(e.what()))));
  }
}

// The report's job, and any other job of the report that `jobs` names, taken out of the queue, and its
// schedule cleared.
void cancel(Executor& ex, const std::string& schema, long report_id, const std::vector<Value>& jobs) {
  std::string others;
  for (const Value& job : jobs) others += fmt::format("VOR4_BATCH_USER.RemoveJob({}, TRUE); ", to_text(job));
  ex.run_top(*parse_unit(
      fmt::format("DECLARE j NUMBER; BEGIN SELECT br_job_id INTO j FROM {1}.vor4_batch_reports WHERE br_id "
                  "OPERATOR(pg_catalog.=) {0}; "
                  "IF j IS NOT NULL THEN VOR4_BATCH_USER.RemoveJob(j, TRUE); END IF; {2}"
                  "UPDATE {1}.vor4_batch_reports SET br_job_id = NULL, br_next_run_date = NULL WHERE br_id "
                  "OPERATOR(pg_catalog.=) {0}; END;",
                  report_id, quoted_name(schema), others)));
}

}  // namespace

int batch_cancel(const BatchArgs& a, std::ostream& out, std::ostream&) {
  return change_report(a, out, "cancel",
                       [&](Port&, Executor& ex, const std::string& schema, const std::vector<Value>& jobs) {
                         cancel(ex, schema, a.report_id, jobs);
                       });
}

int batch_move(const BatchArgs& a, std::ostream& out, std::ostream&) {
  const auto to = parse_iso_date(a.to);
  if (!to) throw tool::UsageError("batch move takes --to 'YYYY-MM-DD HH24:MI:SS'");
  return change_report(
      a, out, "move", [&](Port&, Executor& ex, const std::string& schema, const std::vector<Value>&) {
        ex.run_top(*parse_unit(fmt::format(
            "DECLARE j NUMBER; d DATE := TO_DATE('{1}', 'YYYY-MM-DD HH24:MI:SS'); BEGIN "
            "SELECT br_job_id INTO j FROM {2}.vor4_batch_reports WHERE br_id OPERATOR(pg_catalog.=) {0}; "
            "IF j IS NULL THEN RAISE_APPLICATION_ERROR(-20004, 'the report has no job to move'); END IF; "
            "VOR4_BATCH_USER.SetNextDate(j, d); "
            "UPDATE {2}.vor4_batch_reports SET br_next_run_date = d WHERE br_id OPERATOR(pg_catalog.=) {0}; "
            "END;",
            a.report_id, iso_text(*to), quoted_name(schema))));
      });
}

int batch_remove(const BatchArgs& a, std::ostream& out, std::ostream& err) {
  return change_report(
      a, out, "remove",
      [&](Port& port, Executor& ex, const std::string& schema, const std::vector<Value>& jobs) {
        cancel(ex, schema, a.report_id, jobs);
        const Value id = Value::number(a.report_id);
        const std::string qualifier = quoted_name(schema) + ".";
        // The names below come from rows that every grantee of the repository, or the schema's owner, may
        // write: each is dropped only when it is a name of the report's own, quoted as the object it names.
        auto skipped = [&](const char* what, const std::string& name, const std::string& why) {
          err << fmt::format("brinsql: batch remove: {} {} skipped: {}\n", what, tool::in_quotes(name), why);
        };
        const std::optional<std::string> package = run_package_of(
            port, schema, a.report_id,
            [&](const std::string& name, const std::string& why) { skipped("run package", name, why); });
        // Its time stamp, where it is there, is the one of the report's result tables and views.
        const std::string stamp = package ? package->substr(std::string("VOR4_BATCH_PACKAGE").size()) : "";
        const std::regex result_table("VOR4_B" + (package ? stamp : "[0-9]{12}") + "Q[0-9]+R[0-9]+");
        for (const Row& r :
             port.run(
                     fmt::format("SELECT t.bqt_table_name FROM {0}vor4_bq_tables t JOIN {0}vor4_br_runs r ON "
                                 "r.brr_id OPERATOR(pg_catalog.=) t.bqt_brr_id WHERE r.brr_br_id "
                                 "OPERATOR(pg_catalog.=) $1 ORDER BY t.bqt_table_name",
                                 qualifier),
                     {Bind{id}})
                 .rows) {
          const std::string name = to_text(r[0]);
          const std::string why = refusal(name, result_table, "one of the report's result tables");
          if (!why.empty())
            skipped("result table", name, why);
          else
            port.run("DROP TABLE IF EXISTS " + qualifier + folded_identifier(name), {});
        }
        if (package) {
          const Outcome queries = port.run(
              fmt::format(
                  "SELECT pg_catalog.count(*) FROM {0}vor4_batch_queries q JOIN {0}vor4_batch_sheets s ON "
                  "s.bs_id OPERATOR(pg_catalog.=) q.bq_bs_id WHERE s.bs_br_id OPERATOR(pg_catalog.=) $1",
                  qualifier),
              {Bind{id}});
          const long n = std::stol(to_text(queries.rows.at(0).at(0)));
          for (long q = 1; q <= n; ++q)
            for (const char* view : {"V1", "V2"})
              port.run("DROP VIEW IF EXISTS " + qualifier +
                           folded_identifier(fmt::format("VOR4_B{}Q{}{}", stamp, q, view)),
                       {});
          port.run(
              "DELETE FROM vor4_standin.plsql_units WHERE schema_name OPERATOR(pg_catalog.=) $1 AND "
              "unit_name "
              "OPERATOR(pg_catalog.=) $2",
              {Bind{Value(schema)}, Bind{Value(*package)}});
        }
        for (const char* sql : {
                 "DELETE FROM {0}vor4_bq_tables WHERE bqt_brr_id OPERATOR(pg_catalog.=) ANY (SELECT brr_id "
                 "FROM "
                 "{0}vor4_br_runs WHERE brr_br_id OPERATOR(pg_catalog.=) $1)",
                 "DELETE FROM {0}vor4_br_runs WHERE brr_br_id OPERATOR(pg_catalog.=) $1",
                 "DELETE FROM {0}vor4_bq_deps WHERE bqd_bq_id OPERATOR(pg_catalog.=) ANY (SELECT q.bq_id "
                 "FROM "
                 "{0}vor4_batch_queries q JOIN {0}vor4_batch_sheets s ON s.bs_id OPERATOR(pg_catalog.=) "
                 "q.bq_bs_id WHERE s.bs_br_id OPERATOR(pg_catalog.=) $1)",
                 "DELETE FROM {0}vor4_batch_queries WHERE bq_bs_id OPERATOR(pg_catalog.=) ANY (SELECT bs_id "
                 "FROM "
                 "{0}vor4_batch_sheets WHERE bs_br_id OPERATOR(pg_catalog.=) $1)",
                 "DELETE FROM {0}vor4_batch_params WHERE bp_bs_id OPERATOR(pg_catalog.=) ANY (SELECT bs_id "
                 "FROM "
                 "{0}vor4_batch_sheets WHERE bs_br_id OPERATOR(pg_catalog.=) $1)",
                 "DELETE FROM {0}vor4_batch_sheets WHERE bs_br_id OPERATOR(pg_catalog.=) $1",
                 "DELETE FROM {0}vor4_batch_reports WHERE br_id OPERATOR(pg_catalog.=) $1",
             })
          port.run(fmt::format(fmt::runtime(sql), qualifier), {Bind{id}});
      });
}

}  // namespace brinsql::scheduler
