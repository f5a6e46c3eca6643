// Creating, opening, closing and removing a repository on the real server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "server.h"

namespace brinsql::test {
namespace {

// Runs create, grant, revoke and drop against a live PostgreSQL server and checks the outcome in
// its system catalogues. Tests on RepositoryTest start with a repository in place; those on
// ServerTest bring about the create themselves. Operations go through run_operation, whose
// failures surface as StepFailed, or through the command line, where exit code and output are
// compared. The query below is the shared measure of what exists: pg_class lists indexes, views
// and sequences as well as tables, so a count of 0 means that none of these is left under the
// prefix.
constexpr const char* kRepositoryObjects =
    "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = 'public' AND c.relname LIKE 'vor4%'";

TEST_F(RepositoryTest, VersionRowAfterCreate) {
  EXPECT_EQ(count("SELECT count(*) FROM vor4_versions"), 1);
  EXPECT_EQ(scalar("SELECT ver_release FROM vor4_versions"), BRINSQL_CURRENT_RELEASE);
  EXPECT_EQ(scalar("SELECT ver_min_code_ver FROM vor4_versions"), "4.1.35.0.0");
  // A NULL stamp becomes "", which the pattern rejects, so it fails the check instead of throwing.
  // regex_match must cover the whole string: "20" and twelve more digits, fourteen in all.
  const auto stamp = scalar("SELECT ver_vor_timestamp FROM vor4_versions").value_or("");
  EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{12}"))) << stamp;
  // The stamp is the creation time: within a minute of now.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_versions WHERE abs(extract(epoch FROM "
                  "to_timestamp(ver_vor_timestamp, 'YYYYMMDDHH24MISS')::timestamp - localtimestamp)) < 60"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_versions WHERE ver_name IS NULL AND ver_description IS NULL AND "
                  "ver_sa IS NULL"),
            1);
}

TEST_F(RepositoryTest, SystemRowsAndSequence) {
  EXPECT_EQ(
      count("SELECT count(*) FROM vor4_gateways WHERE gw_type = 'BGW' AND gw_product_name = 'Quarnet' AND "
            "egw_version IS NULL AND egw_database_link IS NULL AND egw_schema IS NULL AND "
            "egw_sql_paradigm IS NULL AND notm IS NULL AND gw_element_state = 0"),
      2);
  EXPECT_EQ(scalar("SELECT string_agg(gw_gateway_name, '|' ORDER BY gw_id) FROM vor4_gateways"),
            "Server On-Line Dictionary|Helvane Repository");
  // In SQL, || with a NULL operand yields NULL, so this one comparison also proves that none of
  // the three columns is NULL.
  EXPECT_EQ(scalar("SELECT seq_id || ' ' || seq_name || ' ' || seq_nextval FROM vor4_sequences"),
            "3020 VOR4_ID_SEQ 100000");
  // The first value drawn must equal the seq_nextval stored in the row above. nextval advances the
  // sequence for good, so a second call in this test would no longer return 100000.
  EXPECT_EQ(scalar("SELECT nextval('vor4_id_seq')"), "100000");
  // Identifiers hold ten digits at most.
  EXPECT_NE(try_execute("INSERT INTO vor4_sequences VALUES (12345678901, 'X', 1)"), "");
  // The gateway checks and key.
  EXPECT_NE(
      try_execute(
          "INSERT INTO vor4_gateways (gw_id, gw_type, gw_gateway_name, gw_product_name, "
          "gw_element_state, gw_created_by, gw_created_date) VALUES (5, 'XGW', 'n', 'p', 0, 'u', now())"),
      "");
  EXPECT_NE(try_execute(
                "INSERT INTO vor4_gateways (gw_id, gw_type, gw_gateway_name, gw_product_name, "
                "egw_sql_paradigm, gw_element_state, gw_created_by, gw_created_date) VALUES (5, 'EGW', 'n', "
                "'p', 'VIEW', 0, 'u', now())"),
            "");
  // Differs from the accepted insert below only in its id, so 1200 is the sole reason for the
  // refusal.
  EXPECT_NE(
      try_execute(
          "INSERT INTO vor4_gateways (gw_id, gw_type, gw_gateway_name, gw_product_name, "
          "gw_element_state, gw_created_by, gw_created_date) VALUES (1200, 'EGW', 'n', 'p', 0, 'u', now())"),
      "");
  // The control for the refusals above: the same columns with a valid type and a free id go in. It
  // also shows that none of the refused rows with id 5 was stored.
  EXPECT_EQ(
      try_execute(
          "INSERT INTO vor4_gateways (gw_id, gw_type, gw_gateway_name, gw_product_name, "
          "gw_element_state, gw_created_by, gw_created_date) VALUES (5, 'EGW', 'n', 'p', 0, 'u', now())"),
      "");
  // The version and sequence tables have no key: a duplicate row is accepted.
  EXPECT_EQ(try_execute("INSERT INTO vor4_sequences VALUES (3020, 'VOR4_ID_SEQ', 100000)"), "");
}

TEST_F(RepositoryTest, GrantOpensTheRepositoryToARoleAndRevokeClosesIt) {
  const std::string role = make_role("brinsql_grantee");
  run_operation("grant", Connection::Native, role, "public");
  {
    // The inner block ends this session before the revoke; the checks after the revoke use a new
    // connection. Names carry the schema so that they do not depend on the role's search path.
    auto as_user = connect_as(role);
    EXPECT_NO_THROW(as_user->query("SELECT count(*) FROM public.vor4_bas"));
    EXPECT_NO_THROW(as_user->query("SELECT count(*) FROM public.vor4_plan_table"));
    EXPECT_NO_THROW(as_user->execute("INSERT INTO public.vor4_sequences VALUES (1, 'X', 1)"));
    EXPECT_NO_THROW(as_user->execute("UPDATE public.vor4_sequences SET seq_nextval = 2 WHERE seq_id = 1"));
    // Removes the row that the insert above added, so the three writes leave the table as it was.
    EXPECT_NO_THROW(as_user->execute("DELETE FROM public.vor4_sequences WHERE seq_id = 1"));
    EXPECT_NO_THROW(as_user->query("SELECT nextval('public.vor4_id_seq')"));
    EXPECT_NO_THROW(as_user->query("SELECT public.vor4_get_object_name('1', 'F')"));
    // The views are neither granted nor revoked.
    EXPECT_THROW(as_user->query("SELECT count(*) FROM public.vor4_named_elems"), tool::DatabaseError);
  }
  // Every table the grant steps name is open to the role, for all four privileges.
  std::vector<std::string> tables;
  // The expected tables come from the install steps themselves, so a table added with a grant step
  // is checked without editing a list here.
  for (const InstallStep& s : library().install())
    if (s.stepClass == GrantTable || s.stepClass == GrantStatsTable) tables.push_back(s.objectName);
  // Stops the test if the filter finds too few steps; with an empty list the loop below would pass
  // without checking anything. A new grant step means raising this number.
  ASSERT_EQ(tables.size(), 47u);
  for (const std::string& t : tables)
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = '" + role +
                    "' AND table_schema = 'public' AND lower(table_name) = lower('" + t + "')"),
              4)
        << t;
  run_operation("revoke", Connection::Native, role, "public");
  // Not limited to one schema: the role must hold no table privilege anywhere in the database.
  EXPECT_EQ(count("SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = '" + role + "'"),
            0);
  auto as_user = connect_as(role);
  EXPECT_THROW(as_user->query("SELECT count(*) FROM public.vor4_bas"), tool::DatabaseError);
  EXPECT_THROW(as_user->query("SELECT nextval('public.vor4_id_seq')"), tool::DatabaseError);
  EXPECT_THROW(as_user->query("SELECT public.vor4_get_object_name('1', 'F')"), tool::DatabaseError);
}

TEST_F(RepositoryTest, DropLeavesTheSchemaEmpty) {
  // Shows that the query does find the repository before the drop, so the 0 afterwards means
  // something. The count exceeds the 47 granted tables because other kinds of relation match too.
  EXPECT_GT(count(kRepositoryObjects), 47);
  run_operation("drop");
  EXPECT_EQ(count(kRepositoryObjects), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                  "WHERE n.nspname = 'public' AND p.proname LIKE 'vor4%'"),
            0);
  // Has no name filter, so a constraint of any name left in public fails the test.
  EXPECT_EQ(count("SELECT count(*) FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace "
                  "WHERE n.nspname = 'public'"),
            0);
}

TEST_F(RepositoryTest, SecondCreateFailsAndChangesNothing) {
  const long before = count("SELECT count(*) FROM vor4_functions");
  // A row of user data, which would be lost if the second create replaced the table.
  session_->execute(
      "INSERT INTO vor4_bas (ba_id, ba_name, ba_developer_key, ba_element_state, ba_created_by, "
      "ba_created_date) VALUES (100001, 'Sales', 'SALES', 0, 'u', now())");
  try {
    // run_operation gets as far as sending the first step, unlike the command-line create in
    // ToolCreatesPrintsAndDropsEndToEnd, which is refused beforehand. Step 0 creates
    // VOR4_ACCESS_PRIVS, which already exists.
    run_operation("create");
    FAIL() << "a second create succeeded";
  } catch (const tool::StepFailed& e) {
    EXPECT_EQ(e.step().index, 0u);
    EXPECT_EQ(e.step().step_class, CreateTable);
    EXPECT_NE(std::string(e.what()).find("VOR4_ACCESS_PRIVS"), std::string::npos) << e.what();
  }
  EXPECT_EQ(count("SELECT count(*) FROM vor4_functions"), before);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_bas"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_versions"), 1);
}

TEST_F(ServerTest, CreateThatFailsMidwayLeavesNothing) {
  // An object in the way of the sequence, far into the catalogue: everything before it is undone.
  session_->execute("CREATE TABLE vor4_id_seq (x integer)");
  try {
    run_operation("create");
    FAIL() << "create succeeded";
  } catch (const tool::StepFailed& e) {
    // The index counts from 0, so this is the 620th step. Adding or removing a step ahead of the
    // sequence shifts it. The table blocks the step because PostgreSQL keeps tables and sequences
    // in one namespace per schema.
    EXPECT_EQ(e.step().index, 619u);
    EXPECT_EQ(e.step().step_class, CreateSequence);
    EXPECT_NE(e.server_message().find("already exists"), std::string::npos) << e.server_message();
  }
  EXPECT_EQ(count(kRepositoryObjects), 1);  // only the table that was there before
}

TEST_F(ServerTest, CreateOverOdbcWritesTheDriversTexts) {
  run_operation("create", Connection::Odbc);
  // Over this connection the column holds the format mask itself, not the fourteen digits that
  // VersionRowAfterCreate expects.
  EXPECT_EQ(scalar("SELECT ver_vor_timestamp FROM vor4_versions"), "YYYYMMDDHH24MISS");
  EXPECT_EQ(scalar("SELECT ver_release FROM vor4_versions"), BRINSQL_CURRENT_RELEASE);
  // The driver supplied the connected user and the time.
  EXPECT_EQ(
      count(
          "SELECT count(*) FROM vor4_gateways WHERE gw_created_by = current_user AND "
          "gw_updated_by = current_user AND abs(extract(epoch FROM gw_created_date - localtimestamp)) < 120"),
      2);
}

TEST_F(ServerTest, ToolCreatesPrintsAndDropsEndToEnd) {
  auto r = run_tool({"run", "create", "--server", uri(), "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(scalar("SELECT ver_release FROM vor4_versions"), BRINSQL_CURRENT_RELEASE);
  // A second create is refused before any statement is sent, naming the repository that is there.
  r = run_tool({"run", "create", "--server", uri()});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.err,
            std::string("brinsql: create refused; nothing was changed: schema \"public\" already holds a "
                        "repository (release ") +
                BRINSQL_CURRENT_RELEASE + ")\n");
  r = run_tool({"run", "drop", "--server", uri(), "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count(kRepositoryObjects), 0);
}

// The printed script is what the server's own client runs: psql builds the same repository from it.
TEST_F(ServerTest, ScriptRunsInTheDialectsOwnClient) {
  // The order matters: drop runs on the repository that the create script has just built.
  for (const char* op : {"create", "drop"}) {
    const ToolResult script = run_tool({"script", op, "--dialect", "postgresql"});
    ASSERT_EQ(script.exit_code, 0) << script.err;
    // mkstemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char path[] = "/tmp/brinsql-script-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.out.data(), script.out.size()), static_cast<ssize_t>(script.out.size()));
    close(fd);
    // Without ON_ERROR_STOP psql carries on after a failed statement and still exits with 0, so
    // errors would go unseen. -X keeps a personal psqlrc from changing the run.
    const std::string command = "psql -X -q -v ON_ERROR_STOP=1 --single-transaction -d '" + uri() + "' -f " +
                                path + " >/dev/null 2>&1";
    // An EXPECT and not an ASSERT, so that the temporary file is still removed when psql fails.
    EXPECT_EQ(std::system(command.c_str()), 0) << op;
    unlink(path);
    // Only after create: once the drop script has run, the table is gone and the query itself
    // would fail.
    if (std::string(op) == "create")
      EXPECT_EQ(scalar("SELECT ver_release FROM vor4_versions"), BRINSQL_CURRENT_RELEASE);
  }
  EXPECT_EQ(count(kRepositoryObjects), 0);
}

}  // namespace
}  // namespace brinsql::test
