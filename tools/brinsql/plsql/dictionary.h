// The dictionary of compiled units on the stand-in, and the stand-in objects the executor needs.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "executor.h"

namespace brinsql::plsql {

// Units of one schema in the stand-in's dictionary table. Storing a unit is DDL: it commits the open
// transaction and itself.
std::unique_ptr<Dictionary> port_dictionary(Port& port, const std::string& schema);

// Whether the executor's own stand-in objects are there in this version.
bool standin_current(Port& port);

// Installs the stand-in prelude and the executor's own stand-in objects where missing, under a lock.
void install_standin(Port& port);

// Connects over libpq; on failure says why on `err` (no password shown) and returns null.
std::unique_ptr<Port> connect_or_say(const std::string& conninfo, std::ostream& err);

// Installs the stand-in objects and points the session at `schema`, or at the connection's current schema
// when it is empty (which `schema` then names), with the clock. Throws ServerError.
void prepare_session(Port& port, std::string& schema, const std::string& clock);

// Points the session at `schema` (its search path) and fixes its clock ('YYYY-MM-DD HH24:MI:SS').
void configure_session(Port& port, const std::string& schema, const std::string& clock);
// Why the session's role may not run the units of `schema`, or "" when it may. A schema's units are its
// owner's code (the owner may change them; for a schema of pg_database_owner, the database's owner): they
// run in a session of that role's own and no other, so that they never have more rights than their
// author.
std::string foreign_units(Port& port, const std::string& schema);

// Whether the schema of that name (as the server spells it) exists; the transaction is left as it was.
bool schema_exists(Port& port, const std::string& schema);

// A name as a quoted identifier: in double quotes, inner double quotes doubled.
std::string quoted_name(const std::string& name);

}  // namespace brinsql::plsql
