// The commands that run PL/SQL on the stand-in: a script of units (plsql), and the library's batch user
// package (run batch-user).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "cli/context.h"
#include "plsql/port.h"

namespace brinsql::tool {

class Library;

struct PlsqlScriptOptions {
  ServerOptions server;
  std::string schema;  // default: the connection's current schema
  std::string clock;   // 'YYYY-MM-DD HH24:MI:SS', fixes SYSDATE
  std::string file;    // a script file, "-" for standard input
  std::string block;   // or the script's text
};

// The executor's connection where the options say: over libpq (--server or the PG* defaults) or over
// ODBC. Unreachable where the server cannot be reached.
std::unique_ptr<plsql::Port> executor_port(const ServerOptions& server);

// brinsql plsql: compiles the script's stored units and runs its blocks. Returns the exit status; a unit
// that fails is one line on `err`, DBMS_OUTPUT goes to `out`. Throws UsageError and Unreachable.
int plsql_script(const PlsqlScriptOptions& options, std::ostream& out, std::ostream& err);

// brinsql run batch-user: compiles the library's package specification, then its body.
int compile_batch_user(const PlsqlScriptOptions& options, const Library& library, std::ostream& out,
                       std::ostream& err);

}  // namespace brinsql::tool
