// Reading the regular statements of the catalogue: lists and parenthesised parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

// Splits a list at the commas outside quotes and parentheses; each item trimmed of blanks.
std::vector<std::string> split_list(std::string_view text);

// The text between the parenthesis at `open` and the one that closes it, quotes respected; empty when it
// is not closed.
std::string_view parenthesised(std::string_view text, std::size_t open);

// Whether the text is a plain identifier: letters, digits, "_", "$" and "#" only, and not empty.
bool plain_identifier(std::string_view text);

// A string literal: the text in single quotes, inner quotes doubled.
std::string quoted_literal(std::string_view text);

}  // namespace brinsql::tool
