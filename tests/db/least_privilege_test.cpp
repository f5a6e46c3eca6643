// The deployment the README sets up, with password authentication and no role a superuser but the one
// that makes the roles: the database's owner installs nothing it need not, the repository's owner works
// with what it owns, a grantee reads, and the queue runs the owner's report as the owner. Each role does
// what the manual says it may, and is refused, in one line naming what it lacks, what it may not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "server.h"

namespace brinsql::test {
namespace {

class LeastPrivilege : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    // The test cluster makes the members of this role log in with their passwords.
    session_->execute(
        "DO $$BEGIN CREATE ROLE brinsql_password_login NOLOGIN; EXCEPTION WHEN duplicate_object OR "
        "unique_violation THEN NULL; END$$");
    dbowner_ = login("dbowner");
    owner_ = login("owner");
    analyst_ = login("analyst");
    queue_ = login("queue");
    session_->execute("ALTER DATABASE " + database_ + " OWNER TO " + dbowner_);
    session_->execute("CREATE SCHEMA vor AUTHORIZATION " + owner_);
    session_->execute("CREATE SCHEMA prior AUTHORIZATION " + owner_);
    session_->execute("CREATE SCHEMA prior_staged AUTHORIZATION " + owner_);
  }

  // A role of the test that logs in with its password.
  std::string login(const std::string& stem) {
    const std::string role = make_role(stem);
    session_->execute("ALTER ROLE " + role + " PASSWORD '" + password(role) + "'");
    session_->execute("GRANT brinsql_password_login TO " + role);
    return role;
  }
  static std::string password(const std::string& role) { return "pw-" + role; }
  // The test database as that role, its password in the URI.
  std::string as(const std::string& role) const {
    std::string u = uri_as(role);
    u.insert(u.find('@'), ":" + password(role));
    return u;
  }

  ToolResult tool(const std::string& role, std::vector<std::string> args) const {
    args.insert(args.begin() + 1, {"--server", as(role)});
    return run_tool(args);
  }

  bool may_select(const std::string& role, const std::string& table) {
    return scalar("SELECT has_table_privilege('" + role + "', '" + table + "', 'SELECT')") == "t";
  }

  std::string dbowner_, owner_, analyst_, queue_;
};

TEST_F(LeastPrivilege, EachRoleDoesWhatItMayAndIsRefusedTheRest) {
  // The cluster asks these roles for their passwords.
  EXPECT_THROW(tool::connect_libpq(uri_as(owner_)), tool::DatabaseError);

  // The stand-in, from a role that may make the queue's role; its objects go to the database's owner.
  ToolResult r = run_tool({"standin", "install", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(scalar("SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = 'vor4_standin'"),
            dbowner_);
  session_->execute("GRANT vor4_job_queue TO " + queue_);
  r = tool(dbowner_, {"standin", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* table : {"plsql_units", "plsql_jobs", "plsql_job_runs"})
    EXPECT_NE(r.out.find(table), std::string::npos) << table << "\n" << r.out;

  // The repository's owner: create, grant, verify, the package, a block, both forms of the upgrade.
  r = tool(owner_, {"run", "create", "--schema", "vor", "-q"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = tool(owner_, {"run", "grant", "--schema", "vor", "--grantee", analyst_, "-q"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(may_select(analyst_, "vor.vor4_bas"));
  r = tool(owner_, {"verify", "--schema", "vor", "--grantee", analyst_});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = tool(owner_, {"run", "batch-user", "--schema", "vor"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = tool(owner_, {"plsql", "--schema", "vor", "--block",
                    "DECLARE v NUMBER; BEGIN VOR4_BATCH_USER.GetVersion(v); DBMS_OUTPUT.PUT_LINE(v); END;"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.out.empty());

  for (const char* schema : {"prior", "prior_staged"}) {
    auto as_owner = tool::connect_libpq(as(owner_));
    as_owner->execute(std::string("SET search_path TO ") + schema);
    as_owner->execute(prior_release_fixture());
  }
  r = tool(owner_, {"run", "upgrade", "--schema", "prior", "-q"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The staged form needs a schema of its own: refused, before anything runs, until the owner may make one.
  r = tool(owner_, {"run", "upgrade", "--schema", "prior_staged", "--connections", "4"});
  EXPECT_EQ(r.exit_code, 9) << r.err;
  EXPECT_NE(r.err.find("needs CREATE on database " + database_), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--connections 1"), std::string::npos) << r.err;
  EXPECT_EQ(
      count("SELECT count(*) FROM pg_tables WHERE schemaname = 'prior_staged' AND tablename LIKE 'vor4%'"),
      0);
  session_->execute("GRANT CREATE ON DATABASE " + database_ + " TO " + owner_);
  r = tool(owner_, {"run", "upgrade", "--schema", "prior_staged", "--connections", "4", "-q"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  session_->execute("REVOKE CREATE ON DATABASE " + database_ + " FROM " + owner_);

  // A report scheduled by the owner and run by the queue, which logs in as the owner from its password
  // file.
  session_->execute(
      "INSERT INTO vor.vor4_vor_users (eu_id, eu_username, eu_security_model, eu_use_pub_privs, "
      "eu_role_flag, "
      "eu_element_state, eu_created_by, eu_created_date, eu_batch_cmt_sz) VALUES (500, 'ANALYST', 0, 0, 0, "
      "0, "
      "'test', now(), 100)");
  const std::string report = "/tmp/" + database_ + ".report.json";
  std::ofstream(report) << R"({"name": "Users", "owner": "ANALYST", "unit": "day", "units": 1,
    "first_run": "2026-06-15 06:00:00",
    "queries": [{"select": "SELECT count(*) FROM vor4_vor_users", "columns": [{"name": "users", "type": "numeric"}]}]})";
  r = tool(owner_,
           {"batch", "schedule", "--schema", "vor", "--report", report, "--clock", "2026-06-14 18:00:00"});
  std::remove(report.c_str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string passfile = "/tmp/" + database_ + ".pgpass";
  std::ofstream(passfile) << "127.0.0.1:" << std::getenv("BRINSQL_TEST_PORT") << ":" << database_ << ":"
                          << owner_ << ":" << password(owner_) << "\n";
  chmod(passfile.c_str(), 0600);
  r = run_tool_as({"jobs", "run-due", "--server", as(queue_), "--clock", "2026-06-15 06:00:00"},
                  std::vector<std::string>{"PGPASSFILE=" + passfile}, "");
  std::remove(passfile.c_str());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": done"), std::string::npos) << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM vor.vor4_bq_tables"), 1);

  // What each role may not do: one line, the right it lacks, nothing changed.
  struct Refusal {
    std::string role;
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  const std::string report_id = scalar("SELECT br_id FROM vor.vor4_batch_reports").value_or("0");
  const std::vector<Refusal> refusals = {
      {analyst_, {"run", "revoke", "--schema", "vor", "--grantee", analyst_}, 9, "neither owns it"},
      {analyst_, {"run", "grant", "--schema", "vor", "--grantee", analyst_}, 9, "neither owns it"},
      {analyst_, {"run", "drop", "--schema", "vor", "--yes"}, 9, "is not its owner " + owner_},
      {analyst_, {"batch", "cancel", "--schema", "vor", "--id", report_id}, 9, "is not that role"},
      {owner_, {"standin", "remove"}, 9, "only the owner of database " + database_},
      {dbowner_, {"info", "--schema", "vor"}, 9, "lacks USAGE on it"},
      {dbowner_, {"verify", "--schema", "vor"}, 9, "lacks USAGE on it"},
  };
  for (const Refusal& f : refusals) {
    r = tool(f.role, f.args);
    EXPECT_EQ(r.exit_code, f.exit_code) << f.args[0] << " " << f.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(f.says), std::string::npos) << f.args[1] << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(may_select(analyst_, "vor.vor4_bas"));
  EXPECT_EQ(count("SELECT count(*) FROM vor.vor4_batch_reports WHERE br_job_id IS NOT NULL"), 1);

  // The owner removes the report's objects, then the repository.
  r = tool(owner_, {"batch", "remove", "--schema", "vor", "--id", report_id});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = tool(owner_, {"run", "drop", "--schema", "vor", "--yes", "-q"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = 'vor'"), 0);
}

// A grantor with grant option on some of the repository's objects only: the server grants part and warns;
// the operation fails at the first statement that granted nothing, and nothing is changed.
TEST_F(RepositoryTest, AGrantThatTheServerCarriesOutInPartFailsAtItsStep) {
  const std::string grantor = make_role("grantor");
  const std::string grantee = make_role("grantee");
  // Privileges on every table, with grant option on the version table only: the server grants what it
  // may and warns of the rest.
  session_->execute("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + grantor);
  session_->execute("GRANT SELECT ON vor4_versions TO " + grantor + " WITH GRANT OPTION");
  for (const char* how : {"--server", "--odbc"}) {
    std::string connection = uri_as(grantor);
    if (std::string(how) == "--odbc") {
      connection = odbc();
      connection.replace(connection.find("Uid=postgres"), 12, "Uid=" + grantor);
    }
    const ToolResult r =
        run_tool({"run", "grant", how, connection, "--schema", "public", "--grantee", grantee});
    EXPECT_EQ(r.exit_code, 1) << how << ": " << r.err;
    EXPECT_NE(r.err.find("grant failed; nothing was changed: step "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no privileges were granted for"), std::string::npos) << r.err;
    EXPECT_EQ(scalar("SELECT has_table_privilege('" + grantee + "', 'vor4_versions', 'SELECT')"), "f");
  }
}

// A repository with objects dropped by hand: drop stops at the first, and nothing is changed; with
// --skip-missing it removes the rest and names what it left out.
TEST_F(RepositoryTest, ADamagedRepositoryIsRemovedWithSkipMissing) {
  session_->execute("ALTER TABLE vor4_access_privs DROP CONSTRAINT vor4_gd_doc_fk");
  session_->execute("DROP VIEW vor4_odbc_schemas");
  ToolResult r = run_tool({"run", "drop", "--server", uri(), "--yes"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("(DropView, VOR4_ODBC_SCHEMAS) failed"), std::string::npos) << r.err;
  EXPECT_GT(count("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename LIKE 'vor4%'"),
            40);
  r = run_tool({"run", "drop", "--server", uri(), "--yes", "--skip-missing", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["skipped"],
            nlohmann::json::parse(
                R"(["relation VOR4_ODBC_SCHEMAS", "constraint VOR4_ACCESS_PRIVS.VOR4_GD_DOC_FK"])"));
  EXPECT_EQ(
      count("SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace AND relname LIKE "
            "'vor4%'"),
      0);
  r = run_tool({"run", "create", "--server", uri(), "--skip-missing"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
}

// A repository of a newer release is not dropped with this library's list of objects.
TEST_F(RepositoryTest, DropOfANewerRepositoryIsRefused) {
  session_->execute("UPDATE vor4_versions SET ver_release = '4.2.0.0.0'");
  const ToolResult r = run_tool({"run", "drop", "--server", uri(), "--yes"});
  EXPECT_EQ(r.exit_code, 8) << r.err;
  EXPECT_NE(r.err.find("is at release 4.2.0.0.0, newer than"), std::string::npos) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_versions"), 1);
}

// A schema named that does not exist is said so, whatever command names it.
TEST_F(ServerTest, ASchemaThatDoesNotExistIsSaidSo) {
  const std::vector<std::vector<std::string>> lines = {
      {"plsql", "--server", uri(), "--schema", "nosuch", "--block", "BEGIN NULL; END;"},
      {"plsql", "--server", uri(), "--schema", "nosuch", "--block", "CREATE PROCEDURE p IS BEGIN NULL; END;"},
      {"run", "batch-user", "--server", uri(), "--schema", "nosuch"},
      {"batch", "list", "--server", uri(), "--schema", "nosuch"},
      {"batch", "cancel", "--server", uri(), "--schema", "nosuch", "--id", "1"},
  };
  for (const auto& args : lines) {
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 7) << args[0] << " " << args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("schema \"nosuch\" does not exist"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace brinsql::test
