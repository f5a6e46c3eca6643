#include "classes.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "brinsql/brinsql.h"

namespace brinsql::tool {

namespace {

const std::vector<std::pair<int, std::string_view>>& table() {
  // Built on the first call, so the static in all_classes() can use it whatever the initialization
  // order. The names view string literals, which keeps what class_name() returns valid after the
  // call.
  static const std::vector<std::pair<int, std::string_view>> classes = {
      {CreateTable, "CreateTable"},
      {CreateStatsTable, "CreateStatsTable"},
      {CreateView, "CreateView"},
      {AddConstraint, "AddConstraint"},
      {CreateIndex, "CreateIndex"},
      {CreateStatsIndex, "CreateStatsIndex"},
      {CreateSequence, "CreateSequence"},
      {CreateFunction, "CreateFunction"},
      {InsertRows, "InsertRows"},
      {GrantTable, "GrantTable"},
      {GrantStatsTable, "GrantStatsTable"},
      {GrantSequence, "GrantSequence"},
      {GrantFunction, "GrantFunction"},
      {RevokeTable, "RevokeTable"},
      {RevokeStatsTable, "RevokeStatsTable"},
      {RevokeSequence, "RevokeSequence"},
      {RevokeFunction, "RevokeFunction"},
      {DropTable, "DropTable"},
      {DropStatsTable, "DropStatsTable"},
      {DropConstraint, "DropConstraint"},
      {DropForeignKey, "DropForeignKey"},
      {DropView, "DropView"},
      {DropSequence, "DropSequence"},
      {DropFunction, "DropFunction"},
      {DemoCreateTable, "DemoCreateTable"},
      {DemoCreateIndex, "DemoCreateIndex"},
      {DemoGrant, "DemoGrant"},
      {DemoDropTable, "DemoDropTable"},
      {DemoDataScript, "DemoDataScript"},
      {DemoAnalyze, "DemoAnalyze"},
  };
  return classes;
}

}  // namespace

std::optional<std::string_view> class_name(int code) {
  for (const auto& [c, n] : table())
    if (c == code) return n;
  return std::nullopt;
}

std::optional<int> class_code(std::string_view name) {
  for (const auto& [c, n] : table())
    if (n == name) return c;
  return std::nullopt;
}

const std::vector<int>& all_classes() {
  // The lambda fills and sorts the list once, at the first call. Sorting makes the result
  // independent of the order in which table() lists its entries.
  static const std::vector<int> codes = [] {
    std::vector<int> v;
    for (const auto& entry : table()) v.push_back(entry.first);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return codes;
}

std::string class_names() {
  std::string names;
  for (int code : all_classes()) names += (names.empty() ? "" : ", ") + std::string(*class_name(code));
  return names;
}

const std::vector<Operation>& operations() {
  // Removing the repository leaves out the drops of primary keys, unique keys and checks: dropping a table
  // removes them, and a primary key still referenced by a foreign key could not be dropped first.
  static const std::vector<Operation> ops = {
      {OperationId::Create,
       "create",
       {CreateTable, CreateStatsTable, CreateView, AddConstraint, CreateIndex, CreateStatsIndex,
        CreateSequence, CreateFunction, InsertRows},
       "create the repository: tables, views, keys, checks, sequence, indexes, seed rows, functions"},
      {OperationId::Grant,
       "grant",
       {GrantTable, GrantStatsTable, GrantSequence, GrantFunction},
       "open the repository to a user",
       OperationKind::Steps,
       true},
      {OperationId::Revoke,
       "revoke",
       {RevokeTable, RevokeStatsTable, RevokeSequence, RevokeFunction},
       "close it to a user again",
       OperationKind::Steps,
       true},
      {OperationId::Drop,
       "drop",
       {DropView, DropForeignKey, DropTable, DropStatsTable, DropSequence, DropFunction},
       "remove the repository"},
      {OperationId::DemoCreate,
       "demo-create",
       {DemoCreateTable, DemoCreateIndex, DemoGrant, DemoDataScript, DemoAnalyze},
       "create and load the demonstration data set"},
      {OperationId::DemoDrop, "demo-drop", {DemoDropTable}, "remove the demonstration data set"},
      {OperationId::Upgrade,
       "upgrade",
       {},
       "bring a repository of an earlier release to the current one",
       OperationKind::Upgrade},
      {OperationId::BatchUser,
       "batch-user",
       {},
       "the batch user package: specification, then body",
       OperationKind::Package},
  };
  return ops;
}

// The pointer leads into the static list of operations(), so callers neither free it nor outlive
// it. "upgrade" and "batch-user" have no entry here and give nullptr; the commands that accept
// them must test for them before this lookup.
const Operation* find_operation(std::string_view name) {
  for (const Operation& op : operations())
    if (op.name == name) return &op;
  return nullptr;
}

const Operation& operation(OperationId id) {
  for (const Operation& op : operations())
    if (op.id == id) return op;
  throw std::logic_error("an operation missing from the operation table");
}

std::string operation_names() {
  std::string names;
  for (const Operation& op : operations()) names += (names.empty() ? "" : ", ") + std::string(op.name);
  return names;
}

}  // namespace brinsql::tool
