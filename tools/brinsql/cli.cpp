/*
 * Turns the program's arguments into one command and its exit code. main_cli first puts the
 * connectors and the secrets found in the arguments into a per-thread context, because
 * reach_server and say read them from there. It then parses into one Options value and calls the
 * matching cmd_ function, or a function of the plsql namespace with an argument struct of its own.
 * The commands here that need both the library and a session load the library first, so a load
 * failure ends them before a server is contacted. A command returns an exit code or throws, and
 * main_cli turns what it throws into a message and a code.
 */
#include "cli.h"

#include <fmt/core.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "classes.h"
#include "decode.h"
#include "expand.h"
#include "loader.h"
#include "operation.h"
#include "plsql/batch.h"
#include "plsql/command.h"
#include "plsql/jobs.h"
#include "secrets.h"
#include "session.h"
#include "upgrade_run.h"

#ifndef BRINSQL_TOOL_VERSION
#define BRINSQL_TOOL_VERSION "0.0.0"
#endif
#ifndef BRINSQL_DATA_DIR
// Where run looks for the demonstration data script when --script-dir is not given; the build can
// define another directory.
#define BRINSQL_DATA_DIR "/usr/share/brinsql"
#endif

namespace brinsql::tool {

namespace {

// Thrown for input the command line refuses. main_cli prints its text and exits with kExitUsage,
// so throw it only while nothing has been changed.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One value serves several subcommands: schema, for instance, is filled by steps, script, run or
// info. An empty string means the option was not given, and each command picks its own default
// from that.
struct Options {
  std::string library;
  // steps
  std::string class_filter;
  bool json = false;
  bool chain = false;
  std::string expand_for;
  // script / run
  std::string operation;
  // Read by script only. run ignores it and derives the kind of connection from whether --server
  // or --odbc was given.
  std::string connection = "native";
  // Stays empty when not given, because the default differs: steps --expand and script fall back
  // to native, run to postgresql.
  std::string dialect;
  std::string schema;
  std::string grantee;
  std::string index_storage;
  std::string server;
  std::string odbc;
  std::string script_dir;
  bool quiet = false;
  // package
  std::string package_part;
  // decode-item-key
  std::string dimensions;
  std::string measures;
  // upgrade-plan
  std::string release;
};

// A server that cannot be reached ends the command with its own exit code.
struct Unreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command line's way to servers, and the secrets of its connection strings.
struct Context {
  // Not owned. It points at the connectors passed to main_cli, which have to outlive the command.
  const Connectors* connectors = nullptr;
  std::vector<std::string> secrets;
};

// Holds one context for each thread, so commands running on different threads don't share
// connectors or secrets.
Context& context() {
  static thread_local Context c;
  return c;
}

// What the tool says, with every secret of the command line masked.
std::string masked(std::string_view message) { return redact(std::string(message), context().secrets); }

// Formats first and masks afterwards, so a secret that arrives inside an argument, such as a
// server's error text that repeats the connection string, is masked as well.
template <typename... Args>
void say(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
  const std::string text = masked(fmt::format(format, std::forward<Args>(args)...));
  std::fputs(text.c_str(), stream);
}

// Renames a DatabaseError raised while connecting to Unreachable. Without this, main_cli could not
// tell a failed connection (exit code 4) from a statement that failed later (exit code 1). The
// context's connectors must be set before the call.
std::unique_ptr<Session> reach_server(bool odbc, const std::string& connection) {
  try {
    const Connectors& c = *context().connectors;
    return odbc ? c.odbc(connection) : c.libpq(connection);
  } catch (const DatabaseError& e) {
    throw Unreachable(e.what());
  }
}

std::string library_path(const Options& o) { return o.library.empty() ? default_library_path() : o.library; }

// Looks the name up in the operations table and never returns null: an unknown name throws, with
// the known names in the message. The separator is added only once the list has text, so "create"
// and "grant" give "create, grant" with no leading comma.
const Operation& operation_named(const std::string& name) {
  const Operation* op = find_operation(name);
  if (op == nullptr) {
    std::string known;
    for (const Operation& o : operations()) known += (known.empty() ? "" : ", ") + std::string(o.name);
    throw UsageError("unknown operation \"" + name + "\" (known: " + known + ")");
  }
  return *op;
}

Target target_for(const Options& o, Dialect dialect, Connection connection) {
  return make_target(make_profile(dialect, connection), o.schema, o.grantee, o.index_storage);
}

// Called before the library is loaded and before any connection, so a grant without a grantee ends
// as a usage error with no work done.
void check_grantee(const Operation& op, const Options& o) {
  const bool needs = op.name == "grant" || op.name == "revoke";
  if (needs && o.grantee.empty())
    throw UsageError("the " + std::string(op.name) + " operation needs --grantee");
}

// Keeps a statement within one row and one column of the tab-separated listings. Each line break
// or tab becomes one space, so the length stays the same: "a", line break, tab, "b" comes out as
// "a", two spaces, "b". It works on its own copy, and the catalogue's text is untouched.
std::string one_line(std::string sql) {
  for (char& c : sql)
    if (c == '\n' || c == '\t') c = ' ';
  return sql;
}

// Lists the upgrade chain for steps --chain, with each step's position in the chain as its index.
// targetVersion and sqlText can be null pointers, so both are tested before a string is built from
// them; a missing one prints as JSON null or as "-".
int cmd_chain(const Options& o, const Library& lib) {
  nlohmann::json out = nlohmann::json::array();
  const auto chain = lib.upgrade();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const UpgradeStep& s = chain[i];
    if (o.json) {
      out.push_back({{"index", i},
                     {"version", s.version},
                     {"targetVersion", s.targetVersion ? nlohmann::json(s.targetVersion) : nlohmann::json()},
                     {"action", s.action},
                     {"mode", s.mode},
                     {"statement", s.sqlText ? nlohmann::json(s.sqlText) : nlohmann::json()}});
    } else {
      fmt::print("{}\t{}\t{}\t{}\t{}\t{}\n", i, s.version, s.targetVersion ? s.targetVersion : "-", s.action,
                 s.mode, s.sqlText ? one_line(s.sqlText) : "-");
    }
  }
  if (o.json) fmt::print("{}\n", out.dump(2));
  return kExitOk;
}

// Checks the options before it loads the library, so a misspelled class is reported as a usage
// error even where the library cannot be loaded.
int cmd_steps(const Options& o) {
  std::optional<int> filter;
  if (!o.class_filter.empty()) {
    filter = class_code(o.class_filter);
    if (!filter) throw UsageError("unknown statement class \"" + o.class_filter + "\"");
  }
  // Set only with --expand. Without it the templates are listed as the library holds them, and
  // --dialect, --schema and --grantee are not looked at.
  std::optional<Target> target;
  if (!o.expand_for.empty()) {
    auto connection = parse_connection(o.expand_for);
    if (!connection) throw UsageError("unknown connection kind \"" + o.expand_for + "\" (native or odbc)");
    auto dialect = parse_dialect(o.dialect.empty() ? "native" : o.dialect);
    if (!dialect) throw UsageError("unknown dialect \"" + o.dialect + "\" (native or postgresql)");
    target = target_for(o, *dialect, *connection);
  }
  Library lib(library_path(o));
  // The chain has no statement classes, so a --class filter is checked above but has no effect on
  // this listing.
  if (o.chain) return cmd_chain(o, lib);
  nlohmann::json out = nlohmann::json::array();
  const auto steps = lib.install();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const InstallStep& s = steps[i];
    // The index stays the position in the whole catalogue. If the filter leaves the steps at 4 and
    // 9, they print as 4 and 9, not 0 and 1, and can still be found in the full listing.
    if (filter && s.stepClass != *filter) continue;
    // A code without a name is not an error here: JSON shows the number as text and the plain
    // listing shows "?".
    auto name = class_name(s.stepClass);
    std::string sql = s.sqlText;
    // The entry of the demonstration data script is left out of expansion and shown as stored,
    // even with --expand.
    if (target && s.stepClass != DemoDataScript) sql = expand(sql, s.stepClass, *target);
    if (o.json) {
      out.push_back({{"index", i},
                     {"class", name ? std::string(*name) : std::to_string(s.stepClass)},
                     {"code", s.stepClass},
                     {"object", s.objectName},
                     {"statement", sql}});
    } else {
      fmt::print("{}\t{}\t{}\t{}\n", i, name ? *name : "?", s.objectName, one_line(sql));
    }
  }
  if (o.json) fmt::print("{}\n", out.dump(2));
  return kExitOk;
}

// The batch user package as a script for the native client: specification, then body, each run at the
// slash that follows it.
int cmd_script_batch_user(const Options& o) {
  // --connection defaults to "native" and an empty --dialect counts as native, so a plain "script
  // batch-user" passes; only an explicit other choice is refused.
  if (o.connection != "native" || (!o.dialect.empty() && o.dialect != "native"))
    throw UsageError("the batch user package is PL/SQL: script batch-user takes --connection native only");
  Library lib(library_path(o));
  std::string spec, body;
  // The strings are joined with nothing between them, so their line breaks must come from the
  // library. Each slash printed below stands on a line of its own only if the text before it ends
  // with a line break.
  for (const char* line : lib.header()) spec += line;
  for (const char* line : lib.body()) body += line;
  fmt::print("{}/\n{}/\n", spec, body);
  return kExitOk;
}

// Prints the operation without contacting a server. batch-user goes first because it prints the
// library's package lines and does not go through plan.
int cmd_script(const Options& o) {
  if (o.operation == "batch-user") return cmd_script_batch_user(o);
  const Operation& op = operation_named(o.operation);
  check_grantee(op, o);
  auto connection = parse_connection(o.connection);
  if (!connection) throw UsageError("unknown connection kind \"" + o.connection + "\" (native or odbc)");
  auto dialect = parse_dialect(o.dialect.empty() ? "native" : o.dialect);
  if (!dialect) throw UsageError("unknown dialect \"" + o.dialect + "\" (native or postgresql)");
  Target target = target_for(o, *dialect, *connection);
  Library lib(library_path(o));
  // Planned before anything is printed, so a refused value leaves no half-written script on
  // standard output.
  const auto steps = plan(lib.install(), op, target);
  // The JSON form holds the planned steps only. The prelude, prologue and epilogue of the script
  // form are not part of it.
  if (o.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const PlannedStep& s : steps)
      out.push_back({{"index", s.index},
                     {"class", std::string(class_name(s.step_class).value_or("?"))},
                     {"object", s.object},
                     {"statement", s.sql}});
    fmt::print("{}\n", out.dump(2));
    return kExitOk;
  }
  fmt::print("-- brinsql {}: {} for a {} connection to the {} server\n", BRINSQL_TOOL_VERSION, op.name,
             to_string(*connection), to_string(*dialect));
  if (!target.profile.note.empty()) fmt::print("-- {}\n", target.profile.note);
  // What the target needs around the steps: its stand-in objects before, its privileges after.
  const RunOptions around = run_options(op, target, {});
  // The search path has to be set before any other statement, because the unqualified names that
  // follow resolve through it. The owner's schema comes first and the prelude's last, so the
  // owner's objects win where both have the same name. With --schema app the line reads "SET
  // search_path TO app, " and then the prelude's schema; without it, PostgreSQL's usual "$user",
  // public takes the place of app.
  if (!around.prelude_schema.empty())
    fmt::print("SET search_path TO {}, {};\n", o.schema.empty() ? "\"$user\", public" : o.schema,
               around.prelude_schema);
  // The prelude is one text and is split so that each statement gets its own semicolon and line.
  // Keep the order of these four loops: prelude, prologue, steps, epilogue.
  for (const std::string& statement : split_script(around.prelude)) fmt::print("{};\n", statement);
  for (const std::string& statement : around.prologue) fmt::print("{};\n", statement);
  // script_statement is given the dialect and supplies the end of each statement itself, so no
  // semicolon is added here.
  for (const PlannedStep& s : steps) fmt::print("{}", script_statement(s, *dialect));
  for (const std::string& statement : around.epilogue) fmt::print("{};\n", statement);
  return kExitOk;
}

// The carriage return takes the cursor back to the start of the line, so each call overwrites the
// last one. The padded columns blank out the rest of a longer name from the call before. The line
// break comes only when done equals total, and leaves the finished line on the screen.
void show_progress(std::size_t done, std::size_t total, const PlannedStep& step) {
  auto name = class_name(step.step_class);
  std::fprintf(stderr, "\r[%zu/%zu] %-18s %-24s", done, total, name ? std::string(*name).c_str() : "",
               step.object.c_str());
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Works like show_progress, but also prints the step's index, which is separate from the count of
// steps done.
void show_upgrade_progress(std::size_t done, std::size_t total, std::size_t index, const char* version) {
  std::fprintf(stderr, "\r[%zu/%zu] step %-3zu %-14s", done, total, index, version);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The upgrade chain on the PostgreSQL stand-in, over libpq: the chain has no form for ODBC connections.
int cmd_run_upgrade(const Options& o) {
  // This and the checks below come before the library is loaded and the server is reached, so a
  // refused option costs nothing.
  if (!o.odbc.empty())
    throw UsageError("the upgrade chain is written for native connections: give --server, not --odbc");
  if (o.server.empty()) throw UsageError("run upgrade needs --server URI");
  // The target below is fixed to PostgreSQL over a native connection, so --dialect may only be
  // left out or repeat that.
  if (!o.dialect.empty() && o.dialect != "postgresql")
    throw UsageError("--server connects over libpq, which reaches PostgreSQL only");
  if (!o.grantee.empty())
    throw UsageError("the upgrade takes no --grantee; open the repository with run grant");
  Target target = target_for(o, Dialect::PostgreSql, Connection::Native);
  Library lib(library_path(o));
  std::unique_ptr<Session> session = reach_server(false, o.server);
  UpgradeOptions options;
  // Progress is drawn with carriage returns, which would clutter a log, so it is shown only when
  // standard error is a terminal.
  if (!o.quiet && isatty(STDERR_FILENO)) options.progress = show_upgrade_progress;
  UpgradeResult result;
  try {
    result = run_upgrade(*session, lib.install(), lib.upgrade(), target, options);
  } catch (const UpgradeRefused& e) {
    // A refusal and a failure share an exit code and differ only in wording. The words "nothing
    // was changed" rely on run_upgrade leaving no partial work behind when it throws, so keep that
    // true when changing it.
    say(stderr, "brinsql: upgrade refused; nothing was changed: {}\n", e.what());
    return kExitFailed;
  } catch (const UpgradeFailed& e) {
    say(stderr, "brinsql: upgrade failed; nothing was changed: {}\n", e.what());
    return kExitFailed;
  } catch (const DatabaseError& e) {
    say(stderr, "brinsql: upgrade failed; nothing was changed: {}\n", e.what());
    return kExitFailed;
  }
  if (o.quiet) return kExitOk;
  // An empty run needs its own message, since the range below is counted from first. With first 40
  // and count 5 the steps are 40 to 44; with count 0 the end would fall before the start.
  if (result.count == 0)
    fmt::print("upgrade: the repository is at {} already; nothing to run\n", result.from);
  else
    fmt::print("upgrade: {} to {}, steps {} to {} run\n", result.from, result.reached, result.first,
               result.first + result.count - 1);
  return kExitOk;
}

// Executes an operation on a server. upgrade and batch-user branch off first, because they check
// their options themselves and do not go through plan.
int cmd_run(const Options& o) {
  if (o.operation == "upgrade") return cmd_run_upgrade(o);
  // Only the server, the ODBC string and the schema are handed on; other options of run, such as
  // --dialect or --quiet, do not reach the package command.
  if (o.operation == "batch-user")
    return plsql::batch_user_command({.server = o.server, .odbc = o.odbc, .schema = o.schema},
                                     Library(library_path(o)), std::cout, std::cerr);
  const Operation& op = operation_named(o.operation);
  check_grantee(op, o);
  // The two sides are equal when both options are missing or both are given, so one comparison
  // refuses both cases.
  if (o.server.empty() == o.odbc.empty())
    throw UsageError("give exactly one of --server URI and --odbc STRING");
  auto dialect = parse_dialect(o.dialect.empty() ? "postgresql" : o.dialect);
  if (!dialect) throw UsageError("unknown dialect \"" + o.dialect + "\" (native or postgresql)");
  const Connection connection = o.odbc.empty() ? Connection::Native : Connection::Odbc;
  // Only --server is tied to PostgreSQL. With --odbc either dialect is accepted.
  if (connection == Connection::Native && *dialect != Dialect::PostgreSql)
    throw UsageError("--server connects over libpq, which reaches PostgreSQL only");
  Target target = target_for(o, *dialect, connection);
  Library lib(library_path(o));
  // Planning comes before connecting, so anything plan refuses ends the command before a session
  // is opened.
  const auto steps = plan(lib.install(), op, target);

  std::unique_ptr<Session> session = reach_server(!o.odbc.empty(), o.odbc.empty() ? o.server : o.odbc);
  RunOptions options = run_options(
      op, target, std::filesystem::path(o.script_dir.empty() ? std::string(BRINSQL_DATA_DIR) : o.script_dir));
  if (!o.quiet && isatty(STDERR_FILENO)) options.progress = show_progress;
  try {
    // Returns only on success. The two handlers below cover a failed step and other database
    // errors; any other exception goes on to main_cli.
    run(*session, steps, options);
  } catch (const StepFailed& e) {
    say(stderr, "brinsql: {} failed; nothing was changed: {}\n", op.name, e.what());
    return kExitFailed;
  } catch (const DatabaseError& e) {
    say(stderr, "brinsql: {} failed; nothing was changed: {}\n", op.name, e.what());
    return kExitFailed;
  }
  // Counts the planned steps, not the extra statements that run_options puts around them.
  if (!o.quiet) fmt::print("{}: {} statements executed\n", op.name, steps.size());
  return kExitOk;
}

// Needs neither the library nor a server. Both options may be left out, in which case item_key
// gets an empty string. Its two exception types both mean unusable input, so both become usage
// errors.
int cmd_decode_item_key(const Options& o) {
  try {
    fmt::print("{}\n", item_key(o.dimensions, o.measures));
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("not an item list: ") + e.what());
  } catch (const std::overflow_error& e) {
    throw UsageError(std::string("not an item list: ") + e.what());
  }
  return kExitOk;
}

// Shared by upgrade-plan and info. Missing values are written as null, so every key is present in
// each object. A step without statement text gets kind "operation" and statement null.
nlohmann::json listing_json(const UpgradeListing& l) {
  auto optional = [](const std::optional<std::string>& s) {
    return s ? nlohmann::json(*s) : nlohmann::json();
  };
  nlohmann::json steps = nlohmann::json::array();
  for (const ListedStep& s : l.steps)
    steps.push_back({{"index", s.index},
                     {"version", s.version},
                     {"targetVersion", optional(s.target)},
                     {"reaches", s.reaches},
                     {"action", s.action},
                     {"mode", s.mode},
                     {"kind", s.statement ? "statement" : "operation"},
                     {"description", s.description},
                     {"statement", optional(s.statement)},
                     {"standinRewrites", s.standin_rewrites}});
  return {{"release", l.release},
          {"minimumCodeVersion", optional(l.min_code_version)},
          {"chainEnd", l.chain_end},
          {"state", std::string(to_string(l.state))},
          {"steps", steps}};
}

// Success where the chain brings the release to its end, or the release is there already.
int listing_exit_code(const UpgradeListing& l) {
  // In the other states the command fails with kExitFailed although the listing was printed, so a
  // calling script can test the exit code without reading the text.
  return l.state == UpgradeState::Pending || l.state == UpgradeState::UpToDate ? kExitOk : kExitFailed;
}

// Works from the library alone and reaches no server. The label is judged by list_upgrade, so a
// malformed one is noticed only after the library has loaded.
int cmd_upgrade_plan(const Options& o) {
  Library lib(library_path(o));
  const UpgradeListing listing = list_upgrade(lib.upgrade(), o.release);
  if (listing.state == UpgradeState::NotALabel)
    throw UsageError("\"" + o.release +
                     "\" is not a version label (five numbers joined by dots, as 3.1.14.0.10)");
  if (o.json)
    fmt::print("{}\n", listing_json(listing).dump(2));
  else
    fmt::print("{}", format_listing(listing, {}));
  return listing_exit_code(listing);
}

int cmd_info(const Options& o) {
  // The schema name is checked as an identifier before the library and the server are touched. An
  // empty one skips the check and leaves the choice to read_repository.
  if (!o.schema.empty())
    check_identifier(make_profile(Dialect::PostgreSql, Connection::Native), o.schema, "schema");
  Library lib(library_path(o));
  std::unique_ptr<Session> session = reach_server(false, o.server);
  RepositoryRelease repository;
  try {
    repository = read_repository(*session, o.schema);
  } catch (const std::runtime_error& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitFailed;
  }
  UpgradeListing listing = list_upgrade(lib.upgrade(), repository.release);
  // list_upgrade sees only the chain and the release, so the minimum code version read from the
  // repository is put in here, before either form of output is made.
  listing.min_code_version = repository.min_code_version;
  if (o.json) {
    nlohmann::json out = listing_json(listing);
    out["schema"] = repository.schema;
    out["layout"] = repository.layout;
    fmt::print("{}\n", out.dump(2));
  } else {
    // JSON carries the layout word as read, while the text form explains it. Any word other than
    // "current" is described as the prior release.
    const std::string layout =
        repository.layout == "current" ? "current release (VOR4_VERSIONS)" : "prior release (VOR_VERSIONS)";
    fmt::print("{}", format_listing(listing, {{"Schema", repository.schema}, {"Layout", layout}}));
  }
  return listing_exit_code(listing);
}

// Prints one part exactly as the library holds it, without the slashes that script batch-user
// adds.
int cmd_package(const Options& o) {
  if (o.package_part != "spec" && o.package_part != "body")
    throw UsageError("package part must be spec or body");
  Library lib(library_path(o));
  for (const char* line : o.package_part == "spec" ? lib.header() : lib.body()) std::fputs(line, stdout);
  return kExitOk;
}

}  // namespace

// Every return goes through an ExitCode or the code of a called command. The context must be
// filled before parsing, because a parse error is already printed through say.
int main_cli(int argc, char** argv, const Connectors& connectors) {
  // Any argument may be a connection string, even a misplaced one that a parse error would repeat.
  struct Scope {
    // The destructor puts the previous context back on every way out, including an exception, so a
    // call made while another is active on the same thread does not lose the outer call's
    // connectors and secrets.
    Context saved = context();
    ~Scope() { context() = std::move(saved); }
  } scope;
  context().connectors = &connectors;
  context().secrets.clear();
  for (int i = 1; i < argc; ++i)
    for (std::string& secret : connection_secrets(argv[i])) context().secrets.push_back(std::move(secret));
  Options o;
  CLI::App app{"brinsql: create, open, close, remove and upgrade VOR repositories", "brinsql"};
  app.require_subcommand(1);
  // The library named by --library, wherever it stands, serves --version too.
  std::string version_library = default_library_path();
  // The bound i + 1 keeps the read of the value inside argv. With "--library a --library b" the
  // last one, b, is used.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--library") version_library = argv[i + 1];
  // The path is captured by value. A library that cannot be loaded is not an error here: the
  // exception is dropped and the text says the release is unknown, so --version still answers.
  app.set_version_flag("--version", [version_library] {
    std::string release = "unknown (library not loaded)";
    try {
      Library lib(version_library);
      // The release is the target of the chain's last step.
      if (!lib.upgrade().empty() && lib.upgrade().back().targetVersion)
        release = lib.upgrade().back().targetVersion;
    } catch (const std::exception&) {
    }
    return std::string("brinsql ") + BRINSQL_TOOL_VERSION + "\nrepository release " + release;
  });
  app.add_option("--library", o.library,
                 "path of the resource library (default: BRINSQL_LIBRARY or the installed one)");

  auto* steps = app.add_subcommand("steps", "list the install steps: index, class, object, statement");
  steps->add_option("--class", o.class_filter, "only the steps of this statement class");
  steps->add_flag("--json", o.json, "machine-readable output");
  steps->add_flag("--chain", o.chain, "list the upgrade chain instead of the install steps");
  steps->add_option("--expand", o.expand_for, "expand the templates for a connection: native or odbc");
  steps->add_option("--dialect", o.dialect, "with --expand: native or postgresql (default native)");
  steps->add_option("--schema", o.schema, "with --expand: the owner's schema");
  steps->add_option("--grantee", o.grantee, "with --expand: the grantee");

  // script and run bind these options to the same fields of o. That is possible because
  // require_subcommand(1) lets only one subcommand through.
  auto add_target_options = [&](CLI::App* cmd) {
    cmd->add_option("--schema", o.schema, "the repository owner's schema, qualifying granted objects");
    cmd->add_option("--grantee", o.grantee, "the user who gains or loses access (grant, revoke)");
    cmd->add_option("--index-storage", o.index_storage, "storage clause for the indexes of keys");
  };
  auto* script = app.add_subcommand("script", "print an operation as a script for the dialect's own client");
  script
      ->add_option("operation", o.operation,
                   "create, grant, revoke, drop, demo-create, demo-drop, batch-user")
      ->required();
  script->add_option("--connection", o.connection, "native or odbc")->capture_default_str();
  script->add_option("--dialect", o.dialect, "native or postgresql (default native)");
  script->add_flag("--json", o.json, "the statements as a JSON list instead of a script");
  add_target_options(script);

  auto* run_cmd = app.add_subcommand("run", "execute an operation on a server, all or nothing");
  run_cmd
      ->add_option("operation", o.operation,
                   "create, grant, revoke, drop, demo-create, demo-drop, upgrade, batch-user")
      ->required();
  // Neither --server nor --odbc is marked as required, since which one is needed depends on the
  // operation; cmd_run and the functions it calls check that.
  run_cmd->add_option("--server", o.server, "libpq connection URI of the server");
  run_cmd->add_option("--odbc", o.odbc, "ODBC connection string");
  run_cmd->add_option("--dialect", o.dialect, "the server's dialect (default postgresql)");
  run_cmd->add_option("--script-dir", o.script_dir, "directory of the demonstration data script");
  run_cmd->add_flag("--quiet", o.quiet, "print nothing on success");
  add_target_options(run_cmd);

  auto* info = app.add_subcommand("info", "the repository's release and the steps an upgrade would run");
  info->add_option("--server", o.server, "libpq connection URI of the server")->required();
  info->add_option("--schema", o.schema,
                   "the schema that holds the repository (default: the search path's first)");
  info->add_flag("--json", o.json, "machine-readable output");

  auto* upgrade_plan = app.add_subcommand("upgrade-plan", "the steps an upgrade from a release would run");
  upgrade_plan->add_option("--release", o.release, "the repository's release, a version label")->required();
  upgrade_plan->add_flag("--json", o.json, "machine-readable output");

  auto* package = app.add_subcommand("package", "print the batch user package specification or body");
  package->add_option("part", o.package_part, "spec or body")->required();

  auto* decode = app.add_subcommand(
      "decode-item-key", "the item key of a statistics row from its dimension and measure bitmaps");
  decode->add_option("--dimensions", o.dimensions, "the dimension bitmaps, joined, as hexadecimal digits");
  decode->add_option("--measures", o.measures, "the measure bitmaps, joined, as hexadecimal digits");

  // The plsql, jobs and batch commands fill structs of their own instead of Options. The parser
  // writes into these locals, so they must stay in scope until the dispatch below.
  plsql::PlsqlArgs plsql_args;
  auto* plsql_cmd = app.add_subcommand("plsql", "compile PL/SQL units and run blocks on the stand-in");
  plsql_cmd->add_option("--server", plsql_args.server, "libpq connection URI of the server");
  plsql_cmd->add_option("--odbc", plsql_args.odbc, "ODBC connection string");
  plsql_cmd->add_option("--schema", plsql_args.schema, "the schema units go to and blocks run in");
  plsql_cmd->add_option("--clock", plsql_args.clock, "fixes SYSDATE: 'YYYY-MM-DD HH24:MI:SS'");
  plsql_cmd->add_option("--file", plsql_args.file,
                        "the script, units separated by lines of '/' (- for stdin)");
  plsql_cmd->add_option("--block", plsql_args.block, "the script as text");

  plsql::JobsArgs jobs_args;
  std::string jobs_action;
  auto* jobs_cmd = app.add_subcommand("jobs", "the job queue of DBMS_JOB on the stand-in");
  int jobs_workers = 1;
  // The parser accepts any word as the action. An unknown one is refused in the dispatch, after
  // the known ones have been tried.
  jobs_cmd->add_option("action", jobs_action, "list, run-due or serve")->required();
  jobs_cmd->add_option("--jobs", jobs_workers, "serve: how many jobs run at once (default 1)");
  jobs_cmd->add_option("--server", jobs_args.server, "libpq connection URI of the server");
  jobs_cmd->add_option("--clock", jobs_args.clock, "run-due: as at 'YYYY-MM-DD HH24:MI:SS'");
  jobs_cmd->add_flag("--json", jobs_args.json, "list: machine-readable output");

  plsql::BatchArgs batch_args;
  std::string batch_action;
  auto* batch_cmd = app.add_subcommand("batch", "scheduled reports: schedule one, list them");
  batch_cmd->add_option("action", batch_action, "schedule, list, cancel, move or remove")->required();
  // Not required by the parser, because schedule and list take no identifier.
  batch_cmd->add_option("--id", batch_args.report_id, "cancel, move, remove: the report's identifier");
  batch_cmd->add_option("--to", batch_args.to, "move: the next run date, 'YYYY-MM-DD HH24:MI:SS'");
  batch_cmd->add_option("--server", batch_args.server, "libpq connection URI of the server");
  batch_cmd->add_option("--schema", batch_args.schema, "the batch user's schema (default: the current one)");
  batch_cmd->add_option("--report", batch_args.report, "schedule: the report definition, a JSON file");
  batch_cmd->add_option("--clock", batch_args.clock, "schedule: now, 'YYYY-MM-DD HH24:MI:SS'");
  batch_cmd->add_flag("--json", batch_args.json, "list: machine-readable output");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here too, as exceptions with code 0. The output is collected in
    // strings so that say can mask it, since a parse error may repeat an argument. Every non-zero
    // code of CLI11 becomes kExitUsage.
    std::ostringstream out, err;
    const int rc = app.exit(e, out, err);
    say(stdout, "{}", out.str());
    say(stderr, "{}", err.str());
    return rc == 0 ? kExitOk : kExitUsage;
  }
  // A subcommand's pointer tests true when it was the one parsed. The specific handlers must stay
  // ahead of the one for std::exception: UsageError and Unreachable derive from it, and would
  // otherwise all end as kExitFailed.
  try {
    if (*steps) return cmd_steps(o);
    if (*script) return cmd_script(o);
    if (*run_cmd) return cmd_run(o);
    if (*info) return cmd_info(o);
    if (*upgrade_plan) return cmd_upgrade_plan(o);
    if (*package) return cmd_package(o);
    if (*decode) return cmd_decode_item_key(o);
    if (*plsql_cmd) return plsql::plsql_command(plsql_args, std::cout, std::cerr);
    if (*jobs_cmd && jobs_action == "list") return plsql::jobs_list(jobs_args, std::cout, std::cerr);
    if (*jobs_cmd && jobs_action == "run-due") return plsql::jobs_run_due(jobs_args, std::cout, std::cerr);
    if (*jobs_cmd && jobs_action == "serve")
      return plsql::jobs_serve(jobs_args, jobs_workers, std::cout, std::cerr);
    // Reached only when none of the three actions above matched, so it has to stay after them.
    if (*jobs_cmd) throw UsageError("jobs takes list, run-due or serve");
    if (*batch_cmd && batch_action == "schedule")
      return plsql::batch_schedule(batch_args, std::cout, std::cerr);
    if (*batch_cmd && batch_action == "list") return plsql::batch_list(batch_args, std::cout, std::cerr);
    if (*batch_cmd && batch_action == "cancel") return plsql::batch_cancel(batch_args, std::cout, std::cerr);
    if (*batch_cmd && batch_action == "move") return plsql::batch_move(batch_args, std::cout, std::cerr);
    if (*batch_cmd && batch_action == "remove") return plsql::batch_remove(batch_args, std::cout, std::cerr);
    if (*batch_cmd) throw UsageError("batch takes schedule, list, cancel, move or remove");
  } catch (const UsageError& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitUsage;
  } catch (const ExpandError& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitUsage;
  } catch (const LoadError& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitLibrary;
  } catch (const Unreachable& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitConnection;
  } catch (const std::exception& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitFailed;
  }
  // Parsing already demands a subcommand, so this is only the answer for one that is registered
  // above but has no line in the dispatch.
  return kExitUsage;
}

}  // namespace brinsql::tool
