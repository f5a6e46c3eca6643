#include "scheduler/jobs.h"

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "exit_status.h"
#include "interrupt.h"
#include "operation.h"
#include "plsql/dictionary.h"
#include "plsql/executor.h"
#include "plsql/parser.h"
#include "plsql/sql_text.h"
#include "printable.h"
#include "secrets.h"

namespace brinsql::scheduler {

using namespace plsql;

namespace {

using tool::CommandEnded;
using tool::kExitFailed;

constexpr int kBrokenAfter = 16;

// How the queue reaches the server. Its own sessions use the parameters it was given; each job runs in a
// session logged in as the job's submitter, on the same server and database, with the authentication the
// administrator configured for that role (a local method, the password file) and never with the queue's
// own password or service. Whether the queue can log in as a role is found out once and remembered: the
// jobs of a role it cannot log in as are reported once and not run.
class Logins {
 public:
  explicit Logins(const std::string& conninfo) : own_(resolved_params(conninfo)) {
    for (const auto& [keyword, value] : own_)
      if (keyword != "user" && keyword != "password" && keyword != "sslpassword" && keyword != "service")
        submitter_.emplace_back(keyword, value);
    // What libpq would otherwise take from the environment for a parameter left out: the queue's own
    // password and service are the queue's alone.
    unsetenv("PGPASSWORD");
    unsetenv("PGSERVICE");
  }

  // A session of the queue's own: the system catalogue alone on its search path, so that nothing a user
  // made can be picked by the queue's statements.
  std::unique_ptr<Port> queue() const {
    auto port = connect_port(own_);
    // What it records of a run must reach the server also when the run was interrupted.
    port->set_interruptible(false);
    port->configure("SELECT pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', false)");
    return port;
  }

  // A session logged in as `role`. Throws ServerError when the server refuses it.
  std::unique_ptr<Port> as(const std::string& role) const {
    ConnectParams params = submitter_;
    params.emplace_back("user", role);
    return connect_port(params);
  }

  // Whether the queue can log in as `role`; the first time it cannot, `say` is told why.
  bool can_run_as(const std::string& role, bool exists, const Say& say) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto known = known_.find(role); known != known_.end()) return known->second;
    }
    std::string why;
    if (!exists) {
      why = "the role no longer exists (the job is orphaned)";
    } else {
      try {
        as(role);
      } catch (const ServerError& e) {
        why = fmt::format("the queue cannot log in as that role: {}", e.what());
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (known_.emplace(role, why.empty()).second && !why.empty())
      say(fmt::format("brinsql: the jobs of {} are not run: {}\n", tool::in_quotes(role),
                      tool::printable(why)));
    return known_[role];
  }

  // The roles found unreachable so far, as an array literal of names.
  std::string unreachable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "{";
    for (const auto& [role, ok] : known_) {
      if (ok) continue;
      if (out.size() > 1) out += ',';
      out += '"';
      for (char c : role) out += c == '"' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
      out += '"';
    }
    return out + "}";
  }

 private:
  ConnectParams own_, submitter_;
  mutable std::mutex mutex_;
  std::map<std::string, bool> known_;
};

std::unique_ptr<Port> control_session(const JobsArgs& a, std::unique_ptr<Logins>& logins) {
  if (!a.clock.empty() && !parse_iso_date(a.clock))
    throw tool::UsageError("--clock takes 'YYYY-MM-DD HH24:MI:SS'");
  std::unique_ptr<Port> port;
  try {
    logins = std::make_unique<Logins>(a.server);
    port = logins->queue();
  } catch (const ServerError& e) {
    throw tool::Unreachable(e.what());
  }
  try {
    if (!standin_current(*port)) install_standin(*port);
  } catch (const ServerError& e) {
    throw CommandEnded(kExitFailed,
                       "the job queue's tables are missing or out of date and could not be installed (run "
                       "brinsql standin install as the database's owner): " +
                           tool::first_line(e.what()));
  }
  return port;
}

std::string text(const Value& v) {
  return v.is_null() ? "" : (v.is_date() ? iso_text(v.date()) : to_text(v));
}

// Why a running job was stopped from outside.
enum class Stop { None, Queue, Timeout };

// The jobs running now, each of which may be stopped from another thread: its flag is set, which its
// executor looks at before every statement, and the statement its session runs is cancelled on the server.
class RunningJobs {
 public:
  struct Job {
    std::atomic<bool> stop{false};
    std::atomic<Stop> why{Stop::None};
    std::chrono::steady_clock::time_point deadline;
    Port* port = nullptr;  // the job's session, under the registry's mutex
  };

  explicit RunningJobs(long timeout_seconds) : timeout_(timeout_seconds) {}

  void begin(Job& job) {
    job.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(&job);
    if (all_ != Stop::None) stop(job, all_);
  }
  // The job's session, once it is open (null before it is closed).
  void attach(Job& job, Port* port) {
    std::lock_guard<std::mutex> lock(mutex_);
    job.port = port;
  }
  void end(Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(jobs_, &job);
  }
  // Stops every job running now, and every job begun from now on.
  void stop_all(Stop why) {
    std::lock_guard<std::mutex> lock(mutex_);
    all_ = why;
    for (Job* job : jobs_) stop(*job, why);
  }
  void stop_overdue() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    for (Job* job : jobs_)
      if (now >= job->deadline) stop(*job, Stop::Timeout);
  }
  long timeout() const { return timeout_; }

 private:
  static void stop(Job& job, Stop why) {
    Stop none = Stop::None;
    job.why.compare_exchange_strong(none, why);
    job.stop = true;
    if (job.port) job.port->cancel();
  }
  const long timeout_;
  std::mutex mutex_;
  std::vector<Job*> jobs_;
  Stop all_ = Stop::None;
};

// A job's row as the queue found it due.
struct DueJob {
  Value number;
  std::string log_user, schema, what;
  Date due;  // its next date
};

struct Ran {
  bool ok = true;
  std::string message;
  Stop stopped = Stop::None;  // why it was stopped from outside, if it was
  std::string outcome;        // what the outcome line says of a run that ended well
};

// One more failure of a job that had failed `before` times, recorded in the job's row: it runs again after
// a minute, doubling with each failure, at most a day later; after kBrokenAfter failures it is broken.
// Returns what the outcome line says of it: the count ("1 of 16") and what follows ("; broken" or
// "; retried at ...").
std::pair<std::string, std::string> count_failure(Port& control, const Value& job, long before, Date now) {
  const long failures = before + 1;
  const long minutes = failures >= 11 ? 1440 : std::min(1440L, 1L << (failures - 1));
  const Date retry{now.seconds + minutes * 60};
  const bool broken = failures >= kBrokenAfter;
  control.run("UPDATE vor4_standin.plsql_jobs SET failures = $2, next_date = $3, broken = $4 WHERE job = $1",
              {Bind{job}, Bind{Value::number(failures)}, Bind{Value(retry)}, Bind{Value(broken)}});
  return {fmt::format("{} of {}", failures, kBrokenAfter),
          broken ? "; broken" : fmt::format("; retried at {}", iso_text(retry))};
}

// A failure of the queue's own statements in the job's transaction, as the job's failure.
struct JobFailed {
  int code;
  std::string message;
};

// What the job's run leaves of its row, in the job's own transaction so that it is committed with the
// job's work or not at all, as at `now`, the run's start. A job that removed its row or moved its own next
// date keeps what it did. Otherwise the job's interval gives its next date: evaluated now, in the job's
// session; no interval, or one that gives NULL, removes the job; a date not after the run's start fails
// the run. The row's last date becomes the run's start, which is how a run that committed is known when
// its queue process ended before recording it. Returns what the outcome line says.
std::string settle_entry(Port& port, const DueJob& job, Date now) {
  const Outcome row =
      port.run("SELECT job_interval, next_date FROM vor4_standin.plsql_jobs WHERE job = $1 FOR UPDATE",
               {Bind{job.number}});
  if (row.rows.empty()) return "done; it removed itself";
  const Value& interval = row.rows[0][0];
  const Value& next_date = row.rows[0][1];
  if (!next_date.is_date() || next_date.date().seconds != job.due.seconds) {
    port.run("UPDATE vor4_standin.plsql_jobs SET last_date = $2, failures = 0 WHERE job = $1",
             {Bind{job.number}, Bind{Value(now)}});
    return fmt::format("done, next at {}", text(next_date));
  }
  std::optional<Date> next;
  if (!interval.is_null()) {
    const Value v = port.run(rewrite_dynamic("SELECT " + to_text(interval)).text, {}).rows.at(0).at(0);
    if (!v.is_null()) next = to_date(v);
  }
  if (!next) {
    port.run("DELETE FROM vor4_standin.plsql_jobs WHERE job = $1", {Bind{job.number}});
    return "done";
  }
  if (next->seconds <= now.seconds) throw JobFailed{-23420, "interval must evaluate to a time in the future"};
  port.run("UPDATE vor4_standin.plsql_jobs SET next_date = $2, last_date = $3, failures = 0 WHERE job = $1",
           {Bind{job.number}, Bind{Value(*next)}, Bind{Value(now)}});
  return fmt::format("done, next at {}", iso_text(*next));
}

// Runs one job in a session logged in as the role that submitted it, in the job's schema, as at `now`:
// the job has that role's rights and nobody else's, whatever its code sets. Its DBMS_OUTPUT goes to `out`.
// Its work and what it leaves of its row are committed together, or neither is.
Ran run_job(const JobsArgs& a, const Logins& logins, const DueJob& job, Date now, RunningJobs& running,
            std::ostream& out) {
  Ran r;
  RunningJobs::Job control;
  running.begin(control);
  std::unique_ptr<Port> port;
  const auto stopped = [&] {
    if (control.stop) throw Cancelled();
  };
  try {
    port = logins.as(job.log_user);
    running.attach(control, port.get());
    stopped();
    configure_session(*port, job.schema, a.clock.empty() ? "" : iso_text(now));
    auto dictionary = port_dictionary(*port, job.schema);
    Options options;
    options.schema = job.schema;
    if (!a.clock.empty()) options.clock = now;
    options.out = &out;
    options.stop = &control.stop;
    Executor ex(*port, *dictionary, options);
    ex.run_top(*parse_unit("BEGIN " + job.what + " END;"));
    stopped();
    r.outcome = settle_entry(*port, job, now);
    stopped();
    port->commit();
  } catch (const Cancelled&) {
    r.ok = false;
  } catch (const JobFailed& e) {
    r = {false, fmt::format("error {}: {}", e.code, e.message)};
  } catch (const PlsqlError& e) {
    r = {false, fmt::format("{} line {}: error {}: {}", e.unit, e.line, e.code(), e.what())};
  } catch (const CompileError& e) {
    r = {false, fmt::format("line {} column {}: {}", e.line(), e.column(), e.what())};
  } catch (const ServerError& e) {
    r = {false, fmt::format("error {}: {}", native_code(e), e.what())};
  }
  running.attach(control, nullptr);
  running.end(control);
  if (!r.ok) {
    r.stopped = control.why;
    if (r.stopped == Stop::None && tool::interrupt_signal() != 0) r.stopped = Stop::Queue;
    if (r.stopped == Stop::Timeout)
      r.message = fmt::format("cancelled after its time limit of {} seconds", running.timeout());
  }
  if (port) {
    try {
      port->rollback();
    } catch (const ServerError&) {
      // The session is gone, and with it what the job left uncommitted.
    }
  }
  return r;
}

// What a job printed, each line under the job's number, so that no job can print what looks like the
// queue's own lines.
void say_output(const Say& say, const std::string& number, const std::string& output) {
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    say(fmt::format("job {} output: {}\n", number, tool::printable(line)));
    at = end == std::string::npos ? output.size() : end + 1;
  }
}

}  // namespace

int jobs_list(const JobsArgs& a, std::ostream& out) {
  std::unique_ptr<Logins> logins;
  auto port = control_session(a, logins);
  Outcome o;
  try {
    o = port->run(
        "SELECT j.job, j.schema_name, j.what, j.next_date, j.failures, j.broken, j.log_user::text, "
        "r.rolname IS NULL FROM vor4_standin.plsql_jobs j LEFT JOIN pg_catalog.pg_roles r ON r.rolname = "
        "j.log_user ORDER BY j.next_date, j.job",
        {});
    port->commit();
  } catch (const ServerError& e) {
    throw CommandEnded(kExitFailed, "reading the job queue failed: " + tool::first_line(e.what()));
  }
  const auto flag = [](const Value& v) { return v.is_bool() && v.boolean(); };
  if (a.json) {
    nlohmann::json jobs = nlohmann::json::array();
    for (const Row& r : o.rows)
      jobs.push_back({{"job", std::stol(text(r[0]))},
                      {"schema", text(r[1])},
                      {"what", text(r[2])},
                      {"next_date", text(r[3])},
                      {"failures", std::stol(text(r[4]))},
                      {"broken", flag(r[5])},
                      {"log_user", text(r[6])},
                      {"orphaned", flag(r[7])}});
    out << jobs.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return tool::kExitOk;
  }
  out << fmt::format("{:>8}  {:<16}  {:<19}  {:>8}  {}\n", "JOB", "SCHEMA", "NEXT DATE", "FAILURES", "WHAT");
  for (const Row& r : o.rows)
    out << fmt::format(
        "{:>8}  {:<16}  {:<19}  {:>8}  {}{}{}\n", text(r[0]), tool::printable(text(r[1])), text(r[3]),
        text(r[4]), tool::printable(text(r[2])), flag(r[5]) ? "  (broken)" : "",
        flag(r[7]) ? fmt::format("  (orphaned: role {} no longer exists)", tool::in_quotes(text(r[6]))) : "");
  return tool::kExitOk;
}

namespace {

// The queue's time: the --clock given, or the server's.
Date queue_now(const JobsArgs& a, Port& control) {
  return a.clock.empty() ? to_date(control.run("SELECT localtimestamp(0)", {}).rows.at(0).at(0))
                         : *parse_iso_date(a.clock);
}

enum class Next { None, Ran, Failed, Skipped, Stopped };

// Runs the job due first that no other queue process has begun, whose submitter the queue can log in as
// and that `tried` does not name, and records its outcome; None when none is due. Jobs are taken in the
// order of their next dates, a job that moved its own next date behind its last run counting as due at
// that run, so that no job can keep the others waiting. The queue's session marks the job begun
// (committed, so that a queue process cut short leaves the mark) and holds the job's lock while it runs;
// it takes the mark away with the outcome. Skipped: the job found is not for this queue process to run
// now. Stopped: the job was cancelled as the queue stopped; it stays queued as it was.
Next run_next(const JobsArgs& a, Logins& logins, Port& control, RunningJobs& running, std::string& tried,
              const Say& say) {
  const Date now = queue_now(a, control);
  Outcome due = control.run(
      "SELECT j.job, j.schema_name, j.what, j.next_date, j.failures, j.log_user::text, "
      "EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = j.log_user) "
      "FROM vor4_standin.plsql_jobs j WHERE NOT j.broken AND j.next_date <= $1 "
      "AND j.job <> ALL ($2::numeric[]) AND j.log_user <> ALL ($3::name[]) "
      "AND j.job NOT IN (SELECT r.job FROM vor4_standin.plsql_job_runs r) "
      "ORDER BY GREATEST(j.next_date, j.last_date), j.job LIMIT 1 FOR UPDATE OF j SKIP LOCKED",
      {Bind{Value(now)}, Bind{Value(tried)}, Bind{Value(logins.unreachable())}});
  if (due.rows.empty()) {
    control.commit();
    return Next::None;
  }
  const Row& row = due.rows[0];
  const DueJob job{row[0], text(row[5]), text(row[1]), text(row[2]), to_date(row[3])};
  const std::string number = text(job.number);
  tried.insert(tried.size() - 1, (tried.size() > 2 ? "," : "") + number);
  if (!logins.can_run_as(job.log_user, row[6].is_bool() && row[6].boolean(), say)) {
    control.commit();
    return Next::Skipped;
  }
  const Value held =
      control.run("SELECT pg_catalog.pg_try_advisory_lock(" + job_lock(number) + ")", {}).rows.at(0).at(0);
  if (!held.is_bool() || !held.boolean()) {  // another session holds it: not ours to run now
    control.commit();
    return Next::Skipped;
  }
  // The mark's start is the run's: the job's row takes it as its last date when the run commits.
  control.run(
      "INSERT INTO vor4_standin.plsql_job_runs (job, started) VALUES ($1, $2) "
      "ON CONFLICT (job) DO UPDATE SET started = EXCLUDED.started",
      {Bind{job.number}, Bind{Value(now)}});
  control.commit();
  std::ostringstream output;
  const Ran ran = run_job(a, logins, job, now, running, output);
  say_output(say, number, output.str());
  control.run("DELETE FROM vor4_standin.plsql_job_runs WHERE job = $1", {Bind{job.number}});
  if (ran.ok) {
    say(fmt::format("job {}: {}\n", number, ran.outcome));
  } else if (ran.stopped == Stop::Queue) {
    say(fmt::format("job {}: cancelled as the queue stopped; its work was rolled back and it stays queued\n",
                    number));
  } else {
    const Outcome failures =
        control.run("SELECT failures FROM vor4_standin.plsql_jobs WHERE job = $1", {Bind{job.number}});
    const long before =
        failures.rows.empty() ? std::stol(text(row[4])) : std::stol(text(failures.rows[0][0]));
    const auto [count, then] = count_failure(control, job.number, before, now);
    say(fmt::format("job {}: failed ({}): {}{}\n", number, count, tool::printable(ran.message), then));
  }
  control.commit();
  control.run("SELECT pg_catalog.pg_advisory_unlock(" + job_lock(number) + ")", {});
  control.commit();
  return ran.ok ? Next::Ran : ran.stopped == Stop::Queue ? Next::Stopped : Next::Failed;
}

// Counts every run cut short with its queue process (begun, not finished, its lock held by nobody) as a
// failure of its job, which runs again after the retry delay: the run it left stays as it was. A run whose
// work had committed when its queue process ended (its job's last date is the run's start, or the job is
// gone) is not counted: what it left of its row stands.
void recover_cut_short(const JobsArgs& a, Port& control, const Say& say) {
  const Date now = queue_now(a, control);
  const Outcome begun = control.run("SELECT job FROM vor4_standin.plsql_job_runs ORDER BY job", {});
  control.commit();
  for (const Row& row : begun.rows) {
    const std::string number = text(row[0]);
    const Value held =
        control.run("SELECT pg_catalog.pg_try_advisory_lock(" + job_lock(number) + ")", {}).rows.at(0).at(0);
    if (!held.is_bool() || !held.boolean()) continue;  // its queue process is still at work
    // A queue process that ran the job and is recording its outcome holds its lock until it has taken the
    // mark away: look again under the lock.
    const Outcome job = control.run(
        "SELECT j.failures, j.last_date IS NOT DISTINCT FROM r.started FROM vor4_standin.plsql_jobs j JOIN "
        "vor4_standin.plsql_job_runs r ON r.job = j.job WHERE j.job = $1 FOR UPDATE OF j",
        {Bind{row[0]}});
    if (!job.rows.empty()) {
      if (job.rows[0][1].is_bool() && job.rows[0][1].boolean()) {
        say(fmt::format("job {}: its run had committed when its queue process ended\n", number));
      } else {
        const auto [count, then] = count_failure(control, row[0], std::stol(text(job.rows[0][0])), now);
        say(fmt::format("job {}: cut short when its queue process ended ({}){}\n", number, count, then));
      }
    }
    control.run("DELETE FROM vor4_standin.plsql_job_runs WHERE job = $1", {Bind{row[0]}});
    control.commit();
    control.run("SELECT pg_catalog.pg_advisory_unlock(" + job_lock(number) + ")", {});
    control.commit();
  }
}

// Finds out, before any job runs, whose jobs the queue cannot run, and says so once for each such role.
void check_logins(Logins& logins, Port& control, const Say& say) {
  const Outcome roles = control.run(
      "SELECT DISTINCT j.log_user::text, EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = "
      "j.log_user) FROM vor4_standin.plsql_jobs j WHERE NOT j.broken ORDER BY 1",
      {});
  control.commit();
  for (const Row& r : roles.rows) logins.can_run_as(text(r[0]), r[1].is_bool() && r[1].boolean(), say);
}

}  // namespace

namespace {

void check_timeout(const JobsArgs& a) {
  if (a.job_timeout < 1 || a.job_timeout > 31'536'000)
    throw tool::UsageError("--job-timeout takes 1 to 31536000 seconds");
}

// Stops the jobs that have run past their time limit, looking every tenth of a second until it ends.
class TimeLimits {
 public:
  explicit TimeLimits(RunningJobs& running)
      : thread_([this, &running] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            cv_.wait_for(lock, std::chrono::milliseconds(100));
            running.stop_overdue();
          }
        }) {}
  ~TimeLimits() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  TimeLimits(const TimeLimits&) = delete;
  TimeLimits& operator=(const TimeLimits&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

int jobs_run_due(const JobsArgs& a, const Say& say) {
  check_timeout(a);
  std::unique_ptr<Logins> logins;
  auto port = control_session(a, logins);
  std::string tried = "{}";  // the jobs run by this call, each once
  bool failed = false;
  RunningJobs running(a.job_timeout);
  // SIGINT or SIGTERM cancels the running job's statement on the server and rolls its work back; the job
  // stays queued, and no other job is begun.
  const tool::InterruptWatch watch;
  const tool::CancelHook hook([&running] { running.stop_all(Stop::Queue); });
  const TimeLimits limits(running);
  try {
    check_logins(*logins, *port, say);
    recover_cut_short(a, *port, say);
    for (Next next; tool::interrupt_signal() == 0 &&
                    (next = run_next(a, *logins, *port, running, tried, say)) != Next::None;)
      failed = failed || next == Next::Failed;
  } catch (const ServerError& e) {
    if (tool::interrupt_signal() == 0)
      throw CommandEnded(kExitFailed, "the job queue failed: " + tool::first_line(e.what()));
  }
  if (const int signal = tool::interrupt_signal(); signal != 0)
    throw CommandEnded(
        tool::kExitInterrupted,
        fmt::format("interrupted by {}: the running job was cancelled and its work rolled back",
                    tool::signal_name(signal)));
  return failed ? tool::kExitJobFailed : tool::kExitOk;
}

int jobs_serve(const JobsArgs& a, int workers, const Say& say_line) {
  if (workers < 1 || workers > 64) throw tool::UsageError("--jobs takes 1 to 64");
  if (!a.clock.empty()) throw tool::UsageError("jobs serve runs on the server's time; it takes no --clock");
  check_timeout(a);
  std::unique_ptr<Logins> logins;
  std::mutex output;
  const Say say = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(output);
    say_line(line);
  };
  {
    auto port = control_session(a, logins);
    try {
      check_logins(*logins, *port, say);
      recover_cut_short(a, *port, say);
    } catch (const ServerError& e) {
      throw CommandEnded(kExitFailed, "the job queue failed: " + tool::first_line(e.what()));
    }
  }
  // SIGINT and SIGTERM are waited for here; the workers never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  RunningJobs running(a.job_timeout);
  std::atomic<bool> stopping{false};
  std::atomic<int> working{workers};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      std::unique_ptr<Port> control;
      while (!stopping) {
        try {
          if (!control) control = logins->queue();
          std::string tried = "{}";
          const Next next = run_next(a, *logins, *control, running, tried, say);
          if (next == Next::Ran || next == Next::Failed) continue;
          // Idle: the first worker looks for runs that another queue process left cut short.
          if (w == 0 && next == Next::None) recover_cut_short(a, *control, say);
        } catch (const ServerError& e) {
          say(fmt::format("brinsql: the job queue: {}\n", tool::first_line(e.what())));
          control.reset();
        }
        for (int tick = 0; tick < 10 && !stopping; ++tick)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      --working;
    });
  // The first signal lets the running jobs finish; a second cancels them. Between signals, the jobs that
  // have run past their time limit are cancelled.
  int signals = 0;
  while (working > 0) {
    const timespec tick{0, 100'000'000};
    const int signal = sigtimedwait(&stop_signals, nullptr, &tick);
    if (signal == SIGINT || signal == SIGTERM) {
      if (++signals == 1) {
        stopping = true;
        say(fmt::format("brinsql: stopping on {}; the running jobs finish (a second signal cancels them)\n",
                        tool::signal_name(signal)));
      } else {
        say(fmt::format("brinsql: {} again: cancelling the running jobs\n", tool::signal_name(signal)));
        running.stop_all(Stop::Queue);
      }
    }
    running.stop_overdue();
  }
  for (std::thread& t : pool) t.join();
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  return tool::kExitOk;
}

std::string job_lock(const std::string& job) {
  return "pg_catalog.hashtext('brinsql job queue'), CAST(" + job + " AS pg_catalog.int4)";
}

}  // namespace brinsql::scheduler
