#include "verify.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string_view>
#include <utility>

#include "classes.h"
#include "dialect/dialect.h"
#include "dialect/verify_queries.h"
#include "exit_status.h"
#include "line_diff.h"
#include "loader.h"
#include "operation.h"
#include "printable.h"
#include "sql_text.h"
#include "upgrade/upgrade.h"

namespace brinsql::tool {

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---------------------------------------------------------------------------------------------------------
// Facts read from the catalog.

struct Fact {
  std::string owner;  // the table the fact belongs to ("" for none)
  std::string detail;
};

using FactKey = std::pair<std::string, std::string>;  // kind, object
using Facts = std::map<FactKey, Fact>;

// A seed row: its key, and its values without the columns that the connection or the clock fill in.
using Rows = std::map<std::string, nlohmann::json>;

struct Shape {
  Facts facts;
  std::map<std::string, Rows> rows;  // by table
};

// The seed rows of one table as the catalogue writes them: the table, and the columns whose values come
// from the connection (the user, the clock) rather than from the statement.
struct SeedTable {
  std::string table;
  std::string first_column;        // lower case; the rows' key where the table has no primary key
  std::set<std::string> variable;  // lower case
};

// The seed tables of the catalogue, from its insert templates ("insert into T (columns) VALUES (...)" or
// "... SELECT values FROM ..."): a value that holds an alternation is the connection's, not the catalogue's.
std::vector<SeedTable> seed_tables(std::span<const InstallStep> install) {
  std::vector<SeedTable> out;
  static constexpr std::string_view kInsert = "insert into ";
  for (const InstallStep& s : install) {
    if (s.stepClass != InsertRows) continue;
    const std::string_view sql = s.sqlText;
    if (!sql.starts_with(kInsert)) continue;
    const std::size_t name_end = sql.find(' ', kInsert.size());
    const std::string table(sql.substr(kInsert.size(), name_end - kInsert.size()));
    // The name is written into the query that reads the rows.
    if (!plain_identifier(table))
      throw DatabaseError("step inserts into \"" + table + "\", not a plain table name");
    const std::size_t open = sql.find('(', name_end);
    if (open == sql.npos) continue;
    const std::string_view column_list = parenthesised(sql, open);
    const std::size_t rest = open + column_list.size() + 2;
    std::string_view values;
    if (const auto v = sql.find("VALUES (", rest); v != sql.npos) {
      values = parenthesised(sql, v + 7);
    } else if (const auto select = sql.find("SELECT ", rest); select != sql.npos) {
      values = sql.substr(select + 7);
      if (const auto from = values.find(" FROM "); from != values.npos) values = values.substr(0, from);
    }
    auto it = std::find_if(out.begin(), out.end(), [&](const SeedTable& t) { return t.table == table; });
    const auto columns = split_list(column_list);
    if (it == out.end()) it = out.insert(out.end(), SeedTable{table, lower(columns.front()), {}});
    const auto given = split_list(values);
    for (std::size_t i = 0; i < columns.size() && i < given.size(); ++i)
      if (given[i].find("<NONODBC>") != std::string::npos) it->variable.insert(lower(columns[i]));
  }
  return out;
}

// The seed tables' names as the catalog holds them.
std::vector<std::string> table_names(const std::vector<SeedTable>& seeds) {
  std::vector<std::string> out;
  for (const SeedTable& seed : seeds) out.push_back(lower(seed.table));
  return out;
}

void add_rows(Facts& facts, const ResultRows& rows) {
  for (const auto& row : rows) {
    if (row.size() != 4 || !row[0] || !row[1]) continue;
    facts[{*row[0], *row[1]}] = Fact{row[2].value_or(""), row[3].value_or("")};
  }
}

struct ReadOptions {
  const VerifyQueries& queries;
  std::string prelude_schema;
  std::string grantee;
  bool schema_usage = false;
};

// Reads the repository in `schema` (a checked identifier) from the catalog, within the open transaction.
Shape read_shape(Session& session, const std::string& schema, const std::vector<SeedTable>& seeds,
                 const ReadOptions& options) {
  Shape shape;
  const VerifyQueries& q = options.queries;
  session.execute(q.search_path(schema, options.prelude_schema));
  for (const std::string& query : q.facts()) add_rows(shape.facts, session.query(query));
  if (!options.grantee.empty()) {
    session.query(q.name_grantee(options.grantee));
    add_rows(shape.facts, session.query(q.grant_facts()));
    if (options.schema_usage) add_rows(shape.facts, session.query(q.schema_grant_facts(false)));
  }
  for (const SeedTable& seed : seeds) {
    if (!shape.facts.count({"relation", seed.table})) continue;
    std::vector<std::string> key;
    if (auto k = shape.facts.find({"key columns", seed.table}); k != shape.facts.end()) {
      for (const std::string& c : split_list(k->second.detail)) key.push_back(c);
    } else {
      key.push_back(seed.first_column);
    }
    Rows& rows = shape.rows[seed.table];
    for (const auto& row : session.query(q.rows_as_json(lower(seed.table)))) {
      if (!row.empty() && row[0]) {
        nlohmann::json values = nlohmann::json::parse(*row[0]);
        for (const std::string& c : seed.variable) values.erase(c);
        std::string id;
        for (const std::string& c : key)
          id += (id.empty() ? "" : ", ") + upper(c) + " " + (values.contains(c) ? values[c].dump() : "?");
        rows[id] = std::move(values);
      }
    }
  }
  return shape;
}

// ---------------------------------------------------------------------------------------------------------
// The expected repository in a scratch schema.

// Which statements of an operation run: all of them, or all but its epilogue.
enum class Part { All, BeforeEpilogue, Epilogue };

// Executes the statements of an operation on `target`, as `run` would, inside the open transaction; a
// failure is told as `doing` (a phrase) failed.
void run_part(Session& session, std::span<const InstallStep> install, const std::string& operation,
              const Target& target, Part part, const std::string& doing) {
  const Operation* op = find_operation(operation);
  if (op == nullptr) throw DatabaseError("no operation " + operation);
  const RunOptions options = run_options(*op, target, {});
  std::vector<std::string> statements;
  if (part != Part::Epilogue) {
    // The dialect's set-up (the target's schema first on the search path), its installer, the prologue.
    statements = options.prologue;
    for (PlannedStep& s : plan(install, *op, target)) statements.push_back(std::move(s.sql));
  }
  if (part != Part::BeforeEpilogue)
    statements.insert(statements.end(), options.epilogue.begin(), options.epilogue.end());
  for (const std::string& s : statements) {
    try {
      session.execute(s);
    } catch (const DatabaseError& e) {
      throw DatabaseError(doing + " failed: " + e.what());
    }
  }
}

// The first column of a one-row query.
std::optional<std::string> single(Session& session, const std::string& query) {
  const auto rows = session.query(query);
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

// The connected user and the owner of the schema read, for messages.
struct Reached {
  std::string role;
  std::string owner;
};

// Refuses, before any statement that makes something, what verify cannot judge on this connection: a
// schema that is missing or that the connected user may not use (whose objects it would find missing),
// and a scratch schema it may not make.
Reached check_reachable(Session& session, const ServerDialect& dialect, const VerifyQueries& queries,
                        const Target& target) {
  const std::optional<TargetState> state = dialect.read_target(session, target, {});
  if (!state) return {};
  const TargetState& t = *state;
  if (t.schema.empty())
    throw CommandEnded(kExitNoRepository, "the search path (" + printable(t.search_path) +
                                              ") names no schema that exists; give --schema");
  if (!t.exists)
    throw CommandEnded(kExitNoRepository, "schema " + schema_shown(t.schema) + " does not exist");
  if (!t.usage)
    throw CommandEnded(kExitDenied, "permission denied for schema " + schema_shown(t.schema) + ": role " +
                                        printable(t.role) + " lacks USAGE on it (its owner " +
                                        printable(t.owner) + " grants it)");
  const auto rows = session.query(queries.scratch_allowed());
  if (rows.size() != 1 || rows[0].size() != 5)
    throw DatabaseError("the privilege that the scratch schema needs could not be read");
  const auto& r = rows[0];
  if (r[0] != Value("1"))
    throw CommandEnded(kExitDenied, "permission denied for " + r[2].value_or("") + " " +
                                        in_quotes(r[3].value_or("")) + ": role " + printable(t.role) +
                                        " lacks " + r[1].value_or("") +
                                        " on it, which verify needs for the scratch schema it makes the "
                                        "expected repository in (its owner " +
                                        printable(r[4].value_or("")) + " grants it)");
  return {t.role, t.owner};
}

// ---------------------------------------------------------------------------------------------------------
// Comparison.

std::string label(const FactKey& key, const Fact* expected, const Fact* found, const std::string& grantee) {
  const auto& [kind, object] = key;
  if (kind == "relation") return (expected ? expected->detail : found->detail) + " " + object;
  if (kind == "grant") return "privileges of " + grantee + " on " + object;
  if (kind == "public grant") return "privileges of PUBLIC on " + object;
  return kind + " " + object;
}

// The kind of object a difference is about, by which the summary counts it.
std::string kind_of(const FactKey& key, const Fact* expected, const Fact* found) {
  if (key.first == "relation") return expected ? expected->detail : found->detail;
  if (key.first == "grant") return "privileges";
  if (key.first == "public grant") return "PUBLIC privileges";
  return key.first;
}

// The relative order of the columns both sides hold.
std::string common_order(const std::string& order, const std::set<std::string>& common) {
  std::string out;
  for (const std::string& c : split_list(order))
    if (common.count(c)) out += (out.empty() ? "" : ", ") + c;
  return out;
}

std::set<std::string> column_set(const std::string& order) {
  const auto list = split_list(order);
  return {list.begin(), list.end()};
}

// The values of the columns that both rows hold: a column one table lacks is a difference of its own.
nlohmann::json shared(const nlohmann::json& row, const nlohmann::json& other) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [column, value] : row.items())
    if (other.contains(column)) out[column] = value;
  return out;
}

std::string row_values(const nlohmann::json& row, const nlohmann::json* other) {
  std::string out;
  for (const auto& [column, value] : row.items()) {
    if (other && other->contains(column) && (*other)[column] == value) continue;
    out += (out.empty() ? "" : ", ") + upper(column) + " " + value.dump();
  }
  return out.empty() ? "(none)" : out;
}

void compare_rows(const Shape& expected, const Shape& found, const Facts& missing_tables,
                  const std::set<std::string>& from_prior, VerifyReport& report) {
  for (const auto& [table, rows] : expected.rows) {
    if (missing_tables.count({"relation", table})) continue;
    // Where the prior repository's rows stand for the seed rows, a difference is shown, not judged.
    auto& judged = from_prior.count(table) ? report.unjudged : report.differences;
    const auto f = found.rows.find(table);
    static const Rows kNone;
    const Rows& live = f == found.rows.end() ? kNone : f->second;
    for (const auto& [id, values] : rows) {
      ++report.compared;
      const std::string object = "row " + table + " (" + id + ")";
      const auto l = live.find(id);
      if (l == live.end())
        judged.push_back({object, row_values(values, nullptr), "missing", "row"});
      else if (const nlohmann::json want = shared(values, l->second), have = shared(l->second, values);
               want != have)
        judged.push_back({object, row_values(want, &have), row_values(have, &want), "row"});
    }
    for (const auto& [id, values] : live)
      if (!rows.count(id))
        report.unjudged.push_back(
            {"row " + table + " (" + id + ")", "no row", row_values(values, nullptr), "row"});
  }
}

// A view or result table that the batch package makes for a scheduled report: VOR4_B, the report's
// twelve-digit stamp, Q and the query's number, then V1 or V2 (its views) or R and a run's number.
bool scheduled_report_object(const std::string& name) {
  static const std::regex form("VOR4_B[0-9]{12}Q[0-9]+(V[12]|R[0-9]+)");
  return std::regex_match(upper(name), form);
}

VerifyReport compare(const Shape& expected, const Shape& found, const std::string& grantee,
                     const std::set<std::string>& from_prior) {
  VerifyReport report;
  // A table that one side lacks is one difference; its columns, constraints, rows and privileges are not
  // listed again.
  Facts absent;
  std::set<FactKey> keys;
  for (const auto& [k, v] : expected.facts) keys.insert(k);
  for (const auto& [k, v] : found.facts) keys.insert(k);
  for (const FactKey& k : keys)
    if (k.first == "relation" && (!expected.facts.count(k) || !found.facts.count(k))) absent[k] = {};
  std::vector<std::pair<FactKey, Fact>> lost, gained;  // constraints and indexes only one side holds
  for (const FactKey& key : keys) {
    const auto e = expected.facts.find(key);
    const auto f = found.facts.find(key);
    const Fact* ef = e == expected.facts.end() ? nullptr : &e->second;
    const Fact* ff = f == found.facts.end() ? nullptr : &f->second;
    const std::string& owner = ef ? ef->owner : ff->owner;
    if (key.first == "key columns") continue;
    // What a scheduled report made is the repository's, not the catalogue's: named apart, not judged.
    if (!ef && (scheduled_report_object(key.second) || scheduled_report_object(owner))) {
      if (key.first == "relation") report.scheduled_report_objects.push_back(ff->detail + " " + key.second);
      continue;
    }
    if (key.first != "relation" && !owner.empty() && absent.count({"relation", owner})) continue;
    if (ef) ++report.compared;
    if (key.first == "column order") {
      if (!ef || !ff) continue;
      std::set<std::string> common;
      const auto found_columns = column_set(ff->detail);
      for (const std::string& c : column_set(ef->detail))
        if (found_columns.count(c)) common.insert(c);
      const std::string want = common_order(ef->detail, common), have = common_order(ff->detail, common);
      if (want != have)
        report.differences.push_back({"column order of " + key.second, want, have, "column order"});
      continue;
    }
    const std::string none = key.first == "grant" || key.first == "public grant" ? "none" : "missing";
    if (ef && ff && ef->detail == ff->detail) continue;
    if ((key.first == "constraint" || key.first == "index") && (!ef || !ff)) {
      (ef ? lost : gained).push_back({key, ef ? *ef : *ff});
      continue;
    }
    report.differences.push_back(
        {label(key, ef, ff, grantee), ef ? ef->detail : none, ff ? ff->detail : none, kind_of(key, ef, ff)});
  }
  // A constraint or index that is there under another name, with the same definition, is one difference.
  for (const auto& entry : lost) {
    const auto& [key, fact] = entry;
    auto same = std::find_if(gained.begin(), gained.end(), [&entry](const auto& g) {
      return g.first.first == entry.first.first && g.second.detail == entry.second.detail;
    });
    if (same != gained.end()) {
      report.differences.push_back({key.first + " " + key.second,
                                    "named " + key.second + " (" + fact.detail + ")",
                                    "named " + same->first.second, key.first});
      gained.erase(same);
    } else {
      report.differences.push_back({key.first + " " + key.second, fact.detail, "missing", key.first});
    }
  }
  for (const auto& [key, fact] : gained)
    report.differences.push_back({key.first + " " + key.second, "missing", fact.detail, key.first});
  compare_rows(expected, found, absent, from_prior, report);
  auto by_object = [](const Difference& a, const Difference& b) { return a.object < b.object; };
  std::stable_sort(report.differences.begin(), report.differences.end(), by_object);
  std::stable_sort(report.unjudged.begin(), report.unjudged.end(), by_object);
  return report;
}

}  // namespace

VerifyReport verify_repository(Session& session, std::span<const InstallStep> install,
                               std::span<const UpgradeStep> chain, const Target& target,
                               const std::string& schema) {
  const ServerDialect& dialect = dialect_for(target.profile.dialect);
  const CatalogQueries* catalog = dialect.catalog();
  if (catalog == nullptr)
    throw DatabaseError("verify reads no server of dialect " +
                        std::string(to_string(target.profile.dialect)));
  const VerifyQueries& queries = catalog->verify();
  const std::vector<SeedTable> seeds = seed_tables(install);
  const std::string& grantee = target.user;
  // The grantee's privileges on the schema itself count where the schema is named.
  const bool schema_usage = !grantee.empty() && !schema.empty();
  ReadOptions options{queries, target.profile.prelude_schema, grantee, false};
  Shape expected, found;
  std::string live = schema;
  bool upgraded = false;
  session.begin();
  try {
    const Reached reached =
        check_reachable(session, dialect, queries, make_target(target.profile, schema, grantee));
    const std::string role = printable(reached.role);
    if (live.empty()) {
      live = single(session, queries.current_schema()).value_or(std::string{});
      if (live.empty()) throw DatabaseError("the connection has no current schema: give --schema");
    }
    {
      const auto unreadable = session.query(queries.unreadable_tables(live, table_names(seeds)));
      if (!unreadable.empty() && unreadable[0].size() == 2)
        throw CommandEnded(kExitDenied, "permission denied for table " +
                                            in_quotes(unreadable[0][0].value_or("")) + ": role " + role +
                                            " lacks SELECT on it, whose rows verify compares (its owner " +
                                            printable(unreadable[0][1].value_or("")) + " grants it)");
    }
    if (!grantee.empty() && single(session, queries.role_exists(grantee)) != Value("1"))
      throw DatabaseError("the grantee " + grantee + " is not a role of the server");
    if (schema_usage && single(session, queries.grants_as_owner(live)) != Value("1"))
      throw CommandEnded(kExitDenied,
                         "verify --grantee " + grantee + " judges the privileges on schema " +
                             schema_shown(live) + " by granting them anew as its owner " +
                             printable(reached.owner) + " in the transaction it rolls back; role " + role +
                             " may not: verify as " + printable(reached.owner) + " or a superuser");
    session.execute(queries.make_scratch());
    const std::string scratch = single(session, queries.scratch_schema()).value_or(std::string{});
    if (scratch.empty()) throw DatabaseError("the scratch schema could not be made");
    const Target expected_target = make_target(target.profile, scratch, grantee, target.index_storage);
    run_part(session, install, "create", expected_target, Part::All,
             "making the expected repository (create) in a scratch schema");
    if (!grantee.empty())
      run_part(session, install, "grant", expected_target, Part::BeforeEpilogue,
               "making the expected repository (grant) in a scratch schema");
    expected = read_shape(session, scratch, seeds, options);
    options.schema_usage = schema_usage;
    found = read_shape(session, live, seeds, options);
    // An upgrade leaves the prior release's tables in place, its version table among them.
    upgraded = single(session, queries.holds_prior_release()) == Value("1");
    if (schema_usage) {
      // The grant operation's epilogue is about the schema itself (its use, where the server has schemas
      // of their own), which the scratch schema cannot stand for: it runs on the live schema, after what
      // its owner granted the grantee there is taken back, and what the owner has granted then is what the
      // catalogue gives. The found privileges were read before; the rollback restores them.
      const Target live_target = make_target(target.profile, live, grantee, target.index_storage);
      session.execute(queries.search_path(live, target.profile.prelude_schema));
      session.execute(queries.revoke_schema_privileges(live, grantee));
      run_part(session, install, "grant", live_target, Part::Epilogue,
               "granting the privileges of " + grantee + " on schema " + schema_shown(live) + " anew");
      add_rows(expected.facts, session.query(queries.schema_grant_facts(true)));
    }
  } catch (...) {
    try {
      session.rollback();
    } catch (const DatabaseError&) {
    }
    throw;
  }
  session.rollback();
  VerifyReport report =
      compare(expected, found, grantee, upgraded ? tables_seeded_from_prior(chain) : std::set<std::string>{});
  report.schema = live;
  report.upgraded = upgraded;
  return report;
}

namespace {

// How the definitions of a kind are split into lines for a diff; empty for a kind shown on one line.
std::vector<std::string> definition_lines(const std::string& kind, const std::string& text) {
  if (kind == "view definition") return query_lines(text);
  if (kind == "function") return text_lines(text);
  return {};
}

bool shown_as_diff(const Difference& d) { return d.kind == "view definition" || d.kind == "function"; }

// A definition where the other side has none: its first line, cut, marked where more follows.
std::string in_short(const Difference& d, const std::string& text) {
  if (text == "missing") return text;
  const std::vector<std::string> lines = definition_lines(d.kind, text);
  if (lines.empty()) return "(empty)";
  const std::size_t indent = lines.front().find_first_not_of(' ');
  std::string first = indent == std::string::npos ? std::string() : lines.front().substr(indent);
  constexpr std::size_t kWidth = 160;
  if (first.size() > kWidth || lines.size() > 1)
    first = first.substr(0, std::min(first.size(), kWidth)) + " ...";
  return printable(first);
}

// One difference: one line, and for a changed view or function the diff of its two definitions below it.
std::string difference_text(const Difference& d) {
  if (!shown_as_diff(d)) return fmt::format("{}: expected {}; found {}\n", d.object, d.expected, d.found);
  if (d.expected == "missing" || d.found == "missing")
    return fmt::format("{}: expected {}; found {}\n", d.object, in_short(d, d.expected),
                       in_short(d, d.found));
  const std::vector<std::string> expected = definition_lines(d.kind, d.expected);
  const std::vector<std::string> found = definition_lines(d.kind, d.found);
  const std::vector<std::string> diff = unified_diff(expected, found);
  if (diff.empty()) return fmt::format("{}: differs in white space only (--json shows both)\n", d.object);
  std::string out = fmt::format("{}: differs (- expected, + found):\n", d.object);
  for (const std::string& line : diff) out += "  " + printable(line) + "\n";
  if (diff.back().starts_with("... ")) out.insert(out.size() - 1, "; --json gives both definitions");
  return out;
}

std::string plural(std::size_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

}  // namespace

std::string verdict_line(const VerifyReport& report) {
  const std::string upgraded = report.upgraded ? "; upgraded from the prior release" : "";
  if (report.differences.empty())
    return fmt::format(
        "verify: the repository in schema {} is as the catalogue makes it ({} facts compared{})",
        report.schema, report.compared, upgraded);
  return fmt::format("verify: {} in schema {} ({} facts compared{})",
                     plural(report.differences.size(), "difference", "differences"), report.schema,
                     report.compared, upgraded);
}

std::string format_report(const VerifyReport& report, bool list_not_judged) {
  std::string out;
  for (const Difference& d : report.differences) out += difference_text(d);
  if (list_not_judged) {
    for (const Difference& d : report.unjudged)
      out += fmt::format("{}: not judged: expected {}; found {}\n", d.object, d.expected, d.found);
    for (const std::string& o : report.scheduled_report_objects)
      out += fmt::format("{}: not judged: a scheduled report's\n", o);
  }
  if (!report.differences.empty()) {
    std::map<std::string, std::size_t> kinds;
    for (const Difference& d : report.differences) ++kinds[d.kind];
    std::string by_kind;
    for (const auto& [kind, n] : kinds)
      by_kind += fmt::format("{}{} {}", by_kind.empty() ? "" : ", ", kind, n);
    out += "verify: differences by kind: " + by_kind + "\n";
  }
  const char* how = list_not_judged ? "listed above" : "--not-judged lists them";
  if (!report.unjudged.empty())
    out +=
        fmt::format("verify: {} not judged: the catalogue writes no such row{}; {}\n",
                    plural(report.unjudged.size(), "seed-table row", "seed-table rows"),
                    report.upgraded ? ", or the prior repository's rows stand for the seed rows" : "", how);
  if (!report.scheduled_report_objects.empty())
    out += fmt::format(
        "verify: {} of scheduled reports shown apart, not judged; {}\n",
        plural(report.scheduled_report_objects.size(), "view or result table", "views and result tables"),
        how);
  return out + verdict_line(report) + "\n";
}

std::string report_json(const VerifyReport& report) {
  auto list = [](const std::vector<Difference>& ds) {
    nlohmann::json out = nlohmann::json::array();
    for (const Difference& d : ds)
      out.push_back({{"object", d.object}, {"kind", d.kind}, {"expected", d.expected}, {"found", d.found}});
    return out;
  };
  nlohmann::json by_kind = nlohmann::json::object();
  for (const Difference& d : report.differences) by_kind[d.kind] = by_kind.value(d.kind, std::size_t{0}) + 1;
  return nlohmann::json{{"schema", report.schema},
                        {"clean", report.differences.empty()},
                        {"compared", report.compared},
                        {"differences", list(report.differences)},
                        {"byKind", by_kind},
                        {"upgraded", report.upgraded},
                        {"notJudged", list(report.unjudged)},
                        {"scheduledReportObjects", report.scheduled_report_objects}}
      .dump(2);
}

int verify_command(const VerifyArgs& args, const std::string& library,
                   const std::function<std::unique_ptr<Session>()>& connect, std::ostream& out) {
  const bool odbc = !args.odbc.empty();
  const Target target = make_target(server_dialect().profile(odbc ? Connection::Odbc : Connection::Native),
                                    args.schema, args.grantee);
  Library lib(library);
  std::unique_ptr<Session> session = connect();
  VerifyReport report;
  try {
    report = verify_repository(*session, lib.install(), lib.upgrade(), target, args.schema);
  } catch (const DatabaseError& e) {
    throw DatabaseError(std::string("verify failed; nothing was changed: ") + e.what());
  }
  if (args.json)
    out << report_json(report) << "\n";
  else if (args.quiet)
    out << verdict_line(report) << "\n";
  else
    out << format_report(report, args.not_judged);
  return report.differences.empty() ? kExitOk : kExitDifferences;
}

}  // namespace brinsql::tool
