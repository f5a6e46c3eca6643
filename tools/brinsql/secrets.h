// The secrets a connection string carries, so that no message, listing or log of the tool shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

// The passwords in a libpq connection string (a URI's user information or its password parameter, a
// keyword string's password or sslpassword) or in an ODBC connection string (PWD, PASSWORD), each as
// written and, where the form encodes it, decoded. Text that is none of these forms yields nothing.
std::vector<std::string> connection_secrets(std::string_view connection);

// The message with every occurrence of every secret replaced by "********".
std::string redact(std::string message, const std::vector<std::string>& secrets);

}  // namespace brinsql::tool
