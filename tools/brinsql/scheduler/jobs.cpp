#include "scheduler/jobs.h"

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "exit_status.h"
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

struct Ran {
  bool ok = true;
  std::string message;
  std::optional<Date> next;  // from the job's interval
};

// The advisory lock that the queue's session holds while a job it began runs: its first key names the
// queue.
std::string job_lock(const std::string& job) {
  return "pg_catalog.hashtext('brinsql job queue'), " + job + "::integer";
}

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

// Runs one job in a session logged in as the role that submitted it, in the job's schema, as at `now`:
// the job has that role's rights and nobody else's, whatever its code sets. Its DBMS_OUTPUT goes to `out`.
Ran run_job(const JobsArgs& a, const Logins& logins, const std::string& log_user, const std::string& schema,
            const std::string& what, const Value& interval, Date now, std::ostream& out) {
  Ran r;
  std::unique_ptr<Port> port;
  try {
    port = logins.as(log_user);
    configure_session(*port, schema, a.clock.empty() ? "" : iso_text(now));
    auto dictionary = port_dictionary(*port, schema);
    Options options;
    options.schema = schema;
    if (!a.clock.empty()) options.clock = now;
    options.out = &out;
    Executor ex(*port, *dictionary, options);
    ex.run_top(*parse_unit("BEGIN " + what + " END;"));
    port->commit();
    if (!interval.is_null()) {
      Outcome o = port->run(rewrite_dynamic("SELECT " + to_text(interval)).text, {});
      r.next = to_date(o.rows.at(0).at(0));
    }
  } catch (const PlsqlError& e) {
    r = {false, fmt::format("{} line {}: error {}: {}", e.unit, e.line, e.code(), e.what()), {}};
  } catch (const CompileError& e) {
    r = {false, fmt::format("line {} column {}: {}", e.line(), e.column(), e.what()), {}};
  } catch (const ServerError& e) {
    r = {false, fmt::format("error {}: {}", native_code(e), e.what()), {}};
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

enum class Next { None, Ran, Failed, Skipped };

// Runs the oldest due job that no other queue process has begun, whose submitter the queue can log in as
// and that `tried` does not name, and records its outcome; false when none is due. The queue's session
// marks the job begun (committed, so that a queue process cut short leaves the mark) and holds the job's
// lock while it runs; it takes the mark away with the outcome. Skipped: the job found is not for this
// queue process to run now.
Next run_next(const JobsArgs& a, Logins& logins, Port& control, std::string& tried, const Say& say) {
  const Date now = queue_now(a, control);
  Outcome due = control.run(
      "SELECT j.job, j.schema_name, j.what, j.job_interval, j.failures, j.log_user::text, "
      "EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = j.log_user) "
      "FROM vor4_standin.plsql_jobs j WHERE NOT j.broken AND j.next_date <= $1 "
      "AND j.job <> ALL ($2::numeric[]) AND j.log_user <> ALL ($3::name[]) "
      "AND j.job NOT IN (SELECT r.job FROM vor4_standin.plsql_job_runs r) ORDER BY j.next_date, j.job LIMIT "
      "1 "
      "FOR UPDATE OF j SKIP LOCKED",
      {Bind{Value(now)}, Bind{Value(tried)}, Bind{Value(logins.unreachable())}});
  if (due.rows.empty()) {
    control.commit();
    return Next::None;
  }
  const Row& job = due.rows[0];
  const std::string number = text(job[0]);
  const std::string log_user = text(job[5]);
  tried.insert(tried.size() - 1, (tried.size() > 2 ? "," : "") + number);
  if (!logins.can_run_as(log_user, job[6].is_bool() && job[6].boolean(), say)) {
    control.commit();
    return Next::Skipped;
  }
  const Value held =
      control.run("SELECT pg_catalog.pg_try_advisory_lock(" + job_lock(number) + ")", {}).rows.at(0).at(0);
  if (!held.is_bool() || !held.boolean()) {  // another session holds it: not ours to run now
    control.commit();
    return Next::Skipped;
  }
  control.run(
      "INSERT INTO vor4_standin.plsql_job_runs (job, started) VALUES ($1, localtimestamp(0)) "
      "ON CONFLICT (job) DO UPDATE SET started = EXCLUDED.started",
      {Bind{job[0]}});
  control.commit();
  std::ostringstream output;
  const Ran ran = run_job(a, logins, log_user, text(job[1]), text(job[2]), job[3], now, output);
  say_output(say, number, output.str());
  control.run("DELETE FROM vor4_standin.plsql_job_runs WHERE job = $1", {Bind{job[0]}});
  if (ran.ok && !ran.next) {
    control.run("DELETE FROM vor4_standin.plsql_jobs WHERE job = $1", {Bind{job[0]}});
    say(fmt::format("job {}: done\n", number));
  } else if (ran.ok) {
    control.run(
        "UPDATE vor4_standin.plsql_jobs SET next_date = $2, last_date = $3, failures = 0 WHERE job = $1",
        {Bind{job[0]}, Bind{Value(*ran.next)}, Bind{Value(now)}});
    say(fmt::format("job {}: done, next at {}\n", number, iso_text(*ran.next)));
  } else {
    const Outcome failures =
        control.run("SELECT failures FROM vor4_standin.plsql_jobs WHERE job = $1", {Bind{job[0]}});
    const long before =
        failures.rows.empty() ? std::stol(text(job[4])) : std::stol(text(failures.rows[0][0]));
    const auto [count, then] = count_failure(control, job[0], before, now);
    say(fmt::format("job {}: failed ({}): {}{}\n", number, count, tool::printable(ran.message), then));
  }
  control.commit();
  control.run("SELECT pg_catalog.pg_advisory_unlock(" + job_lock(number) + ")", {});
  control.commit();
  return ran.ok ? Next::Ran : Next::Failed;
}

// Counts every run cut short with its queue process (begun, not finished, its lock held by nobody) as a
// failure of its job, which runs again after the retry delay: the run it left stays as it was.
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
    const Outcome job =
        control.run("SELECT failures FROM vor4_standin.plsql_jobs WHERE job = $1 FOR UPDATE", {Bind{row[0]}});
    const bool still_begun =
        !control.run("SELECT 1 FROM vor4_standin.plsql_job_runs WHERE job = $1", {Bind{row[0]}}).rows.empty();
    if (still_begun && !job.rows.empty()) {
      const auto [count, then] = count_failure(control, row[0], std::stol(text(job.rows[0][0])), now);
      say(fmt::format("job {}: cut short when its queue process ended ({}){}\n", number, count, then));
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

int jobs_run_due(const JobsArgs& a, const Say& say) {
  std::unique_ptr<Logins> logins;
  auto port = control_session(a, logins);
  std::string tried = "{}";  // the jobs run by this call, each once
  bool failed = false;
  try {
    check_logins(*logins, *port, say);
    recover_cut_short(a, *port, say);
    for (Next next; (next = run_next(a, *logins, *port, tried, say)) != Next::None;)
      failed = failed || next == Next::Failed;
  } catch (const ServerError& e) {
    throw CommandEnded(kExitFailed, "the job queue failed: " + tool::first_line(e.what()));
  }
  return failed ? tool::kExitJobFailed : tool::kExitOk;
}

int jobs_serve(const JobsArgs& a, int workers, const Say& say_line) {
  if (workers < 1 || workers > 64) throw tool::UsageError("--jobs takes 1 to 64");
  if (!a.clock.empty()) throw tool::UsageError("jobs serve runs on the server's time; it takes no --clock");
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
  std::atomic<bool> stopping{false};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      std::unique_ptr<Port> control;
      while (!stopping) {
        try {
          if (!control) control = logins->queue();
          std::string tried = "{}";
          const Next next = run_next(a, *logins, *control, tried, say);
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
    });
  int signal = 0;
  sigwait(&stop_signals, &signal);
  stopping = true;
  say(fmt::format("brinsql: stopping on {}; the running jobs finish\n",
                  signal == SIGINT ? "SIGINT" : "SIGTERM"));
  for (std::thread& t : pool) t.join();
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  return tool::kExitOk;
}

}  // namespace brinsql::scheduler
