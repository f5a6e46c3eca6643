/*
 * Runs PL/SQL through an executor that sits on a database port. A script is split into units. Each
 * goes in order to run_unit, which sends plain SQL to the port and hands parsed blocks and stored
 * units to the executor. The work is committed once, after the last unit, so the first failing
 * unit ends the run before the commit. The batch user package takes the same connection path but
 * is compiled from the library's own text. Both entry points rely on connect having set the schema
 * and clock before the first unit runs.
 */
#include "cli/plsql_script.h"

#include <fmt/format.h>

#include <iostream>
#include <sstream>

#include "interrupt.h"
#include "loader.h"
#include "operation.h"
#include "plsql/dictionary.h"
#include "plsql/executor.h"
#include "plsql/parser.h"
#include "plsql/script.h"
#include "plsql/sql_text.h"
#include "printable.h"
#include "regular_file.h"
#include "session.h"

namespace brinsql::tool {

using namespace plsql;

namespace {

// One character outside letters, digits and underscore returns the whole name untouched: Sales_1
// becomes sales_1, while My-App keeps its capitals.
std::string folded(const std::string& name) {
  // An unquoted simple name is folded to lower case, as the server folds it.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return name;
  std::string out = name;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The executor's session: its connection, the schema's dictionary and the executor.
struct Connected {
  // The executor is built on references to the port and the dictionary, so both are declared
  // before it: members are destroyed in reverse order, and the executor goes first. Being held by
  // pointer, they also keep their addresses when a Connected is moved.
  std::unique_ptr<Port> port;
  std::string schema;
  std::unique_ptr<Dictionary> dictionary;
  std::unique_ptr<Executor> executor;
};

// Connects, installs the stand-in objects and sets the session's schema and clock.
Connected connect(const PlsqlScriptOptions& a, std::ostream& out) {
  // Checked before the port is opened, so a malformed clock costs no connection.
  if (!a.clock.empty() && !parse_iso_date(a.clock)) throw UsageError("--clock takes 'YYYY-MM-DD HH24:MI:SS'");
  Connected c;
  c.port = executor_port(a.server);
  try {
    c.schema = a.schema.empty() ? "" : folded(a.schema);
    // Looked up before prepare_session, so a mistyped schema ends the command before the session
    // is prepared. An empty schema skips the lookup.
    if (!c.schema.empty() && !schema_exists(*c.port, c.schema))
      throw CommandEnded(kExitNoRepository,
                         "schema " + in_quotes(c.schema) + " does not exist; nothing was changed");
    prepare_session(*c.port, c.schema, a.clock);
  } catch (const ServerError& e) {
    throw CommandEnded(kExitFailed, "preparing the session failed, nothing was changed by the script: " +
                                        first_line(e.what()));
  }
  c.dictionary = port_dictionary(*c.port, c.schema);
  Options options;
  options.schema = c.schema;
  if (!a.clock.empty()) options.clock = parse_iso_date(a.clock);
  // Only the address is kept, so the caller's stream has to outlive the returned Connected.
  options.out = &out;
  c.executor = std::make_unique<Executor>(*c.port, *c.dictionary, options);
  return c;
}

// run_unit compares a PlsqlError's unit with this same literal to choose its line numbering;
// change both together.
std::string unit_label(const Unit& u) { return u.kind == UnitKind::Block ? "anonymous block" : u.name; }

// A failure that an interrupt caused is the interrupt's: Cancelled, with nothing printed.
void stop_if_interrupted() {
  // Handlers call this before they write to err; called later, a cancelled statement would also be
  // reported as an error.
  if (interrupt_signal() != 0) throw Cancelled();
}

// Runs one unit of a script; prints the failure and returns false when it fails.
bool run_unit(Executor& ex, Port& port, const ScriptUnit& su, std::ostream& err) {
  if (!is_plsql_unit(su.text)) {
    std::string sql = su.text;
    // Strips trailing semicolons and white space in any mixture, so "DELETE FROM t ; \n" is sent
    // as "DELETE FROM t".
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
      sql.pop_back();
    try {
      // The statement is classified as written and rewritten only when sent. DDL has its own port
      // call; the rest runs with an empty list of binds.
      if (classify(sql) == Statement::Ddl)
        port.ddl(rewrite_dynamic(sql).text);
      else
        port.run(rewrite_dynamic(sql).text, {});
    } catch (const ServerError& e) {
      stop_if_interrupted();
      err << fmt::format("brinsql: SQL line {}: error {}: {}\n", su.first_line, native_code(e),
                         printable(e.what()));
      return false;
    }
    return true;
  }
  std::unique_ptr<Unit> unit;
  try {
    unit = parse_unit(su.text);
  } catch (const CompileError& e) {
    err << fmt::format("brinsql: {} line {} column {}: {}\n", su.name_hint, su.first_line + e.line() - 1,
                       e.column(), printable(e.what()));
    return false;
  }
  try {
    // A block is executed at once, while a stored unit is only compiled, for later units to call.
    if (unit->kind == UnitKind::Block) {
      ex.run_top(*unit);
    } else {
      ex.compile(*unit);
    }
  } catch (const CompileError& e) {
    stop_if_interrupted();
    err << fmt::format("brinsql: {} line {} column {}: {}\n", unit_label(*unit), su.first_line + e.line() - 1,
                       e.column(), printable(e.what()));
    return false;
  } catch (const PlsqlError& e) {
    stop_if_interrupted();
    // Only a line in the anonymous block can be mapped to the script. An error raised inside a
    // stored unit keeps the line within that unit, whose text need not come from this script.
    const bool here = e.unit == "anonymous block";
    err << fmt::format("brinsql: {} line {}: error {}: {}\n", e.unit.empty() ? unit_label(*unit) : e.unit,
                       here ? su.first_line + e.line - 1 : e.line, e.code(), printable(e.what()));
    return false;
  } catch (const ServerError& e) {
    stop_if_interrupted();
    err << fmt::format("brinsql: {} line 1: error {}: {}\n", unit_label(*unit), native_code(e),
                       printable(e.what()));
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Port> executor_port(const ServerOptions& server) {
  // Only the libpq branch turns a ServerError into Unreachable; what the ODBC connection throws
  // passes through as it is.
  if (!server.odbc.empty()) return session_port(server.connect());
  try {
    return connect_port(server.libpq());
  } catch (const ServerError& e) {
    throw Unreachable(e.what());
  }
}

int plsql_script(const PlsqlScriptOptions& a, std::ostream& out, std::ostream& err) {
  // The two sides are equal when both options are empty and when both are given, so one test
  // refuses both cases.
  if (a.file.empty() == a.block.empty()) throw UsageError("give exactly one of --file and --block");
  std::string text = a.block;
  if (a.file == "-") {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    text = buffer.str();
  } else if (!a.file.empty()) {
    std::string fault;
    text = read_regular_file(a.file, std::uint64_t{1} << 30, fault);
    if (!fault.empty()) throw UsageError("cannot read the script " + in_quotes(a.file) + ": " + fault);
  }
  Connected c = connect(a, out);
  Executor& ex = *c.executor;
  try {
    // Returning here skips the commit below; run_unit has already printed the reason.
    for (const ScriptUnit& su : split_units(text))
      if (!run_unit(ex, *c.port, su, err)) return kExitFailed;
    // A signal may arrive without making any unit fail. This last look keeps such a run from being
    // committed.
    stop_if_interrupted();
    c.port->commit();
  } catch (const Cancelled&) {
    // Interrupted (the front end says so): what the script left uncommitted is rolled back.
    try {
      c.port->rollback();
    } catch (const ServerError&) {
      // The session is gone, and its transaction with it.
    }
    throw;
  } catch (const ServerError& e) {
    stop_if_interrupted();
    throw CommandEnded(kExitFailed, first_line(e.what()));
  }
  return kExitOk;
}

int compile_batch_user(const PlsqlScriptOptions& a, const Library& library, std::ostream& out,
                       std::ostream& err) {
  Connected c = connect(a, out);
  Executor& ex = *c.executor;
  std::string spec, body;
  // The pieces are joined with nothing between them, so the line breaks, and the line numbers in
  // errors, are those the pieces carry.
  for (const char* line : library.header()) spec += line;
  for (const char* line : library.body()) body += line;
  // The order matters: a package body is compiled against its specification. A failure in the
  // first part returns before the second is tried.
  const std::pair<const char*, std::string*> parts[] = {{"specification", &spec}, {"body", &body}};
  for (const auto& [what, text] : parts) {
    try {
      ex.compile(*parse_unit(*text));
    } catch (const CompileError& e) {
      err << fmt::format("brinsql: VOR4_BATCH_USER {} line {} column {}: {}\n", what, e.line(), e.column(),
                         printable(e.what()));
      return kExitFailed;
    } catch (const ServerError& e) {
      err << fmt::format("brinsql: storing the VOR4_BATCH_USER {} failed: {}\n", what, printable(e.what()));
      return kExitFailed;
    }
  }
  out << fmt::format("compiled VOR4_BATCH_USER specification and body in schema {}\n", c.schema);
  return kExitOk;
}

}  // namespace brinsql::tool
