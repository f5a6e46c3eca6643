// The servers the tool can expand for and talk to.
//
// Everything the tool knows about one server lives in a folder of its own under dialect/: its expansion
// profiles (one per kind of connection), how its own client runs a script, what an operation's
// transaction needs before and after the catalogue's steps, and the catalog queries and rewrites that the
// upgrade and `info` need. The rest of the tool asks the registry below for a dialect and never tests
// which server it is. A further stand-in server is one more folder, one entry in the registry and one
// add_subdirectory line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes.h"
#include "expand.h"
#include "session.h"

namespace brinsql::tool {

// The statement class under which the chain's statements are expanded: no install step carries it, so a
// dialect's rewrites for the chain apply to chain statements only, and its install rewrites never do.
inline constexpr int kChainStatement = -1;

// What the upgrade over several connections (dialect/staging.h), `verify` (dialect/verify_queries.h) and
// the PL/SQL executor (dialect/executor_queries.h) send to a server.
class StagingQueries;
class VerifyQueries;
class ExecutorQueries;

// What the upgrade and `info` need of a server beyond its expansion profile. Every text is one statement
// or query in the server's own spelling.
class CatalogQueries {
 public:
  virtual ~CatalogQueries() = default;
  // Resolves the repository's unqualified names in `schema` (empty: the connection's default), with the
  // stand-in's own objects found after them; for the rest of the transaction.
  virtual std::string set_search_path(const std::string& schema) const = 0;
  // One row, one column: the schema unqualified names resolve in, '' when there is none.
  virtual std::string current_schema() const = 0;
  // One row, one column: 1 when the relation (table or view) is reachable by its unqualified name, else 0
  // (a number, which every driver returns alike).
  virtual std::string relation_exists(std::string_view relation) const = 0;
  // One row, one column: 1 when the table has the column, else 0.
  virtual std::string column_exists(std::string_view table, std::string_view column) const = 0;
  // Stops the transaction unless the version table holds one row, of this release, and the table
  // `absent` (where given) does not exist: the guard of an upgrade script written for a release rather
  // than read from a repository.
  virtual std::string require_release(std::string_view table, std::string_view release,
                                      std::string_view absent) const = 0;
  // Takes a lock on a table that lets readers in but no second writer, until the transaction ends.
  virtual std::string lock_exclusive(std::string_view table) const = 0;
  // Statements that take on every table, in one statement waiting at most `timeout_seconds` for it, a lock
  // that lets readers in and keeps every writer out until the transaction ends, and then let the
  // transaction's later statements wait for locks as before.
  virtual std::vector<std::string> lock_against_writers(const std::vector<std::string>& tables,
                                                        int timeout_seconds) const = 0;
  // Rows of three columns, one for each (relation, column) of `needed` that the schema unqualified names
  // resolve in lacks: the relation and the column as given, and 1 where the relation is there (only the
  // column is missing), else 0. A column "" asks for the relation alone. Names are matched as the server
  // folds unquoted identifiers.
  virtual std::string missing_columns(std::span<const std::pair<std::string, std::string>> needed) const = 0;
  // Rows of two columns, the objects that schema `schema` holds (its name as SQL reads it; empty: the
  // connection's current schema), each name in upper case: "relation" and a table's, view's or sequence's
  // name; "constraint" and "TABLE.CONSTRAINT"; "function" and a function's name.
  virtual std::string schema_objects(std::string_view schema) const = 0;
  // Makes `start` the next value that the sequence hands out.
  virtual std::string restart_sequence(std::string_view sequence, std::string_view start) const = 0;
  // SQL expressions: the connected user, the current date and time to the second, the length in bytes of
  // a binary value.
  virtual std::string_view current_user() const = 0;
  virtual std::string_view current_timestamp() const = 0;
  virtual std::string byte_length(std::string_view expression) const = 0;
  // The profile under which the upgrade chain's native statements run here: the profile for the
  // server's own client with the chain's rewrites added.
  virtual Profile upgrade_profile() const = 0;
  // The staging schema, the lock and the moves of the upgrade over several connections.
  virtual const StagingQueries& staging() const = 0;
  // The catalog queries that `verify` reads a repository with.
  virtual const VerifyQueries& verify() const = 0;
};

// The stand-in objects of a database, as an operation or `standin status` finds them.
struct StandinState {
  bool supported = false;  // the dialect installs stand-in objects at all
  bool installed = false;  // the schema exists
  bool current = false;    // and holds this tool's version of the objects
  // The connected user may install or update it within an operation: a member of the database owner's
  // role, or a user with CREATE on the database (whose installation then stays the user's own).
  bool may_install = false;
  bool administers = false;      // a member of the database owner's role: the objects go to that owner
  bool creates_schemas = false;  // the connected user may create schemas in the database
  std::string schema;            // its name
  std::string owner;             // the owner of the schema, where installed
  std::string database;          // the connected database
  std::string database_owner;
  std::vector<std::string> users;  // the schemas whose repositories use it
  // The executor's and the job queue's own objects: those of its tables that are there, and the role
  // whose members run the queue, where it exists.
  std::vector<std::string> executor_tables;
  std::string queue_role;
  long units = 0, jobs = 0;  // the compiled units and queued jobs the connected user may see
};

// Where an operation's target stands, read before any of its statements is sent, so that the tool can
// refuse it with a message of its own: the schema meant, whether it exists and may be used, and what it
// holds.
struct TargetState {
  std::string schema;  // --schema as given, or the connection's current schema; empty: the path names none
  std::string search_path;  // the connection's own search path
  std::string role;         // the connected user
  bool exists = false;
  std::string owner;
  bool usage = false;   // the connected user may use the schema
  bool create = false;  // and create objects in it
  // The repository's release (VOR4_VERSIONS), or the prior release's (VOR_VERSIONS); "" when unreadable.
  std::optional<std::string> release;
  std::optional<std::string> prior_release;
  // Of the repository of the current release: the owner of its version table, whether the connected user
  // acts as that owner (a member of its role) and whether it may grant and revoke the repository's
  // privileges (as the owner, or holding them with grant option).
  std::string repository_owner;
  bool owns = false;
  bool may_grant = false;
  // Of the tables asked about, those the schema holds, each with its row count (-1 where unreadable).
  std::vector<std::pair<std::string, long>> tables;
  StandinState standin;
};

class ServerDialect {
 public:
  virtual ~ServerDialect() = default;
  virtual Dialect id() const = 0;
  // The name the command line uses: "native", "postgresql".
  virtual std::string_view name() const = 0;

  // ---- Expansion
  virtual Profile profile(Connection connection) const = 0;

  // ---- Scripts for the server's own client
  // A statement with the terminator its client expects after it.
  virtual std::string script_statement(const std::string& sql, int step_class) const = 0;
  // How the server's own client runs a script as one transaction, FILE standing for the script; empty
  // where the client has no such form.
  virtual std::string script_usage() const = 0;

  // ---- An operation's transaction
  // Statements that set up the transaction before anything else: the resolution of names.
  virtual std::vector<std::string> session_setup(const Target& target) const = 0;
  // One statement that installs the objects the native statements expect of the server, where they are
  // missing; empty where the server needs none.
  virtual std::string prelude_installer(const Profile& profile) const = 0;
  // Statements run before and after the operation's steps, in the same transaction.
  virtual std::vector<std::string> prologue(OperationId operation, const Target& target) const = 0;
  virtual std::vector<std::string> epilogue(OperationId operation, const Target& target) const = 0;

  // ---- What the tool reads before an operation; null where the dialect reads nothing.
  virtual std::optional<TargetState> read_target(Session& session, const Target& target,
                                                 const std::vector<std::string>& tables) const = 0;
  virtual StandinState read_standin(Session& session) const = 0;
  // The statements that install the stand-in objects for good (`standin install`) and remove them
  // (`standin remove`); empty where the dialect has none.
  virtual std::vector<std::string> standin_install() const = 0;
  virtual std::vector<std::string> standin_remove() const = 0;

  // ---- The upgrade and `info`; null where the tool does not run them on this server.
  virtual const CatalogQueries* catalog() const = 0;
  // ---- The PL/SQL executor's statements and spellings; null where it does not run on this server.
  virtual const ExecutorQueries* executor() const = 0;
};

// Every dialect, in the order help lists them.
std::span<const ServerDialect* const> dialects();
const ServerDialect& dialect_for(Dialect id);
const ServerDialect* find_dialect(std::string_view name);
// The dialect of the servers that the tool's commands connect to: the first that reads a server's catalog.
const ServerDialect& server_dialect();
// "native or postgresql": the names, for messages.
std::string dialect_names();

}  // namespace brinsql::tool
