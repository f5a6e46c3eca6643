// Text from outside (the command line, a library, a server) as the tool shows it in a message: printable,
// valid UTF-8, and where it stands inside a message on one line.
#pragma once

#include <string>
#include <string_view>

namespace brinsql::tool {

// `text` on one line: a backslash, line feed, tab and carriage return as \\, \n, \t and \r, any other
// control character (C0, DEL, C1) and the characters that turn or break lines (U+2028, U+2029, the
// bidirectional controls) as \xNN or \uNNNN, and each byte that is not part of a valid UTF-8 sequence as
// \xNN. Valid non-ASCII characters stay whole.
std::string printable(std::string_view text);

// The same within `"..."`, for a value the tool echoes.
std::string in_quotes(std::string_view text);

// A schema name as messages show it: in double quotes (once, for a name quoted already), printable.
std::string schema_shown(const std::string& name);

// The first character of `text`: its whole UTF-8 sequence where one starts there, else its first byte.
std::string_view first_character(std::string_view text);

// A whole message the tool prints, which may span lines: like printable, but line feeds and tabs stay as
// they are and backslashes are not doubled, so that text already escaped is shown once.
std::string printable_message(std::string_view text);

}  // namespace brinsql::tool
