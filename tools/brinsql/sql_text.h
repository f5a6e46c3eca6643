// Scripts as text: splitting a script of several statements.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

// Splits an SQL script into statements at semicolons outside quotes, comments and dollar-quoted bodies.
// Text after the last semicolon that holds only comments is no statement.
std::vector<std::string> split_script(const std::string& text);

// Reading single statements, outside any server's parser.
bool identifier_char(char c);  // a letter, digit, _, $ or #
std::string trimmed(std::string_view s);
// The end of the string literal that opens at `open` (the position of its closing quote), or npos.
std::size_t literal_end(std::string_view s, std::size_t open);
bool starts_with_ci(std::string_view s, std::string_view prefix);
std::string upper(std::string s);
std::string lower(std::string s);
// The identifier at `pos`, after blanks.
std::string identifier_at(std::string_view s, std::size_t pos);
// A string literal: the text in single quotes, inner quotes doubled.
std::string sql_literal(std::string_view text);
// Splits a list at the commas outside quotes and parentheses; each item trimmed of blanks.
std::vector<std::string> split_list(std::string_view text);
// The text between the parenthesis at `open` and the one that closes it, quotes respected; empty when it
// is not closed.
std::string_view parenthesised(std::string_view text, std::size_t open);
// Whether the text is a plain identifier: letters, digits, "_", "$" and "#" only, and not empty.
bool plain_identifier(std::string_view text);
// A quoted identifier: the name in double quotes, inner double quotes doubled.
std::string quoted_identifier(std::string_view name);

}  // namespace brinsql::tool
