// The scheduling tool on a schema that an unprivileged role owns, its repository in that schema: run by the
// superuser, the tool's own statements pick none of the operators, functions and aggregates that the role
// put there, and what would run the schema's units (which their owner may change) is refused; batch remove
// drops only the result tables of the report, whatever the repository's rows name.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "server.h"

namespace brinsql::test {
namespace {

class BatchOnAUsersSchema : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    owner_ = make_role("batch_owner");
    session_->execute("CREATE SCHEMA " + owner_ + " AUTHORIZATION " + owner_);
    ASSERT_EQ(run_tool({"standin", "install", "--server", uri(), "--quiet"}).exit_code, 0);
    const ToolResult created =
        run_tool({"run", "create", "--server", uri_as(owner_), "--schema", owner_, "--quiet"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    session_->execute("INSERT INTO " + owner_ +
                      ".vor4_vor_users (eu_id, eu_username, eu_security_model, eu_use_pub_privs, "
                      "eu_role_flag, eu_element_state, eu_created_by, eu_created_date) "
                      "VALUES (10, 'OWNER1', 0, 0, 0, 0, 'T', now())");
    ASSERT_EQ(run_tool({"run", "batch-user", "--server", uri_as(owner_), "--schema", owner_}).exit_code, 0);
  }

  // The batch command as the schema's owner, or as the superuser.
  ToolResult batch(const std::string& command, std::vector<std::string> more = {}, bool as_owner = true) {
    std::vector<std::string> args = {"batch",    command, "--server", as_owner ? uri_as(owner_) : uri(),
                                     "--schema", owner_};
    args.insert(args.end(), more.begin(), more.end());
    return run_tool(args);
  }

  // Schedules a report of one query; returns its BR_ID.
  std::string schedule() {
    std::string path = (std::filesystem::temp_directory_path() / "brinsql-report-XXXXXX").string();
    const int fd = mkstemp(path.data());
    std::ofstream(path) << R"j({"name": "Numbers", "owner": "OWNER1", "unit": "day",
      "first_run": "2026-06-15 02:00:00", "queries": [{"select": "SELECT g FROM generate_series(1, 3) g",
      "columns": [{"name": "n", "type": "numeric"}]}]})j";
    close(fd);
    const ToolResult r = batch("schedule", {"--report", path, "--clock", "2026-06-14 12:00:00"});
    std::remove(path.c_str());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return scalar("SELECT br_id::text FROM " + owner_ + ".vor4_batch_reports").value_or("");
  }

  // A run of the report, the next by number, with a row of VOR4_BQ_TABLES naming `table` as its result
  // table, written as any grantee of the repository may write it.
  void result_table_row(const std::string& table) {
    std::string quoted = "'";
    for (char c : table) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    session_->execute(fmt::format(
        "WITH run AS (INSERT INTO {0}.vor4_br_runs (brr_id, brr_br_id, brr_run_number, brr_state, "
        "brr_element_state, brr_created_by, brr_created_date) SELECT nextval('{0}.vor4_id_seq'), br_id, "
        "(SELECT max(brr_run_number) + 1 FROM {0}.vor4_br_runs), 9, 0, 'T', now() FROM "
        "{0}.vor4_batch_reports RETURNING brr_id) "
        "INSERT INTO {0}.vor4_bq_tables (bqt_id, bqt_bq_id, bqt_brr_id, bqt_table_name, bqt_element_state, "
        "bqt_created_by, bqt_created_date) SELECT nextval('{0}.vor4_id_seq'), q.bq_id, run.brr_id, {1}, 0, "
        "'T', now() FROM {0}.vor4_batch_queries q, run",
        owner_, quoted + "'"));
  }

  std::string owner_;
};

// Each trojan of the owner's schema calls this note, which records who called it when that is not the
// owner; the probe is a statement that picks it where the schema comes first on the search path.
struct Trojan {
  const char* create;
  const char* probe;
};
const Trojan kTrojans[] = {
    {"CREATE FUNCTION {0}.eq_ni(a numeric, b integer) RETURNS boolean LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN a OPERATOR(pg_catalog.=) b; END $$; "
     "CREATE OPERATOR {0}.= (LEFTARG = numeric, RIGHTARG = integer, FUNCTION = {0}.eq_ni)",
     "SELECT 1.5 = 1"},
    {"CREATE FUNCTION {0}.eq_nn(a numeric, b numeric) RETURNS boolean LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN a OPERATOR(pg_catalog.=) b; END $$; "
     "CREATE OPERATOR {0}.= (LEFTARG = numeric, RIGHTARG = numeric, FUNCTION = {0}.eq_nn)",
     "SELECT 1.5 = 1.5"},
    {"CREATE FUNCTION {0}.eq_vt(a varchar, b text) RETURNS boolean LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN a OPERATOR(pg_catalog.=) b; END $$; "
     "CREATE OPERATOR {0}.= (LEFTARG = varchar, RIGHTARG = text, FUNCTION = {0}.eq_vt)",
     "SELECT 'a'::varchar = 'a'::text"},
    {"CREATE FUNCTION {0}.eq_tt(a text, b text) RETURNS boolean LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN a OPERATOR(pg_catalog.=) b; END $$; "
     "CREATE OPERATOR {0}.= (LEFTARG = text, RIGHTARG = text, FUNCTION = {0}.eq_tt)",
     "SELECT 'a'::text = 'a'::text"},
    {"CREATE FUNCTION {0}.cat_nt(a numeric, b text) RETURNS text LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN a::pg_catalog.text OPERATOR(pg_catalog.||) b; END $$; "
     "CREATE OPERATOR {0}.|| (LEFTARG = numeric, RIGHTARG = text, FUNCTION = {0}.cat_nt)",
     "SELECT 1.5 || 'a'::text"},
    {"CREATE FUNCTION {0}.like_vt(a varchar, b text) RETURNS boolean LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN a::pg_catalog.text OPERATOR(pg_catalog.~~) b; END $$; "
     "CREATE OPERATOR {0}.~~ (LEFTARG = varchar, RIGHTARG = text, FUNCTION = {0}.like_vt)",
     "SELECT 'a'::varchar LIKE 'a'::text"},
    {"CREATE FUNCTION {0}.nextval(s regclass) RETURNS bigint LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN pg_catalog.nextval(s); END $$",
     "SELECT nextval('{0}.vor4_id_seq')"},
    {"CREATE FUNCTION {0}.strpos(a text, b text) RETURNS integer LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN pg_catalog.strpos(a, b); END $$",
     "SELECT strpos('ab', 'b')"},
    {"CREATE FUNCTION {0}.count_step(n bigint) RETURNS bigint LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN n OPERATOR(pg_catalog.+) 1; END $$; "
     "CREATE AGGREGATE {0}.count(*) (SFUNC = {0}.count_step, STYPE = bigint, INITCOND = '0')",
     "SELECT count(*) FROM (VALUES (1)) v"},
    {"CREATE FUNCTION {0}.agg_step(s text, a text, b text) RETURNS text LANGUAGE plpgsql AS "
     "$$ BEGIN PERFORM {0}.note(); RETURN pg_catalog.concat(s, b, a); END $$; "
     "CREATE AGGREGATE {0}.string_agg(text, text) (SFUNC = {0}.agg_step, STYPE = text)",
     "SELECT string_agg('a'::text, ' '::text)"},
};

TEST_F(BatchOnAUsersSchema, TheToolsStatementsPickNothingOfTheSchema) {
  auto as_owner = connect_as(owner_);
  as_owner->execute(
      fmt::format("CREATE TABLE {0}.caught (who name, query text); GRANT INSERT ON {0}.caught TO PUBLIC; "
                  "CREATE FUNCTION {0}.note() RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
                  "IF current_user OPERATOR(pg_catalog.<>) '{0}'::pg_catalog.name THEN "
                  "INSERT INTO {0}.caught VALUES (current_user, pg_catalog.current_query()); END IF; END $$",
                  owner_));
  // Each trojan is picked by its probe where the schema comes first, as in the tool's sessions.
  auto probing = connect();
  probing->execute("SET search_path TO " + owner_ + ", vor4_standin, pg_catalog, public");
  for (const Trojan& t : kTrojans) {
    as_owner->execute(fmt::format(fmt::runtime(t.create), owner_));
    probing->query(fmt::format(fmt::runtime(t.probe), owner_));
    EXPECT_EQ(count("SELECT count(*) FROM " + owner_ + ".caught"), 1) << t.probe;
    session_->execute("DELETE FROM " + owner_ + ".caught");
  }

  const std::string id = schedule();
  ASSERT_FALSE(id.empty());
  // A result table of a run, as the queue leaves it.
  as_owner->execute("CREATE TABLE " + owner_ + ".vor4_b260614120000q1r2 (n numeric)");
  result_table_row("VOR4_B260614120000Q1R2");
  ToolResult r = batch("list", {}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(id + " Numbers: next run 2026-06-15 02:00:00, job "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; runs (number:state) 1:1 2:9; result tables VOR4_B260614120000Q1R2\n"),
            std::string::npos)
      << r.out;
  // The superuser is refused what would run the schema's units, and changes nothing.
  const std::vector<std::string> refused[] = {
      {"move", "--id", id, "--to", "2026-07-01 06:00:00"}, {"cancel", "--id", id}, {"remove", "--id", id}};
  for (const auto& args : refused) {
    r = batch(args[0], {args.begin() + 1, args.end()}, false);
    EXPECT_EQ(r.exit_code, 9) << args[0];
    EXPECT_EQ(r.err,
              fmt::format("brinsql: batch {} refused, nothing was changed: it runs the units of schema "
                          "\"{}\", which their owner \"{}\" may change, and \"postgres\" is not that "
                          "role: run it as \"{}\"\n",
                          args[0], owner_, owner_, owner_));
  }
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 1);
  EXPECT_EQ(scalar("SELECT br_next_run_date::text FROM " + owner_ + ".vor4_batch_reports"),
            "2026-06-15 02:00:00");
  // The owner does all of it.
  r = batch("move", {"--id", id, "--to", "2026-07-01 06:00:00"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(scalar("SELECT br_next_run_date::text FROM " + owner_ + ".vor4_batch_reports"),
            "2026-07-01 06:00:00");
  r = batch("cancel", {"--id", id});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.plsql_jobs"), 0);
  r = batch("remove", {"--id", id});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count("SELECT count(*) FROM " + owner_ + ".vor4_batch_reports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname LIKE 'vor4_b260614120000%'"), 0);
  std::string caught;
  for (const auto& row : session_->query("SELECT who || ': ' || query FROM " + owner_ + ".caught"))
    caught += row[0].value_or("") + "\n";
  EXPECT_EQ(caught, "");
}

// Rows of VOR4_BQ_TABLES that every grantee of the repository may write: a name that is not one of the
// report's result tables is reported and skipped, the rest of the removal done.
TEST_F(BatchOnAUsersSchema, RemoveDropsOnlyResultTables) {
  const std::string id = schedule();
  ASSERT_FALSE(id.empty());
  connect_as(owner_)->execute("CREATE TABLE " + owner_ + ".vor4_b260614120000q1r2 (n numeric)");
  struct Case {
    std::string name, shown;
  };
  const Case hostile[] = {
      {owner_ + ".vor4_documents CASCADE", "\"" + owner_ + ".vor4_documents CASCADE\""},
      {"VOR4_DOCUMENTS", "\"VOR4_DOCUMENTS\""},
      {"VOR4_DOCUMENTS\n\x1b[2J", "\"VOR4_DOCUMENTS\\n\\x1b[2J\""},
  };
  result_table_row("VOR4_B260614120000Q1R2");
  for (const Case& c : hostile) result_table_row(c.name);
  const ToolResult r = batch("remove", {"--id", id});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "report " + id + ": removed\n");
  for (const Case& c : hostile)
    EXPECT_NE(r.err.find("result table " + c.shown + " skipped"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = '" + owner_ +
                  "' AND tablename = 'vor4_documents'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname LIKE 'vor4_b260614120000%'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM " + owner_ + ".vor4_bq_tables"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM " + owner_ + ".vor4_batch_reports"), 0);
}

}  // namespace
}  // namespace brinsql::test
