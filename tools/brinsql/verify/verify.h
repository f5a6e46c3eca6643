// verify: a live repository compared with what the catalogue makes on that connection.
//
// The expected repository is made by the catalogue's own create (and, with a grantee, grant) statements,
// expanded for the same connection, in a scratch schema inside a transaction that is always rolled back;
// both schemas are then read from the server's catalog with the same queries, so every definition is
// compared in the server's own normal form, including what the stand-in spells its own way. The scratch
// schema is one that any user may make (dialect/verify_queries.h), so that a repository's owner verifies
// it with the privileges it has; the grantee's privileges on the schema itself are granted anew on the
// live schema in the same transaction, which takes its owner (or a superuser).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"
#include "expand.h"
#include "session.h"

namespace brinsql::tool {

struct VerifyArgs {
  std::string server;   // libpq connection URI
  std::string odbc;     // or ODBC connection string
  std::string schema;   // the repository's schema (empty: the connection's current schema)
  std::string grantee;  // whose privileges are compared (empty: none)
  bool json = false;
  bool not_judged = false;  // list the rows and objects not judged, which are otherwise only counted
  bool quiet = false;       // print the verdict line alone
};

// One way in which the live repository is not what the catalogue makes.
struct Difference {
  std::string object;    // "column VOR4_FUNCTIONS.FUN_NAME"
  std::string expected;  // "missing" where the object should not be there
  std::string found;     // "missing" where the object is not there
  // What the object is, by which the summary counts the differences: "column", "constraint", "index",
  // "view definition", "function", "privileges", "PUBLIC privileges", "row", a relation's kind ("table",
  // "view", "sequence"), ...
  std::string kind;
};

struct VerifyReport {
  std::string schema;                   // the schema read
  std::vector<Difference> differences;  // in object order
  // Rows of seed tables that are not judged: rows the catalogue does not write, and, in a repository
  // upgraded from the prior release, the seed rows of the tables that the upgrade fills from the prior
  // repository's own rows.
  std::vector<Difference> unjudged;
  // The views and result tables that the batch package makes for scheduled reports
  // (VOR4_B<stamp>Q<n>V1, V2 and R<run>): the repository's own, not the catalogue's, shown apart.
  std::vector<std::string> scheduled_report_objects;
  bool upgraded = false;     // the schema holds the prior release's version table
  std::size_t compared = 0;  // facts compared
};

// Compares the repository in `schema` (empty: the session's current schema) with the catalogue's create
// (and grant, with a grantee) for `target`, whose schema is ignored. Changes nothing: the scratch schema
// lives in a transaction that is rolled back. Before anything is made, refuses (CommandEnded) what it
// cannot judge: a schema that is missing (kExitNoRepository), one the connected user may not use or whose
// seed tables it may not read, a scratch schema it may not make, or, with a grantee and `schema`, a schema
// it may not grant on as its owner (kExitDenied). Throws DatabaseError naming the stage that failed.
VerifyReport verify_repository(Session& session, std::span<const InstallStep> install,
                               std::span<const UpgradeStep> chain, const Target& target,
                               const std::string& schema);

// The report as lines for a person: each difference (a changed view or function as a short diff of the
// two definitions), the rows and objects not judged where `list_not_judged` (else only counted), then
// the summary: the differences by kind, what was not judged, and the verdict line last.
std::string format_report(const VerifyReport& report, bool list_not_judged = false);
// The verdict: clean or the number of differences, in schema S, the facts compared.
std::string verdict_line(const VerifyReport& report);
// The report as JSON text: every difference with both whole definitions, every row not judged.
std::string report_json(const VerifyReport& report);

// The verify command: kExitOk when the repository is as the catalogue makes it, kExitDifferences on any
// difference. `connect` reaches the server (over ODBC where args.odbc is given); the report goes to `out`.
int verify_command(const VerifyArgs& args, const std::string& library,
                   const std::function<std::unique_ptr<Session>()>& connect, std::ostream& out);

}  // namespace brinsql::tool
