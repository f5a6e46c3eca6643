// The groups of repository tables, one per definition file, as the build's generator emits them from the
// definitions.
#pragma once

#include <string_view>
#include <vector>

namespace brinsql::tool {

struct TableGroup {
  std::string_view name;     // "users"
  std::string_view summary;  // what the group holds
  std::vector<std::string_view> tables;
};

const std::vector<TableGroup>& table_groups();

}  // namespace brinsql::tool
