#include "cli/context.h"

#include <CLI/CLI.hpp>

#include "classes.h"
#include "dialect/dialect.h"
#include "printable.h"
#include "secrets.h"

namespace brinsql::tool {

Context& context() {
  static thread_local Context c;
  return c;
}

std::string masked(std::string_view message) {
  return printable_message(redact(std::string(message), context().secrets));
}

std::string library_path(const GlobalOptions& o) {
  return o.library.empty() ? default_library_path() : o.library;
}

const Operation& operation_named(const std::string& name) {
  const Operation* op = find_operation(name);
  if (op == nullptr)
    throw UsageError("unknown operation " + in_quotes(name) + " (known: " + operation_names() + ")");
  return *op;
}

Dialect dialect_named(const std::string& name) {
  const ServerDialect* d = find_dialect(name);
  if (d == nullptr) throw UsageError("unknown dialect " + in_quotes(name) + " (" + dialect_names() + ")");
  return d->id();
}

Connection connection_named(const std::string& name) {
  auto connection = parse_connection(name);
  if (!connection) throw UsageError("unknown connection kind " + in_quotes(name) + " (native or odbc)");
  return *connection;
}

void ServerOptions::add_to(CLI::App& command, bool odbc_too) {
  command.add_option("--server", server, "libpq connection URI of the server");
  if (odbc_too) command.add_option("--odbc", odbc, "ODBC connection string");
}

void ServerOptions::require_one() const {
  if (server.empty() == odbc.empty()) throw UsageError("give exactly one of --server URI and --odbc STRING");
}

std::unique_ptr<Session> ServerOptions::connect() const {
  try {
    const Connectors& c = *context().connectors;
    return odbc.empty() ? c.libpq(server) : c.odbc(odbc);
  } catch (const DatabaseError& e) {
    throw Unreachable(e.what());
  }
}

}  // namespace brinsql::tool
