// Statement class names and the operations that the tool builds from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

// The name of a statement class code ("CreateTable"), or nullopt for a code no step uses.
std::optional<std::string_view> class_name(int code);
// The code of a class name, exact spelling.
std::optional<int> class_code(std::string_view name);
// Every class, in code order.
const std::vector<int>& all_classes();
// The names of every class, in code order, joined by ", ".
std::string class_names();

enum class OperationId { Create, Grant, Revoke, Drop, DemoCreate, DemoDrop, Upgrade, BatchUser };

// How the tool carries an operation out: by executing the install catalogue's steps of its classes, by
// running the upgrade chain, or by compiling the batch user package.
enum class OperationKind { Steps, Upgrade, Package };

// An operation on a repository. `script` and `run` take every operation of this table by its name; their
// help, the checks of their options and their dispatch all come from here.
struct Operation {
  OperationId id{};
  std::string_view name;
  std::vector<int> classes;  // for OperationKind::Steps: the statement classes it executes, in array order
  std::string_view summary;
  OperationKind kind = OperationKind::Steps;
  bool needs_grantee = false;
};

const std::vector<Operation>& operations();
const Operation* find_operation(std::string_view name);
const Operation& operation(OperationId id);
// The names of every operation, joined by ", ".
std::string operation_names();

}  // namespace brinsql::tool
