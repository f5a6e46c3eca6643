#include "batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "dialect/postgresql/standin.h"
#include "dictionary.h"
#include "executor.h"
#include "parser.h"
#include "secrets.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kConnection = 4;

struct FrequencyUnit {
  const char* name;
  int id;
};
constexpr FrequencyUnit kUnits[] = {{"minute", 2000}, {"hour", 2001},  {"day", 2002},
                                    {"week", 2003},   {"month", 2004}, {"year", 2005}};

// The kinds of repository element a query may depend on, as VOR4_BQ_DEPS types them.
struct DependencyKind {
  const char* name;  // in the report definition
  const char* type;  // BQD_TYPE
  const char* column;
};
constexpr DependencyKind kDependencies[] = {
    {"item", "BID", "bid_it_id"}, {"filter", "BFILD", "bfild_fil_id"}, {"function", "BFUND", "bfund_fun_id"}};

struct QueryDef {
  std::string id;  // BQ_QUERY_ID; by default the query's number in the report
  std::string select, summary_select;
  std::optional<long> summary_id;
  std::vector<std::pair<std::string, std::string>> columns;  // name, type
  std::vector<std::pair<const DependencyKind*, long>> dependencies;
};

struct ParamDef {
  std::string name;
  std::vector<std::string> values;  // one to six
};

struct SheetDef {
  std::string name, id;
  std::vector<QueryDef> queries;
  std::vector<ParamDef> parameters;
};

struct ReportDef {
  std::string name, owner, workbook, repository;
  int unit = 0;
  long units = 1;
  bool auto_refresh = true;
  std::optional<long> expiry;
  Date first_run;
  std::vector<SheetDef> sheets;
  std::size_t query_count() const {
    std::size_t n = 0;
    for (const SheetDef& s : sheets) n += s.queries.size();
    return n;
  }
};

// Characters, not bytes: the text is UTF-8.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// `s` cut into parts of at most `width` characters, in order.
std::vector<std::string> parts_of(const std::string& s, std::size_t width) {
  std::vector<std::string> parts;
  std::size_t begin = 0, count = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const bool starts = i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    if (!starts) continue;
    if (count == width || (i == s.size() && i > begin)) {
      parts.push_back(s.substr(begin, i - begin));
      begin = i;
      count = 0;
    }
    ++count;
  }
  return parts;
}

// The longest select text that the query's rows keep: four result SQL columns of 250 characters.
constexpr std::size_t kResultSqlPart = 250, kResultSqlParts = 4;

class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool simple_name(const std::string& s) {
  return std::regex_match(s, std::regex("[A-Za-z][A-Za-z0-9_]{0,29}"));
}

// The column types a result table may have on the stand-in.
bool column_type(const std::string& s) {
  return std::regex_match(
      s, std::regex("(numeric(\\([0-9]{1,2}(,[0-9]{1,2})?\\))?|integer|bigint|text|varchar\\([0-9]{1,4}\\)|"
                    "timestamp(\\(0\\))?|date|boolean)",
                    std::regex::icase));
}

std::string literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string identifier(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

ReportDef read_definition(const std::string& path, const std::string& default_repository) {
  std::ifstream in(path);
  if (!in) throw Refused("cannot read " + path);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw Refused(std::string("the report definition is no JSON: ") + e.what());
  }
  auto text = [&](const nlohmann::json& o, const char* key, bool required) -> std::string {
    if (!o.contains(key) || o[key].is_null()) {
      if (required) throw Refused(std::string("the report definition lacks \"") + key + "\"");
      return "";
    }
    if (!o[key].is_string()) throw Refused(std::string("\"") + key + "\" is a text");
    return o[key].get<std::string>();
  };
  auto whole = [&](const nlohmann::json& o, const char* key) -> std::optional<long> {
    if (!o.contains(key) || o[key].is_null()) return std::nullopt;
    if (!o[key].is_number_integer()) throw Refused(std::string("\"") + key + "\" is a whole number");
    return o[key].get<long>();
  };
  if (!j.is_object()) throw Refused("the report definition is a JSON object");
  ReportDef r;
  r.name = text(j, "name", true);
  if (r.name.empty() || r.name.size() > 100) throw Refused("\"name\" has 1 to 100 characters");
  r.owner = text(j, "owner", true);
  r.workbook = text(j, "workbook", false);
  if (r.workbook.empty()) r.workbook = r.name;
  r.repository = text(j, "repository", false);
  if (r.repository.empty()) r.repository = default_repository;
  if (!simple_name(r.repository)) throw Refused("\"repository\" is a simple schema name");
  const std::string unit = text(j, "unit", true);
  for (const FrequencyUnit& u : kUnits)
    if (unit == u.name) r.unit = u.id;
  if (r.unit == 0) throw Refused("unknown unit \"" + unit + "\" (minute, hour, day, week, month, year)");
  r.units = whole(j, "units").value_or(1);
  if (r.units < 1) throw Refused("\"units\" is at least 1");
  if (j.contains("auto_refresh")) {
    if (!j["auto_refresh"].is_boolean()) throw Refused("\"auto_refresh\" is true or false");
    r.auto_refresh = j["auto_refresh"].get<bool>();
  }
  r.expiry = whole(j, "expiry");
  if (r.expiry && *r.expiry < 0) throw Refused("\"expiry\" is not negative");
  const auto first = parse_iso_date(text(j, "first_run", true));
  if (!first) throw Refused("\"first_run\" takes 'YYYY-MM-DD HH24:MI:SS'");
  r.first_run = *first;
  auto length = [&](const std::string& value, const char* what, std::size_t most) {
    if (value.empty() || characters(value) > most)
      throw Refused(fmt::format("{} has 1 to {} characters", what, most));
  };
  auto read_query = [&](const nlohmann::json& q, std::size_t number) {
    if (!q.is_object()) throw Refused("each query is a JSON object");
    QueryDef d;
    d.id = text(q, "id", false);
    if (d.id.empty()) d.id = std::to_string(number);
    length(d.id, "a query's \"id\"", 240);
    d.select = text(q, "select", true);
    if (characters(d.select) > kResultSqlPart * kResultSqlParts)
      throw Refused(fmt::format("query {}: \"select\" has at most {} characters", d.id,
                                kResultSqlPart * kResultSqlParts));
    d.summary_select = text(q, "summary_select", false);
    d.summary_id = whole(q, "summary_id");
    if (d.summary_select.empty() != !d.summary_id)
      throw Refused("a summary view needs its \"summary_id\", and back");
    if (!q.contains("columns") || !q["columns"].is_array() || q["columns"].empty())
      throw Refused("each query has \"columns\", a list of {\"name\", \"type\"}");
    for (const auto& c : q["columns"]) {
      if (!c.is_object()) throw Refused("each column is {\"name\", \"type\"}");
      const std::string name = text(c, "name", true), type = text(c, "type", true);
      if (!simple_name(name)) throw Refused("column name \"" + name + "\" is not a simple name");
      if (!column_type(type)) throw Refused("column type \"" + type + "\" is not one a result table takes");
      d.columns.emplace_back(name, type);
    }
    if (q.contains("depends_on")) {
      if (!q["depends_on"].is_array()) throw Refused("\"depends_on\" is a list of {\"type\", \"id\"}");
      for (const auto& e : q["depends_on"]) {
        if (!e.is_object()) throw Refused("each dependency is {\"type\", \"id\"}");
        const std::string kind = text(e, "type", true);
        const DependencyKind* found = nullptr;
        for (const DependencyKind& k : kDependencies)
          if (kind == k.name) found = &k;
        if (!found) throw Refused("unknown dependency type \"" + kind + "\" (item, filter, function)");
        const auto element = whole(e, "id");
        if (!element) throw Refused("each dependency names its element's \"id\"");
        const std::pair<const DependencyKind*, long> dependency{found, *element};
        if (std::find(d.dependencies.begin(), d.dependencies.end(), dependency) != d.dependencies.end())
          throw Refused(fmt::format("query {} names its dependency on {} {} twice", d.id, kind, *element));
        d.dependencies.push_back(dependency);
      }
    }
    return d;
  };
  auto read_parameters = [&](const nlohmann::json& o, SheetDef& sheet) {
    if (!o.contains("parameters")) return;
    if (!o["parameters"].is_array()) throw Refused("\"parameters\" is a list of {\"name\", \"values\"}");
    for (const auto& p : o["parameters"]) {
      if (!p.is_object()) throw Refused("each parameter is {\"name\", \"values\"}");
      ParamDef d;
      d.name = text(p, "name", true);
      length(d.name, "a parameter's \"name\"", 100);
      if (!p.contains("values") || !p["values"].is_array() || p["values"].empty() || p["values"].size() > 6)
        throw Refused("parameter " + d.name + ": \"values\" is a list of one to six texts");
      for (const auto& v : p["values"]) {
        if (!v.is_string()) throw Refused("parameter " + d.name + ": each value is a text");
        d.values.push_back(v.get<std::string>());
        if (characters(d.values.back()) > 250)
          throw Refused("parameter " + d.name + ": a value has at most 250 characters");
      }
      if (d.values[0].empty()) throw Refused("parameter " + d.name + ": the first value is not empty");
      for (const ParamDef& other : sheet.parameters)
        if (other.name == d.name)
          throw Refused("sheet " + sheet.name + " names parameter " + d.name + " twice");
      sheet.parameters.push_back(std::move(d));
    }
  };
  auto read_queries = [&](const nlohmann::json& o, SheetDef& sheet, std::size_t& number) {
    if (!o.contains("queries") || !o["queries"].is_array() || o["queries"].empty())
      throw Refused("\"queries\" is a list of one query or more");
    for (const auto& q : o["queries"]) {
      sheet.queries.push_back(read_query(q, ++number));
      for (std::size_t i = 0; i + 1 < sheet.queries.size(); ++i)
        if (sheet.queries[i].id == sheet.queries.back().id)
          throw Refused("sheet " + sheet.name + " has two queries of id " + sheet.queries.back().id);
    }
  };
  // Either "sheets", each with its queries and parameters, or "queries" (and "parameters") of one sheet.
  std::size_t number = 0;
  if (j.contains("sheets")) {
    if (j.contains("queries") || j.contains("parameters"))
      throw Refused("a report has \"sheets\" or \"queries\", not both");
    if (!j["sheets"].is_array() || j["sheets"].empty())
      throw Refused("\"sheets\" is a list of one sheet or more");
    for (const auto& s : j["sheets"]) {
      if (!s.is_object()) throw Refused("each sheet is a JSON object");
      SheetDef sheet;
      sheet.name = text(s, "name", true);
      length(sheet.name, "a sheet's \"name\"", 240);
      sheet.id = text(s, "id", false);
      if (sheet.id.empty()) sheet.id = std::to_string(r.sheets.size() + 1);
      length(sheet.id, "a sheet's \"id\"", 240);
      for (const SheetDef& other : r.sheets)
        if (other.id == sheet.id) throw Refused("the report has two sheets of id " + sheet.id);
      read_queries(s, sheet, number);
      read_parameters(s, sheet);
      r.sheets.push_back(std::move(sheet));
    }
  } else {
    SheetDef sheet{"Sheet 1", "1", {}, {}};
    read_queries(j, sheet, number);
    read_parameters(j, sheet);
    r.sheets.push_back(std::move(sheet));
  }
  if (r.query_count() > 99) throw Refused("a report has at most 99 queries");
  return r;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

long id(Port& port, const std::string& repository) {
  return std::stol(
      to_text(port.run(fmt::format("SELECT nextval('{}.vor4_id_seq')", repository), {}).rows.at(0).at(0)));
}

}  // namespace

std::pair<std::string, std::string> run_package(const std::string& repository, long report_id,
                                                const std::string& stamp,
                                                const std::vector<RunQuery>& queries) {
  std::string calls;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const RunQuery& q = queries[i];
    calls += fmt::format(
        "      VOR4_BATCH_USER.ExecuteQuery('<REPOSITORY>', '<STAMP>', runId, runNo, userName, {}, {},\n"
        "                                   {}, {},\n"
        "                                   commitSize, rowFetchLimit{});\n",
        q.query_id, i + 1, literal(q.create_columns), literal(q.insert_values),
        q.summary_id ? fmt::format(", sumoId => {}", *q.summary_id) : "");
  }
  std::string text = tool::kStandin_batch_run_package;
  text = replace_all(text, "<QUERIES>\n", calls);
  text = replace_all(text, "<STAMP>", stamp);
  text = replace_all(text, "<REPORT_ID>", std::to_string(report_id));
  text = replace_all(text, "<REPOSITORY>", repository);
  const auto slash = text.find("\n/\n");
  return {text.substr(0, slash + 1), text.substr(slash + 3)};
}

int batch_schedule(const BatchArgs& a, std::ostream& out, std::ostream& err) {
  if (a.server.empty() || a.report.empty()) {
    err << "brinsql: batch schedule needs --server URI and --report FILE\n";
    return kUsage;
  }
  if (!a.clock.empty() && !parse_iso_date(a.clock)) {
    err << "brinsql: --clock takes 'YYYY-MM-DD HH24:MI:SS'\n";
    return kUsage;
  }
  std::unique_ptr<Port> port = connect_or_say(a.server, err);
  if (!port) return kConnection;
  try {
    std::string schema = a.schema;
    prepare_session(*port, schema, a.clock);
    const ReportDef r = read_definition(a.report, schema);
    const Outcome owner =
        port->run(fmt::format("SELECT eu_id FROM {}.vor4_vor_users WHERE eu_username = $1", r.repository),
                  {Bind{r.owner}});
    if (owner.rows.empty()) throw Refused("unknown owner \"" + r.owner + "\"");
    // The time stamp: now, a second later for as long as a package of that name exists.
    Date now = a.clock.empty() ? to_date(port->run("SELECT localtimestamp(0)", {}).rows.at(0).at(0))
                               : *parse_iso_date(a.clock);
    auto dictionary = port_dictionary(*port, schema);
    std::string stamp;
    for (;; now.seconds += 1) {
      stamp = date_text(now, "YYMMDDHH24MISS");
      if (!dictionary->source("VOR4_BATCH_PACKAGE" + stamp, UnitKind::Package)) break;
    }
    const long report_id = id(*port, r.repository);
    port->run(fmt::format("INSERT INTO {}.vor4_batch_reports (br_id, br_name, br_workbook_name, br_eu_id, "
                          "br_rfu_id, br_auto_refresh, br_num_freq_units, br_expiry, br_report_schema, "
                          "br_element_state, br_created_by, br_created_date) "
                          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, user, localtimestamp(0))",
                          r.repository),
              {Bind{Value::number(report_id)}, Bind{r.name}, Bind{r.workbook}, Bind{owner.rows[0][0]},
               Bind{Value::number(r.unit)}, Bind{Value::number(r.auto_refresh ? 1 : 0)},
               Bind{Value::number(r.units)},
               Bind{r.expiry ? Value::number(*r.expiry) : Value(), Kind::Number}, Bind{schema}});
    // Each sheet with its parameters and queries; the queries are numbered through the report, and each
    // keeps its select as the result SQL, with the elements it depends on.
    std::vector<long> query_ids;
    std::vector<const QueryDef*> queries;
    for (const SheetDef& sheet : r.sheets) {
      const long sheet_id = id(*port, r.repository);
      port->run(
          fmt::format("INSERT INTO {}.vor4_batch_sheets (bs_id, bs_br_id, bs_sheet_name, bs_sheet_id, "
                      "bs_element_state, bs_created_by, bs_created_date) "
                      "VALUES ($1, $2, $3, $4, 0, user, localtimestamp(0))",
                      r.repository),
          {Bind{Value::number(sheet_id)}, Bind{Value::number(report_id)}, Bind{sheet.name}, Bind{sheet.id}});
      for (const ParamDef& p : sheet.parameters) {
        std::vector<Bind> binds = {Bind{Value::number(id(*port, r.repository))}, Bind{p.name},
                                   Bind{Value::number(sheet_id)}};
        for (std::size_t v = 0; v < 6; ++v)
          binds.push_back(v < p.values.size() ? Bind{p.values[v]} : Bind{Value(), Kind::Varchar2});
        port->run(fmt::format("INSERT INTO {}.vor4_batch_params (bp_id, bp_name, bp_bs_id, bp_value1, "
                              "bp_value2, bp_value3, bp_value4, bp_value5, bp_value6, bp_element_state, "
                              "bp_created_by, bp_created_date) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, user, localtimestamp(0))",
                              r.repository),
                  binds);
      }
      for (const QueryDef& q : sheet.queries) {
        query_ids.push_back(id(*port, r.repository));
        queries.push_back(&q);
        std::vector<Bind> binds = {Bind{Value::number(query_ids.back())}, Bind{Value::number(sheet_id)},
                                   Bind{q.id}};
        const std::vector<std::string> parts = parts_of(q.select, kResultSqlPart);
        for (std::size_t i = 0; i < kResultSqlParts; ++i)
          binds.push_back(i < parts.size() ? Bind{parts[i]} : Bind{Value(), Kind::Varchar2});
        port->run(fmt::format("INSERT INTO {}.vor4_batch_queries (bq_id, bq_bs_id, bq_query_id, "
                              "bq_result_sql_1, bq_result_sql_2, bq_result_sql_3, bq_result_sql_4, "
                              "bq_element_state, bq_created_by, bq_created_date) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7, 0, user, localtimestamp(0))",
                              r.repository),
                  binds);
        for (const auto& [kind, element] : q.dependencies)
          port->run(fmt::format("INSERT INTO {0}.vor4_bq_deps (bqd_id, bqd_type, bqd_bq_id, {1}, "
                                "bqd_element_state, bqd_created_by, bqd_created_date) "
                                "VALUES (nextval('{0}.vor4_id_seq'), $1, $2, $3, 0, user, localtimestamp(0))",
                                r.repository, kind->column),
                    {Bind{std::string(kind->type)}, Bind{Value::number(query_ids.back())},
                     Bind{Value::number(element)}});
      }
    }
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const QueryDef& q = *queries[i];
      std::string names;
      for (const auto& c : q.columns) names += (names.empty() ? "" : ", ") + c.first;
      const std::string prefix = fmt::format("{}.VOR4_B{}Q{}", identifier(schema), stamp, i + 1);
      port->run(fmt::format("CREATE VIEW {}V1 ({}) AS {}", prefix, names, q.select), {});
      if (q.summary_id)
        port->run(fmt::format("CREATE VIEW {}V2 ({}) AS {}", prefix, names, q.summary_select), {});
    }
    port->run(fmt::format("INSERT INTO {}.vor4_br_runs (brr_id, brr_br_id, brr_run_number, brr_state, "
                          "brr_element_state, brr_created_by, brr_created_date) "
                          "VALUES (nextval('{}.vor4_id_seq'), $1, 1, 1, 0, user, localtimestamp(0))",
                          r.repository, r.repository),
              {Bind{Value::number(report_id)}});
    // The run package, checked and stored in this same transaction.
    std::vector<RunQuery> run_queries;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      RunQuery q{query_ids[i], "", "", queries[i]->summary_id};
      for (const auto& [name, type] : queries[i]->columns) {
        q.create_columns += (q.create_columns.empty() ? "" : ", ") + name + " " + type;
        q.insert_values += (q.insert_values.empty() ? "" : ", ") + std::string("batch_rec.") + name;
      }
      run_queries.push_back(std::move(q));
    }
    const auto [spec, body] = run_package(r.repository, report_id, stamp, run_queries);
    const auto spec_unit = parse_unit(spec), body_unit = parse_unit(body);
    check_body_matches(*spec_unit, *body_unit);
    for (const auto& [unit, text] : {std::pair{spec_unit.get(), &spec}, std::pair{body_unit.get(), &body}})
      port->run(
          "INSERT INTO vor4_standin.plsql_units (schema_name, unit_name, unit_kind, source) VALUES ($1, $2, "
          "$3, $4)",
          {Bind{schema}, Bind{unit->name}, Bind{unit_kind_name(unit->kind)}, Bind{*text}});
    // The first job, through the package, recorded on the report.
    Options options;
    options.schema = schema;
    if (!a.clock.empty()) options.clock = parse_iso_date(a.clock);
    options.out = &out;
    Executor ex(*port, *dictionary, options);
    ex.run_top(
        *parse_unit(fmt::format("DECLARE j NUMBER; BEGIN VOR4_BATCH_USER.SubmitJob(j, '{0}', TO_DATE('{1}', "
                                "'YYYY-MM-DD HH24:MI:SS')); "
                                "UPDATE {2}.vor4_batch_reports SET br_job_id = j, br_next_run_date = "
                                "TO_DATE('{1}', 'YYYY-MM-DD HH24:MI:SS') "
                                "WHERE br_id = {3}; END;",
                                stamp, iso_text(r.first_run), r.repository, report_id)));
    port->commit();
    out << fmt::format("scheduled report {} (id {}) as VOR4_BATCH_PACKAGE{}, first run at {}\n", r.name,
                       report_id, stamp, iso_text(r.first_run));
    return kOk;
  } catch (const Refused& e) {
    port->rollback();
    err << "brinsql: report refused, nothing was written: " << e.what() << "\n";
    return kUsage;
  } catch (const CompileError& e) {
    port->rollback();
    err << fmt::format("brinsql: the run package does not compile, nothing was written: line {}: {}\n",
                       e.line(), e.what());
    return kFailed;
  } catch (const PlsqlError& e) {
    port->rollback();
    err << fmt::format("brinsql: scheduling failed, nothing was written: error {}: {}\n", e.code(), e.what());
    return kFailed;
  } catch (const ServerError& e) {
    port->rollback();
    err << "brinsql: scheduling failed, nothing was written: " << e.what() << "\n";
    return kFailed;
  }
}

int batch_list(const BatchArgs& a, std::ostream& out, std::ostream& err) {
  if (a.server.empty()) {
    err << "brinsql: batch list needs --server URI\n";
    return kUsage;
  }
  try {
    auto port = connect_port(a.server);
    if (!a.schema.empty()) configure_session(*port, a.schema, "");
    const Outcome reports = port->run(
        "SELECT br.br_id, br.br_name, br.br_next_run_date, br.br_job_id, "
        "(SELECT string_agg(brr_run_number || ':' || brr_state, ' ' ORDER BY brr_run_number) FROM "
        "vor4_br_runs "
        "WHERE brr_br_id = br.br_id), "
        "(SELECT string_agg(bqt_table_name, ' ' ORDER BY bqt_table_name) FROM vor4_bq_tables t JOIN "
        "vor4_br_runs r "
        "ON r.brr_id = t.bqt_brr_id WHERE r.brr_br_id = br.br_id) FROM vor4_batch_reports br ORDER BY "
        "br.br_id",
        {});
    port->commit();
    auto text = [](const Value& v) {
      return v.is_null() ? std::string() : v.is_date() ? iso_text(v.date()) : to_text(v);
    };
    if (a.json) {
      nlohmann::json list = nlohmann::json::array();
      for (const Row& r : reports.rows)
        list.push_back({{"id", text(r[0])},
                        {"name", text(r[1])},
                        {"next_run", text(r[2])},
                        {"job", text(r[3])},
                        {"runs", text(r[4])},
                        {"result_tables", text(r[5])}});
      out << list.dump(2) << "\n";
      return kOk;
    }
    for (const Row& r : reports.rows)
      out << fmt::format("{} {}: next run {}, job {}; runs (number:state) {}; result tables {}\n", text(r[0]),
                         text(r[1]), r[2].is_null() ? "none" : text(r[2]),
                         r[3].is_null() ? "none" : text(r[3]), r[4].is_null() ? "none" : text(r[4]),
                         r[5].is_null() ? "none" : text(r[5]));
    return kOk;
  } catch (const ServerError& e) {
    err << "brinsql: batch list failed: " << tool::redact(e.what(), tool::connection_secrets(a.server))
        << "\n";
    return kFailed;
  }
}

}  // namespace brinsql::plsql
