// Reading the chain's statements, to describe them.
#pragma once

#include <string>
#include <string_view>

namespace brinsql::tool {

// A short description of a chain statement: its verb and object.
std::string describe_statement(std::string_view sql);

}  // namespace brinsql::tool
