#include "jobs.h"

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "dictionary.h"
#include "executor.h"
#include "parser.h"
#include "secrets.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kConnection = 4;
constexpr int kBrokenAfter = 16;

std::unique_ptr<Port> control_session(const JobsArgs& a, std::ostream& err, int& code) {
  if (a.server.empty()) {
    err << "brinsql: jobs needs --server URI\n";
    code = kUsage;
    return nullptr;
  }
  if (!a.clock.empty() && !parse_iso_date(a.clock)) {
    err << "brinsql: --clock takes 'YYYY-MM-DD HH24:MI:SS'\n";
    code = kUsage;
    return nullptr;
  }
  auto port = connect_or_say(a.server, err);
  if (!port) {
    code = kConnection;
    return nullptr;
  }
  try {
    install_standin(*port);
  } catch (const ServerError& e) {
    err << "brinsql: preparing the session failed: " << e.what() << "\n";
    code = kFailed;
    return nullptr;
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

// The advisory lock that the session running a job holds while it runs: its first key names the queue.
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

// Runs one job in a session of its own, in the job's schema, as at `now`, with the rights of the role that
// submitted it, never the queue's own. Before it runs, the session marks it begun (committed, so that a
// queue process cut short leaves the mark) and holds its lock; when it has run, the same session, its own
// role again, takes the mark away while it still holds the lock.
Ran run_job(const JobsArgs& a, const std::string& job, const std::string& log_user, const std::string& schema,
            const std::string& what, const Value& interval, Date now, std::ostream& out) {
  Ran r;
  std::unique_ptr<Port> port;
  try {
    port = connect_port(a.server);
    port->configure("SELECT pg_catalog.pg_advisory_lock(" + job_lock(job) + ")");
    port->configure("INSERT INTO vor4_standin.plsql_job_runs (job, started) VALUES (" + job +
                    ", localtimestamp(0)) ON CONFLICT (job) DO UPDATE SET started = EXCLUDED.started");
    port->configure("SET ROLE " + quoted_name(log_user));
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
      port->configure("RESET ROLE");
      port->configure("DELETE FROM vor4_standin.plsql_job_runs WHERE job = " + job);
    } catch (const ServerError&) {
      // The session is gone: the queue's own session takes the mark away with the outcome.
    }
  }
  return r;
}

}  // namespace

int jobs_list(const JobsArgs& a, std::ostream& out, std::ostream& err) {
  int code = kOk;
  auto port = control_session(a, err, code);
  if (!port) return code;
  Outcome o;
  try {
    o = port->run(
        "SELECT job, schema_name, what, next_date, failures, broken FROM vor4_standin.plsql_jobs "
        "ORDER BY next_date, job",
        {});
    port->commit();
  } catch (const ServerError& e) {
    err << "brinsql: reading the job queue failed: " << e.what() << "\n";
    return kFailed;
  }
  if (a.json) {
    nlohmann::json jobs = nlohmann::json::array();
    for (const Row& r : o.rows)
      jobs.push_back({{"job", std::stol(text(r[0]))},
                      {"schema", text(r[1])},
                      {"what", text(r[2])},
                      {"next_date", text(r[3])},
                      {"failures", std::stol(text(r[4]))},
                      {"broken", r[5].is_bool() && r[5].boolean()}});
    out << jobs.dump(2) << "\n";
    return kOk;
  }
  out << fmt::format("{:>8}  {:<16}  {:<19}  {:>8}  {}\n", "JOB", "SCHEMA", "NEXT DATE", "FAILURES", "WHAT");
  for (const Row& r : o.rows)
    out << fmt::format("{:>8}  {:<16}  {:<19}  {:>8}  {}{}\n", text(r[0]), text(r[1]), text(r[3]), text(r[4]),
                       text(r[2]), r[5].is_bool() && r[5].boolean() ? "  (broken)" : "");
  return kOk;
}

namespace {

// The queue's time: the --clock given, or the server's.
Date queue_now(const JobsArgs& a, Port& control) {
  return a.clock.empty() ? to_date(control.run("SELECT localtimestamp(0)", {}).rows.at(0).at(0))
                         : *parse_iso_date(a.clock);
}

// Runs the oldest due job that no other queue process holds and that `tried` does not name, and records
// its outcome; false when none is due. The job's row stays locked while it runs.
bool run_next(const JobsArgs& a, Port& control, std::string& tried,
              const std::function<void(const std::string&)>& say, std::ostream& job_output) {
  const Date now = queue_now(a, control);
  Outcome due = control.run(
      "SELECT job, schema_name, what, job_interval, failures, log_user::text FROM vor4_standin.plsql_jobs "
      "WHERE NOT broken AND next_date <= $1 AND job <> ALL ($2::numeric[]) "
      "AND job NOT IN (SELECT r.job FROM vor4_standin.plsql_job_runs r) ORDER BY next_date, job LIMIT 1 "
      "FOR UPDATE SKIP LOCKED",
      {Bind{Value(now)}, Bind{Value(tried)}});
  if (due.rows.empty()) {
    control.commit();
    return false;
  }
  const Row& job = due.rows[0];
  const std::string number = text(job[0]);
  tried.insert(tried.size() - 1, (tried.size() > 2 ? "," : "") + number);
  const Ran ran = run_job(a, number, text(job[5]), text(job[1]), text(job[2]), job[3], now, job_output);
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
    const auto [count, then] = count_failure(control, job[0], std::stol(text(job[4])), now);
    say(fmt::format("job {}: failed ({}): {}{}\n", number, count, ran.message, then));
  }
  control.commit();
  return true;
}

// Counts every run cut short with its queue process (begun, not finished, its lock held by nobody) as a
// failure of its job, which runs again after the retry delay: the run it left stays as it was.
void recover_cut_short(const JobsArgs& a, Port& control, const std::function<void(const std::string&)>& say) {
  const Date now = queue_now(a, control);
  const Outcome begun = control.run("SELECT job FROM vor4_standin.plsql_job_runs ORDER BY job", {});
  control.commit();
  for (const Row& row : begun.rows) {
    const std::string number = text(row[0]);
    const Value held =
        control.run("SELECT pg_catalog.pg_try_advisory_lock(" + job_lock(number) + ")", {}).rows.at(0).at(0);
    if (!held.is_bool() || !held.boolean()) continue;  // its queue process is still at work
    // A queue process that ran the job and is recording its outcome holds the job's row until it has taken
    // the mark away: wait for it, then look again.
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

}  // namespace

int jobs_run_due(const JobsArgs& a, std::ostream& out, std::ostream& err) {
  int code = kOk;
  auto port = control_session(a, err, code);
  if (!port) return code;
  std::string tried = "{}";  // the jobs run by this call, each once
  try {
    recover_cut_short(a, *port, [&](const std::string& line) { out << line; });
    while (run_next(
        a, *port, tried, [&](const std::string& line) { out << line; }, out)) {
    }
  } catch (const ServerError& e) {
    err << "brinsql: the job queue failed: " << e.what() << "\n";
    return kFailed;
  }
  return kOk;
}

int jobs_serve(const JobsArgs& a, int workers, std::ostream& out, std::ostream& err) {
  if (workers < 1 || workers > 64) {
    err << "brinsql: --jobs takes 1 to 64\n";
    return kUsage;
  }
  if (!a.clock.empty()) {
    err << "brinsql: jobs serve runs on the server's time; it takes no --clock\n";
    return kUsage;
  }
  int code = kOk;
  {
    auto port = control_session(a, err, code);
    if (!port) return code;
    try {
      recover_cut_short(a, *port, [&](const std::string& line) { out << line << std::flush; });
    } catch (const ServerError& e) {
      err << "brinsql: the job queue failed: " << e.what() << "\n";
      return kFailed;
    }
  }
  // SIGINT and SIGTERM are waited for here; the workers never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::atomic<bool> stopping{false};
  std::mutex output;
  auto say = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(output);
    out << line << std::flush;
  };
  std::vector<std::thread> pool;
  std::atomic<int> failed{0};
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      std::unique_ptr<Port> control;
      while (!stopping) {
        try {
          if (!control) control = connect_port(a.server);
          std::string tried = "{}";
          std::ostringstream job_output;
          const bool ran = run_next(a, *control, tried, say, job_output);
          if (!job_output.str().empty()) say(job_output.str());
          if (ran) continue;
          // Idle: the first worker looks for runs that another queue process left cut short.
          if (w == 0) recover_cut_short(a, *control, say);
        } catch (const ServerError& e) {
          say(fmt::format("brinsql: the job queue: {}\n", e.what()));
          control.reset();
          ++failed;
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
  return kOk;
}

}  // namespace brinsql::plsql
