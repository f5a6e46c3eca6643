// script: what `run` would send for the same target, printed as a script for the dialect's own client.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/preflight.h"
#include "cli/recording.h"
#include "cli/target_options.h"
#include "dialect/dialect.h"
#include "operation.h"
#include "output/render.h"
#include "printable.h"
#include "upgrade/upgrade.h"

#ifndef BRINSQL_TOOL_VERSION
// Used when the build defines no version; the value appears in the heading of each script that
// print_header starts.
#define BRINSQL_TOOL_VERSION "0.0.0"
#endif

namespace brinsql::tool {

namespace {

// An empty dialect means the one server_dialect() returns. For the upgrade, server and release are
// two ways to say which repository is meant, and print_upgrade refuses them together; other
// operations refuse a server.
struct ScriptOptions {
  std::string operation;
  std::string connection = "native";
  std::string dialect;
  std::string script_dir;
  ServerOptions server;
  std::string release;
  bool json = false;
  TargetOptions target;
};

// The batch user package as a script for the native client: specification, then body, each run at the
// slash that follows it.
int print_package(const ScriptOptions& o, const GlobalOptions& g) {
  // An empty dialect passes, since the package has one form only. The target options are not read
  // on this path.
  if (o.connection != "native" || (!o.dialect.empty() && o.dialect != "native"))
    throw UsageError("the batch user package is PL/SQL: script batch-user takes --connection native only");
  Library lib(library_path(g));
  std::string spec, body;
  // The pieces are joined with no separator, so each must bring its own line end. The slash is
  // printed straight after the text and stands on a line of its own only if the last piece ends in
  // a newline.
  for (const char* line : lib.header()) spec += line;
  for (const char* line : lib.body()) body += line;
  fmt::print("{}/\n{}/\n", spec, body);
  return kExitOk;
}

// The heading: what the script is, and how the dialect's client runs it.
void print_header(const ServerDialect& dialect, std::string_view operation, Connection connection,
                  const Target& target) {
  fmt::print("-- brinsql {}: {} for a {} connection to the {} server\n", BRINSQL_TOOL_VERSION, operation,
             to_string(connection), dialect.name());
  fmt::print(
      "-- Every statement that `brinsql run {}` sends for this target, in order, as one transaction.\n",
      operation);
  // A dialect with no usage text, or a profile with no note, gets no line at all rather than an
  // empty comment.
  if (const std::string usage = dialect.script_usage(); !usage.empty())
    fmt::print("-- Run it all or nothing with: {}\n", usage);
  if (!target.profile.note.empty()) fmt::print("-- {}\n", target.profile.note);
}

// The statements of an upgrade as a script, or as a JSON list.
int print_upgrade_statements(const ScriptOptions& o, const ServerDialect& dialect, const Target& target,
                             const UpgradeResult& result, const std::vector<std::string>& statements,
                             const std::string& note) {
  // The JSON form comes before the heading and the check for zero steps, so stdout holds one array
  // and nothing else. It lists whatever statements the caller passed, and an empty list prints as
  // an empty array.
  if (o.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const std::string& sql : statements) out.push_back({{"statement", sql}});
    fmt::print("{}\n", out.dump(2));
    return kExitOk;
  }
  print_header(dialect, "upgrade", Connection::Native, target);
  if (result.count == 0) {
    fmt::print("-- The repository is at {} already: the upgrade runs nothing.\n", result.from);
    return kExitOk;
  }
  // The range includes both ends, hence the minus one: first 3 with count 2 prints "steps 3 to 4".
  // A count of zero has already returned above.
  fmt::print("-- From release {} to {}, steps {} to {} ({}).\n", result.from, result.reached, result.first,
             result.first + result.count - 1, note);
  // The class -1 marks a statement that belongs to no install step, as in print_script for a
  // statement without a planned step.
  for (const std::string& sql : statements) fmt::print("{}", dialect.script_statement(sql, -1));
  return kExitOk;
}

// A session for an upgrade written for a release, with no server: it keeps what the upgrade executes and
// answers its queries as a repository of that release would, the one that computes a value with the
// query itself, for the server to compute when the script runs.
class ReleaseSession final : public Session {
 public:
  ReleaseSession(const CatalogQueries& catalog, const std::string& schema, const std::string& release,
                 bool current)
      : table_(current ? "VOR4_VERSIONS" : "VOR_VERSIONS") {
    // Answers are found by the exact text of the query, so each key must equal, character for
    // character, what the upgrade sends. The catalogue builds the keys whose text depends on the
    // dialect. A query whose wording differs from its key is not an error: it falls through to the
    // general answer in query().
    answers_[catalog.current_schema()] = {{schema.empty() ? std::string("the current schema") : schema}};
    // Exactly one of the two version tables is reported as present, chosen by the layout: for a
    // current release VOR4_VERSIONS answers 1 and VOR_VERSIONS answers 0, and for a prior one the
    // reverse.
    answers_[catalog.relation_exists("VOR4_VERSIONS")] = {{current ? "1" : "0"}};
    answers_[catalog.relation_exists("VOR_VERSIONS")] = {{current ? "0" : "1"}};
    answers_[catalog.column_exists("VOR_VERSIONS", "VER_MIN_CODE_VER")] = {{"0"}};
    answers_["SELECT VER_RELEASE FROM VOR_VERSIONS"] = {{release}};
    answers_["SELECT VER_RELEASE, VER_MIN_CODE_VER FROM VOR4_VERSIONS"] = {{release, Value{}}};
    answers_["SELECT count(*) FROM VOR_VERSIONS"] = {{"1"}};
  }
  void execute(const std::string& sql) override { executed_.push_back(sql); }
  ResultRows query(const std::string& sql) override {
    if (auto found = answers_.find(sql); found != answers_.end()) return found->second;
    // A query with no prepared answer returns one row with one cell that holds the query itself in
    // parentheses. "SELECT max(X) FROM T" gives "(SELECT max(X) FROM T)", which becomes a scalar
    // subquery where the upgrade splices the value into a later statement.
    return {{"(" + sql + ")"}};
  }
  // Starting a transaction drops what was recorded before it, so executed() holds the statements
  // since the last begin. Commit and rollback do nothing, which keeps the list readable after the
  // upgrade has ended.
  void begin() override { executed_.clear(); }
  void commit() override {}
  void rollback() override {}
  const std::vector<std::string>& executed() const { return executed_; }
  const std::string& table() const { return table_; }

 private:
  std::string table_;
  std::map<std::string, ResultRows> answers_;
  std::vector<std::string> executed_;
};

// Builds the script from the release label alone. The label is judged first, then the real upgrade
// code runs against a ReleaseSession that records its statements, and last a check of the release
// is added, because no server has confirmed that the repository is at that release.
int print_upgrade_from(const ScriptOptions& o, const Library& lib, const ServerDialect& dialect,
                       const Target& target) {
  const CatalogQueries& catalog = *dialect.catalog();
  const UpgradeListing listing = list_upgrade(lib.upgrade(), o.release, catalog.upgrade_profile());
  if (listing.state == UpgradeState::NotALabel)
    throw UsageError(in_quotes(o.release) +
                     " is not a version label (five numbers joined by dots, as 3.1.14.0.10)");
  if (listing.state == UpgradeState::NoStep)
    throw Refused("no upgrade script: no step of the upgrade chain applies to release " + o.release);
  // The current layout's releases start at the chain's last step; every earlier one is the prior layout's.
  const bool current = listing.state == UpgradeState::UpToDate ||
                       (listing.steps.size() == 1 && listing.steps.front().index + 1 == lib.upgrade().size());
  ReleaseSession session(catalog, target.schema, o.release, current);
  UpgradeResult result;
  try {
    result = run_upgrade(session, lib.install(), lib.upgrade(), target);
  } catch (const std::exception& e) {
    throw Refused(std::string("no upgrade script: ") + first_line(e.what()));
  }
  // The release is checked on the server, right after the version table is locked.
  std::vector<std::string> statements = session.executed();
  const std::string lock = catalog.lock_exclusive(session.table());
  // The lock is found by comparing the full statement text, so it must be built by the same
  // catalogue call that the upgrade uses. If it is statement 0, the check becomes statement 1; if
  // no statement matches, the check goes to the front, so that the script still tests the release
  // before it changes anything.
  const auto at = std::find(statements.begin(), statements.end(), lock);
  statements.insert(at == statements.end() ? statements.begin() : at + 1,
                    catalog.require_release(session.table(), o.release, current ? "" : "VOR4_VERSIONS"));
  return print_upgrade_statements(o, dialect, target, result, statements,
                                  "for a repository at release " + o.release + ", which the script checks");
}

// The upgrade of the repository that --server reaches: the chain is run in a transaction that is then
// rolled back, and the statements it executed are the script. With --release instead, the upgrade of a
// repository at that release, which the script checks before anything else.
int print_upgrade(const ScriptOptions& o, const GlobalOptions& g) {
  if (!o.server.server.empty() && !o.release.empty())
    throw UsageError(
        "script upgrade takes the repository to upgrade (--server, or the PG* defaults) or --release "
        "LABEL, not both");
  if (!o.server.odbc.empty())
    throw UsageError("the upgrade chain is written for native connections: give --server, not --odbc");
  const ServerDialect& dialect = server_dialect();
  // --dialect may be given here, but only to name the server's own dialect. The statements come
  // from a run on that server, so they cannot be written for another one.
  if ((!o.dialect.empty() && o.dialect != dialect.name()) || o.connection != "native")
    throw UsageError("the upgrade is run on the " + std::string(dialect.name()) +
                     " stand-in over libpq only");
  const Target target = o.target.target(dialect.id(), Connection::Native);
  Library lib(library_path(g));
  if (!o.release.empty()) return print_upgrade_from(o, lib, dialect, target);
  std::unique_ptr<Session> session = o.server.connect();
  // The upgrade goes through the recorder, while the preflight below reads through the plain
  // session, so nothing the preflight sends can end up in the script.
  RecordingSession recorder(*session, true);
  UpgradeResult result;
  try {
    // Refuses when a state was read and it shows neither a current nor a prior release. If no
    // state comes back, the test is skipped and run_upgrade meets the repository as it is.
    if (auto state = preflight_read(*session, dialect, target);
        state && !state->release && !state->prior_release)
      throw Refused("schema " + schema_shown(state->schema) +
                        " holds no repository: neither VOR4_VERSIONS nor VOR_VERSIONS exists",
                    kExitNoRepository);
    // The handlers differ in what they keep. A Refused passes its exit code on, so
    // kExitNoRepository from the preflight survives the added prefix. An UpgradeRefused keeps its
    // whole message but takes the default code. Anything else is reported as a failure on this
    // repository, cut to its first line.
    result = run_upgrade(recorder, lib.install(), lib.upgrade(), target);
  } catch (const Refused& e) {
    throw Refused(std::string("no upgrade script: ") + e.what(), e.code());
  } catch (const UpgradeRefused& e) {
    throw Refused(std::string("no upgrade script: ") + e.what());
  } catch (const std::exception& e) {
    throw Refused(std::string("no upgrade script: the upgrade fails on this repository: ") +
                  first_line(e.what()));
  }
  return print_upgrade_statements(o, dialect, target, result, recorder.executed(),
                                  "the queries that read the repository left out");
}

// Sends the package and the upgrade to their own functions before the general checks. That order
// matters for --server: the upgrade needs it, so the refusal of a server must come after the
// upgrade has branched off. The remaining operations are planned for the target and printed from a
// Transaction, without a connection being opened here.
int print_script(const ScriptOptions& o, const GlobalOptions& g) {
  const Operation& op = operation_named(o.operation);
  if (op.kind == OperationKind::Package) return print_package(o, g);
  if (op.kind == OperationKind::Upgrade) return print_upgrade(o, g);
  if (o.server.given()) throw UsageError("script takes --server for the upgrade only");
  o.target.check_for(op);
  const Connection connection = connection_named(o.connection);
  const ServerDialect& dialect = o.dialect.empty() ? server_dialect() : dialect_for(dialect_named(o.dialect));
  const Target target = o.target.target(dialect.id(), connection);
  Library lib(library_path(g));
  const auto steps = plan(lib.install(), op, target);
  const RunOptions options = run_options(op, target, data_directory(o.script_dir));
  // The optional lets the transaction be built inside the try and used after it. A ScriptError
  // raised while it is built is turned into a usage error, and nothing has been printed by then.
  std::optional<Transaction> transaction;
  try {
    transaction.emplace(steps, options);
  } catch (const ScriptError& e) {
    throw UsageError(e.what());
  }
  if (o.json) {
    fmt::print("{}\n", transaction_json(*transaction).dump(2));
    return kExitOk;
  }
  print_header(dialect, op.name, connection, target);
  for (std::size_t i = 0; i < transaction->size(); ++i) {
    // A statement of the transaction need not come from a planned step; step(i) is then null and
    // the class is given as -1.
    const PlannedStep* step = transaction->step(i);
    fmt::print(
        "{}", dialect.script_statement(std::string(transaction->statement(i)), step ? step->step_class : -1));
  }
  return kExitOk;
}

// Joins the names as "a, b, c" for the help text of the operation argument. The list comes from
// operations(), so a new operation appears there without a change here.
std::string scriptable_operations() {
  std::string names;
  for (const Operation& op : operations()) names += (names.empty() ? "" : ", ") + std::string(op.name);
  return names;
}

}  // namespace

Command script_command() {
  return {"script",
          "print what run would send, as a script for the dialect's own client",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<ScriptOptions>();
            cmd.add_option("operation", o->operation, scriptable_operations())->required();
            cmd.add_option("--connection", o->connection, "native or odbc")->capture_default_str();
            cmd.add_option("--dialect", o->dialect,
                           dialect_names() + " (default " + std::string(server_dialect().name()) + ")");
            cmd.add_option("--script-dir", o->script_dir, "directory of the demonstration data script");
            o->server.add_to(cmd, false);
            // Gives --server a description that fits this command. The option must exist by now,
            // because CLI11 throws when get_option finds no such name, so this line has to stay
            // after add_to.
            cmd.get_option("--server")->description("upgrade: the server whose repository is upgraded");
            cmd.add_option("--release", o->release, "upgrade: the release of the repository to upgrade");
            cmd.add_flag("--json", o->json, "the statements as a JSON list instead of a script");
            o->target.add_to(cmd);
            return [o, &g] { return print_script(*o, g); };
          },
          {"upgrade", "--schema", "brinsql_probe_none"}};
}

}  // namespace brinsql::tool
