// The commands that run PL/SQL on the stand-in: a script of units, and the batch user package.
#pragma once

#include <ostream>
#include <string>

namespace brinsql::tool {
class Library;
}

namespace brinsql::plsql {

struct PlsqlArgs {
  std::string server;  // libpq connection URI
  std::string odbc;    // ODBC connection string
  std::string schema;  // default: the connection's current schema
  std::string clock;   // 'YYYY-MM-DD HH24:MI:SS', fixes SYSDATE
  std::string file;    // a script file, "-" for standard input
  std::string block;   // or the script's text
};

// brinsql plsql: compiles the script's stored units and runs its blocks. Returns the exit code; messages
// go to `err`, DBMS_OUTPUT to `out`.
int plsql_command(const PlsqlArgs& args, std::ostream& out, std::ostream& err);

// brinsql run batch-user: compiles the library's package specification, then its body.
int batch_user_command(const PlsqlArgs& args, const tool::Library& library, std::ostream& out,
                       std::ostream& err);

}  // namespace brinsql::plsql
