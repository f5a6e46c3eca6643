/*
 * Runs a PL/SQL script, or compiles the batch user package, over a database connection and turns
 * the outcome into an exit code. Both entry points go through connect first, which checks the
 * options, opens the port, prepares the session and builds the dictionary and the executor on top
 * of it. plsql_command then splits the text and hands the units in turn to run_unit, stopping at
 * the first failure and committing after the last one; batch_user_command compiles a specification
 * and then a body.
 */
#include "command.h"

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "dictionary.h"
#include "executor.h"
#include "loader.h"
#include "parser.h"
#include "printable.h"
#include "script.h"
#include "secrets.h"
#include "session.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

// kUsage also covers a script file that cannot be read. kConnection is for a failed connect alone;
// a server error after that gives kFailed.
constexpr int kOk = 0, kFailed = 1, kUsage = 2, kConnection = 4;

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
  // Declared first, so destroyed last: the dictionary and the executor are built on *port. The
  // port lives on the heap, so its address holds when a Connected is moved.
  std::unique_ptr<Port> port;
  std::string schema;
  std::unique_ptr<Dictionary> dictionary;
  std::unique_ptr<Executor> executor;
};

// Connects, installs the stand-in objects and sets the session's schema and clock. Prints the failure
// and returns nullopt when any of it fails.
std::optional<Connected> connect(const PlsqlArgs& a, std::ostream& out, std::ostream& err, int& code) {
  // Equal emptiness means that both were given or neither was; the two cases share one message.
  if (a.server.empty() == a.odbc.empty()) {
    err << "brinsql: give exactly one of --server and --odbc\n";
    code = kUsage;
    return std::nullopt;
  }
  if (!a.clock.empty() && !parse_iso_date(a.clock)) {
    err << "brinsql: --clock takes 'YYYY-MM-DD HH24:MI:SS'\n";
    code = kUsage;
    return std::nullopt;
  }
  Connected c;
  try {
    c.port = a.server.empty() ? session_port(tool::connect_odbc(a.odbc)) : connect_port(a.server);
  } catch (const ServerError& e) {
    err << "brinsql: " << tool::masked_connections(e.what()) << "\n";
    code = kConnection;
    return std::nullopt;
  } catch (const tool::DatabaseError& e) {
    err << "brinsql: " << tool::masked_connections(e.what()) << "\n";
    code = kConnection;
    return std::nullopt;
  }
  try {
    c.schema = a.schema.empty() ? "" : folded(a.schema);
    // Takes c.schema by reference and fills it with the connection's current schema when it is
    // empty. The dictionary and the options below copy the name, so they must come after this
    // call.
    prepare_session(*c.port, c.schema, a.clock);
  } catch (const ServerError& e) {
    err << "brinsql: preparing the session failed, nothing was changed by the script: "
        << tool::printable(e.what()) << "\n";
    code = kFailed;
    return std::nullopt;
  }
  c.dictionary = port_dictionary(*c.port, c.schema);
  Options options;
  options.schema = c.schema;
  if (!a.clock.empty()) options.clock = parse_iso_date(a.clock);
  options.out = &out;
  c.executor = std::make_unique<Executor>(*c.port, *c.dictionary, options);
  return c;
}

std::string unit_label(const Unit& u) { return u.kind == UnitKind::Block ? "anonymous block" : u.name; }

// Runs one unit of a script; prints the failure and returns false when it fails.
bool run_unit(Executor& ex, Port& port, const ScriptUnit& su, std::ostream& err) {
  // Plain SQL goes straight to the port, without the executor. The trailing semicolons and blanks
  // are stripped first, so "DELETE FROM t ;" is sent as "DELETE FROM t".
  if (!is_plsql_unit(su.text)) {
    std::string sql = su.text;
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
      sql.pop_back();
    try {
      if (classify(sql) == Statement::Ddl)
        port.ddl(rewrite_dynamic(sql).text);
      else
        port.run(rewrite_dynamic(sql).text, {});
    } catch (const ServerError& e) {
      err << fmt::format("brinsql: SQL line {}: error {}: {}\n", su.first_line, native_code(e),
                         tool::printable(e.what()));
      return false;
    }
    return true;
  }
  std::unique_ptr<Unit> unit;
  try {
    unit = parse_unit(su.text);
  } catch (const CompileError& e) {
    err << fmt::format("brinsql: {} line {} column {}: {}\n", su.name_hint, su.first_line + e.line() - 1,
                       e.column(), tool::printable(e.what()));
    return false;
  }
  try {
    if (unit->kind == UnitKind::Block) {
      ex.run_top(*unit);
    } else {
      ex.compile(*unit);
    }
  } catch (const CompileError& e) {
    err << fmt::format("brinsql: {} line {} column {}: {}\n", unit_label(*unit), su.first_line + e.line() - 1,
                       e.column(), tool::printable(e.what()));
    return false;
  } catch (const PlsqlError& e) {
    // A run-time error may come from a stored unit that the block called. Its line then counts
    // within that unit and is printed as it is; only a line of the anonymous block itself is
    // shifted to its place in the script.
    const bool here = e.unit == "anonymous block";
    err << fmt::format("brinsql: {} line {}: error {}: {}\n", e.unit.empty() ? unit_label(*unit) : e.unit,
                       here ? su.first_line + e.line - 1 : e.line, e.code(), tool::printable(e.what()));
    return false;
  } catch (const ServerError& e) {
    err << fmt::format("brinsql: {} line 1: error {}: {}\n", unit_label(*unit), native_code(e),
                       tool::printable(e.what()));
    return false;
  }
  return true;
}

}  // namespace

int plsql_command(const PlsqlArgs& a, std::ostream& out, std::ostream& err) {
  if (a.file.empty() == a.block.empty()) {
    err << "brinsql: give exactly one of --file and --block\n";
    return kUsage;
  }
  std::string text = a.block;
  if (!a.file.empty()) {
    std::ostringstream buffer;
    if (a.file == "-") {
      buffer << std::cin.rdbuf();
    } else {
      // Binary mode keeps the script's bytes, line ends included, as they are in the file.
      std::ifstream in(a.file, std::ios::binary);
      if (!in) {
        err << "brinsql: cannot read " << a.file << "\n";
        return kUsage;
      }
      buffer << in.rdbuf();
    }
    text = buffer.str();
  }
  int code = kOk;
  auto c = connect(a, out, err, code);
  if (!c) return code;
  Executor& ex = *c->executor;
  try {
    for (const ScriptUnit& su : split_units(text))
      if (!run_unit(ex, *c->port, su, err)) return kFailed;
    c->port->commit();
  } catch (const ServerError& e) {
    err << "brinsql: " << tool::printable(e.what()) << "\n";
    return kFailed;
  }
  return kOk;
}

int batch_user_command(const PlsqlArgs& a, const tool::Library& library, std::ostream& out,
                       std::ostream& err) {
  int code = kOk;
  auto c = connect(a, out, err, code);
  if (!c) return code;
  Executor& ex = *c->executor;
  std::string spec, body;
  for (const char* line : library.header()) spec += line;
  for (const char* line : library.body()) body += line;
  // The specification comes first because a package body is compiled against it. Each part is
  // parsed as its own text, so the reported lines count from the start of that part.
  const std::pair<const char*, std::string*> parts[] = {{"specification", &spec}, {"body", &body}};
  for (const auto& [what, text] : parts) {
    try {
      ex.compile(*parse_unit(*text));
    } catch (const CompileError& e) {
      err << fmt::format("brinsql: VOR4_BATCH_USER {} line {} column {}: {}\n", what, e.line(), e.column(),
                         tool::printable(e.what()));
      return kFailed;
    } catch (const ServerError& e) {
      err << fmt::format("brinsql: storing the VOR4_BATCH_USER {} failed: {}\n", what,
                         tool::printable(e.what()));
      return kFailed;
    }
  }
  // c->schema is the resolved name, so the message names the schema even when none was given.
  out << fmt::format("compiled VOR4_BATCH_USER specification and body in schema {}\n", c->schema);
  return kOk;
}

}  // namespace brinsql::plsql
