/*
 * Writes a report definition into the repository in a single transaction, and lists the reports
 * stored there. Scheduling goes in a fixed order: the definition, its owner and its column names
 * are checked, a free time stamp is chosen, the views are created, the rows follow from the report
 * down to its dependencies, and the run package and first job come last. The stamp ties views,
 * package and job together, and one numbering of the queries runs through view names and package
 * calls. Errors from the definition, the package or the server are turned into the tool's own
 * command errors.
 */
#include "scheduler/batch.h"

#include <fmt/format.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "dialect/executor_queries.h"
#include "exit_status.h"
#include "operation.h"
#include "plsql/dictionary.h"
#include "plsql/executor.h"
#include "plsql/parser.h"
#include "plsql/sql_text.h"
#include "printable.h"
#include "scheduler/batch_definition.h"
#include "secrets.h"

namespace brinsql::scheduler {

using namespace plsql;

namespace {

using tool::CommandEnded;
using tool::kExitFailed;

// An SQL string literal with each single quote doubled: it's becomes 'it''s'. It serves where a
// value has to stand in the statement's text instead of being bound.
std::string literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, since an empty string is found at each position.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The repository's sequence, by its schema: a literal for pg_catalog.nextval.
std::string id_sequence(const std::string& repository) { return literal(repository + ".vor4_id_seq"); }

// Draws the next number before the insert that uses it, so that child rows can refer to it. A
// sequence does not go back on rollback, so a refused report leaves a gap in the numbers.
long id(Port& port, const std::string& repository) {
  return std::stol(
      to_text(port.run("SELECT pg_catalog.nextval(" + id_sequence(repository) + ")", {}).rows.at(0).at(0)));
}

std::string upper_name(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// How many columns the relation `name` (qualified, as SQL names it) has.
std::size_t columns_of(Port& port, const std::string& name) {
  // System columns have an attnum below 1, and a dropped column keeps its row in pg_attribute;
  // both are filtered out, leaving the columns a select from the relation would give.
  return std::stoul(to_text(
      port.run(
              "SELECT pg_catalog.count(*) FROM pg_catalog.pg_attribute WHERE attrelid OPERATOR(pg_catalog.=) "
              "CAST($1 AS pg_catalog.regclass) AND attnum OPERATOR(pg_catalog.>) 0 AND NOT attisdropped",
              {Bind{name}})
          .rows.at(0)
          .at(0)));
}

// The view `name` of the query's columns over `select`; DefinitionRefused where the select gives more or
// fewer columns than the query names. The server reads the select without running it.
void create_view(Port& port, const std::string& name, const QueryDef& q, const std::string& select,
                 const char* what) {
  std::string names;
  for (const auto& c : q.columns) names += (names.empty() ? "" : ", ") + c.first;
  auto refuse = [&](std::size_t given) {
    throw DefinitionRefused(fmt::format("query {}: \"columns\" names {} column{} and its {} gives {}", q.id,
                                        q.columns.size(), q.columns.size() == 1 ? "" : "s", what, given));
  };
  // The error is kept past its handler because the second attempt below decides whether it is
  // reported as it stands or replaced by a clearer refusal. That attempt runs in the same
  // transaction and so relies on the port still accepting statements after a failed one.
  std::optional<ServerError> failed;
  try {
    port.run(fmt::format("CREATE VIEW {} ({}) AS {}", name, names, select), {});
  } catch (const ServerError& e) {
    failed = e;
  }
  if (failed) {
    // More names than columns, or a select the server refuses: the select's own view tells which. A
    // select whose columns share a name makes no view of its own, and the first error stands.
    bool described = false;
    try {
      port.run(fmt::format("CREATE VIEW {} AS {}", name, select), {});
      described = true;
    } catch (const ServerError&) {
    }
    // With two names over a select of one column, the first CREATE fails, the second succeeds and
    // 1 < 2 gives the refusal with both counts. If the select has enough columns, the names were
    // not too many and the server's first error is thrown. The view made for this check goes with
    // the caller's rollback.
    if (described && columns_of(port, name) < q.columns.size()) refuse(columns_of(port, name));
    throw *failed;
  }
  // Fewer names than columns: the server keeps the other columns under their own names.
  if (const std::size_t given = columns_of(port, name); given != q.columns.size()) refuse(given);
}

}  // namespace

// An empty schema passes unchecked: it stands for the connection's current one.
void require_schema(Port& port, const std::string& schema, const std::string& consequence) {
  if (!schema.empty() && !schema_exists(port, schema))
    throw CommandEnded(tool::kExitNoRepository,
                       "schema " + tool::in_quotes(schema) + " does not exist; " + consequence);
}

// A failed connection gets its own error type here, so that callers can treat the ServerErrors
// they catch later as failures of statements.
std::unique_ptr<Port> scheduler_port(const std::string& conninfo) {
  try {
    return connect_port(conninfo);
  } catch (const ServerError& e) {
    throw tool::Unreachable(e.what());
  }
}

// Builds text only; nothing is sent to the server or checked here. The calls are put in before the
// other markers are replaced because they contain <REPOSITORY> and <STAMP> themselves; in another
// order those would stay in the package.
std::pair<std::string, std::string> run_package(const std::string& repository, long report_id,
                                                const std::string& stamp,
                                                const std::vector<RunQuery>& queries) {
  std::string calls;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const RunQuery& q = queries[i];
    // Column definitions and value lists travel as string arguments, hence the quoting by literal.
    // The query's number is its position plus one, and the summary is a named argument added only
    // where there is one.
    calls += fmt::format(
        "      VOR4_BATCH_USER.ExecuteQuery('<REPOSITORY>', '<STAMP>', runId, runNo, userName, {}, {},\n"
        "                                   {}, {},\n"
        "                                   commitSize, rowFetchLimit{});\n",
        q.query_id, i + 1, literal(q.create_columns), literal(q.insert_values),
        q.summary_id ? fmt::format(", sumoId => {}", *q.summary_id) : "");
  }
  std::string text(server_queries().batch_run_package());
  text = replace_all(text, "<QUERIES>\n", calls);
  text = replace_all(text, "<STAMP>", stamp);
  text = replace_all(text, "<REPORT_ID>", std::to_string(report_id));
  text = replace_all(text, "<REPOSITORY>", repository);
  // A line holding only a slash separates specification and body, and the template must contain
  // it. In "A;\n/\nB" it is found at 2: the first part is "A;\n", with its line feed kept, and the
  // second starts at 5 with "B".
  const auto slash = text.find("\n/\n");
  return {text.substr(0, slash + 1), text.substr(slash + 3)};
}

// Both arguments are checked before a connection is made, so a usage error needs no server. From
// then on everything written waits for the one commit near the end; a step added in between must
// not commit by itself, or the "nothing was written" of the handlers would no longer hold.
int batch_schedule(const BatchArgs& a, std::ostream& out) {
  if (a.report.empty()) throw tool::UsageError("batch schedule needs --report FILE");
  if (!a.clock.empty() && !parse_iso_date(a.clock))
    throw tool::UsageError("--clock takes 'YYYY-MM-DD HH24:MI:SS'");
  std::unique_ptr<Port> port = scheduler_port(a.server);
  try {
    std::string schema = a.schema;
    require_schema(*port, schema, "nothing was written");
    prepare_session(*port, schema, a.clock);
    // A reason that is not empty ends the command before the definition is even read. The rollback
    // is done here because CommandEnded has no handler below.
    if (const std::string why = foreign_units(*port, schema); !why.empty()) {
      port->rollback();
      throw CommandEnded(tool::kExitDenied, "report refused, nothing was written: " + tool::printable(why));
    }
    const ReportDef r = read_definition(a.report, schema);
    // The tool's own statements name the repository's schema, and pg_catalog for each function and
    // operator, so that nothing of the batch user's schema, first on the search path, takes their place.
    const std::string repository = folded_identifier(r.repository);
    // The owner's name is bound, not spelled into the statement, and the eu_id found becomes the
    // report's br_eu_id.
    const Outcome owner = port->run(
        "SELECT eu_id FROM " + repository + ".vor4_vor_users WHERE eu_username OPERATOR(pg_catalog.=) $1",
        {Bind{r.owner}});
    if (owner.rows.empty()) throw DefinitionRefused("unknown owner \"" + r.owner + "\"");
    // The time stamp: now, a second later for as long as a package of that name exists.
    Date now = a.clock.empty() ? to_date(port->run("SELECT localtimestamp(0)", {}).rows.at(0).at(0))
                               : *parse_iso_date(a.clock);
    auto dictionary = port_dictionary(*port, schema);
    std::string stamp;
    // The stamp has a resolution of one second, so two reports scheduled within the same second
    // would otherwise share a package name. If the stamp ending in 00 is taken, the one ending in
    // 01 is tried, and so on until no package is found.
    for (;; now.seconds += 1) {
      stamp = date_text(now, "YYMMDDHH24MISS");
      if (!dictionary->source("VOR4_BATCH_PACKAGE" + stamp, UnitKind::Package)) break;
    }
    // A column name that the server reserves names no column of a view or result table.
    std::set<std::string> reserved;
    // The categories R and T are the fully reserved words and those reserved except as function or
    // type names. Both sides are compared in upper case, so "Select" is refused like "SELECT".
    for (const Row& w :
         port->run("SELECT pg_catalog.upper(word) FROM pg_catalog.pg_get_keywords() WHERE "
                   "CAST(catcode AS pg_catalog.text) OPERATOR(pg_catalog.=) ANY (ARRAY['R', 'T'])",
                   {})
             .rows)
      reserved.insert(to_text(w[0]));
    for (const SheetDef& sheet : r.sheets)
      for (const QueryDef& q : sheet.queries)
        for (const auto& column : q.columns)
          if (reserved.count(upper_name(column.first)))
            throw DefinitionRefused(fmt::format(
                "query {}: column name \"{}\" is a reserved word of the server", q.id, column.first));
    // The views of the queries, before the report's rows: each select gives as many columns as the query
    // names.
    std::size_t number = 0;
    for (const SheetDef& sheet : r.sheets)
      for (const QueryDef& q : sheet.queries) {
        // The number is not reset for a new sheet: if the first sheet has two queries, the first
        // query of the second sheet gets Q3. The package calls are numbered in the same order, so
        // view and call of a query carry the same number.
        const std::string prefix = fmt::format("{}.VOR4_B{}Q{}", quoted_name(schema), stamp, ++number);
        create_view(*port, prefix + "V1", q, q.select, "\"select\"");
        if (q.summary_id) create_view(*port, prefix + "V2", q, q.summary_select, "\"summary_select\"");
      }
    const long report_id = id(*port, repository);
    // The report's row comes before those of its sheets and runs, which refer to its id. A missing
    // expiry is bound as a null with its kind given explicitly, since the value itself has none to
    // show.
    port->run(fmt::format("INSERT INTO {}.vor4_batch_reports (br_id, br_name, br_workbook_name, br_eu_id, "
                          "br_rfu_id, br_auto_refresh, br_num_freq_units, br_expiry, br_report_schema, "
                          "br_element_state, br_created_by, br_created_date) "
                          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, user, localtimestamp(0))",
                          repository),
              {Bind{Value::number(report_id)}, Bind{r.name}, Bind{r.workbook}, Bind{owner.rows[0][0]},
               Bind{Value::number(r.unit)}, Bind{Value::number(r.auto_refresh ? 1 : 0)},
               Bind{Value::number(r.units)},
               Bind{r.expiry ? Value::number(*r.expiry) : Value(), Kind::Number}, Bind{schema}});
    // Each sheet with its parameters and queries; the queries are numbered through the report, and each
    // keeps its select as the result SQL, with the elements it depends on.
    std::vector<long> query_ids;
    // Runs parallel to query_ids: entry i of both belongs to the same query. The pointers lead
    // into `r`, which is const and lives until the package has been built.
    std::vector<const QueryDef*> queries;
    for (const SheetDef& sheet : r.sheets) {
      const long sheet_id = id(*port, repository);
      port->run(
          fmt::format("INSERT INTO {}.vor4_batch_sheets (bs_id, bs_br_id, bs_sheet_name, bs_sheet_id, "
                      "bs_element_state, bs_created_by, bs_created_date) "
                      "VALUES ($1, $2, $3, $4, 0, user, localtimestamp(0))",
                      repository),
          {Bind{Value::number(sheet_id)}, Bind{Value::number(report_id)}, Bind{sheet.name}, Bind{sheet.id}});
      for (const ParamDef& p : sheet.parameters) {
        std::vector<Bind> binds = {Bind{Value::number(id(*port, repository))}, Bind{p.name},
                                   Bind{Value::number(sheet_id)}};
        // The statement has six value placeholders, so six binds are added whatever the parameter
        // holds. With two values, $4 and $5 are filled and $6 to $9 are null.
        for (std::size_t v = 0; v < 6; ++v)
          binds.push_back(v < p.values.size() ? Bind{p.values[v]} : Bind{Value(), Kind::Varchar2});
        port->run(fmt::format("INSERT INTO {}.vor4_batch_params (bp_id, bp_name, bp_bs_id, bp_value1, "
                              "bp_value2, bp_value3, bp_value4, bp_value5, bp_value6, bp_element_state, "
                              "bp_created_by, bp_created_date) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, user, localtimestamp(0))",
                              repository),
                  binds);
      }
      for (const QueryDef& q : sheet.queries) {
        query_ids.push_back(id(*port, repository));
        queries.push_back(&q);
        std::vector<Bind> binds = {Bind{Value::number(query_ids.back())}, Bind{Value::number(sheet_id)},
                                   Bind{q.id}};
        // The select is cut into parts to fit the bq_result_sql columns, and unused parts are
        // bound as nulls. The statement names four such columns, $4 to $7, so kResultSqlParts and
        // the column list have to change together.
        const std::vector<std::string> parts = parts_of(q.select, kResultSqlPart);
        for (std::size_t i = 0; i < kResultSqlParts; ++i)
          binds.push_back(i < parts.size() ? Bind{parts[i]} : Bind{Value(), Kind::Varchar2});
        port->run(fmt::format("INSERT INTO {}.vor4_batch_queries (bq_id, bq_bs_id, bq_query_id, "
                              "bq_result_sql_1, bq_result_sql_2, bq_result_sql_3, bq_result_sql_4, "
                              "bq_element_state, bq_created_by, bq_created_date) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7, 0, user, localtimestamp(0))",
                              repository),
                  binds);
        // The column that receives the element depends on the kind of dependency. A column name
        // cannot be bound, so it is formatted into the statement, while type and element are
        // bound.
        for (const auto& [kind, element] : q.dependencies)
          port->run(fmt::format("INSERT INTO {0}.vor4_bq_deps (bqd_id, bqd_type, bqd_bq_id, {1}, "
                                "bqd_element_state, bqd_created_by, bqd_created_date) "
                                "VALUES (pg_catalog.nextval({2}), $1, $2, $3, 0, user, localtimestamp(0))",
                                repository, kind->column, id_sequence(repository)),
                    {Bind{std::string(kind->type)}, Bind{Value::number(query_ids.back())},
                     Bind{Value::number(element)}});
      }
    }
    port->run(fmt::format("INSERT INTO {}.vor4_br_runs (brr_id, brr_br_id, brr_run_number, brr_state, "
                          "brr_element_state, brr_created_by, brr_created_date) "
                          "VALUES (pg_catalog.nextval({}), $1, 1, 1, 0, user, localtimestamp(0))",
                          repository, id_sequence(repository)),
              {Bind{Value::number(report_id)}});
    // The run package, checked and stored in this same transaction.
    std::vector<RunQuery> run_queries;
    // Builds two lists in the same column order: columns a NUMBER and b DATE give "a NUMBER, b
    // DATE" for the result table and "batch_rec.a, batch_rec.b" for its insert. A change of order
    // in one alone would put values into the wrong columns.
    for (std::size_t i = 0; i < queries.size(); ++i) {
      RunQuery q{query_ids[i], "", "", queries[i]->summary_id};
      for (const auto& [name, type] : queries[i]->columns) {
        q.create_columns += (q.create_columns.empty() ? "" : ", ") + name + " " + type;
        q.insert_values += (q.insert_values.empty() ? "" : ", ") + std::string("batch_rec.") + name;
      }
      run_queries.push_back(std::move(q));
    }
    const auto [spec, body] = run_package(r.repository, report_id, stamp, run_queries);
    // Both units are parsed and matched against each other before either is stored. A compile
    // error at this point also undoes the views and rows written above.
    const auto spec_unit = parse_unit(spec), body_unit = parse_unit(body);
    check_body_matches(*spec_unit, *body_unit);
    // The source text is stored, not the parsed form, which only supplies name and kind. Raw
    // pointers are used because the elements of a braced list are const and a unique_ptr could not
    // be moved out of them.
    for (const auto& [unit, text] : {std::pair{spec_unit.get(), &spec}, std::pair{body_unit.get(), &body}})
      port->run(
          "INSERT INTO vor4_standin.plsql_units (schema_name, unit_name, unit_kind, source) VALUES ($1, $2, "
          "$3, $4)",
          {Bind{schema}, Bind{unit->name}, Bind{unit_kind_name(unit->kind)}, Bind{*text}});
    // The first job, through the package, recorded on the report; the date is the block's own value.
    Options options;
    options.schema = schema;
    if (!a.clock.empty()) options.clock = parse_iso_date(a.clock);
    options.out = &out;
    Executor ex(*port, *dictionary, options);
    // The block's variable j carries the job number from SubmitJob to the UPDATE, so the report's
    // row names the job that was just submitted. Running it before the commit keeps job and report
    // together: both are stored or neither is.
    ex.run_top(*parse_unit(
        fmt::format("DECLARE j NUMBER; first_run DATE := TO_DATE('{1}', 'YYYY-MM-DD HH24:MI:SS'); "
                    "BEGIN VOR4_BATCH_USER.SubmitJob(j, '{0}', first_run); "
                    "UPDATE {2}.vor4_batch_reports SET br_job_id = j, br_next_run_date = first_run "
                    "WHERE br_id OPERATOR(pg_catalog.=) {3}; END;",
                    stamp, iso_text(r.first_run), repository, report_id)));
    // The success message is written only after this, so it never announces a report whose commit
    // failed.
    port->commit();
    out << fmt::format("scheduled report {} (id {}) as VOR4_BATCH_PACKAGE{}, first run at {}\n",
                       tool::printable(r.name), report_id, stamp, iso_text(r.first_run));
    return tool::kExitOk;
  } catch (const DefinitionRefused& e) {
    // Creating a view is transactional in PostgreSQL, so the rollback removes the views along with
    // the rows.
    port->rollback();
    throw tool::UsageError("report refused, nothing was written: " + tool::printable(e.what()));
  } catch (const CompileError& e) {
    port->rollback();
    throw CommandEnded(kExitFailed, fmt::format("the run package does not compile, nothing was written: line "
                                                "{}: {}",
                                                e.line(), tool::printable(e.what())));
  } catch (const PlsqlError& e) {
    port->rollback();
    throw CommandEnded(kExitFailed, fmt::format("scheduling failed, nothing was written: error {}: {}",
                                                e.code(), tool::printable(e.what())));
  } catch (const ServerError& e) {
    port->rollback();
    throw CommandEnded(kExitFailed, "scheduling failed, nothing was written: " +
                                        tool::printable(tool::first_line(e.what())));
  }
}

// Reads everything with one statement that gives one row per report. The runs and result tables
// come from subqueries, not joins, so a report without them still appears, with nulls in those
// places.
int batch_list(const BatchArgs& a, std::ostream& out) {
  auto port = scheduler_port(a.server);
  try {
    // The repository in the schema, named by each relation, and pg_catalog's functions and operators.
    std::string schema = a.schema;
    // Without a named schema the connection's own is looked up, because the query below qualifies
    // each relation. current_schema() is null when nothing on the search path exists.
    if (schema.empty()) {
      const Value current = port->run("SELECT pg_catalog.current_schema()", {}).rows.at(0).at(0);
      if (current.is_null())
        throw CommandEnded(tool::kExitNoRepository,
                           "batch list: the connection's search path names no schema; give --schema");
      schema = to_text(current);
    } else {
      require_schema(*port, schema, "nothing was read");
      configure_session(*port, schema, "");
    }
    // The fifth column joins runs as number:state in order of their number: a first run in state 3
    // and a second in state 1 give "1:3 2:1".
    const Outcome reports = port->run(
        fmt::format("SELECT br.br_id, br.br_name, br.br_next_run_date, br.br_job_id, "
                    "(SELECT pg_catalog.string_agg(brr_run_number OPERATOR(pg_catalog.||) ':' "
                    "OPERATOR(pg_catalog.||) brr_state, ' ' ORDER BY brr_run_number) FROM {0}.vor4_br_runs "
                    "WHERE brr_br_id OPERATOR(pg_catalog.=) br.br_id), "
                    "(SELECT pg_catalog.string_agg(bqt_table_name, ' ' ORDER BY bqt_table_name) FROM "
                    "{0}.vor4_bq_tables t JOIN {0}.vor4_br_runs r ON r.brr_id OPERATOR(pg_catalog.=) "
                    "t.bqt_brr_id WHERE r.brr_br_id OPERATOR(pg_catalog.=) br.br_id) "
                    "FROM {0}.vor4_batch_reports br ORDER BY br.br_id",
                    quoted_name(schema)),
        {});
    // Nothing was changed; this only ends the transaction the reads opened. The rows are already
    // held in `reports`.
    port->commit();
    // A null becomes an empty string here, which the JSON output keeps; the plain output tests for
    // null itself and prints "none".
    auto text = [](const Value& v) {
      return v.is_null() ? std::string() : v.is_date() ? iso_text(v.date()) : to_text(v);
    };
    if (a.json) {
      // The values, ids included, are strings in the JSON. They do not pass through printable,
      // whose backslashes the JSON writer would escape a second time. With no reports the output
      // is an empty array, whereas the plain form prints nothing.
      nlohmann::json list = nlohmann::json::array();
      for (const Row& r : reports.rows)
        list.push_back({{"id", text(r[0])},
                        {"name", text(r[1])},
                        {"next_run", text(r[2])},
                        {"job", text(r[3])},
                        {"runs", text(r[4])},
                        {"result_tables", text(r[5])}});
      out << list.dump(2) << "\n";
      return tool::kExitOk;
    }
    for (const Row& r : reports.rows)
      out << fmt::format("{} {}: next run {}, job {}; runs (number:state) {}; result tables {}\n", text(r[0]),
                         tool::printable(text(r[1])), r[2].is_null() ? "none" : text(r[2]),
                         r[3].is_null() ? "none" : text(r[3]), r[4].is_null() ? "none" : text(r[4]),
                         r[5].is_null() ? "none" : tool::printable(text(r[5])));
    return tool::kExitOk;
  } catch (const ServerError& e) {
    throw CommandEnded(kExitFailed, "batch list failed: " + tool::first_line(e.what()));
  }
}

}  // namespace brinsql::scheduler
