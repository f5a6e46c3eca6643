// The project's own definitions, gathered from every definition file and arranged in catalogue order.
#include <map>
#include <stdexcept>

#include "catalogue/phases.h"

namespace brinsql::catalogue {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The fixed order of the repository tables, the statistics tables among them.
const std::vector<std::string> kTableOrder = {
    "VOR4_ACCESS_PRIVS",  "VOR4_APP_PARAMS",    "VOR4_ASMP_CONS",    "VOR4_ASMP_LOGS",
    "VOR4_ASM_POLICIES",  "VOR4_BAS",           "VOR4_BATCH_PARAMS", "VOR4_BATCH_QUERIES",
    "VOR4_BATCH_REPORTS", "VOR4_BATCH_SHEETS",  "VOR4_BA_OBJ_LINKS", "VOR4_BQ_DEPS",
    "VOR4_BQ_TABLES",     "VOR4_BR_RUNS",       "VOR4_DBH_NODES",    "VOR4_DOCUMENTS",
    "VOR4_DOMAINS",       "VOR4_ELEM_XREFS",    "VOR4_VOR_USERS",    "VOR4_EXPRESSIONS",
    "VOR4_EXP_DEPS",      "VOR4_FREQ_UNITS",    "VOR4_FUNCTIONS",    "VOR4_FUN_ARGUMENTS",
    "VOR4_FUN_CTGS",      "VOR4_FUN_FC_LINKS",  "VOR4_GATEWAYS",     "VOR4_HIERARCHIES",
    "VOR4_HI_NODES",      "VOR4_HI_SEGMENTS",   "VOR4_IG_EXP_LINKS", "VOR4_IHS_FK_LINKS",
    "VOR4_KEY_CONS",      "VOR4_OBJS",          "VOR4_OBJ_DEPS",     "VOR4_OBJ_JOIN_USGS",
    "VOR4_PLAN_TABLE",    "VOR4_QPP_STATS",     "VOR4_SEGMENTS",     "VOR4_SEQUENCES",
    "VOR4_SQ_CRRLTNS",    "VOR4_SUB_QUERIES",   "VOR4_SUMMARY_OBJS", "VOR4_SUMO_EXP_USGS",
    "VOR4_SUM_BITMAPS",   "VOR4_SUM_RFSH_SETS", "VOR4_VERSIONS",
};

// The tables whose rows make up the first and the second seed block, in insert order.
const std::vector<std::string> kFirstSeedBlock = {
    "VOR4_FUNCTIONS",   "VOR4_FUN_CTGS",   "VOR4_FUN_FC_LINKS", "VOR4_FUN_ARGUMENTS",
    "VOR4_APP_PARAMS",  "VOR4_FREQ_UNITS", "VOR4_VOR_USERS",    "VOR4_ACCESS_PRIVS",
    "VOR4_HIERARCHIES", "VOR4_DBH_NODES",  "VOR4_HI_SEGMENTS",  "VOR4_SEQUENCES",
};
const std::vector<std::string> kSecondSeedBlock = {"VOR4_GATEWAYS", "VOR4_VERSIONS"};

// The table whose seed row concerns the identifier sequence rather than a table of its own.
const char* const kSequenceTable = "VOR4_SEQUENCES";

// The views and the stored functions, in catalogue order. Each one's text is a file of its own, named
// after it in lower case; a stored function's text ends in a line feed of its own.
const std::vector<std::string> kViews = {"VOR4_NAMED_ELEMS", "VOR4_ODBC_CATALOGS", "VOR4_ODBC_SCHEMAS"};
const std::vector<std::string> kFunctions = {"VOR4_GET_ITEM_NAME", "VOR4_GET_OBJECT_NAME"};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<NamedText> texts(const TextReader& read, const std::string& folder,
                             const std::vector<std::string>& names, bool keep_final_newline) {
  std::vector<NamedText> out;
  for (const std::string& name : names)
    out.push_back({name, read("catalogue/" + folder + "/" + lower(name) + ".sql", keep_final_newline)});
  return out;
}

}  // namespace

std::span<const TableGroupFile> table_group_files() {
  static const TableGroupFile kGroups[] = {
      {"system", "versions, gateways, sequence bookkeeping", system_tables},
      {"business-areas", "business areas, folders, segments, subqueries", business_area_tables},
      {"expressions", "domains, expressions, expression dependencies", expression_tables},
      {"joins", "keys and join usages", join_tables},
      {"hierarchies", "hierarchies, nodes, segments, links", hierarchy_tables},
      {"users", "users, privileges, parameters, documents, cross-references", user_tables},
      {"functions", "the function registry", function_tables},
      {"summaries", "summary objects, refresh sets, frequency units", summary_tables},
      {"policies", "summary policies", policy_tables},
      {"statistics", "query statistics and the plan table", statistics_tables},
      {"batch-reports", "scheduled reports and their runs", batch_report_tables},
  };
  return kGroups;
}

Definitions project_definitions(const TextReader& read) {
  std::map<std::string, Table> tables;
  for (const TableGroupFile& group : table_group_files()) {
    for (Table& t : group.tables()) {
      std::string name = t.name;
      if (!tables.emplace(name, std::move(t)).second) fail(name + ": table defined twice");
    }
  }
  Definitions defs;
  for (const std::string& name : kTableOrder) {
    auto it = tables.find(name);
    if (it == tables.end()) fail(name + ": in the catalogue table order but not defined");
    defs.tables.push_back(std::move(it->second));
    tables.erase(it);
  }
  if (!tables.empty()) fail(tables.begin()->first + ": defined but not in the catalogue table order");

  std::map<std::string, SeedRows> rows;
  for (auto group : {function_registry_rows, default_rows, system_rows})
    for (SeedRows& s : group()) {
      std::string name = s.table;
      if (!rows.emplace(name, std::move(s)).second) fail(name + ": seed rows declared twice");
    }
  auto take = [&](const std::vector<std::string>& order, std::vector<SeedRows>& into) {
    for (const std::string& name : order) {
      auto it = rows.find(name);
      if (it == rows.end()) fail(name + ": a seed block names the table but no rows are declared");
      into.push_back(std::move(it->second));
      rows.erase(it);
    }
  };
  take(kFirstSeedBlock, defs.first_seed_block);
  take(kSecondSeedBlock, defs.second_seed_block);
  if (!rows.empty()) fail(rows.begin()->first + ": seed rows for a table outside both seed blocks");
  defs.sequence_table = kSequenceTable;
  defs.views = texts(read, "views", kViews, false);
  defs.functions = texts(read, "functions", kFunctions, true);
  defs.demo = demo_set();
  return defs;
}

}  // namespace brinsql::catalogue
