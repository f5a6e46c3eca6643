/*
 * Puts a report definition into the repository and the database, and lists, cancels, moves and
 * removes the reports scheduled there. The four changing operations run inside in_transaction, so
 * rows, views, the run package and the job number recorded on the report stand or fall together.
 * Plain SQL goes through the Session, while blocks that call VOR4_BATCH_USER go through the
 * PlsqlPort on that same session. A report is found by its name, and the time stamp inside its
 * query identifiers leads to its views and package.
 */
#include "batch/schedule.h"

#include <fmt/core.h>

#include <map>

#include "batch/run_package.h"
#include "printable.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

// Gives the first column of the first row. No row and an SQL NULL look the same to the caller, so
// the existence checks below select identifier columns.
std::optional<std::string> one_value(Session& s, const std::string& sql) {
  const ResultRows rows = s.query(sql);
  if (rows.empty()) return std::nullopt;
  return rows[0][0];
}

// For queries that must yield a value; a missing row or a NULL becomes a DatabaseError naming the
// statement.
std::string value_of(Session& s, const std::string& sql) {
  auto v = one_value(s, sql);
  if (!v) throw DatabaseError("no value from: " + sql);
  return *v;
}

// The schemas, each resolved to the connection's current schema where not given.
BatchPlace resolved(Session& s, const BatchPlace& place) {
  BatchPlace p = place;
  // current_schema() is NULL when no schema of the search path exists. COALESCE turns that into
  // "", so that value_of does not throw and the clearer message below is given, and only if a
  // schema is really needed.
  const std::string current = value_of(s, "SELECT COALESCE(current_schema(), '')");
  if (p.repository_schema.empty()) p.repository_schema = current;
  if (p.batch_schema.empty()) p.batch_schema = current;
  if (p.repository_schema.empty() || p.batch_schema.empty())
    throw ReportError("the connection has no current schema; give the schema");
  return p;
}

// The name is not quoted, so PostgreSQL folds the upper-case table names to lower case.
std::string table(const BatchPlace& p, const char* name) { return p.repository_schema + "." + name; }

// The cast drops the time zone and gives the same type as LOCALTIMESTAMP(0), so now_sql can return
// either.
std::string timestamp_literal(const std::string& ts) {
  return "TO_TIMESTAMP(" + sql_literal(ts) + ", 'YYYY-MM-DD HH24:MI:SS')::timestamp(0)";
}

// A given clock replaces the server's time. Without one, LOCALTIMESTAMP is the start of the
// transaction, so the rows written by one schedule_report share one time.
std::string now_sql(const std::optional<std::string>& clock) {
  return clock ? timestamp_literal(*clock) : std::string("LOCALTIMESTAMP(0)");
}

// Returned as text because it is written straight into further statements. A rollback does not
// give sequence values back, so identifiers may have gaps.
std::string nextval(Session& s, const BatchPlace& p) {
  return value_of(s, "SELECT nextval(" + sql_literal(p.repository_schema + ".vor4_id_seq") + ")::text");
}

// The audit columns' values of a new row: element state 0, the connected user, the time.
std::string audit_values(const std::optional<std::string>& clock) {
  // Fills three columns with one placeholder, so an INSERT using it must name its element state,
  // creator and creation date last and in that order.
  return "0, CURRENT_USER, " + now_sql(clock);
}

// A time stamp no other report of the repository or object of the batch schema uses: the time of
// scheduling, a second later for each one taken.
std::string free_time_stamp(Session& s, const BatchPlace& p, const std::optional<std::string>& clock) {
  // If 270105080000 is taken, the next try is 270105080001, and so on for 3600 tries.
  for (int offset = 0; offset < 3600; ++offset) {
    const std::string ts = value_of(
        s,
        fmt::format("SELECT to_char({} + interval '{} seconds', 'YYMMDDHH24MISS')", now_sql(clock), offset));
    const std::string prefix = "VOR4_B" + ts + "Q";
    // Two places are searched: the query identifiers of the whole repository, whichever schema
    // their reports use, and the relations of the batch schema, which may hold leftovers without a
    // row. Names created without quotes are stored in lower case, hence upper().
    const bool taken =
        value_of(s, "SELECT count(*)::text FROM " + table(p, "VOR4_BATCH_QUERIES") +
                        " WHERE BQ_QUERY_ID LIKE " + sql_literal(prefix + "%")) != "0" ||
        value_of(s,
                 "SELECT count(*)::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                 "WHERE n.nspname = " +
                     sql_literal(p.batch_schema) + " AND upper(c.relname) LIKE " +
                     sql_literal(prefix + "%")) != "0";
    if (!taken) return ts;
  }
  throw ReportError("no free time stamp within the hour after the scheduling time");
}

// The report's row, by name: its identifier and time stamp (from its first query's identifier).
struct Found {
  // The time stamp is empty for a report without queries, and the job is unset once it has been
  // cancelled.
  std::string id;
  std::string time_stamp;
  std::optional<std::string> job;
};

// The queries of a report share one time stamp, so min() merely picks one of them. In
// "VOR4_B270105080000Q1" the 12 characters from position 7 are the stamp.
Found find_report(Session& s, const BatchPlace& p, const std::string& name) {
  const ResultRows rows =
      s.query("SELECT br.BR_ID::text, br.BR_JOB_ID::text, (SELECT min(substr(bq.BQ_QUERY_ID, 7, 12)) FROM " +
              table(p, "VOR4_BATCH_SHEETS") + " bs JOIN " + table(p, "VOR4_BATCH_QUERIES") +
              " bq ON bq.BQ_BS_ID = bs.BS_ID WHERE bs.BS_BR_ID = br.BR_ID) FROM " +
              table(p, "VOR4_BATCH_REPORTS") + " br WHERE br.BR_NAME = " + sql_literal(name));
  if (rows.empty())
    throw ReportError("the repository in schema \"" + p.repository_schema + "\" holds no report named \"" +
                      name + "\"");
  // The row's order is identifier, job, time stamp, which differs from the order of the fields in
  // Found.
  return {rows[0][0].value_or(""), rows[0][2].value_or(""), rows[0][1]};
}

// Runs `work` in one transaction: committed when it returns, rolled back when it throws.
template <typename Work>
void in_transaction(Session& s, Work&& work) {
  // The commit is inside the try, so a failing commit is followed by a rollback as well. `work`
  // must not open or end a transaction itself.
  s.begin();
  try {
    work();
    s.commit();
  } catch (...) {
    // An error of the rollback is dropped, so that the caller gets the exception that made the
    // work fail.
    try {
      s.rollback();
    } catch (const std::exception&) {
    }
    throw;
  }
}

}  // namespace

// A number outside the table is shown as it is, for example "state 12", so that listing does not
// fail on it.
std::string run_state_name(int state) {
  static const std::map<int, std::string> names = {
      {1, "BATCH_STATE_SUBMITTED"}, {2, "BATCH_STATE_IN_PROGRESS"},    {3, "BATCH_STATE_SUBMISSION_ERROR"},
      {4, "BATCH_STATE_RUN_ERROR"}, {5, "BATCH_STATE_REPORT_DELETED"}, {6, "BATCH_STATE_VOR_CHANGED"},
      {7, "BATCH_STATE_EXPIRED"},   {8, "BATCH_STATE_ROW_LIMIT"},      {9, "BATCH_STATE_READY"}};
  auto it = names.find(state);
  return it == names.end() ? "state " + std::to_string(state) : it->second;
}

// Works in a fixed order: check what the definition refers to, choose the time stamp, write the
// report with its sheets, parameters, queries and views, create the run package, then enter the
// first run and submit its job. PostgreSQL rolls back CREATE VIEW like any row change, so an error
// at a late step leaves no views behind.
ScheduledReport schedule_report(Session& session, const BatchPlace& given, const ReportDefinition& r,
                                const std::optional<std::string>& clock, const PlsqlPort& plsql) {
  ScheduledReport out;
  in_transaction(session, [&] {
    BatchPlace p = resolved(session, given);
    // A schema named in the definition wins over the one given by the caller or taken from the
    // connection.
    if (r.schema) p.batch_schema = *r.schema;
    // Everything the definition names must exist before anything is written.
    const auto owner = one_value(session, "SELECT EU_ID::text FROM " + table(p, "VOR4_VOR_USERS") +
                                              " WHERE EU_USERNAME = " + sql_literal(r.owner));
    if (!owner)
      throw ReportError("the repository knows no user \"" + r.owner + "\" (VOR4_VOR_USERS.EU_USERNAME)");
    if (!one_value(session, "SELECT RFU_ID FROM " + table(p, "VOR4_FREQ_UNITS") +
                                " WHERE RFU_ID = " + std::to_string(r.unit.id)))
      throw ReportError("the repository holds no frequency unit " + std::to_string(r.unit.id) + " (" +
                        r.unit.name + ")");
    // The other operations find a report by its name and take the first row, so a second report of
    // the same name could not be told apart.
    if (one_value(session, "SELECT BR_ID FROM " + table(p, "VOR4_BATCH_REPORTS") +
                               " WHERE BR_NAME = " + sql_literal(r.name)))
      throw ReportError("a report named \"" + r.name + "\" is scheduled already");
    if (value_of(session, "SELECT count(*)::text FROM pg_namespace WHERE nspname = " +
                              sql_literal(p.batch_schema)) == "0")
      throw ReportError("there is no schema \"" + p.batch_schema + "\" for the report's views and package");

    // Chosen once and used for the query identifiers, the views, the package and the job.
    out.time_stamp = free_time_stamp(session, p, clock);
    out.report_id = nextval(session, p);
    out.package = run_package_name(out.time_stamp);
    // A missing description or expiry becomes NULL. The expiry, unit count and identifiers are
    // written as bare numbers, which relies on parse_report having checked the first two.
    session.execute(fmt::format(
        "INSERT INTO {} (BR_ID, BR_NAME, BR_WORKBOOK_NAME, BR_DESCRIPTION, BR_EXPIRY, BR_NUM_FREQ_UNITS, "
        "BR_EU_ID, "
        "BR_RFU_ID, BR_AUTO_REFRESH, BR_REPORT_SCHEMA, BR_ELEMENT_STATE, BR_CREATED_BY, BR_CREATED_DATE) "
        "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
        table(p, "VOR4_BATCH_REPORTS"), out.report_id, sql_literal(r.name), sql_literal(r.workbook),
        r.description ? sql_literal(*r.description) : "NULL", r.expiry.value_or("NULL"), r.units, *owner,
        r.unit.id, r.auto_refresh ? 1 : 0, sql_literal(p.batch_schema), audit_values(clock)));

    RunPackage package{out.time_stamp, p.repository_schema, out.report_id, r.name, {}};
    // Counts through the whole report and does not restart per sheet: two sheets of two queries
    // get Q1 to Q4. Restarting would give two views the same name.
    int query_number = 0;
    for (std::size_t si = 0; si < r.sheets.size(); ++si) {
      const ReportSheet& sheet = r.sheets[si];
      // Drawn before the INSERT because the parameters and queries below refer to their sheet by
      // it.
      const std::string sheet_id = nextval(session, p);
      session.execute(fmt::format(
          "INSERT INTO {} (BS_ID, BS_BR_ID, BS_SHEET_NAME, BS_SHEET_ID, BS_ELEMENT_STATE, BS_CREATED_BY, "
          "BS_CREATED_DATE) VALUES ({}, {}, {}, {}, {})",
          table(p, "VOR4_BATCH_SHEETS"), sheet_id, out.report_id, sql_literal(sheet.name),
          sql_literal(std::to_string(si + 1)), audit_values(clock)));
      for (const ReportParameter& param : sheet.parameters) {
        std::string values;
        // Six values are written whatever the count, each with its own leading comma, which is why
        // the format has "{}{}" with no comma between. A single North gives ", 'North'" followed
        // by five NULLs.
        for (std::size_t v = 0; v < 6; ++v)
          values += ", " + (v < param.values.size() ? sql_literal(param.values[v]) : std::string("NULL"));
        session.execute(fmt::format(
            "INSERT INTO {} (BP_ID, BP_NAME, BP_VALUE1, BP_VALUE2, BP_VALUE3, BP_VALUE4, BP_VALUE5, "
            "BP_VALUE6, "
            "BP_BS_ID, BP_ELEMENT_STATE, BP_CREATED_BY, BP_CREATED_DATE) VALUES ({}, {}{}, {}, {})",
            table(p, "VOR4_BATCH_PARAMS"), nextval(session, p), sql_literal(param.name), values, sheet_id,
            audit_values(clock)));
      }
      for (const ReportQuery& q : sheet.queries) {
        ++query_number;
        const std::string prefix = query_prefix(out.time_stamp, query_number);
        const std::string query_id = nextval(session, p);
        std::string parts;
        // Cuts the SELECT into four pieces of 250: a text of 600 is stored as 250, 250 and 100,
        // then NULL. Text beyond 1000 would be lost, which the limit in query_of rules out.
        for (std::size_t k = 0; k < 4; ++k)
          parts += ", " + (k * 250 < q.select.size() ? sql_literal(q.select.substr(k * 250, 250))
                                                     : std::string("NULL"));
        session.execute(fmt::format(
            "INSERT INTO {} (BQ_ID, BQ_BS_ID, BQ_QUERY_ID, BQ_RESULT_SQL_1, BQ_RESULT_SQL_2, "
            "BQ_RESULT_SQL_3, "
            "BQ_RESULT_SQL_4, BQ_ELEMENT_STATE, BQ_CREATED_BY, BQ_CREATED_DATE) VALUES ({}, {}, {}{}, {})",
            table(p, "VOR4_BATCH_QUERIES"), query_id, sheet_id, sql_literal(prefix), parts,
            audit_values(clock)));
        // Three lists in the same column order. STORE VARCHAR2(40) and AMOUNT NUMBER give "STORE,
        // AMOUNT" for the views, "STORE VARCHAR2(40), AMOUNT NUMBER" for the result table and
        // "batch_rec.STORE, batch_rec.AMOUNT" for its rows.
        std::string names, cols, values;
        for (const ResultColumn& c : q.columns) {
          names += (names.empty() ? "" : ", ") + c.name;
          cols += (cols.empty() ? "" : ", ") + c.name + " " + c.type;
          values += (values.empty() ? "" : ", ") + std::string("batch_rec.") + c.name;
        }
        // The views read in the batch schema; their columns are the result columns, by name.
        const std::string base = p.batch_schema + "." + prefix + "V1";
        // The server parses the SELECT now, so an unknown table, or fewer result columns than
        // names, fails at scheduling and not at the first run.
        session.execute("CREATE VIEW " + base + " (" + names + ") AS " + q.select);
        out.views.push_back(base);
        // The summary view carries the same column names as the base view, so the lists made above
        // serve both.
        if (q.summary_select) {
          const std::string summary = p.batch_schema + "." + prefix + "V2";
          session.execute("CREATE VIEW " + summary + " (" + names + ") AS " + *q.summary_select);
          out.views.push_back(summary);
        }
        package.queries.push_back({query_id, query_number, cols, values, q.sumo_id});
      }
    }
    // The package is created on the same session, so that it belongs to the transaction of the
    // rows and views it works with.
    plsql.run_script(session, p.batch_schema, run_package_script(package), clock);

    // The report starts with run number 1 in state 1, BATCH_STATE_SUBMITTED.
    session.execute(fmt::format(
        "INSERT INTO {} (BRR_ID, BRR_BR_ID, BRR_RUN_NUMBER, BRR_STATE, BRR_ELEMENT_STATE, BRR_CREATED_BY, "
        "BRR_CREATED_DATE) VALUES ({}, {}, 1, 1, {})",
        table(p, "VOR4_BR_RUNS"), nextval(session, p), out.report_id, audit_values(clock)));
    // The first job, through the package's own administrator method, recorded on the report.
    const std::string first = "TO_DATE(" + sql_literal(r.first_run) + ", 'YYYY-MM-DD HH24:MI:SS')";
    // The job number is known only inside the block, so the block itself stores it on the report.
    // The same date expression goes to the job and to br_next_run_date, which keeps the two equal.
    plsql.run_script(
        session, p.batch_schema,
        fmt::format("DECLARE\n"
                    "  jobNo NUMBER;\n"
                    "BEGIN\n"
                    "  VOR4_BATCH_USER.SubmitJob(jobNo, '{0}', {1});\n"
                    "  UPDATE {2}.vor4_batch_reports SET br_job_id = jobNo, br_next_run_date = {1}\n"
                    "   WHERE br_id = {3};\n"
                    "END;\n",
                    out.time_stamp, first, p.repository_schema, out.report_id),
        clock);
    // Reads the job number and date back from the row the block has just updated.
    const ResultRows job =
        session.query("SELECT BR_JOB_ID::text, to_char(BR_NEXT_RUN_DATE, 'YYYY-MM-DD HH24:MI:SS') FROM " +
                      table(p, "VOR4_BATCH_REPORTS") + " WHERE BR_ID = " + out.report_id);
    // Throwing here, still inside the transaction, undoes the whole scheduling when no job was
    // recorded.
    if (job.empty() || !job[0][0]) throw DatabaseError("SubmitJob recorded no job on the report");
    out.job = *job[0][0];
    out.next_run = job[0][1].value_or("");
  });
  return out;
}

// Reads reports, runs and result tables with three queries and joins them in memory. The maps hold
// positions in the vectors, not pointers, because the vectors still grow while they are filled.
std::vector<ListedReport> list_reports(Session& s, const std::string& repository_schema) {
  BatchPlace p = resolved(s, {repository_schema, {}});
  std::vector<ListedReport> out;
  std::map<std::string, std::size_t> by_id;
  for (const auto& row :
       s.query("SELECT br.BR_ID::text, br.BR_NAME, eu.EU_USERNAME, br.BR_JOB_ID::text, "
               "to_char(br.BR_NEXT_RUN_DATE, 'YYYY-MM-DD HH24:MI:SS'), br.BR_RFU_ID::text, "
               "COALESCE(br.BR_NUM_FREQ_UNITS::text, ''), br.BR_AUTO_REFRESH::text, (SELECT "
               "min(substr(bq.BQ_QUERY_ID, 7, 12)) FROM " +
               table(p, "VOR4_BATCH_SHEETS") + " bs JOIN " + table(p, "VOR4_BATCH_QUERIES") +
               " bq ON bq.BQ_BS_ID = bs.BS_ID WHERE bs.BS_BR_ID = br.BR_ID) FROM " +
               table(p, "VOR4_BATCH_REPORTS") + " br JOIN " + table(p, "VOR4_VOR_USERS") +
               " eu ON eu.EU_ID = br.BR_EU_ID ORDER BY br.BR_NAME")) {
    ListedReport r;
    r.id = row[0].value_or("");
    r.name = row[1].value_or("");
    r.owner = row[2].value_or("");
    r.job = row[3];
    r.next_run = row[4];
    r.unit = row[5].value_or("");
    // An identifier that is not among the known units stays in place as its number.
    for (const FrequencyUnit& u : frequency_units())
      if (std::to_string(u.id) == r.unit) r.unit = u.name;
    r.units = row[6].value_or("");
    r.auto_refresh = row[7].value_or("0") == "1";
    r.time_stamp = row[8].value_or("");
    // The size before push_back is the position the report is about to get.
    by_id[r.id] = out.size();
    out.push_back(std::move(r));
  }
  std::map<std::string, std::pair<std::size_t, std::size_t>> runs;  // BRR_ID -> report, run
  for (const auto& row : s.query(
           "SELECT BRR_BR_ID::text, BRR_ID::text, BRR_RUN_NUMBER::text, BRR_STATE::text, "
           "to_char(BRR_RUN_DATE, 'YYYY-MM-DD HH24:MI:SS'), BRR_ACT_ELAP_TIME::text, BRR_SVR_ERR_CODE::text, "
           "BRR_SVR_ERR_TEXT FROM " +
           table(p, "VOR4_BR_RUNS") + " ORDER BY BRR_BR_ID, BRR_RUN_NUMBER")) {
    auto it = by_id.find(row[0].value_or(""));
    // A run is passed over when its report is not listed, as happens when the report's owner has
    // no user row to join.
    if (it == by_id.end()) continue;
    ListedRun run{row[2].value_or(""), std::stoi(row[3].value_or("0")), row[4], row[5], row[6], row[7], {}};
    // Remembers which report and which position within it the run takes, so that the next query
    // can attach result tables by BRR_ID alone.
    runs[row[1].value_or("")] = {it->second, out[it->second].runs.size()};
    out[it->second].runs.push_back(std::move(run));
  }
  for (const auto& row : s.query("SELECT BQT_BRR_ID::text, BQT_TABLE_NAME FROM " +
                                 table(p, "VOR4_BQ_TABLES") + " ORDER BY BQT_TABLE_NAME")) {
    auto it = runs.find(row[0].value_or(""));
    if (it != runs.end()) out[it->second.first].runs[it->second.second].tables.push_back(row[1].value_or(""));
  }
  return out;
}

// Takes away the job but keeps the report, its runs, views and package. As the job number is set
// to NULL, cancelling again is refused.
void cancel_report(Session& s, const BatchPlace& given, const std::string& name, const PlsqlPort& plsql) {
  in_transaction(s, [&] {
    const BatchPlace p = resolved(s, given);
    const Found r = find_report(s, p, name);
    if (!r.job) throw ReportError("the report \"" + name + "\" has no job to cancel");
    plsql.run_script(
        s, p.batch_schema,
        fmt::format("BEGIN\n  VOR4_BATCH_USER.RemoveJob({0});\n"
                    "  UPDATE {1}.vor4_batch_reports SET br_job_id = NULL, br_next_run_date = NULL\n"
                    "   WHERE br_id = {2};\nEND;\n",
                    *r.job, p.repository_schema, r.id),
        std::nullopt);
  });
}

void move_report(Session& s, const BatchPlace& given, const std::string& name, const std::string& date,
                 const PlsqlPort& plsql) {
  // Checked before the transaction is opened, so a malformed date costs no statement on the
  // server.
  if (!is_timestamp(date))
    throw ReportError(in_quotes(date) + " is not a date and time written YYYY-MM-DD HH24:MI:SS");
  in_transaction(s, [&] {
    const BatchPlace p = resolved(s, given);
    const Found r = find_report(s, p, name);
    if (!r.job) throw ReportError("the report \"" + name + "\" has no job to move");
    const std::string to = "TO_DATE(" + sql_literal(date) + ", 'YYYY-MM-DD HH24:MI:SS')";
    // The job and the report's row get the same date in one block, so the listing shows when the
    // job is due.
    plsql.run_script(
        s, p.batch_schema,
        fmt::format("BEGIN\n  VOR4_BATCH_USER.SetNextDate({0}, {1});\n"
                    "  UPDATE {2}.vor4_batch_reports SET br_next_run_date = {1} WHERE br_id = {3};\nEND;\n",
                    *r.job, to, p.repository_schema, r.id),
        std::nullopt);
  });
}

// Removes the job, the result tables, the views and the package, and last the repository rows. The
// rows must go last because they hold the names and identifiers by which the rest is found.
void remove_report(Session& s, const BatchPlace& given, const std::string& name, const PlsqlPort& plsql) {
  in_transaction(s, [&] {
    const BatchPlace p = resolved(s, given);
    const Found r = find_report(s, p, name);
    // A cancelled report has no job left, yet can still be removed.
    if (r.job)
      plsql.run_script(s, p.batch_schema, "BEGIN\n  VOR4_BATCH_USER.RemoveJob(" + *r.job + ", TRUE);\nEND;\n",
                       std::nullopt);
    // These are pieces of SQL, not fetched lists: they are evaluated anew in each statement that
    // contains them, so the rows they select from must still be there.
    const std::string runs =
        "(SELECT BRR_ID FROM " + table(p, "VOR4_BR_RUNS") + " WHERE BRR_BR_ID = " + r.id + ")";
    const std::string sheets =
        "(SELECT BS_ID FROM " + table(p, "VOR4_BATCH_SHEETS") + " WHERE BS_BR_ID = " + r.id + ")";
    const std::string queries =
        "(SELECT BQ_ID FROM " + table(p, "VOR4_BATCH_QUERIES") + " WHERE BQ_BS_ID IN " + sheets + ")";
    // Table names are put in lower case before quoting, to match how PostgreSQL stores unquoted
    // names. IF EXISTS allows for a table that is gone while its row remains.
    for (const auto& row :
         s.query("SELECT BQT_TABLE_NAME FROM " + table(p, "VOR4_BQ_TABLES") + " WHERE BQT_BRR_ID IN " + runs))
      s.execute("DROP TABLE IF EXISTS " + p.batch_schema + "." +
                quoted_identifier(lower(row[0].value_or(""))));
    // Without a time stamp the pattern below would be "VOR4_BQ%V_", which is no longer tied to
    // this report.
    if (!r.time_stamp.empty()) {
      // In LIKE the final "_" stands for one character, so the pattern finds both V1 and V2 of the
      // report's queries. The name comes as the catalog stores it and is quoted unchanged. A view
      // that something else depends on makes the DROP fail, and the whole removal is rolled back.
      for (const auto& row : s.query("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                     "c.relnamespace WHERE c.relkind = 'v' "
                                     "AND n.nspname = " +
                                     sql_literal(p.batch_schema) + " AND upper(c.relname) LIKE " +
                                     sql_literal("VOR4_B" + r.time_stamp + "Q%V_")))
        s.execute("DROP VIEW " + p.batch_schema + "." + quoted_identifier(row[0].value_or("")));
      plsql.drop_package(s, p.batch_schema, run_package_name(r.time_stamp));
    }
    // Goes from dependent rows to the report itself. VOR4_BQ_DEPS must precede VOR4_BATCH_QUERIES,
    // and the queries and parameters must precede VOR4_BATCH_SHEETS; with a parent deleted first,
    // the subquery would find nothing and leave the children behind.
    for (const auto& [t, where] :
         std::vector<std::pair<const char*, std::string>>{{"VOR4_BQ_TABLES", "BQT_BRR_ID IN " + runs},
                                                          {"VOR4_BR_RUNS", "BRR_BR_ID = " + r.id},
                                                          {"VOR4_BQ_DEPS", "BQD_BQ_ID IN " + queries},
                                                          {"VOR4_BATCH_QUERIES", "BQ_BS_ID IN " + sheets},
                                                          {"VOR4_BATCH_PARAMS", "BP_BS_ID IN " + sheets},
                                                          {"VOR4_BATCH_SHEETS", "BS_BR_ID = " + r.id},
                                                          {"VOR4_BATCH_REPORTS", "BR_ID = " + r.id}})
      s.execute("DELETE FROM " + table(p, t) + " WHERE " + where);
  });
}

}  // namespace brinsql::tool
