// What a database administrator meets in a first hour with the tool: operations that keep their word
// (all or nothing, with true messages), the stand-in schema installed once by the database's owner for
// every repository owner, the schema meant honoured however it is given and named in every message,
// scripts that are exactly what a run sends, repeat runs and removals that say what they do, and the
// outcome of a run as JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server.h"
#include "snapshot.h"

namespace brinsql::test {
namespace {

const std::string kDemoDir = std::string(BRINSQL_SOURCE_DIR) + "/src/demo";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory of its own for the test's files, removed with the test.
class TempDir {
 public:
  TempDir() {
    char path[] = "/tmp/brinsql-admin-XXXXXX";
    path_ = mkdtemp(path);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file) << text;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The tool with one variable of the environment set.
ToolResult run_tool_with(const char* variable, const std::string& value,
                         const std::vector<std::string>& args) {
  setenv(variable, value.c_str(), 1);
  ToolResult r = run_tool(args);
  unsetenv(variable);
  return r;
}

// An error is one line: the message and its newline, nothing after.
void expect_one_line(const ToolResult& r) {
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

class AdminTest : public ServerTest {
 protected:
  // The URI of the test database as another user.
  std::string uri_as(const std::string& user) const {
    std::string u = uri();
    const auto scheme = u.find("://") + 3;
    u.replace(scheme, u.find('@') - scheme, user);
    return u;
  }

  // Runs a script with the server's own client, as its heading says: one transaction, stopping at the
  // first error. Returns psql's exit status.
  int run_psql(const std::string& script) {
    TempDir dir;
    const std::string file = dir.write("script.sql", script);
    const std::string command = "psql -X -q -1 -v ON_ERROR_STOP=1 -d '" + uri() + "' -f " + file +
                                " >/dev/null 2>" + dir.path() + "/err";
    const int status = std::system(command.c_str());
    if (status != 0) ADD_FAILURE() << read_text(dir.path() + "/err");
    return status;
  }

  // The relations in `schema` whose names are the demonstration tables'.
  long demo_tables_in(const std::string& schema) {
    return count(
        "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" +
        schema +
        "' AND c.relname IN ('product', 'sales_fact', 'store', 'target_sales', 'times', 'video_summ_all', "
        "'video_summ_dept_reg', 'video_summ_dept_reg_yr', 'video_summ_yr')");
  }
};

// ---- demo-create is all or nothing

TEST_F(AdminTest, FailingDemoCreateLeavesNoTableAndNoRowAndSaysSo) {
  session_->execute("CREATE SCHEMA vor");
  // The shipped data script with one statement that fails after all of its own.
  TempDir dir;
  dir.write("demodata.sql",
            read_text(kDemoDir + "/demodata.sql") + "INSERT INTO NO_SUCH_TABLE VALUES (1);\n");
  const ToolResult r =
      run_tool({"run", "demo-create", "--server", uri(), "--schema", "vor", "--script-dir", dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(
      r.err.rfind("brinsql: demo-create failed; nothing was changed: step 1661 (DemoDataScript) failed: ", 0),
      0u)
      << r.err;
  EXPECT_NE(r.err.find("no_such_table"), std::string::npos) << r.err;
  expect_one_line(r);
  // Nothing was changed indeed: no demonstration table anywhere, no stand-in schema left behind either.
  EXPECT_EQ(demo_tables_in("vor"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname IN ('store', 'sales_fact')"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"), 0);
}

TEST_F(AdminTest, DataScriptWithTransactionControlIsRefusedBeforeAnythingIsSent) {
  session_->execute("CREATE SCHEMA vor");
  TempDir dir;
  const std::string file = dir.write("demodata.sql", "INSERT INTO STORE (STORE_KEY) VALUES (1);\nCOMMIT;\n");
  const ToolResult r =
      run_tool({"run", "demo-create", "--server", uri(), "--schema", "vor", "--script-dir", dir.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "brinsql: the data script " + file +
                       " holds transaction control (COMMIT) at line 2; the tool runs the script inside the "
                       "operation's own transaction\n");
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname = 'store'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"), 0);
}

TEST_F(AdminTest, MistypedSchemaCommitsNothingIntoTheStandinSchema) {
  session_->execute("CREATE SCHEMA vor");
  const ToolResult r =
      run_tool({"run", "demo-create", "--server", uri(), "--schema", "vorr", "--script-dir", kDemoDir});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "brinsql: demo-create refused; nothing was changed: schema \"vorr\" does not exist\n");
  // Past the tool's own check, the transaction itself refuses the schema: PostgreSQL would otherwise
  // create the tables in the next schema of the search path, the stand-in's.
  EXPECT_THROW(run_operation("demo-create", Connection::Native, "", "vorr"), tool::TransactionFailed);
  EXPECT_EQ(demo_tables_in("vor4_standin"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname = 'product'"), 0);
}

// ---- the stand-in schema of a database

TEST_F(AdminTest, DedicatedOwnerCreatesOnceTheDatabaseOwnerInstalledTheStandin) {
  const std::string owner = make_role("vor_owner");
  session_->execute("CREATE SCHEMA vor AUTHORIZATION " + owner);
  const std::string as_owner = uri_as(owner);

  // Without CREATE on the database the owner cannot install the stand-in objects: told so in one line.
  ToolResult r = run_tool({"run", "create", "--server", as_owner, "--schema", "vor"});
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_EQ(r.err,
            "brinsql: create refused; nothing was changed: the stand-in schema vor4_standin is not installed "
            "in database " +
                database_ + "; its owner postgres installs it with: brinsql standin install\n");
  r = run_tool({"standin", "install", "--server", as_owner});
  EXPECT_EQ(r.exit_code, 9);
  expect_one_line(r);

  r = run_tool({"standin", "install", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "standin: vor4_standin installed in database " + database_ + ", owned by postgres\n");
  // Everything in it is the database owner's.
  EXPECT_EQ(count("SELECT count(*) FROM pg_proc WHERE pronamespace = 'vor4_standin'::regnamespace AND "
                  "proowner <> (SELECT datdba FROM pg_database WHERE datname = current_database())"),
            0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relnamespace = 'vor4_standin'::regnamespace AND "
                  "relowner <> (SELECT datdba FROM pg_database WHERE datname = current_database())"),
            0);

  r = run_tool({"run", "create", "--server", as_owner, "--schema", "vor", "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(scalar("SELECT ver_release FROM vor.vor4_versions"), BRINSQL_CURRENT_RELEASE);
  r = run_tool({"standin", "status", "--server", uri(), "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json status = nlohmann::json::parse(r.out);
  EXPECT_EQ(status["usedBy"], nlohmann::json::array({"vor"}));
  EXPECT_EQ(status["owner"], "postgres");
  // The stand-in is not removed from under a repository.
  r = run_tool({"standin", "remove", "--server", uri()});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.err,
            "brinsql: standin remove refused; nothing was changed: the repositories of schema vor use "
            "vor4_standin; remove them first (brinsql run drop --yes)\n");

  r = run_tool({"run", "drop", "--server", as_owner, "--schema", "vor", "--yes", "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The owner's role owns nothing but its schema: once that is gone, the role can be dropped.
  EXPECT_EQ(count("SELECT count(*) FROM pg_shdepend WHERE deptype = 'o' AND refobjid = '" + owner +
                  "'::regrole AND dbid = (SELECT oid FROM pg_database WHERE datname = current_database())"),
            1);
  session_->execute("DROP SCHEMA vor");
  auto admin = tool::connect_libpq(std::getenv("BRINSQL_TEST_SERVER"));
  admin->execute("REVOKE ALL ON DATABASE " + database_ + " FROM " + owner);
  EXPECT_NO_THROW(admin->execute("DROP ROLE " + owner));

  r = run_tool({"standin", "remove", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"), 0);
}

// ---- the schema meant

struct SchemaCase {
  const char* name;
  std::vector<std::string>
      args;  // {URI} stands for the test database, {NOUSAGE} for it as a role without USAGE
  int exit_code;
  const char* message;  // the whole line on standard error
};

void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

class SchemaMeant : public AdminTest, public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(SchemaMeant, IsNamedInTheMessage) {
  run_operation("create", Connection::Native, "", "");
  session_->execute("CREATE SCHEMA vor");
  run_operation("create", Connection::Native, "", "vor");
  session_->execute("CREATE SCHEMA empty_one");
  const std::string plain = make_role("plain");
  session_->execute("GRANT USAGE ON SCHEMA empty_one TO " + plain);
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args)
    args.push_back(a == "{URI}" ? uri() : a == "{NOUSAGE}" ? uri_as(plain) : a == "{ROLE}" ? plain : a);
  const ToolResult r = run_tool(args);
  EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.err;
  std::string expected = GetParam().message;
  const auto at = expected.find("{ROLE}");
  if (at != std::string::npos) expected.replace(at, 6, plain);
  EXPECT_EQ(r.err, "brinsql: " + expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Admin, SchemaMeant,
    ::testing::Values(
        SchemaCase{"info_missing_schema",
                   {"info", "--server", "{URI}", "--schema", "nosuch"},
                   7,
                   "schema \"nosuch\" does not exist"},
        SchemaCase{"upgrade_missing_schema",
                   {"run", "upgrade", "--server", "{URI}", "--schema", "nosuch"},
                   7,
                   "upgrade refused; nothing was changed: schema \"nosuch\" does not exist"},
        SchemaCase{"grant_missing_schema",
                   {"run", "grant", "--server", "{URI}", "--schema", "nosuch", "--grantee", "{ROLE}"},
                   7,
                   "grant refused; nothing was changed: schema \"nosuch\" does not exist"},
        SchemaCase{"info_no_repository",
                   {"info", "--server", "{URI}", "--schema", "empty_one"},
                   7,
                   "schema \"empty_one\" holds no repository: neither VOR4_VERSIONS nor VOR_VERSIONS exists"},
        SchemaCase{"upgrade_no_repository",
                   {"run", "upgrade", "--server", "{URI}", "--schema", "empty_one"},
                   7,
                   "upgrade refused; nothing was changed: schema \"empty_one\" holds no repository: neither "
                   "VOR4_VERSIONS nor VOR_VERSIONS exists"},
        SchemaCase{"grant_no_repository",
                   {"run", "grant", "--server", "{URI}", "--schema", "empty_one", "--grantee", "{ROLE}"},
                   7,
                   "grant refused; nothing was changed: schema \"empty_one\" holds no repository"},
        SchemaCase{"info_no_usage",
                   {"info", "--server", "{NOUSAGE}", "--schema", "vor"},
                   9,
                   "permission denied for schema \"vor\": role {ROLE} lacks USAGE on it (its owner postgres "
                   "grants it)"},
        SchemaCase{"upgrade_no_usage",
                   {"run", "upgrade", "--server", "{NOUSAGE}", "--schema", "vor"},
                   9,
                   "upgrade refused; nothing was changed: permission denied for schema \"vor\": role {ROLE} "
                   "lacks USAGE on it (its owner postgres grants it)"},
        SchemaCase{"create_no_create",
                   {"run", "create", "--server", "{NOUSAGE}", "--schema", "empty_one"},
                   9,
                   "create refused; nothing was changed: permission denied for schema \"empty_one\": role "
                   "{ROLE} lacks CREATE on it (its owner postgres grants it)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default schema is the connection's current one, however its search path is set: in the URI's
// options, in PGOPTIONS, or by the role's own setting.
TEST_F(AdminTest, DefaultSchemaFollowsTheConnectionsSearchPath) {
  session_->execute("CREATE SCHEMA vor");
  run_operation("create", Connection::Native, "", "vor");
  const std::string uri_options =
      uri() + (uri().find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3Dvor";
  struct Way {
    const char* name;
    std::string server;
    const char* variable;
    std::string value;
    std::string setup;
  };
  const std::vector<Way> ways = {
      {"the URI's options", uri_options, nullptr, "", ""},
      {"PGOPTIONS", uri(), "PGOPTIONS", "-csearch_path=vor", ""},
      {"the role's setting", uri(), nullptr, "",
       "ALTER ROLE CURRENT_USER IN DATABASE " + database_ + " SET search_path = vor"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    if (!way.setup.empty()) session_->execute(way.setup);
    auto tool = [&](const std::vector<std::string>& args) {
      return way.variable ? run_tool_with(way.variable, way.value, args) : run_tool(args);
    };
    ToolResult r = tool({"info", "--server", way.server, "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["schema"], "vor");
    const std::string grantee = make_role("reader");
    r = tool({"run", "grant", "--server", way.server, "--grantee", grantee, "--quiet"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        scalar("SELECT has_schema_privilege('" + grantee + "', 'vor', 'USAGE') AND has_table_privilege('" +
               grantee + "', 'vor.vor4_bas', 'SELECT')"),
        "t");
    // A second create is refused for the schema meant, before any statement.
    r = tool({"run", "create", "--server", way.server});
    EXPECT_EQ(r.exit_code, 10);
    EXPECT_EQ(r.err,
              std::string("brinsql: create refused; nothing was changed: schema \"vor\" already holds a "
                          "repository (release ") +
                  BRINSQL_CURRENT_RELEASE + ")\n");
  }
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname = 'vor4_versions'"), 1);
}

// ---- scripts are what a run sends

TEST_F(AdminTest, ScriptRunByPsqlBuildsWhatRunBuilds) {
  session_->execute("CREATE SCHEMA by_run");
  session_->execute("CREATE SCHEMA by_script");
  const std::string reader = make_role("reader");
  for (const std::string op : {"create", "grant", "demo-create"}) {
    SCOPED_TRACE(op);
    std::vector<std::string> options = {"--script-dir", kDemoDir};
    if (op == "grant") options = {"--grantee", reader};
    std::vector<std::string> run = {"run", op, "--server", uri(), "--schema", "by_run", "--json"};
    run.insert(run.end(), options.begin(), options.end());
    ToolResult r = run_tool(run);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::size_t sent = nlohmann::json::parse(r.out)["statements"];

    std::vector<std::string> script = {"script", op, "--schema", "by_script"};
    script.insert(script.end(), options.begin(), options.end());
    r = run_tool(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("-- Run it all or nothing with: psql -1 -v ON_ERROR_STOP=1 -f FILE\n"),
              std::string::npos);
    // From a directory of its own: the data script is in the script, not named relative to it.
    ASSERT_EQ(run_psql(r.out), 0);
    script.push_back("--json");
    r = run_tool(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), sent);
  }
  auto snapshot_session = connect();
  const Snapshot by_run = take_snapshot(*snapshot_session, {"by_run", true});
  const Snapshot by_script = take_snapshot(*snapshot_session, {"by_script", true});
  EXPECT_GT(count_lines(by_run, "relation"), 50u);
  EXPECT_EQ(snapshot_difference(by_run, by_script), "");
}

TEST_F(AdminTest, UpgradeScriptOfARepositoryBuildsWhatTheUpgradeBuilds) {
  const std::string fixture =
      read_text(std::string(BRINSQL_SOURCE_DIR) + "/tests/db/fixtures/prior_release.sql");
  for (const char* schema : {"by_run", "by_script", "by_release"}) {
    session_->execute(std::string("CREATE SCHEMA ") + schema);
    auto s = connect();
    s->execute(std::string("SET search_path TO ") + schema);
    s->execute(fixture);
  }
  ToolResult r = run_tool({"script", "upgrade", "--server", uri(), "--schema", "by_script"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("-- From release 3.1.11.0.0 to 4.1.11.0.0, steps 0 to 75"), std::string::npos)
      << r.out;
  // The script was made in a transaction that was taken back.
  EXPECT_EQ(
      count("SELECT count(*) FROM pg_class WHERE relnamespace = 'by_script'::regnamespace AND relname LIKE "
            "'vor4%'"),
      0);
  ASSERT_EQ(run_psql(r.out), 0);
  // For a release, without a server: the script checks the release it was written for.
  r = run_tool({"script", "upgrade", "--release", "3.1.11.0.0", "--schema", "by_release"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string for_release = r.out;
  ASSERT_EQ(run_psql(for_release), 0);

  r = run_tool({"run", "upgrade", "--server", uri(), "--schema", "by_run", "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto snapshot_session = connect();
  const Snapshot by_run = take_snapshot(*snapshot_session, {"by_run", true});
  EXPECT_EQ(snapshot_difference(by_run, take_snapshot(*snapshot_session, {"by_script", true})), "");
  EXPECT_EQ(snapshot_difference(by_run, take_snapshot(*snapshot_session, {"by_release", true})), "");
  EXPECT_EQ(scalar("SELECT ver_release FROM by_script.vor4_versions"), BRINSQL_CURRENT_RELEASE);
  // Run again, on the upgraded repository, the script stops at its check and changes nothing.
  TempDir dir;
  const std::string file = dir.write("upgrade.sql", for_release);
  const std::string again =
      "psql -X -q -1 -v ON_ERROR_STOP=1 -d '" + uri() + "' -f " + file + " >/dev/null 2>&1";
  EXPECT_NE(std::system(again.c_str()), 0);
  EXPECT_EQ(snapshot_difference(by_run, take_snapshot(*snapshot_session, {"by_release", true})), "");
}

// ---- repeat runs and removals

TEST_F(AdminTest, RemovalsSayWhatTheyRemoveAndNeedYes) {
  ToolResult r = run_tool({"run", "drop", "--server", uri(), "--yes"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "brinsql: drop refused; nothing was changed: schema \"public\" holds no repository\n");
  r = run_tool({"run", "demo-drop", "--server", uri(), "--yes"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(
      r.err,
      "brinsql: demo-drop refused; nothing was changed: schema \"public\" holds no demonstration table\n");

  run_operation("create");
  run_operation("demo-create");
  r = run_tool({"run", "demo-create", "--server", uri(), "--script-dir", kDemoDir});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_NE(r.err.find("schema \"public\" already holds the demonstration tables PRODUCT, SALES_FACT"),
            std::string::npos)
      << r.err;
  r = run_tool({"run", "demo-drop", "--server", uri()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(
      r.err,
      "brinsql: demo-drop removes the demonstration tables of schema \"public\" and their rows: PRODUCT (12 "
      "rows), SALES_FACT (432 rows), STORE (6 rows), TARGET_SALES (48 rows), TIMES (48 rows), VIDEO_SUMM_ALL "
      "(288 rows), VIDEO_SUMM_DEPT_REG (144 rows), VIDEO_SUMM_DEPT_REG_YR (12 rows), VIDEO_SUMM_YR (24 "
      "rows); "
      "nothing was changed: give --yes to remove them\n");
  r = run_tool({"run", "drop", "--server", uri()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(
      r.err.rfind("brinsql: drop removes the repository of schema \"public\" (release " +
                      std::string(BRINSQL_CURRENT_RELEASE) + "): its 47 tables with every row they hold",
                  0),
      0u)
      << r.err;
  EXPECT_EQ(demo_tables_in("public"), 9);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname = 'vor4_versions'"), 1);

  r = run_tool({"run", "demo-drop", "--server", uri(), "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("demo-drop: removed the demonstration tables of schema \"public\"", 0), 0u) << r.out;
  r = run_tool({"run", "drop", "--server", uri(), "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(demo_tables_in("public"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname = 'vor4_versions'"), 0);
}

// ---- the outcome as JSON

TEST_F(AdminTest, RunReportsItsOutcomeAsJson) {
  ToolResult r = run_tool({"run", "demo-create", "--server", uri(), "--script-dir", kDemoDir, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  nlohmann::json out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["operation"], "demo-create");
  EXPECT_EQ(out["outcome"], "committed");
  EXPECT_EQ(out["target"]["schema"], "public");
  EXPECT_EQ(out["target"]["connection"], "native");
  EXPECT_TRUE(out["error"].is_null());
  EXPECT_GE(out["seconds"].get<double>(), 0.0);
  // Every statement sent: the data script's many, not its one step.
  std::size_t steps = 0;
  for (const InstallStep& s : library().install())
    for (int c : {DemoCreateTable, DemoCreateIndex, DemoGrant, DemoAnalyze}) steps += s.stepClass == c;
  const std::size_t script = tool::data_script_statements(kDemoDir, "demodata.sql").size();
  EXPECT_EQ(out["statements"], steps + script + 2);  // with the search path and the stand-in's installer

  const std::string reader = "no_such_role";
  r = run_tool({"run", "create", "--server", uri(), "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_tool({"run", "grant", "--server", uri(), "--grantee", reader, "--json"});
  EXPECT_EQ(r.exit_code, 1);
  expect_one_line(r);
  out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["outcome"], "rolled back");
  EXPECT_EQ(out["error"]["step"]["class"], "GrantTable");
  EXPECT_EQ(out["statements"], 4);  // search path, stand-in, lock, the first grant
  EXPECT_EQ(r.err, "brinsql: " + out["error"]["message"].get<std::string>() + "\n");
  EXPECT_NE(r.err.find("role \"no_such_role\" does not exist"), std::string::npos) << r.err;

  r = run_tool({"run", "create", "--server", uri(), "--json"});
  EXPECT_EQ(r.exit_code, 10);
  out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["outcome"], "refused");
  EXPECT_EQ(out["statements"], 0);
}

// ---- every error one line

TEST_F(AdminTest, ServerErrorsAreOneLine) {
  // A statement the server refuses inside a block carries a CONTEXT; the tool shows the first line only.
  const std::string owner = make_role("vor_owner");
  session_->execute("CREATE SCHEMA vor AUTHORIZATION " + owner);
  session_->execute("GRANT CREATE ON DATABASE " + database_ + " TO " + owner);
  session_->execute("CREATE SCHEMA vor4_standin");  // neither current nor the owner's to update
  const ToolResult r = run_tool({"run", "create", "--server", uri_as(owner), "--schema", "vor"});
  EXPECT_EQ(r.exit_code, 1);
  expect_one_line(r);
  EXPECT_EQ(r.err.find("CONTEXT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("--"), std::string::npos) << r.err;
}

// Once the executor has been used, the stand-in is removed only after its units and jobs: status counts
// them, remove refuses while they are there and then removes everything.
TEST_F(AdminTest, StandinRemoveWaitsForTheExecutorsUnitsAndJobs) {
  ToolResult r = run_tool({"standin", "install", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_tool({"plsql", "--server", uri(), "--block",
                "CREATE PROCEDURE p IS BEGIN NULL; END;\n/\nDECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'p;', "
                "SYSDATE + 1); COMMIT; END;"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_tool({"standin", "status", "--server", uri()});
  EXPECT_NE(r.out.find("plsql_units, plsql_jobs, plsql_job_runs; 1 compiled units, 1 jobs"),
            std::string::npos)
      << r.out;
  r = run_tool({"standin", "remove", "--server", uri()});
  EXPECT_EQ(r.exit_code, 10) << r.err;
  EXPECT_NE(r.err.find("holds the executor's 1 compiled units and 1 queued jobs"), std::string::npos)
      << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"), 1);
  session_->execute("DELETE FROM vor4_standin.plsql_jobs");
  session_->execute("DELETE FROM vor4_standin.plsql_units");
  r = run_tool({"standin", "remove", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"), 0);
}

}  // namespace
}  // namespace brinsql::test
