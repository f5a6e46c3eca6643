#include "jobs.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <sstream>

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
  try {
    auto port = connect_port(a.server);
    install_standin(*port);
    return port;
  } catch (const ServerError& e) {
    err << "brinsql: " << tool::redact(e.what(), tool::connection_secrets(a.server)) << "\n";
    code = kConnection;
    return nullptr;
  }
}

std::string text(const Value& v) {
  return v.is_null() ? "" : (v.is_date() ? iso_text(v.date()) : to_text(v));
}

struct Ran {
  bool ok = true;
  std::string message;
  std::optional<Date> next;  // from the job's interval
};

// Runs one job in a session of its own, in the job's schema, as at `now`.
Ran run_job(const JobsArgs& a, const std::string& schema, const std::string& what, const Value& interval,
            Date now, std::ostream& out) {
  Ran r;
  try {
    auto port = connect_port(a.server);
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

int jobs_run_due(const JobsArgs& a, std::ostream& out, std::ostream& err) {
  int code = kOk;
  auto port = control_session(a, err, code);
  if (!port) return code;
  std::string tried = "{}";  // the jobs run by this call, each once
  try {
    for (;;) {
      const Date now = a.clock.empty() ? to_date(port->run("SELECT localtimestamp(0)", {}).rows.at(0).at(0))
                                       : *parse_iso_date(a.clock);
      // The oldest due job, locked for as long as it runs, so that another queue process skips it.
      Outcome due = port->run(
          "SELECT job, schema_name, what, job_interval, failures FROM vor4_standin.plsql_jobs "
          "WHERE NOT broken AND next_date <= $1 AND job <> ALL ($2::numeric[]) ORDER BY next_date, job LIMIT "
          "1 "
          "FOR UPDATE SKIP LOCKED",
          {Bind{Value(now)}, Bind{Value(tried)}});
      if (due.rows.empty()) {
        port->commit();
        break;
      }
      const Row& job = due.rows[0];
      const std::string number = text(job[0]);
      tried.insert(tried.size() - 1, (tried.size() > 2 ? "," : "") + number);
      const Ran ran = run_job(a, text(job[1]), text(job[2]), job[3], now, out);
      if (ran.ok && !ran.next) {
        port->run("DELETE FROM vor4_standin.plsql_jobs WHERE job = $1", {Bind{job[0]}});
        out << fmt::format("job {}: done\n", number);
      } else if (ran.ok) {
        port->run(
            "UPDATE vor4_standin.plsql_jobs SET next_date = $2, last_date = $3, failures = 0 WHERE job = $1",
            {Bind{job[0]}, Bind{Value(*ran.next)}, Bind{Value(now)}});
        out << fmt::format("job {}: done, next at {}\n", number, iso_text(*ran.next));
      } else {
        const long failures = std::stol(text(job[4])) + 1;
        const long minutes = failures >= 11 ? 1440 : std::min(1440L, 1L << (failures - 1));
        const Date retry{now.seconds + minutes * 60};
        const bool broken = failures >= kBrokenAfter;
        port->run(
            "UPDATE vor4_standin.plsql_jobs SET failures = $2, next_date = $3, broken = $4 WHERE job = $1",
            {Bind{job[0]}, Bind{Value::number(failures)}, Bind{Value(retry)}, Bind{Value(broken)}});
        out << fmt::format("job {}: failed ({} of {}): {}{}\n", number, failures, kBrokenAfter, ran.message,
                           broken ? "; broken" : fmt::format("; retried at {}", iso_text(retry)));
      }
      port->commit();
    }
  } catch (const ServerError& e) {
    err << "brinsql: the job queue failed: " << e.what() << "\n";
    return kFailed;
  }
  return kOk;
}

}  // namespace brinsql::plsql
