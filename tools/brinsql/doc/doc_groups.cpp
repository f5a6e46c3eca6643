/*
 * Slices the generated flat array of table names into one TableGroup per group fact, using its
 * first index and count; the static list is built once, on first use.
 */
#include "doc_groups.h"

#include "catalogue_facts.h"

namespace brinsql::tool {

const std::vector<TableGroup>& table_groups() {
  static const std::vector<TableGroup> groups = [] {
    std::vector<TableGroup> out;
    for (std::size_t g = 0; g < facts::kNumTableGroups; ++g) {
      const TableGroupFact& f = facts::kTableGroups[g];
      TableGroup group{f.name, f.summary, {}};
      for (std::size_t t = f.first; t < f.first + f.count; ++t)
        group.tables.emplace_back(facts::kGroupTables[t]);
      out.push_back(std::move(group));
    }
    return out;
  }();
  return groups;
}

}  // namespace brinsql::tool
