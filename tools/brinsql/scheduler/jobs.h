// The job queue of DBMS_JOB on the stand-in: listing it and running the jobs whose date has come.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace brinsql::scheduler {

// Prints one line of the queue's report, as the tool prints what it says.
using Say = std::function<void(const std::string&)>;

struct JobsArgs {
  std::string server;  // libpq connection string, checked; empty: the PG* defaults
  std::string clock;   // 'YYYY-MM-DD HH24:MI:SS': run as at that time
  bool json = false;
  long job_timeout = 3600;  // run-due, serve: seconds a job may run before it is cancelled and failed
};

// jobs list: job, schema, what, next date, failures (and broken) of every job the user may see.
// Failures are thrown as tool::CommandEnded (exit_status.h), unreachable servers as tool::Unreachable.
int jobs_list(const JobsArgs& args, std::ostream& out);

// jobs run-due: runs every due job, oldest first, each as BEGIN <what> END; in a session of its own in its
// schema, until none is due; one line per job. A job without interval leaves the queue when it has run; a
// failing one stays, is retried after 1, 2, 4, ... minutes (at most a day) and is broken after 16 failures.
// kExitJobFailed where a job failed. A job that runs past `job_timeout` is cancelled (its statement on the
// server, its work rolled back) and counts as failed; SIGINT or SIGTERM cancels the running job the same
// way, leaves it queued and ends with kExitInterrupted.
int jobs_run_due(const JobsArgs& args, const Say& say);

// jobs serve: the queue as a long-running process. Up to `workers` jobs run at once, each in its own
// session, as their time comes; SIGINT or SIGTERM stops it once the running jobs have finished, and a
// second signal cancels them (they stay queued). A job past `job_timeout` is cancelled and failed.
int jobs_serve(const JobsArgs& args, int workers, const Say& say);

// The keys of the advisory lock that the queue's session holds while a job it began runs and until its
// outcome is recorded (the first names the queue), for `job`, an SQL expression of the job's number. A
// session that holds it keeps the queue from beginning the job.
std::string job_lock(const std::string& job);

}  // namespace brinsql::scheduler
