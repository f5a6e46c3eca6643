// The stand-in's job queue: the jobs that DBMS_JOB submits, and the runner that plays the native server's
// job queue for them. A job runs as `BEGIN <what> END;` in a session of its own, with its submitter's
// rights, in its submitter's schema; a job without interval leaves the queue once it has run; a failing
// job stays, is retried after a delay that doubles with each failure, and is marked broken after 16.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace brinsql::tool {

struct Job {
  std::string job;  // its number, as text
  std::string log_user;
  std::string schema_user;
  std::string what;
  std::string next_date;  // YYYY-MM-DD HH24:MI:SS
  int failures = 0;
  bool broken = false;
  std::optional<std::string> this_date;  // set while it runs, or left by a run that was cut short
};

// The failures after which a job is marked broken and no longer run.
inline constexpr int kBrokenAfter = 16;

// Installs the queue's objects where the server does not hold this version of them; in the session's
// open transaction. One statement.
std::string job_queue_installer();

// Every job of the queue, in the order they fall due.
std::vector<Job> list_jobs(Session& session);

// The jobs due at `clock` (the server's local time when empty), not running and not broken, oldest first;
// at most `limit`.
std::vector<Job> due_jobs(Session& session, const std::optional<std::string>& clock, std::size_t limit);

// Runs one PL/SQL block in a session whose rights and current schema are the job's, at `clock` when
// given (YYYY-MM-DD HH24:MI:SS): the PL/SQL executor's entry for jobs.
using BlockRunner = std::function<void(Session& session, const std::string& schema, const std::string& block,
                                       const std::optional<std::string>& clock)>;

// What became of one job that was due.
struct JobOutcome {
  Job job;
  enum Kind { Completed, Failed, Broken, Skipped } kind = Completed;
  std::string message;  // the error, for a failed job
};

class JobRunner {
 public:
  // `connect` opens a new session to the queue's server for each job.
  JobRunner(std::function<std::unique_ptr<Session>()> connect, BlockRunner run_block);

  // Runs one due job in a session of its own and records its outcome in the queue. Safe to call from
  // several threads for different jobs; a job that another runner has taken is skipped.
  JobOutcome run(const Job& job, const std::optional<std::string>& clock);

  // Runs every due job, oldest first, until none is due; each outcome is reported as it is known.
  // A job that fails and falls due again at once (under a fixed clock) is not run twice in one call.
  std::size_t run_due(const std::optional<std::string>& clock,
                      const std::function<void(const JobOutcome&)>& report);

  // Records jobs left running by a runner that was cut short (no session holds their lock) as failed.
  std::size_t recover(Session& control, const std::optional<std::string>& clock);

 private:
  std::function<std::unique_ptr<Session>()> connect_;
  BlockRunner run_block_;
};

// The delay before a job that has failed `failures` times is tried again: one minute, doubling, at most a
// day.
std::string retry_interval(int failures);

}  // namespace brinsql::tool
