// The passwords of connection strings, masked where they stand, so that no message, listing or log of the
// tool shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

// Where a connection string writes a password: the text from `begin` to `end`, which a mask replaces.
struct PasswordField {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The password fields of a connection string, in the forms the tool takes:
//  - a libpq URI (postgresql:// or postgres://, the scheme in any case): the password of the user
//    information, up to the last '@' of the authority (the client reads up to the first: both readings
//    are covered); where the authority holds no '@', a "port" that is no port number, up to an '@' that
//    follows (a password holding a '/' or a '?'); the password and sslpassword query parameters;
//  - libpq keyword settings (password, sslpassword) and ODBC attributes (PWD, PASSWORD): a value in
//    single quotes, in braces, or unquoted up to the next `keyword=` setting, a ';' before one, or the end.
// With `embedded`, the text is a message that may hold connection strings anywhere: a URI ends at a blank.
// Otherwise the text is one connection string: a URI that starts it runs to its end.
std::vector<PasswordField> password_fields(std::string_view text, bool embedded);

// The connection string with each of its passwords replaced by "********"; the rest as written.
std::string masked_connection(std::string_view connection);

// The message with the password of every connection string or URI written in it masked as
// masked_connection masks it. Nothing else of the message changes, whatever words a password shares
// with it.
std::string masked_connections(std::string_view message);

}  // namespace brinsql::tool
