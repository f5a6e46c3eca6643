// The project's own definitions, gathered from every definition file and arranged in catalogue order.
#include <map>
#include <stdexcept>

#include "catalogue/phases.h"

namespace brinsql::catalogue {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

// Matches the declared tables and seed rows by name against the separate order lists and throws on
// the first mismatch, so a returned result holds each declared table and each seed set exactly
// once. The views and functions are moved in as given.
Definitions project_definitions(std::vector<NamedText> views, std::vector<NamedText> functions) {
  std::map<std::string, Table> tables;
  for (auto group :
       {system_tables, business_area_tables, expression_tables, join_tables, hierarchy_tables, user_tables,
        function_tables, summary_tables, policy_tables, statistics_tables, batch_report_tables}) {
    for (Table& t : group()) {
      // Copied out first, because emplace may leave t moved from while the message still needs the
      // name.
      std::string name = t.name;
      if (!tables.emplace(name, std::move(t)).second) fail(name + ": table defined twice");
    }
  }
  Definitions defs;
  for (const std::string& name : catalogue_table_order()) {
    auto it = tables.find(name);
    if (it == tables.end()) fail(name + ": in the catalogue table order but not defined");
    defs.tables.push_back(std::move(it->second));
    // Erasing serves both checks: a name listed twice is not found the second time, and what
    // remains after the loop is missing from the order. With A, B and C defined and the order A,
    // B, C remains and is reported.
    tables.erase(it);
  }
  if (!tables.empty()) fail(tables.begin()->first + ": defined but not in the catalogue table order");
  defs.stats_tables = statistics_table_names();

  std::map<std::string, SeedRows> rows;
  for (auto group : {function_registry_rows, default_rows, system_rows})
    for (SeedRows& s : group()) {
      std::string name = s.table;
      if (!rows.emplace(name, std::move(s)).second) fail(name + ": seed rows declared twice");
    }
  // Both blocks draw from the same map, so a table named in both fails in the second call.
  auto take = [&](const std::vector<std::string>& order, std::vector<SeedRows>& into) {
    for (const std::string& name : order) {
      auto it = rows.find(name);
      if (it == rows.end()) fail(name + ": a seed block names the table but no rows are declared");
      into.push_back(std::move(it->second));
      rows.erase(it);
    }
  };
  take(first_seed_block_order(), defs.first_seed_block);
  take(second_seed_block_order(), defs.second_seed_block);
  if (!rows.empty()) fail(rows.begin()->first + ": seed rows for a table outside both seed blocks");
  defs.sequence_table = "VOR4_SEQUENCES";
  defs.views = std::move(views);
  defs.functions = std::move(functions);
  defs.demo = demo_set();
  return defs;
}

}  // namespace brinsql::catalogue
