// Changing a scheduled report: cancelling, moving and removing it, each in one transaction.
#include <fmt/format.h>

#include "batch.h"
#include "dictionary.h"
#include "executor.h"
#include "parser.h"
#include "secrets.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kConnection = 4;

// Runs `change` on the report in one transaction of the executor; prints `done` when it commits.
int change_report(const BatchArgs& a, std::ostream& out, std::ostream& err, const std::string& what,
                  const std::function<void(Port&, Executor&, const std::string& repository)>& change) {
  if (a.server.empty() || a.report_id <= 0) {
    err << "brinsql: batch " << what << " needs --server URI and --id REPORT\n";
    return kUsage;
  }
  std::unique_ptr<Port> port = connect_or_say(a.server, err);
  if (!port) return kConnection;
  try {
    std::string schema = a.schema;
    prepare_session(*port, schema, "");
    if (port->run("SELECT 1 FROM vor4_batch_reports WHERE br_id = $1", {Bind{Value::number(a.report_id)}})
            .rows.empty()) {
      port->rollback();
      err << fmt::format("brinsql: no report {}; nothing was changed\n", a.report_id);
      return kUsage;
    }
    auto dictionary = port_dictionary(*port, schema);
    Options options;
    options.schema = schema;
    options.out = &out;
    Executor ex(*port, *dictionary, options);
    change(*port, ex, schema);
    port->commit();
    out << fmt::format("report {}: {}\n", a.report_id,
                       what == "cancel" ? "cancelled"
                       : what == "move" ? "moved"
                                        : "removed");
    return kOk;
  } catch (const PlsqlError& e) {
    port->rollback();
    err << fmt::format("brinsql: batch {} failed, nothing was changed: error {}: {}\n", what, e.code(),
                       e.what());
  } catch (const ServerError& e) {
    port->rollback();
    err << fmt::format("brinsql: batch {} failed, nothing was changed: {}\n", what, e.what());
  }
  return kFailed;
}

void cancel(Executor& ex, long report_id) {
  ex.run_top(*parse_unit(fmt::format(
      "DECLARE j NUMBER; BEGIN SELECT br_job_id INTO j FROM vor4_batch_reports WHERE br_id = {0}; "
      "IF j IS NOT NULL THEN VOR4_BATCH_USER.RemoveJob(j, TRUE); END IF; "
      "UPDATE vor4_batch_reports SET br_job_id = NULL, br_next_run_date = NULL WHERE br_id = {0}; END;",
      report_id)));
}

}  // namespace

int batch_cancel(const BatchArgs& a, std::ostream& out, std::ostream& err) {
  return change_report(a, out, err, "cancel",
                       [&](Port&, Executor& ex, const std::string&) { cancel(ex, a.report_id); });
}

int batch_move(const BatchArgs& a, std::ostream& out, std::ostream& err) {
  const auto to = parse_iso_date(a.to);
  if (!to) {
    err << "brinsql: batch move takes --to 'YYYY-MM-DD HH24:MI:SS'\n";
    return kUsage;
  }
  return change_report(a, out, err, "move", [&](Port&, Executor& ex, const std::string&) {
    ex.run_top(*parse_unit(fmt::format(
        "DECLARE j NUMBER; d DATE := TO_DATE('{1}', 'YYYY-MM-DD HH24:MI:SS'); BEGIN "
        "SELECT br_job_id INTO j FROM vor4_batch_reports WHERE br_id = {0}; "
        "IF j IS NULL THEN RAISE_APPLICATION_ERROR(-20004, 'the report has no job to move'); END IF; "
        "VOR4_BATCH_USER.SetNextDate(j, d); "
        "UPDATE vor4_batch_reports SET br_next_run_date = d WHERE br_id = {0}; END;",
        a.report_id, iso_text(*to))));
  });
}

int batch_remove(const BatchArgs& a, std::ostream& out, std::ostream& err) {
  return change_report(a, out, err, "remove", [&](Port& port, Executor& ex, const std::string& schema) {
    cancel(ex, a.report_id);
    const Value id = Value::number(a.report_id);
    // The run package names the report in its first comment, as batch schedule writes it.
    const Outcome package = port.run(
        "SELECT unit_name FROM vor4_standin.plsql_units WHERE schema_name = $1 AND unit_kind = 'PACKAGE' AND "
        "unit_name LIKE 'VOR4\\_BATCH\\_PACKAGE%' AND strpos(source, $2) > 0",
        {Bind{Value(schema)}, Bind{Value(fmt::format("run procedure of report {},", a.report_id))}});
    for (const Row& r :
         port.run("SELECT t.bqt_table_name FROM vor4_bq_tables t JOIN vor4_br_runs r ON r.brr_id = "
                  "t.bqt_brr_id WHERE r.brr_br_id = $1",
                  {Bind{id}})
             .rows)
      port.run("DROP TABLE IF EXISTS " + to_text(r[0]), {});
    if (!package.rows.empty()) {
      const std::string name = to_text(package.rows[0][0]);
      const std::string prefix = "VOR4_B" + name.substr(std::string("VOR4_BATCH_PACKAGE").size());
      const Outcome queries = port.run(
          "SELECT count(*) FROM vor4_batch_queries q JOIN vor4_batch_sheets s ON s.bs_id = q.bq_bs_id WHERE "
          "s.bs_br_id = $1",
          {Bind{id}});
      const long n = std::stol(to_text(queries.rows.at(0).at(0)));
      for (long q = 1; q <= n; ++q)
        for (const char* view : {"V1", "V2"})
          port.run(fmt::format("DROP VIEW IF EXISTS {}Q{}{}", prefix, q, view), {});
      port.run("DELETE FROM vor4_standin.plsql_units WHERE schema_name = $1 AND unit_name = $2",
               {Bind{Value(schema)}, Bind{Value(name)}});
    }
    for (const char* sql : {
             "DELETE FROM vor4_bq_tables WHERE bqt_brr_id IN (SELECT brr_id FROM vor4_br_runs WHERE "
             "brr_br_id = $1)",
             "DELETE FROM vor4_br_runs WHERE brr_br_id = $1",
             "DELETE FROM vor4_bq_deps WHERE bqd_bq_id IN (SELECT q.bq_id FROM vor4_batch_queries q JOIN "
             "vor4_batch_sheets s ON s.bs_id = q.bq_bs_id WHERE s.bs_br_id = $1)",
             "DELETE FROM vor4_batch_queries WHERE bq_bs_id IN (SELECT bs_id FROM vor4_batch_sheets WHERE "
             "bs_br_id = $1)",
             "DELETE FROM vor4_batch_params WHERE bp_bs_id IN (SELECT bs_id FROM vor4_batch_sheets WHERE "
             "bs_br_id = $1)",
             "DELETE FROM vor4_batch_sheets WHERE bs_br_id = $1",
             "DELETE FROM vor4_batch_reports WHERE br_id = $1",
         })
      port.run(sql, {Bind{id}});
  });
}

}  // namespace brinsql::plsql
