// The scheduling tool: a report written into the repository with its views, its run package and its
// first job; the reports listed with their runs; a report cancelled, moved or removed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/report.h"
#include "session.h"

namespace brinsql::tool {

// What the scheduling tool needs of the PL/SQL executor, on the session it is given and inside that
// session's open transaction (the caller commits).
struct PlsqlPort {
  // Runs a script in the native client's form (units compiled, blocks run) with `schema` as the current
  // schema, at `clock` (YYYY-MM-DD HH24:MI:SS) when given.
  std::function<void(Session&, const std::string& schema, const std::string& script,
                     const std::optional<std::string>& clock)>
      run_script;
  // Removes a compiled package, specification and body, from `schema`.
  std::function<void(Session&, const std::string& schema, const std::string& package)> drop_package;
};

// Where the reports live: the repository's schema and the batch user's schema (empty: the connection's
// current schema for both).
struct BatchPlace {
  std::string repository_schema;
  std::string batch_schema;
};

struct ScheduledReport {
  std::string report_id;
  std::string time_stamp;
  std::string job;
  std::string next_run;
  std::vector<std::string> views;
  std::string package;
};

// In one transaction: the report's rows, its views, its run package compiled, its first run (state 1),
// its first job submitted through SubmitJob and recorded on the report. ReportError, before anything is
// written, for an unknown owner or unit or a name already taken.
ScheduledReport schedule_report(Session& session, const BatchPlace& place, const ReportDefinition& report,
                                const std::optional<std::string>& clock, const PlsqlPort& plsql);

struct ListedRun {
  std::string number;
  int state = 0;
  std::optional<std::string> run_date;
  std::optional<std::string> elapsed;
  std::optional<std::string> error_code;
  std::optional<std::string> error_text;
  std::vector<std::string> tables;
};

struct ListedReport {
  std::string id;
  std::string name;
  std::string owner;
  std::string time_stamp;
  std::optional<std::string> job;
  std::optional<std::string> next_run;
  std::string unit;
  std::string units;
  bool auto_refresh = false;
  std::vector<ListedRun> runs;  // by run number
};

std::vector<ListedReport> list_reports(Session& session, const std::string& repository_schema);

// The name of a run state (BATCH_STATE_READY …), "state N" for a value without one.
std::string run_state_name(int state);

// Cancel: the report's job removed from the queue through RemoveJob, its job and next run date cleared.
void cancel_report(Session& session, const BatchPlace& place, const std::string& name,
                   const PlsqlPort& plsql);
// Move: the report's job due at `date` through SetNextDate, and its next run date with it.
void move_report(Session& session, const BatchPlace& place, const std::string& name, const std::string& date,
                 const PlsqlPort& plsql);
// Remove: the job (quietly, if there is none), the result tables, the views, the run package and every
// row of the report.
void remove_report(Session& session, const BatchPlace& place, const std::string& name,
                   const PlsqlPort& plsql);

}  // namespace brinsql::tool
