// verify on the real server: a repository made by create (over libpq and ODBC, in the search path's schema
// and in a schema of its own) and one made by upgrading the prior release verify clean and are left as
// they were; each kind of drift is reported as its one line, in text and in JSON; a changed view or
// function as a short diff; what is not judged counted, and listed on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server.h"
#include "snapshot.h"

namespace brinsql::test {
namespace {

// Checks what `brinsql verify` prints and returns by running the tool as a separate command
// against a live PostgreSQL server. Each test brings a repository into a known state, runs the
// tool with one set of options, and compares the exit code and output with exact text; small
// helpers split that output into difference lines and diff bodies. Tests of drift change the
// repository through SQL first and then expect just that change to be named. The fixtures build on
// one another, so a derived SetUp relies on what its base has already made, and the roles they
// create are passed to the tool as grantee or as the connecting user.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of verify's output that report a difference: not the summary, not a row not judged, not the
// lines of a diff below its difference (which are indented).
std::vector<std::string> difference_lines(const std::string& out) {
  // Works by exclusion: a line of a form not listed here counts as a difference, so an unexpected
  // new line of output makes the tests that expect an empty list fail rather than pass unnoticed.
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(out))
    if (!line.starts_with("verify: ") && !line.starts_with("  ") &&
        line.find(": not judged: ") == std::string::npos)
      lines.push_back(line);
  return lines;
}

// The lines of the diff below the difference line `first`.
std::vector<std::string> diff_below(const std::string& out, const std::string& first) {
  // The match is on the whole line, and an absent `first` gives an empty diff. Reading stops at
  // the first line that is not indented, so the diff of the next difference is not taken in. The
  // two spaces of indent are cut off, which leaves the diff's own mark, '-', '+', '@' or a space,
  // as the first character.
  std::vector<std::string> diff;
  const std::vector<std::string> lines = lines_of(out);
  auto at = std::find(lines.begin(), lines.end(), first);
  if (at != lines.end())
    for (++at; at != lines.end() && at->starts_with("  "); ++at) diff.push_back(at->substr(2));
  return diff;
}

// Adds to the repository of its base a role that has been granted the use of it, so that tests can
// pass `--grantee` and have privileges judged as well as structure and rows.
class VerifyTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip in the base's SetUp only returns from that function, so this one has to ask and stop
    // too; otherwise it would make a role and run the grant without a repository to work on.
    if (IsSkipped()) return;
    grantee_ = make_role("verify_user");
    ASSERT_NO_THROW(run_operation("grant", Connection::Native, grantee_));
  }
  // The name as make_role returned it, which is what goes into SQL text, into `--grantee` and into
  // the expected lines in place of %R.
  std::string grantee_;
};

TEST_F(VerifyTest, FreshRepositoryIsCleanOverLibpqAndOdbcAndIsLeftAsItWas) {
  // A connection apart from the one the tool opens. The snapshot is taken before the first run and
  // compared after the last, so a trace left by either the libpq or the ODBC run shows up as a
  // difference.
  auto reader = connect();
  const Snapshot before = take_snapshot(*reader);
  // Each entry is an option and its value, used as how[0] and how[1]; how[0] is also printed on
  // failure, to tell which of the two connections went wrong.
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--server", uri()}, std::vector<std::string>{"--odbc", odbc()}}) {
    std::vector<std::string> args = {"verify", how[0], how[1], "--grantee", grantee_};
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << how[0] << "\n" << r.out << r.err;
    EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
    EXPECT_NE(r.out.find("is as the catalogue makes it"), std::string::npos) << r.out;
  }
  // An empty string means that the two snapshots agree; otherwise the failure message carries the
  // difference itself.
  EXPECT_EQ(snapshot_difference(before, take_snapshot(*reader)), "");
  // Nothing of the scratch schema is left behind.
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'brinsql_verify%'"), 0);
}

// Uses the plain server fixture because it makes its own repository over ODBC. Reading that one
// over both connections shows that the way of creation leaves no trace verify would report. No
// grantee is named, as no grant has been run.
TEST_F(ServerTest, RepositoryCreatedOverOdbcIsCleanOverEitherConnection) {
  ASSERT_NO_THROW(run_operation("create", Connection::Odbc));
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--server", uri()}, std::vector<std::string>{"--odbc", odbc()}}) {
    const ToolResult r = run_tool({"verify", how[0], how[1]});
    EXPECT_EQ(r.exit_code, 0) << how[0] << "\n" << r.out << r.err;
  }
}

// One repository goes through three results in turn: clean (0), differing (11), and a schema that
// is not there (7). The grant has to come after the create, since it needs the objects to exist.
TEST_F(ServerTest, RepositoryInASchemaOfItsOwnIsClean) {
  session_->execute("CREATE SCHEMA repo");
  const std::string role = make_role("verify_schema_user");
  ASSERT_NO_THROW(run_operation("create", Connection::Native, "", "repo"));
  ASSERT_NO_THROW(run_operation("grant", Connection::Native, role, "repo"));
  ToolResult r = run_tool({"verify", "--server", uri(), "--schema", "repo", "--grantee", role});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Without its usage of the schema the grantee reaches nothing.
  session_->execute("REVOKE USAGE ON SCHEMA repo FROM " + role);
  // The role still holds its privileges on the tables, yet only the schema's line is expected: the
  // loss is reported once, where it happened, and not again for every object it makes unreachable.
  r = run_tool({"verify", "--server", uri(), "--schema", "repo", "--grantee", role});
  EXPECT_EQ(r.exit_code, 11);
  EXPECT_EQ(difference_lines(r.out),
            std::vector<std::string>{"privileges of " + role + " on SCHEMA: expected USAGE; found none"});
  // A missing schema is an error and not a difference, so it has an exit code of its own and its
  // message goes to the standard error.
  r = run_tool({"verify", "--server", uri(), "--schema", "nowhere"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "brinsql: schema \"nowhere\" does not exist\n");
}

// Starts from the prior release's fixture and not from a fresh create, so the seed tables hold
// rows carried over by the upgrade. Verify must call such a repository clean while still saying
// how many rows it did not judge.
TEST_F(ServerTest, UpgradedRepositoryIsClean) {
  std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/tests/db/fixtures/prior_release.sql");
  std::ostringstream fixture;
  fixture << in.rdbuf();
  session_->execute(fixture.str());
  ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Also as create leaves it: the stored functions are not executable by PUBLIC.
  r = run_tool({"verify", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
  EXPECT_NE(r.out.find("upgraded from the prior release"), std::string::npos) << r.out;
  // The prior repository's rows stand for the seed rows they replace: not judged, counted in one line of
  // the summary, and listed on request; the verdict is the last line.
  const auto json = nlohmann::json::parse(run_tool({"verify", "--server", uri(), "--json"}).out);
  // The count is taken from the JSON and then looked for in the text, so the test holds no fixed
  // number that a change to the fixture would break, and the two forms of output are held to the
  // same figures.
  const std::size_t not_judged = json["notJudged"].size();
  // Guards the comparisons below against passing on an empty list, and makes sure that the plural
  // wording of the summary is the one to expect.
  EXPECT_GT(not_judged, 10u);
  EXPECT_EQ(
      lines_of(r.out),
      (std::vector<std::string>{
          "verify: " + std::to_string(not_judged) +
              " seed-table rows not judged: the catalogue writes no such row, or the prior repository's "
              "rows stand for the seed rows; --not-judged lists them",
          "verify: the repository in schema public is as the catalogue makes it (" +
              std::to_string(json["compared"].get<std::size_t>()) +
              " facts compared; upgraded from the prior release)"}));
  r = run_tool({"verify", "--server", uri(), "--not-judged"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The leading newline pins the text to the start of a line, which also means that the row may
  // not be the very first line of the output.
  EXPECT_NE(r.out.find("\nrow VOR4_VOR_USERS (EU_ID 100001): not judged: expected no row"), std::string::npos)
      << r.out;
  // One line for each row not judged, then the summary line and the verdict: 12 such rows would
  // make 14 lines. A row spread over two lines, or a stray extra line, breaks the sum.
  EXPECT_EQ(lines_of(r.out).size(), not_judged + 2) << r.out;
  // Kept before `r` is overwritten by the quiet run. lines_of drops the newline, so the comparison
  // below puts it back.
  const std::string verdict = lines_of(r.out).back();
  // Quiet: the verdict alone.
  r = run_tool({"verify", "--server", uri(), "-q"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, verdict + "\n");
}

// One case of drift: the SQL that causes it and the report it must give. `change` may hold several
// clauses, but it has to lead to a single difference, since the test expects one line and a count
// of 1.
struct Drift {
  const char* name;
  const char* change;       // %R: the grantee
  const char* line;         // the one line verify reports, %R for the grantee
  const char* kind;         // the kind the summary counts it as
  // Left null where the text line already has the form "object: expected ...; found ...". A
  // changed view needs it, because its text line is only the heading of a diff while the JSON
  // gives both definitions.
  const char* json_line{};  // the difference in JSON as a line, where it is not `line`
};

// Replaces every %R, searching from the start again after each replacement. The loop ends because
// the role's name does not itself contain %R; text without the mark comes back unchanged.
std::string with_role(std::string text, const std::string& role) {
  for (auto at = text.find("%R"); at != std::string::npos; at = text.find("%R")) text.replace(at, 2, role);
  return text;
}

// SetUp runs anew for each parameter, so a case finds a freshly granted repository and has no need
// to undo its change.
class VerifyDriftTest : public VerifyTest, public ::testing::WithParamInterface<Drift> {};

// Three runs look at the same drift: the full text, the quiet form and the JSON. All must exit
// with 11, so a script can rely on the code whichever form it asks for.
TEST_P(VerifyDriftTest, IsReportedAsItsOneLine) {
  const Drift& d = GetParam();
  session_->execute(with_role(d.change, grantee_));
  ToolResult r = run_tool({"verify", "--server", uri(), "--grantee", grantee_});
  EXPECT_EQ(r.exit_code, 11) << r.out << r.err;
  EXPECT_EQ(difference_lines(r.out), std::vector<std::string>{with_role(d.line, grantee_)}) << r.out;
  // The text is pinned at both ends: the kind follows the colon directly and the newline follows
  // the 1. "column 1, table 1" would therefore fail, which shows that no second kind was counted.
  EXPECT_NE(r.out.find("verify: differences by kind: " + std::string(d.kind) + " 1\n"), std::string::npos)
      << r.out;
  // Only the start of the verdict is fixed here. The whole line is then kept and must be the
  // entire output of the quiet run.
  EXPECT_TRUE(lines_of(r.out).back().starts_with("verify: 1 difference in schema public")) << r.out;
  const std::string verdict = lines_of(r.out).back();

  r = run_tool({"verify", "--server", uri(), "--grantee", grantee_, "-q"});
  EXPECT_EQ(r.exit_code, 11);
  EXPECT_EQ(r.out, verdict + "\n");

  r = run_tool({"verify", "--server", uri(), "--grantee", grantee_, "--json"});
  EXPECT_EQ(r.exit_code, 11);
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_FALSE(json["clean"].get<bool>());
  ASSERT_EQ(json["differences"].size(), 1u) << r.out;
  const auto& diff = json["differences"][0];
  // Puts the line together again from the three JSON fields, so that one expected string serves
  // both forms. An object "table VOR4_EXTRA" with expected "missing" and found "table" gives
  // "table VOR4_EXTRA: expected missing; found table".
  EXPECT_EQ(diff["object"].get<std::string>() + ": expected " + diff["expected"].get<std::string>() +
                "; found " + diff["found"].get<std::string>(),
            with_role(d.json_line ? d.json_line : d.line, grantee_));
  EXPECT_EQ(diff["kind"], d.kind);
  // A braced list of one pair whose first part is a string becomes a JSON object, here for
  // instance {"column": 1}. Equality with it rules out any further kind, even one with a count of
  // 0.
  EXPECT_EQ(json["byKind"], nlohmann::json({{d.kind, 1}}));
}

// The expected texts follow the server's own printing, not the SQL that was sent: `doc_batch IN
// (0, 1, 2)` comes back as `= ANY (ARRAY[(0)::numeric, ...])`. Several cases also fix how changes
// are merged: a renamed constraint is one difference and not a missing one plus an extra one, and
// an extra table is reported without a line for its column. The names become part of the test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyDriftTest,
    ::testing::Values(
        Drift{"DroppedColumn", "ALTER TABLE vor4_freq_units DROP COLUMN rfu_sequence",
              "column VOR4_FREQ_UNITS.RFU_SEQUENCE: expected numeric(22,0) null; found missing", "column"},
        Drift{"WidenedColumn",
              "ALTER TABLE vor4_freq_units ALTER COLUMN rfu_sql_expression TYPE varchar(300)",
              "column VOR4_FREQ_UNITS.RFU_SQL_EXPRESSION: expected character varying(240) not null; found "
              "character varying(300) not null",
              "column"},
        Drift{"NullableColumn", "ALTER TABLE vor4_documents ALTER COLUMN doc_name DROP NOT NULL",
              "column VOR4_DOCUMENTS.DOC_NAME: expected character varying(100) not null; found character "
              "varying(100) null",
              "column"},
        Drift{"DroppedConstraint", "ALTER TABLE vor4_documents DROP CONSTRAINT vor4_doc_eu_fk",
              "constraint VOR4_DOC_EU_FK: expected on VOR4_DOCUMENTS: FOREIGN KEY (doc_eu_id) REFERENCES "
              "vor4_vor_users(eu_id); found missing",
              "constraint"},
        Drift{"ChangedCheck",
              "ALTER TABLE vor4_documents DROP CONSTRAINT vor4_doc_check_1, "
              "ADD CONSTRAINT vor4_doc_check_1 CHECK (doc_batch IN (0, 1, 2))",
              "constraint VOR4_DOC_CHECK_1: expected on VOR4_DOCUMENTS: CHECK ((doc_batch = ANY "
              "(ARRAY[(1)::numeric, (0)::numeric]))); found on VOR4_DOCUMENTS: CHECK ((doc_batch = ANY "
              "(ARRAY[(0)::numeric, (1)::numeric, (2)::numeric])))",
              "constraint"},
        Drift{"RenamedConstraint",
              "ALTER TABLE vor4_documents RENAME CONSTRAINT vor4_doc_check_1 TO vor4_doc_check_9",
              "constraint VOR4_DOC_CHECK_1: expected named VOR4_DOC_CHECK_1 (on VOR4_DOCUMENTS: CHECK "
              "((doc_batch "
              "= ANY (ARRAY[(1)::numeric, (0)::numeric])))); found named VOR4_DOC_CHECK_9",
              "constraint"},
        Drift{"MissingIndex", "DROP INDEX vor4_doc_eu_i",
              "index VOR4_DOC_EU_I: expected on VOR4_DOCUMENTS: btree (doc_eu_id); found missing", "index"},
        Drift{"MissingSeedRow", "DELETE FROM vor4_hi_segments WHERE hs_id = 3014",
              "row VOR4_HI_SEGMENTS (HS_ID 3014): expected DHS_DHN_ID_CHILD 3011, DHS_DHN_ID_PARENT 3010, "
              "DHS_HI_ID 3007, HS_ELEMENT_STATE 0, HS_ID 3014, HS_TYPE \"DHS\", IHS_HI_ID null, "
              "IHS_HN_ID_CHILD "
              "null, IHS_HN_ID_PARENT null, NOTM null; found missing",
              "row"},
        Drift{"AlteredSeedRow", "UPDATE vor4_app_params SET sp_value = 'x' WHERE app_id = 1002",
              "row VOR4_APP_PARAMS (APP_ID 1002): expected SP_VALUE null; found SP_VALUE \"x\"", "row"},
        Drift{"MissingGrant", "REVOKE DELETE ON vor4_documents FROM %R",
              "privileges of %R on VOR4_DOCUMENTS: expected DELETE, INSERT, SELECT, UPDATE; found INSERT, "
              "SELECT, "
              "UPDATE",
              "privileges"},
        Drift{"FunctionOpenToEverybody", "GRANT EXECUTE ON FUNCTION vor4_get_item_name(numeric) TO PUBLIC",
              "privileges of PUBLIC on FUNCTION VOR4_GET_ITEM_NAME(qsid numeric): expected none; found "
              "EXECUTE",
              "PUBLIC privileges"},
        Drift{"ExtraTable", "CREATE TABLE vor4_extra (a integer)",
              "table VOR4_EXTRA: expected missing; found table", "table"},
        Drift{"ChangedView",
              "CREATE OR REPLACE VIEW vor4_odbc_schemas AS SELECT username AS os_schema_name FROM "
              "vor4_standin.all_users "
              "WHERE username <> 'X'",
              "view definition VOR4_ODBC_SCHEMAS: differs (- expected, + found):", "view definition",
              "view definition VOR4_ODBC_SCHEMAS: expected SELECT all_users.username AS os_schema_name FROM "
              "all_users; found SELECT all_users.username AS os_schema_name FROM all_users WHERE "
              "((all_users.username)::text <> 'X'::text)"}),
    [](const ::testing::TestParamInfo<Drift>& info) { return std::string(info.param.name); });

// A row added to a seed table may be the user's own, so it leaves the exit code at 0. A missing or
// altered seed row, by contrast, is a difference, as the drift cases show.
TEST_F(VerifyTest, ExtraSeedRowIsShownNotJudged) {
  session_->execute(
      "INSERT INTO vor4_freq_units (rfu_id, rfu_name_mn, rfu_sql_expression, rfu_element_state, "
      "rfu_created_by, "
      "rfu_created_date) VALUES (9001, 1, 'Q', 0, 'X', LOCALTIMESTAMP(0))");
  ToolResult r = run_tool({"verify", "--server", uri(), "--grantee", grantee_});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
  // Counted only, and how to list it said.
  EXPECT_EQ(r.out.find(": not judged: "), std::string::npos) << r.out;
  // With a count of one the noun is singular, and the reason names only the row the catalogue does
  // not write: the part about a prior repository's rows belongs to upgraded ones.
  EXPECT_NE(r.out.find("verify: 1 seed-table row not judged: the catalogue writes no such row; --not-judged "
                       "lists them\n"),
            std::string::npos)
      << r.out;
  r = run_tool({"verify", "--server", uri(), "--grantee", grantee_, "--not-judged"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("row VOR4_FREQ_UNITS (RFU_ID 9001): not judged: expected no row; found "),
            std::string::npos)
      << r.out;
  // The summary's ending depends on the option: it says how to list the rows when they are not
  // shown, and "listed above" when they are.
  EXPECT_NE(r.out.find("1 seed-table row not judged: the catalogue writes no such row; listed above"),
            std::string::npos)
      << r.out;
}

// A changed view or function is shown as a short diff of the two definitions, its view's query split
// before its clauses, a function's by its body's lines, bounded however long the definitions are; the
// JSON keeps both whole.
TEST_F(VerifyTest, ChangedDefinitionsAreShownAsShortDiffs) {
  // Three definitions are changed before a single run: a short view, a function and a very long
  // view. That shows a complete diff, a diff from the middle of a text, and one that has to be
  // cut.
  session_->execute(
      "CREATE OR REPLACE VIEW vor4_odbc_schemas AS SELECT username AS os_schema_name FROM "
      "vor4_standin.all_users WHERE username <> 'X'");
  // A line in the middle of a stored function's body.
  const std::string function = *scalar("SELECT pg_get_functiondef('vor4_get_item_name'::regproc)");
  // Takes the first END IF; in the function. The definition is the server's own CREATE OR REPLACE
  // text, so it can be run again as it is once the comment is put in; 7 is the length of "END
  // IF;".
  const auto end_if = function.find("END IF;");
  ASSERT_NE(end_if, std::string::npos);
  session_->execute(function.substr(0, end_if) + "END IF; -- changed" + function.substr(end_if + 7));
  // A literal deep inside the longest view, which the server prints as one line of several kilobytes.
  const std::string named = *scalar("SELECT pg_get_viewdef('vor4_named_elems'::regclass)");
  // A precondition of the checks on shortening: were the view shorter, its diff might fit whole
  // and the cut would go untested.
  ASSERT_GT(named.size(), 5000u);
  const auto literal = named.find("'DBH'::text");
  ASSERT_NE(literal, std::string::npos);
  // Replaces just the literal: 'DBH'::text is 11 characters long, 5 for the quoted part and 6 for
  // the cast. The new literal has the same type, as CREATE OR REPLACE VIEW does not let a column
  // change its type.
  session_->execute("CREATE OR REPLACE VIEW vor4_named_elems AS " + named.substr(0, literal) + "'DBX'::text" +
                    named.substr(literal + 11));

  ToolResult r = run_tool({"verify", "--server", uri()});
  EXPECT_EQ(r.exit_code, 11) << r.out << r.err;
  // The whole list is compared, so the order counts as well: the function comes first, then the
  // views by name. The JSON checks further down pick their entries by position in this same order.
  EXPECT_EQ(
      difference_lines(r.out),
      (std::vector<std::string>{"function VOR4_GET_ITEM_NAME(qsid numeric): differs (- expected, + found):",
                                "view definition VOR4_NAMED_ELEMS: differs (- expected, + found):",
                                "view definition VOR4_ODBC_SCHEMAS: differs (- expected, + found):"}))
      << r.out;
  EXPECT_EQ(diff_below(r.out, "view definition VOR4_ODBC_SCHEMAS: differs (- expected, + found):"),
            (std::vector<std::string>{"@@ -1,2 +1,3 @@", " SELECT all_users.username AS os_schema_name",
                                      " FROM all_users", "+WHERE ((all_users.username)::text <> 'X'::text)"}))
      << r.out;
  const auto in_function = diff_below(r.out,
                                      "function VOR4_GET_ITEM_NAME(qsid numeric): differs (- expected, "
                                      "+ found):");
  // Seven lines: the header, two lines of context, the old line, the new line and two more of
  // context. That is why the changed pair sits at positions 3 and 4. The size is asserted first
  // because those positions are read below.
  ASSERT_EQ(in_function.size(), 7u) << r.out;
  EXPECT_TRUE(in_function[0].starts_with("@@ -")) << r.out;
  // Skips the diff's mark and the indentation of the function's body together, so the test does
  // not depend on how deep the line is indented; the mark itself is checked separately.
  EXPECT_EQ(in_function[3].substr(in_function[3].find_first_not_of("- ")), "END IF;") << r.out;
  EXPECT_EQ(in_function[4].substr(in_function[4].find_first_not_of("+ ")), "END IF; -- changed") << r.out;
  EXPECT_EQ(in_function[3][0], '-');
  EXPECT_EQ(in_function[4][0], '+');
  // The long view, made again from its printed query, which names its columns anew in many places: the
  // diff is cut short, and says where the whole is.
  const auto in_view = diff_below(r.out, "view definition VOR4_NAMED_ELEMS: differs (- expected, + found):");
  // 23 lines of the diff and a last one that says how many more there are. back() and the limits
  // on width and size below bound what a reader sees, however long the view is.
  ASSERT_EQ(in_view.size(), 24u) << r.out;
  EXPECT_TRUE(in_view.back().starts_with("... ")) << r.out;
  EXPECT_TRUE(in_view.back().ends_with(" more lines; --json gives both definitions")) << r.out;
  // Applies to the whole output and not just to this diff: a query printed by the server as a
  // single line of over 5000 characters must not get through uncut.
  for (const std::string& line : lines_of(r.out)) EXPECT_LE(line.size(), 200u) << line;
  EXPECT_LT(r.out.size(), 6000u) << r.out;
  EXPECT_NE(r.out.find("verify: differences by kind: function 1, view definition 2\n"), std::string::npos)
      << r.out;

  r = run_tool({"verify", "--server", uri(), "--json"});
  const auto json = nlohmann::json::parse(r.out);
  ASSERT_EQ(json["differences"].size(), 3u) << r.out;
  // The long view is second, as in the text. Its expected text is still over 5000 characters and
  // its found text holds the new literal, so the shortening belongs to the text form alone.
  const auto& view = json["differences"][1];
  EXPECT_EQ(view["object"], "view definition VOR4_NAMED_ELEMS");
  EXPECT_GT(view["expected"].get<std::string>().size(), 5000u);
  EXPECT_NE(view["found"].get<std::string>().find("'DBX'::text"), std::string::npos);
  EXPECT_NE(json["differences"][0]["found"].get<std::string>().find("END IF; -- changed"), std::string::npos);
}

// The views and result tables that scheduled reports make are the repository's own: shown apart, not
// counted as differences; a table of another name still is one.
TEST_F(VerifyTest, ScheduledReportsObjectsAreShownApart) {
  // The names decide, not the contents: vor4_b, twelve digits, then q1 and v or r with a number.
  // These three objects were made by hand and are still taken for those of scheduled reports.
  session_->execute("CREATE VIEW vor4_b260614120000q1v1 AS SELECT 1 AS x");
  session_->execute("CREATE VIEW vor4_b260614120000q1v2 AS SELECT 1 AS x");
  // The primary key brings a constraint and an index, and the next statement a privilege for the
  // grantee. None of them may be reported, so what hangs on such a table is set apart along with
  // it.
  session_->execute("CREATE TABLE vor4_b260614120000q1r2 (x numeric PRIMARY KEY)");
  session_->execute("GRANT SELECT ON vor4_b260614120000q1r2 TO " + grantee_);
  ToolResult r = run_tool({"verify", "--server", uri(), "--grantee", grantee_});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
  EXPECT_NE(r.out.find("verify: 3 views and result tables of scheduled reports shown apart, not judged; "
                       "--not-judged lists them\n"),
            std::string::npos)
      << r.out;
  r = run_tool({"verify", "--server", uri(), "--grantee", grantee_, "--not-judged"});
  EXPECT_NE(r.out.find("table VOR4_B260614120000Q1R2: not judged: a scheduled report's"), std::string::npos)
      << r.out;
  // Ten digits where the accepted names have twelve, so this is an ordinary extra table. The exit
  // code turns to 11 with one difference, while the three objects from before stay out of the
  // count.
  session_->execute("CREATE TABLE vor4_b2606141200q1r2 (x numeric)");  // not the batch package's name
  r = run_tool({"verify", "--server", uri(), "--grantee", grantee_});
  EXPECT_EQ(r.exit_code, 11) << r.out << r.err;
  EXPECT_EQ(difference_lines(r.out).size(), 1u) << r.out;
}

// A repository owned by a role of its own, which holds schema vor and no privilege on the database beyond
// PUBLIC's (CONNECT and TEMPORARY): the database's owner installed the stand-in, the owner created the
// repository and granted it to an analyst.
class OwnerVerifyTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    owner_ = make_role("vor_owner");
    analyst_ = make_role("analyst");
    session_->execute("CREATE SCHEMA vor AUTHORIZATION " + owner_);
    // Makes sure the fixture tests what it claims. The sum is 0 only if the owner may neither
    // create schemas in the database nor act as a member of the role that owns it; with either
    // right, verify could succeed for the wrong reason.
    ASSERT_EQ(count("SELECT (pg_catalog.has_database_privilege('" + owner_ +
                    "', pg_catalog.current_database(), 'CREATE') OR pg_catalog.pg_has_role('" + owner_ +
                    "', d.datdba, 'MEMBER'))::int FROM pg_catalog.pg_database d WHERE d.datname = "
                    "pg_catalog.current_database()"),
              0);
    // Installed through the session's own URI and not the owner's, whereas the two runs after it
    // connect as the owner, so that the repository's objects belong to that role.
    ToolResult r = run_tool({"standin", "install", "--server", uri()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_tool({"run", "create", "--server", uri_as(owner_), "--schema", "vor"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_tool({"run", "grant", "--server", uri_as(owner_), "--schema", "vor", "--grantee", analyst_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // As the owner, over libpq.
  void as_owner(const std::string& sql) { connect_as(owner_)->execute(sql); }

  // The owner is the role that verifies in most of these tests; the analyst is the grantee whose
  // privileges are judged.
  std::string owner_, analyst_;
};

TEST_F(OwnerVerifyTest, OwnerVerifiesItsRepositoryCleanAndLeavesItAsItWas) {
  auto reader = connect();
  const Snapshot before = take_snapshot(*reader);
  // Run once without a grantee and once with one. The first element names its type so that the
  // bare braces after it can be read as a vector too.
  for (const std::vector<std::string>& grantee : {std::vector<std::string>{}, {"--grantee", analyst_}}) {
    std::vector<std::string> args = {"verify", "--server", uri_as(owner_), "--schema", "vor"};
    args.insert(args.end(), grantee.begin(), grantee.end());
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(difference_lines(r.out).empty()) << r.out;
    EXPECT_NE(r.out.find("verify: the repository in schema vor is as the catalogue makes it"),
              std::string::npos)
        << r.out;
  }
  // The analyst's privileges on the schema, taken back and granted anew inside verify, are as they were.
  EXPECT_EQ(snapshot_difference(before, take_snapshot(*reader)), "");
  // The same facts compared by a superuser, and over ODBC.
  std::string odbc_as_owner = odbc();
  // Moves past "Uid=", 4 characters, to the start of the user's name; the text up to the next
  // semicolon is then exchanged for the owner. The connection string from odbc() must contain that
  // key.
  const auto uid = odbc_as_owner.find("Uid=") + 4;
  odbc_as_owner.replace(uid, odbc_as_owner.find(';', uid) - uid, owner_);
  const ToolResult by_owner =
      run_tool({"verify", "--server", uri_as(owner_), "--schema", "vor", "--grantee", analyst_});
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--server", uri()}, std::vector<std::string>{"--odbc", odbc_as_owner}}) {
    const ToolResult r = run_tool({"verify", how[0], how[1], "--schema", "vor", "--grantee", analyst_});
    EXPECT_EQ(r.exit_code, 0) << how[0] << "\n" << r.out << r.err;
    // Compares the complete output, so the number of facts compared has to agree as well: neither
    // the user's rights nor the driver may change what verify looks at.
    EXPECT_EQ(r.out, by_owner.out) << how[0];
  }
}

// Unlike the cases run as separate tests, these share one repository, so each brings the statement
// that takes its change back.
struct OwnerDrift {
  const char* name;
  const char* change;  // as the owner; %R: the analyst
  const char* undo;
  const char* line;  // the one difference verify reports
};

TEST_F(OwnerVerifyTest, DriftIsReportedToTheOwnerAsItsOneLine) {
  static const OwnerDrift kCases[] = {
      {"MoreOnTheSchema", "GRANT CREATE ON SCHEMA vor TO %R", "REVOKE CREATE ON SCHEMA vor FROM %R",
       "privileges of %R on SCHEMA: expected USAGE; found CREATE, USAGE"},
      {"NoUseOfTheSchema", "REVOKE USAGE ON SCHEMA vor FROM %R", "GRANT USAGE ON SCHEMA vor TO %R",
       "privileges of %R on SCHEMA: expected USAGE; found none"},
      {"LessOnATable", "REVOKE DELETE ON vor.vor4_documents FROM %R",
       "GRANT DELETE ON vor.vor4_documents TO %R",
       "privileges of %R on VOR4_DOCUMENTS: expected DELETE, INSERT, SELECT, UPDATE; found INSERT, SELECT, "
       "UPDATE"},
      {"ChangedView",
       "CREATE OR REPLACE VIEW vor.vor4_odbc_schemas AS SELECT username AS os_schema_name FROM "
       "vor4_standin.all_users WHERE username <> 'X'",
       "CREATE OR REPLACE VIEW vor.vor4_odbc_schemas AS SELECT username AS os_schema_name FROM "
       "vor4_standin.all_users",
       "view definition VOR4_ODBC_SCHEMAS: differs (- expected, + found):"},
      {"AlteredSeedRow", "UPDATE vor.vor4_app_params SET sp_value = 'x' WHERE app_id = 1002",
       "UPDATE vor.vor4_app_params SET sp_value = NULL WHERE app_id = 1002",
       "row VOR4_APP_PARAMS (APP_ID 1002): expected SP_VALUE null; found SP_VALUE \"x\""},
  };
  // The change is made, verified and undone in turn. A failed undo would show in the next case as
  // a second difference.
  for (const OwnerDrift& d : kCases) {
    SCOPED_TRACE(d.name);
    as_owner(with_role(d.change, analyst_));
    const ToolResult r =
        run_tool({"verify", "--server", uri_as(owner_), "--schema", "vor", "--grantee", analyst_});
    EXPECT_EQ(r.exit_code, 11) << r.out << r.err;
    const auto lines = difference_lines(r.out);
    // Also guards lines[0] below. On failure it leaves the whole test, so later cases do not run
    // on a repository whose change has not been undone.
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0], with_role(d.line, analyst_));
    as_owner(with_role(d.undo, analyst_));
  }
}

// A case in which verify must stop before giving any verdict. `setup` may be empty; `schema` and
// `grantee` choose the options, and `message` is written without the "brinsql: " in front of it.
struct Refusal {
  const char* name;
  const char* setup;  // as the superuser; %R: the role that verifies, %O: the owner
  const char* schema;
  bool grantee;
  int exit_code;
  const char* message;  // the one line on the standard error
};

// The cases climb step by step: no use of the schema, use but no reading of the tables, then
// reading but no right to grant. Setups are not undone. The last one takes TEMPORARY from PUBLIC
// for the whole database, so a case put after it would meet that refusal as well.
TEST_F(OwnerVerifyTest, WhatCannotBeJudgedIsRefusedInOneLine) {
  static const Refusal kCases[] = {
      {"NoUseOfTheSchema", "", "vor", true, 9,
       "permission denied for schema \"vor\": role %R lacks USAGE on it (its owner %O grants it)"},
      {"NoSuchSchema", "", "nowhere", false, 7, "schema \"nowhere\" does not exist"},
      {"SeedRowsUnreadable", "GRANT USAGE ON SCHEMA vor TO %R", "vor", false, 9,
       "permission denied for table \"vor4_access_privs\": role %R lacks SELECT on it, whose rows verify "
       "compares (its owner %O grants it)"},
      {"SchemaPrivilegesNotTheirsToGrant",
       "GRANT USAGE ON SCHEMA vor TO %R; GRANT SELECT ON ALL TABLES IN SCHEMA vor TO %R", "vor", true, 9,
       "verify --grantee %A judges the privileges on schema \"vor\" by granting them anew as its owner %O in "
       "the transaction it rolls back; role %R may not: verify as %O or a superuser"},
      {"NoTemporarySchema", "REVOKE TEMPORARY ON DATABASE %D FROM PUBLIC", "vor", false, 9,
       "permission denied for database \"%D\": role %O lacks TEMPORARY on it, which verify needs for the "
       "scratch schema it makes the expected repository in (its owner %U grants it)"},
  };
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    // Made for each case, so that what an earlier setup granted to its role does not carry over to
    // the next.
    const std::string role = make_role("verifier");
    // The last case is the owner's own verify.
    const std::string who = std::string(c.name) == "NoTemporarySchema" ? owner_ : role;
    // Fills the same marks in the setup and in the message, so the two always speak of the same
    // roles. %R is whoever verifies, which in the last case is the owner.
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%R", who},
                                        {"%O", owner_},
                                        {"%A", analyst_},
                                        {"%D", database_},
                                        {"%U", *scalar("SELECT CURRENT_USER")}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
          text.replace(at, 2, value);
      return text;
    };
    // Skips the cases that need no preparation, whose setup is an empty string.
    if (*c.setup) session_->execute(fill(c.setup));
    std::vector<std::string> args = {"verify", "--server", uri_as(who), "--schema", c.schema};
    if (c.grantee) args.insert(args.end(), {"--grantee", analyst_});
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    // Exact equality, so the refusal is one line with nothing before or after it. The standard
    // output has to be empty: a partial report could be mistaken for a result.
    EXPECT_EQ(r.err, "brinsql: " + fill(c.message) + "\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace brinsql::test
