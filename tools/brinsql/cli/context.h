// What every command of the tool shares: its errors, its way to servers, the library it loads, and how it
// speaks (the password of every connection string it repeats masked).
#pragma once

#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes.h"
#include "cli/cli.h"
#include "expand.h"
#include "loader.h"
#include "session.h"

namespace CLI {
class App;
}

namespace brinsql::tool {

// The options every command takes.
struct GlobalOptions {
  std::string library;  // --library
  bool quiet = false;   // -q, --quiet: nothing but the command's own output and its errors
};

// The command line's way to servers, and its connection strings that give a password.
struct Context {
  const Connectors* connectors = nullptr;
  // Each argument (and each value of an --option=value argument) that writes a password: as given, and
  // with its passwords masked.
  std::vector<std::pair<std::string, std::string>> connections;
};

Context& context();

// What the tool says, printable. Where the command line gives a password, every connection string of the
// command line that the text repeats is shown masked, and so is the password of any other connection
// string or URI the text writes (secrets.h).
std::string masked(std::string_view message);

template <typename... Args>
void say(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
  const std::string text = masked(fmt::format(format, std::forward<Args>(args)...));
  std::fputs(text.c_str(), stream);
}

// The library that --library names, else BRINSQL_LIBRARY, else the one beside the tool or on the loader's
// search path (locate.h).
std::string library_path(const GlobalOptions& o);

// The operation of a name; a UsageError naming every known operation otherwise.
const Operation& operation_named(const std::string& name);

// A dialect and a kind of connection by their names on the command line; UsageError for unknown names.
Dialect dialect_named(const std::string& name);
Connection connection_named(const std::string& name);

// Where a command reaches its server: --server (libpq) or --odbc, at most one of them. With neither, libpq
// connects as psql does: from the PG* variables, the service file and the password file.
struct ServerOptions {
  std::string server;
  std::string odbc;

  // Declares --server, and --odbc where the command can use it.
  void add_to(CLI::App& command, bool odbc_too);
  bool given() const { return !server.empty() || !odbc.empty(); }
  Connection connection() const { return odbc.empty() ? Connection::Native : Connection::Odbc; }
  // Refuses a command line that gives both.
  void check_choice() const;
  // The libpq connection string, checked as connect() checks it; empty for the PG* defaults. A
  // UsageError where --odbc is given.
  const std::string& libpq() const;
  // Connects; Unreachable where the server cannot be reached.
  std::unique_ptr<Session> connect() const;
};

}  // namespace brinsql::tool
