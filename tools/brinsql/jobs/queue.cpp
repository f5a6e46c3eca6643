/*
 * Runs submitted jobs from a PostgreSQL table, each in a session of its own, and builds the
 * statement that installs the table. run_due() first lets recover() settle leftovers, then
 * repeatedly takes the earliest row from due_jobs() and passes it to run(). Two marks work
 * together: an advisory lock, which ends with the session that took it, and this_date, which stays
 * in the row. A set this_date with a free lock is treated as a run cut short. The order in run()
 * matters: lock, re-read, stamp this_date, run, record the outcome, unlock.
 */
#include "jobs/queue.h"

#include <fmt/core.h>

#include <set>

#include "dialect/postgresql/standin.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

// The advisory lock that a runner holds on a job while it runs it: its first key names the queue.
constexpr const char* kLockKey = "pg_catalog.hashtext('brinsql job queue')";

std::string now_sql(const std::optional<std::string>& clock) {
  return clock ? sql_literal(*clock) + "::timestamp(0)" : std::string("LOCALTIMESTAMP(0)");
}

std::string scalar_text(Session& session, const std::string& sql) {
  const ResultRows rows = session.query(sql);
  if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0])
    throw DatabaseError("no single value from: " + sql);
  return *rows[0][0];
}

// job_of() reads these by position, so a change of order or number here needs the same change
// there.
constexpr const char* kColumns =
    "job::text, log_user::text, schema_user::text, what, to_char(next_date, 'YYYY-MM-DD HH24:MI:SS'), "
    "failures::text, broken::text, to_char(this_date, 'YYYY-MM-DD HH24:MI:SS')";

Job job_of(const std::vector<Value>& row) {
  Job j;
  j.job = row[0].value_or("");
  j.log_user = row[1].value_or("");
  j.schema_user = row[2].value_or("");
  j.what = row[3].value_or("");
  j.next_date = row[4].value_or("");
  j.failures = std::stoi(row[5].value_or("0"));
  j.broken = row[6].value_or("f") == "t";
  j.this_date = row[7];
  return j;
}

bool try_lock(Session& s, const std::string& job) {
  return scalar_text(
             s, fmt::format("SELECT pg_catalog.pg_try_advisory_lock({}, {}::integer)", kLockKey, job)) == "t";
}

void unlock(Session& s, const std::string& job) {
  s.query(fmt::format("SELECT pg_catalog.pg_advisory_unlock({}, {}::integer)", kLockKey, job));
}

// Counts a failure: the job is due again after the retry delay, or broken after too many failures.
void record_failure(Session& s, const Job& job, const std::optional<std::string>& clock) {
  // With 2 earlier failures this stores 3 and moves next_date 4 minutes past the clock. Clearing
  // this_date lets due_jobs() find the row again.
  const int failures = job.failures + 1;
  s.execute(
      fmt::format("UPDATE vor4_standin.jobs SET failures = {0}, this_date = NULL, broken = {1}, "
                  "next_date = {2} + {3}::interval WHERE job = {4}",
                  failures, failures >= kBrokenAfter ? "true" : "false", now_sql(clock),
                  sql_literal(retry_interval(failures)), job.job));
}

}  // namespace

std::string job_queue_installer() {
  static const std::string kTag = "$brinsql_jobs$";
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the text: its version
  for (unsigned char c : std::string_view(kStandin_job_queue)) h = (h ^ c) * 1099511628211ull;
  const std::string marker = fmt::format("brinsql job queue {:016x}", h);
  const std::string current = fmt::format(
      "coalesce(pg_catalog.obj_description(pg_catalog.to_regclass('vor4_standin.jobs'), 'pg_class'), '') = "
      "'{}'",
      marker);
  std::string body;
  for (const std::string& statement : split_script(kStandin_job_queue)) {
    // The tag serves as the dollar quote around each statement, so a statement containing it would
    // end its own quoting early.
    if (statement.find(kTag) != std::string::npos) throw DatabaseError("the job queue's text holds " + kTag);
    body += "  EXECUTE " + kTag + statement + kTag + ";\n";
  }
  // The first test spares an installed queue the lock; the second catches a session that installed
  // it while this one waited. The marker comes last, after every statement has succeeded.
  return fmt::format(
      "DO $brinsql_queue$\nBEGIN\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "  PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('vor4_standin.jobs'));\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "{1}"
      "  EXECUTE 'COMMENT ON TABLE vor4_standin.jobs IS ''{2}''';\n"
      "END $brinsql_queue$",
      current, body, marker);
}

std::string retry_interval(int failures) {
  // 1 failure gives 1 minute, 5 give 16 and 11 give 1024; 12 reach 2048, which is cut to 1440.
  // Stopping the loop at a day also keeps the doubling from overflowing.
  long minutes = 1;
  for (int i = 1; i < failures && minutes < 1440; ++i) minutes *= 2;
  return std::to_string(std::min(minutes, 1440L)) + " minutes";
}

std::vector<Job> list_jobs(Session& session) {
  std::vector<Job> jobs;
  for (const auto& row :
       session.query(std::string("SELECT ") + kColumns + " FROM vor4_standin.jobs ORDER BY next_date, job"))
    jobs.push_back(job_of(row));
  return jobs;
}

std::vector<Job> due_jobs(Session& session, const std::optional<std::string>& clock, std::size_t limit) {
  std::vector<Job> jobs;
  for (const auto& row :
       session.query(std::string("SELECT ") + kColumns +
                     " FROM vor4_standin.jobs WHERE NOT broken AND this_date IS NULL AND "
                     "next_date <= " +
                     now_sql(clock) + " ORDER BY next_date, job LIMIT " + std::to_string(limit)))
    jobs.push_back(job_of(row));
  return jobs;
}

JobRunner::JobRunner(std::function<std::unique_ptr<Session>()> connect, BlockRunner run_block)
    : connect_(std::move(connect)), run_block_(std::move(run_block)) {}

JobOutcome JobRunner::run(const Job& due, const std::optional<std::string>& clock) {
  JobOutcome outcome{due, JobOutcome::Completed, {}};
  std::unique_ptr<Session> s = connect_();
  if (!try_lock(*s, due.job)) {
    outcome.kind = JobOutcome::Skipped;
    return outcome;
  }
  // Taken: unless another runner ran it meanwhile, it is still due and not running.
  const ResultRows rows =
      s->query(std::string("SELECT ") + kColumns + " FROM vor4_standin.jobs WHERE job = " + due.job +
               " AND NOT broken AND this_date IS NULL");
  if (rows.empty()) {
    unlock(*s, due.job);
    outcome.kind = JobOutcome::Skipped;
    return outcome;
  }
  // The row read under the lock replaces the caller's copy, whose failure count or text may be out
  // of date.
  const Job job = job_of(rows[0]);
  outcome.job = job;
  // due_jobs() passes over a stamped row, and recover() looks for this stamp if the run never gets
  // to clear it.
  s->execute("UPDATE vor4_standin.jobs SET this_date = " + now_sql(clock) + " WHERE job = " + job.job);
  std::optional<std::string> error;
  try {
    // Inside the try, so that a role that cannot be set counts as a failure of the job.
    s->execute("SET ROLE " + quoted_identifier(job.log_user));
    run_block_(*s, job.schema_user, "BEGIN " + job.what + " END;", clock);
  } catch (const std::exception& e) {
    error = e.what();
  }
  try {
    s->execute("ROLLBACK");  // whatever the block left open is not the job's to keep
  } catch (const std::exception&) {
  }
  // The bookkeeping below needs the runner's own rights again. This follows the rollback because
  // an aborted transaction would refuse it.
  s->execute("RESET ROLE");
  if (!error) {
    // For a job without interval the row is gone after this, and the update that follows matches
    // nothing.
    s->execute("DELETE FROM vor4_standin.jobs WHERE job = " + job.job + " AND job_interval IS NULL");
    s->execute(fmt::format(
        "UPDATE vor4_standin.jobs SET this_date = NULL, failures = 0, last_date = {} WHERE job = {}",
        now_sql(clock), job.job));
  } else {
    record_failure(*s, job, clock);
    // Repeats the sum in record_failure(), since `job` still holds the old count: 15 earlier
    // failures make this one Broken.
    outcome.kind = job.failures + 1 >= kBrokenAfter ? JobOutcome::Broken : JobOutcome::Failed;
    outcome.message = *error;
  }
  // Released only after this_date is cleared; earlier, recover() in another runner could take the
  // lock and count a finished run as failed.
  unlock(*s, job.job);
  return outcome;
}

std::size_t JobRunner::run_due(const std::optional<std::string>& clock,
                               const std::function<void(const JobOutcome&)>& report) {
  std::unique_ptr<Session> control = connect_();
  recover(*control, clock);
  std::set<std::string> seen;
  std::size_t count = 0;
  for (;;) {
    // Asked anew for one job each time, because the job just run may have changed the queue.
    const std::vector<Job> due = due_jobs(*control, clock, 1);
    // Skipped jobs are remembered too, so one that another runner holds cannot keep this loop
    // spinning.
    if (due.empty() || !seen.insert(due.front().job).second) break;
    JobOutcome outcome = run(due.front(), clock);
    if (outcome.kind != JobOutcome::Skipped) ++count;
    if (report) report(outcome);
  }
  return count;
}

std::size_t JobRunner::recover(Session& control, const std::optional<std::string>& clock) {
  std::size_t count = 0;
  for (const auto& row : control.query(std::string("SELECT ") + kColumns +
                                       " FROM vor4_standin.jobs WHERE this_date IS NOT NULL ORDER BY job")) {
    const Job job = job_of(row);
    if (!try_lock(control, job.job)) continue;  // its runner is still at work
    record_failure(control, job, clock);
    unlock(control, job.job);
    ++count;
  }
  return count;
}

}  // namespace brinsql::tool
