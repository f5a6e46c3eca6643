// standin: the stand-in objects of a database, installed once by its owner for every repository in it.
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/preflight.h"
#include "dialect/dialect.h"
#include "operation.h"
#include "plsql/dictionary.h"
#include "plsql/port.h"

namespace brinsql::tool {

namespace {

// The action is a free string to the parser; run_standin checks it against the three known words.
// An empty dialect means the one server_dialect() returns.
struct StandinOptions {
  std::string action;
  ServerOptions server;
  std::string dialect;
  bool json = false;
};

// The keys are the machine-readable form that both status and the final report of install and
// remove print. Each field is written whatever the state, so a reader finds the same keys when
// nothing is installed.
nlohmann::json standin_json(const StandinState& s) {
  return {{"schema", s.schema},
          {"database", s.database},
          {"databaseOwner", s.database_owner},
          {"installed", s.installed},
          {"current", s.current},
          {"owner", s.owner},
          {"mayInstall", s.may_install},
          {"administers", s.administers},
          {"usedBy", s.users},
          {"executorTables", s.executor_tables},
          {"queueRole", s.queue_role},
          {"units", s.units},
          {"jobs", s.jobs}};
}

void print_status(const StandinState& s) {
  // Being absent is tested first, so the current flag counts only for an installed schema:
  // installed and not current reads as "installed, out of date".
  std::string state = !s.installed ? "not installed" : s.current ? "installed" : "installed, out of date";
  say(stdout, "Schema          {}\nDatabase        {} (owner {})\nState           {}\n", s.schema, s.database,
      s.database_owner, state);
  if (s.installed) say(stdout, "Owner           {}\n", s.owner);
  std::string users;
  for (const std::string& u : s.users) users += (users.empty() ? "" : ", ") + u;
  say(stdout, "Used by         {}\n",
      users.empty() ? "no repository" : "the repositories of schema " + users);
  std::string tables;
  for (const std::string& t : s.executor_tables) tables += (tables.empty() ? "" : ", ") + t;
  say(stdout, "Executor        {}\n",
      tables.empty() ? "not installed"
                     : fmt::format("{}; {} compiled units, {} jobs", tables, s.units, s.jobs));
  say(stdout, "Queue role      {}\n",
      s.queue_role.empty() ? "none (made by standin install run by a role that may make roles)"
                           : s.queue_role);
}

// Runs the statements in one transaction; a refusal of the server is one line.
void execute_all(Session& session, const std::vector<std::string>& statements, const std::string& what) {
  // The views point into the caller's strings and own nothing, so the statements must stay alive
  // until run_transaction returns. A temporary list passed in the call does, since it lives to the
  // end of the full expression.
  std::vector<std::string_view> views(statements.begin(), statements.end());
  try {
    session.run_transaction(views, {});
  } catch (const DatabaseError& e) {
    throw Refused(what + " failed; nothing was changed: " + first_line(e.what()), kExitFailed);
  }
}

// Checks the arguments before it connects, then reads the state once and bases each decision on
// that reading. Status returns before the ownership test, so a role that may not administer the
// schema can still look at it. Install and remove put their refusals ahead of the first statement
// they run, and with --json the result is printed once, at the end.
int run_standin(const StandinOptions& o) {
  if (o.action != "install" && o.action != "remove" && o.action != "status")
    throw UsageError("unknown standin action \"" + o.action + "\" (known: install, remove, status)");
  o.server.check_choice();
  const ServerDialect& dialect = o.dialect.empty() ? server_dialect() : dialect_for(dialect_named(o.dialect));
  std::unique_ptr<Session> session = o.server.connect();
  const StandinState before = dialect.read_standin(*session);
  if (!before.supported) throw UsageError("the " + std::string(dialect.name()) + " server needs no stand-in");
  if (o.action == "status") {
    if (o.json)
      say(stdout, "{}\n", standin_json(before).dump(2));
    else
      print_status(before);
    return kExitOk;
  }
  if (!before.administers)
    throw Refused("standin " + o.action + " refused; nothing was changed: only the owner of database " +
                      before.database + " (" + before.database_owner + ") or a superuser may " + o.action +
                      " the stand-in schema " + before.schema,
                  kExitDenied);
  if (o.action == "install") {
    // An up-to-date schema skips the statements but not the step after this branch: the executor's
    // objects are installed on every install, so running it again also covers a schema that was
    // made without them.
    if (before.current) {
      if (!o.json)
        say(stdout, "standin: {} is installed in database {} already\n", before.schema, before.database);
    } else {
      execute_all(*session, dialect.standin_install(), "standin install");
      if (!o.json)
        say(stdout, "standin: {} {} in database {}, owned by {}\n", before.schema,
            before.installed ? "updated" : "installed", before.database, before.database_owner);
    }
    // The executor's own objects: its dictionary of units, the job queue and the queue's role.
    try {
      // The executor's objects go in over a second connection, after the schema's own statements
      // have run. For that reason the refusal below, unlike the one in execute_all, does not say
      // that nothing was changed.
      plsql::install_standin(*plsql::session_port(o.server.connect()));
    } catch (const plsql::ServerError& e) {
      throw Refused(
          "standin install: the executor's objects (its dictionary and the job queue) could not be "
          "installed: " +
              first_line(e.what()),
          kExitFailed);
    }
  } else {
    // Removal is refused while a repository uses the schema, and the message names the users, as
    // in "the repositories of schema A, B".
    if (!before.users.empty()) {
      std::string users;
      for (const std::string& u : before.users) users += (users.empty() ? "" : ", ") + u;
      throw Refused("standin remove refused; nothing was changed: the repositories of schema " + users +
                    " use " + before.schema + "; remove them first (brinsql run drop --yes)");
    }
    // Either count alone is enough to refuse: 0 units and 2 jobs still stops the removal. Both
    // guards come before the test for an absent schema, so "not installed" is reported only when
    // nothing is recorded as depending on it.
    if (before.units > 0 || before.jobs > 0)
      throw Refused(
          fmt::format("standin remove refused; nothing was changed: the stand-in schema {} holds the "
                      "executor's {} compiled units and {} queued jobs (brinsql jobs list shows the "
                      "jobs); remove them first",
                      before.schema, before.units, before.jobs));
    if (!before.installed) {
      if (!o.json)
        say(stdout, "standin: {} is not installed in database {}\n", before.schema, before.database);
    } else {
      // Reached only with no users, no compiled units and no queued jobs in the state read at the
      // start.
      execute_all(*session, dialect.standin_remove(), "standin remove");
      if (!o.json) say(stdout, "standin: {} removed from database {}\n", before.schema, before.database);
    }
  }
  // The state is read again because the earlier reading predates the change. The text messages
  // above are held back under --json, so stdout carries this one document.
  if (o.json) say(stdout, "{}\n", standin_json(dialect.read_standin(*session)).dump(2));
  return kExitOk;
}

}  // namespace

Command standin_command() {
  return {"standin",
          "install, remove or show the stand-in schema that every repository of a database uses",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            auto o = std::make_shared<StandinOptions>();
            cmd.add_option("action", o->action, "install, remove or status")->required();
            o->server.add_to(cmd, true);
            cmd.add_option("--dialect", o->dialect,
                           "the server's dialect (default " + std::string(server_dialect().name()) + ")");
            cmd.add_flag("--json", o->json, "the stand-in's state as a JSON document");
            // The handler needs none of the global options, so it holds just its own and the
            // lambda leaves that parameter unnamed.
            return [o] { return run_standin(*o); };
          },
          {"status"}};
}

}  // namespace brinsql::tool
