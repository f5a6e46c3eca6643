// Reading the statements of the install catalogue and of the chain.
#pragma once

#include <string>
#include <string_view>

namespace brinsql::tool {

// The table that an INSERT statement fills, in upper case; empty for any other statement.
std::string insert_target(std::string_view sql);

// A short description of a chain statement: its verb and object.
std::string describe_statement(std::string_view sql);

enum class ConstraintKind { Key, Foreign, Check, Unknown };

// The kind of constraint that an ADD CONSTRAINT statement adds.
ConstraintKind constraint_kind(std::string_view sql);

}  // namespace brinsql::tool
