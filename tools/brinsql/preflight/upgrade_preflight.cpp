#include "upgrade_preflight.h"

#include <set>
#include <sstream>

#include "sql_text.h"

extern const char* const kPreflight_prior_layout;

namespace brinsql::tool {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

const std::vector<PriorRelation>& prior_layout() {
  static const std::vector<PriorRelation> layout = [] {
    std::vector<PriorRelation> out;
    std::istringstream lines(kPreflight_prior_layout);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      PriorRelation r;
      words >> r.name;
      for (std::string c; words >> c;) r.columns.push_back(c);
      out.push_back(std::move(r));
    }
    return out;
  }();
  return layout;
}

std::vector<std::string> missing_prior_objects(Session& session) {
  std::string needed;
  for (const PriorRelation& r : prior_layout())
    for (const std::string& c : r.columns)
      needed += (needed.empty() ? "" : ", ") + std::string("(") + sql_literal(r.name) + ", " +
                sql_literal(c) + ")";
  // Names are matched as the server folds unquoted identifiers.
  const std::string sql =
      "SELECT need.t, need.c, r.oid IS NOT NULL FROM (VALUES " + needed +
      ") AS need(t, c) LEFT JOIN pg_catalog.pg_class r ON r.relname = pg_catalog.lower(need.t) AND "
      "r.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = "
      "pg_catalog.current_schema()) "
      "WHERE r.oid IS NULL OR NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = r.oid "
      "AND "
      "a.attnum > 0 AND NOT a.attisdropped AND a.attname = pg_catalog.lower(need.c))";
  std::set<std::pair<std::string, std::string>> absent;  // (table, "") or (table, column)
  for (const auto& row : session.query(sql)) {
    if (row.size() != 3 || !row[0] || !row[1]) continue;
    const bool table_there = row[2] == Value("t") || row[2] == Value("1");
    absent.insert({*row[0], table_there ? *row[1] : std::string()});
  }
  std::vector<std::string> tables, columns;
  for (const PriorRelation& r : prior_layout()) {
    if (absent.count({r.name, ""})) {
      tables.push_back("table " + r.name);
      continue;
    }
    for (const std::string& c : r.columns)
      if (absent.count({r.name, c})) columns.push_back("column " + r.name + "." + c);
  }
  tables.insert(tables.end(), columns.begin(), columns.end());
  return tables;
}

PriorLayoutIncomplete::PriorLayoutIncomplete(const std::vector<std::string>& missing)
    : UpgradeRefused("the prior repository lacks what the upgrade reads: " + joined(missing)),
      missing_(missing) {}

void check_prior_layout(Session& session) {
  const std::vector<std::string> missing = missing_prior_objects(session);
  if (!missing.empty()) throw PriorLayoutIncomplete(missing);
}

std::vector<std::string> preflight_upgrade(Session& session, const std::string& schema) {
  return read_and_roll_back(session, [&] {
    if (!schema.empty()) session.execute("SET LOCAL search_path TO " + schema);
    return missing_prior_objects(session);
  });
}

}  // namespace brinsql::tool
