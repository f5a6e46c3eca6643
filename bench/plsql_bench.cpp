// ExecuteQuery of the batch user package, run by the PL/SQL executor, against INSERT INTO ... SELECT of the
// same rows on the same server, side by side in one run. Needs BRINSQL_TEST_SERVER (a libpq URI whose user
// may create databases); the library is BRINSQL_LIBRARY or the one built with the benchmark.
//
//   plsql_bench [ROWS [ROUNDS]]     defaults: 100000 rows, 3 rounds, commit size 1000
//
// Prints each round's times, the median ratio and the peak resident size after each round.
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "classes.h"
#include "expand.h"
#include "loader.h"
#include "operation.h"
#include "plsql/dictionary.h"
#include "plsql/executor.h"
#include "plsql/parser.h"
#include "session.h"

namespace {

using brinsql::tool::Session;
// Part of both the source view's name, VOR4_B<stamp>Q1V1, and the result table's name,
// VOR4_B<stamp>Q1R<run>; the same value is passed to ExecuteQuery, so all three must agree.
constexpr const char* kStamp = "010315143000";

std::string with_database(std::string uri, const std::string& db) {
  const auto q = uri.find('?');
  const std::string query = q == std::string::npos ? "" : uri.substr(q);
  if (q != std::string::npos) uri.erase(q);
  // The search starts after "://", so the first slash found ends the host part; a URI without one
  // has no database yet, and the name is simply appended.
  const auto slash = uri.find('/', uri.find("://") + 3);
  return (slash == std::string::npos ? uri : uri.substr(0, slash)) + "/" + db + query;
}

// The steady clock is not moved by changes of the system time during a round.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The high-water mark of this process, in KiB on Linux. It never falls, so a later round prints at
// least the value of an earlier one.
long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Takes its own copy to sort; v must not be empty. Ratios 4, 9, 5 sort to 4, 5, 9 and index 1
// gives 5; an even count yields the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* server = std::getenv("BRINSQL_TEST_SERVER");
  if (!server) {
    std::fprintf(stderr,
                 "plsql_bench: set BRINSQL_TEST_SERVER (scripts/pg-cluster.sh start DIR; . DIR/env)\n");
    return 2;
  }
  const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // The process id keeps the databases of concurrent runs apart.
  const std::string db = fmt::format("brinsql_bench_{}", getpid());
  // This connection stays on the original database, because PostgreSQL refuses to drop the
  // database a session is connected to.
  auto admin = brinsql::tool::connect_libpq(server);
  admin->execute("CREATE DATABASE " + db);
  // Failures inside the try block set this instead of returning, so that the DROP DATABASE at the
  // end is still reached.
  int status = 0;
  try {
    const std::string uri = with_database(server, db);
    const char* lib_path = std::getenv("BRINSQL_LIBRARY");
    brinsql::tool::Library lib(lib_path ? lib_path : BRINSQL_BENCH_LIBRARY);
    const auto* create = brinsql::tool::find_operation("create");
    const auto target = brinsql::tool::make_target(
        brinsql::tool::make_profile(brinsql::tool::Dialect::PostgreSql, brinsql::tool::Connection::Native),
        "", "");
    auto session = brinsql::tool::connect_libpq(uri);
    brinsql::tool::run(*session, brinsql::tool::plan(lib.install(), *create, target),
                       brinsql::tool::run_options(*create, target, "."));
    // Each row refers to the one before it: report 20 to user 10, sheet 30 to report 20, query 40
    // to sheet 30. ExecuteQuery is later given OWNER1 and 40.
    for (const char* sql : {
             "INSERT INTO vor4_vor_users (eu_id, eu_username, eu_security_model, eu_use_pub_privs, "
             "eu_role_flag, "
             "eu_element_state, eu_created_by, eu_created_date) VALUES (10, 'OWNER1', 0, 0, 0, 0, 'B', "
             "now())",
             "INSERT INTO vor4_batch_reports (br_id, br_name, br_workbook_name, br_eu_id, br_rfu_id, "
             "br_auto_refresh, "
             "br_report_schema, br_element_state, br_created_by, br_created_date) "
             "VALUES (20, 'R', 'W', 10, 2002, 0, 'public', 0, 'B', now())",
             "INSERT INTO vor4_batch_sheets VALUES (30, 20, 'S', 'S', 0, 'B', now())",
             "INSERT INTO vor4_batch_queries (bq_id, bq_bs_id, bq_query_id, bq_element_state, bq_created_by, "
             "bq_created_date) VALUES (40, 30, 'Q', 0, 'B', now())",
         })
      session->execute(sql);
    // The rows are generated whenever the view is read, so both contenders pay that cost. Row 2 is
    // (2, 'row 2', 3.0).
    session->execute(
        fmt::format("CREATE VIEW VOR4_B{}Q1V1 AS SELECT g AS n, 'row ' || g AS t, g * 1.5 AS v FROM "
                    "generate_series(1, {}) g",
                    kStamp, rows));
    // Shared by the baseline tables and the ExecuteQuery call, so both sides write the same column
    // types.
    const std::string columns = "n numeric, t varchar(20), v numeric";

    // A second connection, separate from session: the package runs here, while session does the
    // setup, the baseline and the row count.
    auto port = brinsql::plsql::connect_port(uri);
    brinsql::plsql::install_standin(*port);
    brinsql::plsql::configure_session(*port, "public", "");
    auto dictionary = brinsql::plsql::port_dictionary(*port, "public");
    std::ostringstream out;
    brinsql::plsql::Options options;
    options.schema = "public";
    options.out = &out;
    brinsql::plsql::Executor ex(*port, *dictionary, options);
    std::string spec, body;
    // Each line already ends in a line feed, so plain concatenation restores the text.
    for (const char* line : lib.header()) spec += line;
    for (const char* line : lib.body()) body += line;
    ex.compile(*brinsql::plsql::parse_unit(spec));
    ex.compile(*brinsql::plsql::parse_unit(body));

    std::vector<double> baseline, executed, ratios;
    fmt::print("rows {}, commit size 1000, {} rounds; peak resident size at start {} KiB\n", rows, rounds,
               peak_kib());
    for (int r = 1; r <= rounds; ++r) {
      // A fresh table for each round, created before the clock starts.
      session->execute(fmt::format("CREATE TABLE baseline_{} ({})", r, columns));
      auto start = std::chrono::steady_clock::now();
      session->execute(fmt::format("INSERT INTO baseline_{} SELECT * FROM VOR4_B{}Q1V1", r, kStamp));
      baseline.push_back(seconds_since(start));

      // Round 1 uses run 101, round 2 run 102; the same number ends the name of the result table.
      // This insert is not timed.
      session->execute(fmt::format(
          "INSERT INTO vor4_br_runs (brr_id, brr_br_id, brr_run_number, brr_state, brr_element_state, "
          "brr_created_by, brr_created_date) VALUES ({0}, 20, {0}, 2, 0, 'B', now())",
          100 + r));
      // Parsed before the clock starts, so the measured time covers execution and commit only.
      const auto block = brinsql::plsql::parse_unit(
          fmt::format("BEGIN VOR4_BATCH_USER.ExecuteQuery('public', '{}', {}, {}, 'OWNER1', 40, 1, '{}', "
                      "'batch_rec.n, batch_rec.t, batch_rec.v', 1000, NULL); END;",
                      kStamp, 100 + r, 100 + r, columns));
      start = std::chrono::steady_clock::now();
      ex.run_top(*block);
      // Inside the timed span, and needed before the check below: session is another connection
      // and sees only committed rows.
      port->commit();
      executed.push_back(seconds_since(start));
      const auto copied = session->query(fmt::format("SELECT count(*) FROM VOR4_B{}Q1R{}", kStamp, 100 + r));
      // A null count becomes an empty string and fails the comparison too; a mismatch ends the run
      // through the handler below.
      if (copied.at(0).at(0).value_or("") != std::to_string(rows))
        throw std::runtime_error("the result table is short");
      // Each ratio pairs two times from the same round, so a change in server load between rounds
      // affects it less.
      ratios.push_back(executed.back() / baseline.back());
      fmt::print(
          "round {}: INSERT ... SELECT {:.3f} s, ExecuteQuery {:.3f} s, ratio {:.1f}; peak resident {} KiB\n",
          r, baseline.back(), executed.back(), ratios.back(), peak_kib());
    }
    const double ratio = median(ratios);
    // The aim is only reported; a ratio above 10 leaves the exit status at 0.
    fmt::print("median ratio ExecuteQuery / INSERT ... SELECT: {:.1f} (aim <= 10: {})\n", ratio,
               ratio <= 10 ? "within" : "above");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plsql_bench: %s\n", e.what());
    status = 1;
  }
  // Runs after success and after a caught failure alike; FORCE ends connections still open to the
  // database, which would otherwise block the drop.
  admin->execute("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
  return status;
}
