/*
 * Works out once, from the chain's steps in order, which prior relations and columns the upgrade
 * reads, and asks the catalog in one query which of them are absent. check_prior_layout turns a
 * non-empty answer into an exception, while preflight_upgrade returns the list as a finding.
 * lock_prior_tables takes its tables from the same layout, so what is checked and what is locked
 * stay in step.
 */
#include "upgrade_preflight.h"

#include <algorithm>
#include <set>
#include <utility>

#include "catalogue_facts.h"
#include "dialect/dialect.h"
#include "operation.h"
#include "upgrade/actions.h"

namespace brinsql::tool {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Records a relation or column once, at its first appearance; the linear searches keep that order.
// An empty column records the relation alone.
void add(std::vector<PriorRelation>& layout, const std::string& relation, const std::string& column) {
  auto r =
      std::find_if(layout.begin(), layout.end(), [&](const PriorRelation& p) { return p.name == relation; });
  if (r == layout.end())
    r = layout.insert(layout.end(), PriorRelation{relation, is_prior_view(relation), {}});
  if (!column.empty() && std::find(r->columns.begin(), r->columns.end(), column) == r->columns.end())
    r->columns.push_back(column);
}

const CatalogQueries& catalog() {
  const CatalogQueries* q = server_dialect().catalog();
  // A dialect may have no catalog queries; the upgrade is then refused before the null pointer is
  // used.
  if (q == nullptr) throw UpgradeRefused("the server's dialect reads no catalog");
  return *q;
}

}  // namespace

const std::vector<PriorRelation>& prior_layout() {
  static const std::vector<PriorRelation> layout = [] {
    std::vector<PriorRelation> out;
    const std::span<const PriorReadFact> reads = prior_reads();
    for (std::size_t i = 0; i < facts::kNumUpgrade; ++i) {
      // The whole list is scanned for each step, so the reads need no order of their own. A step's
      // statements come before its operation's reads.
      for (const PriorReadFact& r : reads)
        if (r.step == i) add(out, r.relation, r.column);
      if (const ToolOperation* op = find_tool_operation(facts::kUpgrade[i].action); op && op->reads)
        for (const PriorColumn& c : op->reads()) add(out, c.relation, c.column);
    }
    return out;
  }();
  return layout;
}

std::vector<std::string> missing_prior_objects(Session& session) {
  std::vector<std::pair<std::string, std::string>> needed;
  for (const PriorRelation& r : prior_layout()) {
    needed.push_back({r.name, ""});
    for (const std::string& c : r.columns) needed.push_back({r.name, c});
  }
  std::set<std::pair<std::string, std::string>> absent;  // (relation, "") or (relation, column)
  for (const auto& row : session.query(catalog().missing_columns(needed))) {
    if (row.size() != 3 || !row[0] || !row[1]) continue;
    const bool relation_there = row[2] == Value("1") || row[2] == Value("t");
    // When the relation itself is absent, its column rows collapse into one key with an empty
    // column, so a missing table is reported once and not again for each column.
    absent.insert({*row[0], relation_there ? *row[1] : std::string()});
  }
  std::vector<std::string> relations, columns;
  // Walks the layout and not the rows, so the report keeps the chain's order whatever order the
  // server answered in.
  for (const PriorRelation& r : prior_layout()) {
    if (absent.count({r.name, ""})) {
      relations.push_back((r.view ? "view " : "table ") + r.name);
      continue;
    }
    for (const std::string& c : r.columns)
      if (absent.count({r.name, c})) columns.push_back("column " + r.name + "." + c);
  }
  relations.insert(relations.end(), columns.begin(), columns.end());
  return relations;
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
    // The path must be set before the lookup, which examines the schema that stands first on it.
    if (!schema.empty()) session.execute(catalog().set_search_path(schema));
    return missing_prior_objects(session);
  });
}

void lock_prior_tables(Session& session, const CatalogQueries& catalog, int timeout_seconds) {
  std::vector<std::string> tables;
  for (const PriorRelation& r : prior_layout())
    if (!r.view) tables.push_back(r.name);
  if (tables.empty()) return;
  const std::vector<std::string> statements = catalog.lock_against_writers(tables, timeout_seconds);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    try {
      session.execute(statements[i]);
    } catch (const Interrupted&) {
      // Handlers are tried in order; with this one first, an interrupt passes through unchanged
      // and is not reported as a refusal.
      throw;
    } catch (const DatabaseError& e) {
      throw UpgradeRefused(
          "the prior tables could not be kept from writers: no lock on them was granted within " +
          std::to_string(timeout_seconds) +
          " s while other sessions write them (--lock-timeout sets the wait); nothing was read "
          "or changed: " +
          first_line(e.what()));
    }
  }
}

}  // namespace brinsql::tool
