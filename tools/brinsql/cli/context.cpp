/*
 * Turns command-line text into what the commands work with: names become operations, dialects and
 * connection kinds, and server options become an open session. It also rewrites outgoing text so
 * that recorded connection strings appear in their masked form. main_cli fills the context before
 * a handler runs; connect() takes its connectors from there, and say(), through masked(), the
 * strings to replace. Unknown names and conflicting options throw UsageError, a failed connection
 * Unreachable, and guarded in cli.cpp turns both into exit codes.
 */
#include "cli/context.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "classes.h"
#include "dialect/dialect.h"
#include "locate.h"
#include "printable.h"
#include "secrets.h"

namespace brinsql::tool {

// Each thread has its own instance, starting with null connectors and no connections, so what
// main_cli stores is seen only on the thread that called it.
Context& context() {
  static thread_local Context c;
  return c;
}

std::string masked(std::string_view message) {
  if (context().connections.empty()) return printable_message(message);
  // The longest first, so that an argument is masked whole before the value it holds.
  std::vector<const std::pair<std::string, std::string>*> order;
  for (const auto& c : context().connections) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  std::string text(message);
  for (const auto* c : order) {
    std::string out;
    std::size_t at = 0;
    // Resumes after each hit, so a replacement is not searched again in the same pass. A stored
    // string must not be empty, or the search would stop advancing; main_cli stores only text with
    // a password field.
    for (std::size_t hit; (hit = text.find(c->first, at)) != std::string::npos; at = hit + c->first.size())
      out.append(text, at, hit - at).append(c->second);
    text = out.append(text, at);
  }
  return printable_message(masked_connections(text));
}

std::string library_path(const GlobalOptions& o) { return locate_library(o.library); }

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

namespace {

// libpq ends a URI's user information at its first '@', so an unencoded '@' in a password leaves the rest
// of the password to be read as the host name, and the client's message would show it.
bool unencoded_at_in_user_information(std::string_view uri) {
  for (std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")}) {
    if (!uri.starts_with(scheme)) continue;
    const std::string_view rest = uri.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const std::size_t first = authority.find('@');
    return first != std::string_view::npos && authority.find('@', first + 1) != std::string_view::npos;
  }
  return false;
}

}  // namespace

void ServerOptions::add_to(CLI::App& command, bool odbc_too) {
  command.add_option("--server", server,
                     "libpq connection URI or keyword string (default: the PG* variables, the service file "
                     "and ~/.pgpass, as psql)");
  if (odbc_too) command.add_option("--odbc", odbc, "ODBC connection string");
}

void ServerOptions::check_choice() const {
  if (!server.empty() && !odbc.empty()) throw UsageError("give --server URI or --odbc STRING, not both");
}

const std::string& ServerOptions::libpq() const {
  check_choice();
  if (!odbc.empty()) throw UsageError("this command connects over libpq only: give --server, not --odbc");
  if (unencoded_at_in_user_information(server))
    throw Unreachable(
        "cannot connect to the server: the URI's user information holds more than one '@'; an '@' in a "
        "user name or password is written %40");
  return server;
}

std::unique_ptr<Session> ServerOptions::connect() const {
  // Called for its checks alone; it would refuse --odbc, hence the condition. check_choice() then
  // catches both options given.
  if (odbc.empty()) libpq();
  check_choice();
  try {
    const Connectors& c = *context().connectors;
    return odbc.empty() ? c.libpq(server) : c.odbc(odbc);
  } catch (const DatabaseError& e) {
    throw Unreachable(e.what());
  }
}

}  // namespace brinsql::tool
