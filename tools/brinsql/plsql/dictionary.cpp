#include "dictionary.h"

#include <fmt/format.h>

#include "dialect/dialect.h"
#include "dialect/executor_queries.h"
#include "expand.h"
#include "operation.h"
#include "printable.h"
#include "secrets.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

// Holds the port by reference, so the port must outlive it. The schema is copied and fixed for the
// object's lifetime.
class PortDictionary final : public Dictionary {
 public:
  PortDictionary(Port& port, std::string schema) : port_(port), schema_(std::move(schema)) {}

  std::optional<std::string> source(const std::string& name, UnitKind kind) override {
    Outcome o = port_.run(std::string(server_queries().unit_source()),
                          {Bind{Value(schema_)}, Bind{Value(name)}, Bind{Value(unit_kind_name(kind))}});
    // No row means that the unit is not stored; the caller gets nullopt, not an error.
    if (o.rows.empty()) return std::nullopt;
    return to_text(o.rows[0][0]);
  }

  void store(const std::string& name, UnitKind kind, const std::string& source) override {
    // Commits the pending work first, so a failed store cannot take it along. The second commit
    // makes the unit permanent, whatever the script does later.
    port_.commit();
    port_.run(
        std::string(server_queries().store_unit()),
        {Bind{Value(schema_)}, Bind{Value(name)}, Bind{Value(unit_kind_name(kind))}, Bind{Value(source)}});
    port_.commit();
  }

 private:
  Port& port_;
  std::string schema_;
};

// The mark that the executor's stand-in objects carry: the version of their text.
std::string standin_marker() {
  const std::string_view own = server_queries().standin_objects();
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the text: its version
  // Unsigned arithmetic wraps at 64 bits, as the hash expects. A change to the objects' text
  // changes the mark, which makes install_standin replace them. The format pads to 16 digits, so
  // 0xff would print as 00000000000000ff.
  for (unsigned char c : own) h = (h ^ c) * 1099511628211ull;
  return fmt::format("brinsql executor stand-in {:016x}", h);
}

}  // namespace

std::unique_ptr<Dictionary> port_dictionary(Port& port, const std::string& schema) {
  return std::make_unique<PortDictionary>(port, schema);
}

bool standin_current(Port& port) {
  const Outcome current = port.run(std::string(server_queries().standin_mark()), {});
  // Ends the transaction of the read, so that install_standin can send its own BEGIN afterwards.
  port.commit();
  return !current.rows.empty() && to_text(current.rows[0][0]) == standin_marker();
}

void install_standin(Port& port) {
  const tool::ServerDialect& dialect = tool::server_dialect();
  const std::string prelude = dialect.prelude_installer(dialect.profile(tool::Connection::Native));
  const std::string marker = standin_marker();
  const bool own_current = standin_current(port);
  try {
    port.configure("BEGIN;\n" + prelude + ";\n" +
                   (own_current ? std::string() : server_queries().install_standin(escaped_literal(marker))) +
                   "\nCOMMIT;");
  } catch (...) {
    // Clears the failed transaction, so the connection is usable again, before the error goes on
    // to the caller.
    port.configure("ROLLBACK");
    throw;
  }
}

// Returns null after printing the failure, so the caller must test the result. The message is
// masked because a connection error can quote the connection string.
std::unique_ptr<Port> connect_or_say(const std::string& conninfo, std::ostream& err) {
  try {
    return connect_port(conninfo);
  } catch (const ServerError& e) {
    err << "brinsql: " << tool::masked_connections(e.what()) << "\n";
    return nullptr;
  }
}

// schema is both input and output: when empty, it receives the current schema's name. That name is
// read before configure_session, which needs it.
void prepare_session(Port& port, std::string& schema, const std::string& clock) {
  install_standin(port);
  if (schema.empty())
    schema = to_text(port.run(std::string(server_queries().current_schema()), {}).rows.at(0).at(0));
  port.commit();
  configure_session(port, schema, clock);
}

// An empty result means that the connected user owns the schema. Otherwise the text gives the
// reason: the schema is missing, or another role owns it and could change the units about to run.
std::string foreign_units(Port& port, const std::string& schema) {
  const Outcome o = port.run(std::string(server_queries().units_owner()), {Bind{Value(schema)}});
  port.commit();
  if (o.rows.empty()) return fmt::format("schema {} does not exist", tool::in_quotes(schema));
  const std::string owner = to_text(o.rows[0][0]), user = to_text(o.rows[0][1]);
  if (owner == user) return "";
  return fmt::format(
      "it runs the units of schema {}, which their owner {} may change, and {} is not that role: run it as "
      "{}",
      tool::in_quotes(schema), tool::in_quotes(owner), tool::in_quotes(user), tool::in_quotes(owner));
}

bool schema_exists(Port& port, const std::string& schema) {
  // The owner query returns no row for a missing schema. Unlike foreign_units, this does not
  // commit, so the caller's transaction goes on.
  return !port.run(std::string(server_queries().units_owner()), {Bind{Value(schema)}}).rows.empty();
}

// Doubles embedded quotes, so a"b becomes "a""b". Quoting keeps the case as given, so a name meant
// to be folded must be folded before it gets here.
std::string quoted_name(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void configure_session(Port& port, const std::string& schema, const std::string& clock) {
  for (const std::string& statement :
       server_queries().configure_session(quoted_name(schema), escaped_literal(clock)))
    port.configure(statement);
}

}  // namespace brinsql::plsql
