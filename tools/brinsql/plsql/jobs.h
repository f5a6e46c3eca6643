// The job queue of DBMS_JOB on the stand-in: listing it and running the jobs whose date has come.
#pragma once

#include <ostream>
#include <string>

namespace brinsql::plsql {

struct JobsArgs {
  std::string server;  // libpq connection URI
  std::string clock;   // 'YYYY-MM-DD HH24:MI:SS': run as at that time
  bool json = false;
};

// jobs list: job, schema, what, next date, failures (and broken) of every job the user may see.
int jobs_list(const JobsArgs& args, std::ostream& out, std::ostream& err);

// jobs run-due: runs every due job, oldest first, each as BEGIN <what> END; in a session of its own in its
// schema, until none is due; one line per job. A job without interval leaves the queue when it has run; a
// failing one stays, is retried after 1, 2, 4, ... minutes (at most a day) and is broken after 16 failures.
int jobs_run_due(const JobsArgs& args, std::ostream& out, std::ostream& err);

// jobs serve: the queue as a long-running process. Up to `workers` jobs run at once, each in its own
// session, as their time comes; SIGINT or SIGTERM stops it once the running jobs have finished.
int jobs_serve(const JobsArgs& args, int workers, std::ostream& out, std::ostream& err);

}  // namespace brinsql::plsql
