// The scheduling tool of scheduled reports: a report definition written into the repository with its views,
// its run package and its first job; and the reports listed with their runs.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace brinsql::plsql {
class Port;
}

namespace brinsql::scheduler {

// The scheduling tool's session over libpq; tool::Unreachable where the server cannot be reached.
std::unique_ptr<plsql::Port> scheduler_port(const std::string& conninfo);
// Ends the command with tool::kExitNoRepository where a schema is named and does not exist; `consequence`
// says what that leaves ("nothing was written").
void require_schema(plsql::Port& port, const std::string& schema, const std::string& consequence);

struct BatchArgs {
  std::string server;  // libpq connection string, checked; empty: the PG* defaults
  std::string schema;  // the batch user's schema: views, result tables, packages (default: current)
  std::string report;  // schedule: the report definition, a JSON file
  std::string clock;   // 'YYYY-MM-DD HH24:MI:SS': now, for the time stamp
  bool json = false;
  long report_id = 0;  // cancel, move, remove: the report's BR_ID
  std::string to;      // move: the new next run date
};

// One query of a report's run package: its identifier, the result table's column definitions, the value
// list of its insert (in terms of batch_rec) and its summary.
struct RunQuery {
  long query_id = 0;
  std::string create_columns, insert_values;
  std::optional<long> summary_id;
};

// The run package of a report, specification and body: the calling order of a run, one ExecuteQuery for
// each query, numbered from 1.
std::pair<std::string, std::string> run_package(const std::string& repository, long report_id,
                                                const std::string& stamp,
                                                const std::vector<RunQuery>& queries);

// batch schedule: in one transaction, the report's rows (report, sheet, queries), the views of its queries,
// its run package compiled, its first run in state 1 and its first job, recorded on the report. A
// definition that is malformed, names an unknown owner or unit, or that the repository's columns, the
// dates or the server's views cannot take, is refused before the report's rows are written.
int batch_schedule(const BatchArgs& args, std::ostream& out);

// Each fails with tool::CommandEnded (exit_status.h): refused, not found or failed, nothing changed; the
// lines of what was skipped go to `err`. Each waits while the job queue runs a job of the report, and
// keeps the queue from beginning one until it has committed.
// batch cancel: the report's jobs taken out of the queue (RemoveJob) and its schedule cleared.
int batch_cancel(const BatchArgs& args, std::ostream& out, std::ostream& err);
// batch move --to DATE: the report's job moved (SetNextDate) and its next run date with it.
int batch_move(const BatchArgs& args, std::ostream& out, std::ostream& err);
// batch remove: the report cancelled, then its run package, views, result tables and rows gone.
int batch_remove(const BatchArgs& args, std::ostream& out, std::ostream& err);

// batch list: the reports with their next run, job, runs and result tables.
int batch_list(const BatchArgs& args, std::ostream& out);

}  // namespace brinsql::scheduler
