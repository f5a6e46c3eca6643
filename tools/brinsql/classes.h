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

// An operation on a repository: the statement classes it executes, in array order.
struct Operation {
  std::string_view name;
  std::vector<int> classes;
  std::string_view summary;
};

const std::vector<Operation>& operations();
const Operation* find_operation(std::string_view name);

}  // namespace brinsql::tool
