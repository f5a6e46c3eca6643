// The seed rows of a new repository on the real server, created over libpq and over ODBC: every row under
// every constraint, the facts of the function registry and of the defaults, the audit values, the refresh
// frequency expressions evaluated, and a second run that fails and changes nothing.
//
// Each test creates the repository as an owner role of its own, so that the connected user who signs the
// audit columns is not the administrator who reads them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dialect/dialect.h"
#include "server.h"

namespace brinsql::test {
namespace {

using tool::PlannedStep;

// Goes through unsigned char because std::tolower is undefined for a negative char, which a
// non-ASCII byte of a server message can be. The second-run test uses it to compare messages
// without regard to case.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The result ends up in test names through param_name, so it may hold only letters, digits and
// underscores, and the two values must differ.
std::string connection_name(Connection how) { return how == Connection::Native ? "libpq" : "odbc"; }

// The one value of a one-row, one-column query, "null" for null.
std::string value(Session& session, const std::string& sql) {
  const tool::ResultRows rows = session.query(sql);
  // ADD_FAILURE does not leave the function, so a result of the wrong shape is reported here and
  // the caller goes on with an empty text. An aggregate such as string_agg over no rows still
  // gives one row holding null, which passes this check and comes back as "null".
  if (rows.size() != 1 || rows[0].size() != 1) {
    ADD_FAILURE() << sql << ": " << rows.size() << " rows";
    return "";
  }
  return rows[0][0].value_or("null");
}

// The rows that a complete create leaves in each repository table; every other repository table is empty.
const std::map<std::string, long> kSeededRows = {
    {"vor4_functions", 222}, {"vor4_fun_ctgs", 10},  {"vor4_fun_fc_links", 213}, {"vor4_fun_arguments", 268},
    {"vor4_app_params", 15}, {"vor4_freq_units", 6}, {"vor4_vor_users", 1},      {"vor4_access_privs", 8},
    {"vor4_hierarchies", 1}, {"vor4_dbh_nodes", 4},  {"vor4_hi_segments", 3},    {"vor4_sequences", 1},
    {"vor4_gateways", 2},    {"vor4_versions", 1},
};

// The seeded tables with the standard audit block, by column prefix.
const std::map<std::string, std::string> kAuditedTables = {
    {"vor4_functions", "fun"},    {"vor4_fun_ctgs", "fc"},     {"vor4_fun_fc_links", "ffl"},
    {"vor4_fun_arguments", "fa"}, {"vor4_app_params", "app"},  {"vor4_freq_units", "rfu"},
    {"vor4_vor_users", "eu"},     {"vor4_access_privs", "ap"}, {"vor4_hierarchies", "hi"},
    {"vor4_dbh_nodes", "dhn"},    {"vor4_hi_segments", "hs"},  {"vor4_gateways", "gw"},
};

// Fixture that leaves a freshly created repository behind for each test, once per connection kind.
// The create runs as the role in owner_, while the checks read through session_ or a reader of
// their own. run_as_owner serves both SetUp and the tests that run steps again, so a rerun takes
// the same path as the first create.
class SeedRows : public ServerTest, public ::testing::WithParamInterface<Connection> {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A skip in the base SetUp only returns from the base method. Without this check the lines
    // below would go on to use a server session although the test has already been skipped.
    if (IsSkipped()) return;
    owner_ = make_role("brinsql_owner");
    // The two grants cover different things: CREATE on the database allows new schemas, CREATE on
    // the schema allows tables and other objects inside public, and neither implies the other. The
    // role name is written unquoted, which the server folds to lower case, while the audit test
    // compares it exactly, so it must be a plain lower-case identifier.
    session_->execute("GRANT CREATE ON DATABASE " + database_ + " TO " + owner_);
    session_->execute("GRANT CREATE ON SCHEMA public TO " + owner_);
    // The columns of type DATE hold whole seconds: allow one on either side.
    before_ =
        scalar("SELECT (date_trunc('second', localtimestamp) - interval '1 second')::text").value_or("");
    // The create has to run between the two time readings, since the audit and version tests
    // require their stamps to lie between them. Both readings come from the server's clock, so the
    // client's clock plays no part. A create started at 10:20:30.7 gives a before_ of 10:20:29,
    // and one finished at 10:20:31.2 gives an after_ of 10:20:32.
    const std::string error = run_as_owner(create_steps());
    // A fatal failure in SetUp keeps the test body from running, so no test reads a repository
    // that was not completely created. Comparing with the empty text prints the failing step and
    // the server message.
    ASSERT_EQ(error, "") << "create over " << connection_name(GetParam());
    after_ = scalar("SELECT (date_trunc('second', localtimestamp) + interval '1 second')::text").value_or("");
  }

  // The steps of a complete create, expanded for the connection under test.
  std::vector<PlannedStep> create_steps() const {
    const tool::Operation* create = tool::find_operation("create");
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, GetParam()), "", "");
    // The profile carries the connection kind, so the plan is made anew for each parameter and its
    // steps can differ: the version row gets a time over libpq but the text of a format over ODBC.
    return tool::plan(library().install(), *create, target);
  }

  std::unique_ptr<Session> connect_owner() const {
    if (GetParam() == Connection::Native) return connect_as(owner_);
    std::string s = odbc();
    const auto at = s.find("Uid=");
    if (at == std::string::npos) throw tool::DatabaseError("the ODBC connection string names no user");
    // Swaps only the Uid entry and keeps the rest of the string. In "Driver=D;Uid=a;Port=1" the
    // entry starts at 9 and its semicolon is at 14, so 5 characters are replaced. If Uid is the
    // last entry, find returns npos and the oversized count is cut at the end of the string.
    s.replace(at, s.find(';', at) - at, "Uid=" + owner_);
    return tool::connect_odbc(s);
  }

  // Runs the steps as the owner through the tool's own path (one transaction); returns "" on success and
  // otherwise the failing step and the server's message.
  std::string run_as_owner(const std::vector<PlannedStep>& steps) {
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, GetParam()), "", "");
    const tool::ServerDialect& dialect = tool::dialect_for(tool::Dialect::PostgreSql);
    tool::RunOptions options;
    options.prologue = dialect.session_setup(target);
    // The prelude installer is appended last, so it follows the session setup statements in the
    // prologue. The target must be built with the same dialect and connection as in create_steps,
    // or the session would be prepared for other steps than those it runs.
    options.prologue.push_back(dialect.prelude_installer(target.profile));
    try {
      // Each call opens its own session and closes it on leaving the block, so a failed run hands
      // no session state on to the next one. The connection is opened inside the try, but only a
      // StepFailed becomes text; an exception of another type, such as the missing user in
      // connect_owner, leaves the method and fails the test.
      auto session = connect_owner();
      tool::run(*session, steps, options);
      return "";
    } catch (const tool::StepFailed& e) {
      // The second-run test relies on this layout: it searches for a space, the object name, a
      // colon and a space, as in "step 12 VOR4_GATEWAYS: ...". Change both together.
      return "step " + std::to_string(e.step().index) + " " + e.step().object + ": " + e.server_message();
    }
  }

  // The repository's tables, by name.
  std::vector<std::string> repository_tables() {
    std::vector<std::string> out;
    // Reads the catalogue rather than kSeededRows, so a table that the map does not list is still
    // found and must then be empty. The ordering keeps the text built by snapshot the same from
    // one call to the next.
    for (const auto& row : session_->query("SELECT tablename FROM pg_tables WHERE schemaname = 'public' AND "
                                           "tablename LIKE 'vor4%' ORDER BY tablename"))
      out.push_back(row.at(0).value_or(""));
    return out;
  }

  // Every repository table with its row count, and the number of repository objects.
  std::string snapshot() {
    std::string out;
    for (const std::string& table : repository_tables())
      out += table + "=" + std::to_string(count("SELECT count(*) FROM " + table)) + " ";
    // pg_class lists indexes, sequences and views besides tables, so an object left behind by a
    // failed run changes the text even when no row count does.
    return out + "objects=" +
           std::to_string(
               count("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                     "WHERE n.nspname = 'public'"));
  }

  // The role that creates the repository, and therefore the name that the created_by and
  // updated_by columns must hold.
  std::string owner_;
  // before_ and after_ are kept as timestamp text because they are pasted between quotes into the
  // SQL of the audit and version tests, where the server does the comparing.
  std::string before_;
  std::string after_;
};

// Names the instances after their connection, which gives a suffix such as "/libpq" in place of a
// bare index and lets a test filter choose one connection.
std::string param_name(const ::testing::TestParamInfo<Connection>& info) {
  return connection_name(info.param);
}

TEST_P(SeedRows, CompleteCreateInsertsEverySeedRowUnderEveryConstraint) {
  const std::vector<PlannedStep> steps = create_steps();
  // Starting values for a running maximum and minimum. With no insert step first_row would stay at
  // SIZE_MAX and the order check would pass, but rows would then be 0 and fail against the total
  // of 755 below.
  std::size_t last_rule = 0, first_row = SIZE_MAX, rows = 0, constraints = 0;
  for (const PlannedStep& s : steps) {
    if (s.step_class == AddConstraint || s.step_class == CreateIndex || s.step_class == CreateSequence)
      last_rule = std::max(last_rule, s.index);
    if (s.step_class == AddConstraint) ++constraints;
    if (s.step_class == InsertRows) {
      first_row = std::min(first_row, s.index);
      ++rows;
    }
  }
  // Every key, check and index is in place before the first row goes in, and all of them are on the server.
  EXPECT_LT(last_rule, first_row);
  // Compares the server's catalogue with the plan: the number of constraints in the schema must
  // equal the number of AddConstraint steps. A constraint declared inside a CREATE TABLE, or a
  // step adding two of them, would upset the equality.
  EXPECT_EQ(count("SELECT count(*) FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace "
                  "WHERE n.nspname = 'public'"),
            static_cast<long>(constraints));

  // One row per step, in the tables and numbers below.
  long total = 0;
  // The map adds up to 755 rows, and the plan must hold as many InsertRows steps, since each step
  // inserts one row. A new seed row therefore needs its count raised in kSeededRows as well.
  for (const auto& [table, expected] : kSeededRows) total += expected;
  EXPECT_EQ(total, static_cast<long>(rows));
  for (const auto& [table, expected] : kSeededRows)
    EXPECT_EQ(count("SELECT count(*) FROM " + table), expected) << table;
  // The names come from the catalogue in lower case, so the keys of kSeededRows must be lower case
  // too. A misspelt key would make its table count as one that has to be empty.
  for (const std::string& table : repository_tables())
    if (!kSeededRows.contains(table)) EXPECT_EQ(count("SELECT count(*) FROM " + table), 0) << table;
}

// One check: a query that must give exactly one row with one column, and its value as text. Many
// queries count the rows that break a rule and expect "0"; others join values into one text with
// string_agg, which needs an ORDER BY inside to be repeatable. A null operand makes a whole ||
// chain null, hence the coalesce calls around columns that may be null.
struct Fact {
  const char* name;
  std::string query;
  std::string expected;
};

// The numbers here depend on each other and on kSeededRows. Link identifiers run from 700 to 913,
// which is 214 values, and 803 is left out, giving 213 links. Functions with and without
// arguments, 163 and 59, add up to 222, as do the 213 linked functions and the 9 named as having
// no category. The 754 fixed identifiers are the 755 seed rows less the version row, which is not
// in that union. A changed seed row can thus touch several facts.
const std::vector<Fact> kFacts = {
    // The functions.
    {"functions_one_to_222",
     "SELECT count(*) || ' ' || min(fun_id) || ' ' || max(fun_id) FROM vor4_functions", "222 1 222"},
    {"hidden_functions", "SELECT count(*) FROM vor4_functions WHERE fun_hidden = 1", "35"},
    {"hidden_ones_are_the_noted_ones",
     "SELECT count(*) FROM vor4_functions WHERE (fun_hidden = 1) <> (fun_id BETWEEN 123 AND 129 OR "
     "fun_id BETWEEN 137 AND 161 OR fun_id IN (163, 164, 167))",
     "0"},
    {"unavailable_functions_are_hidden",
     "SELECT string_agg(fun_name || ':' || fun_hidden, ',' ORDER BY fun_id) FROM vor4_functions WHERE "
     "fun_available <> 1",
     "EXISTS:1,ANY:1,ALL:1,TIMESTAMPADD:1,TIMESTAMPDIFF:1"},
    {"description_messages",
     "SELECT count(*) FROM vor4_functions WHERE fun_id <= 192 AND fun_description_mn <> 2000 + fun_id", "0"},
    // Natively the empty literal is null; here it is the empty text.
    {"built_in_without_package_owner_or_link",
     "SELECT count(*) FROM vor4_functions WHERE fun_built_in = 1 AND coalesce(fun_ext_package, '') = '' AND "
     "coalesce(fun_ext_owner, '') = '' AND coalesce(fun_ext_db_link, '') = ''",
     "222"},
    {"external_names_drop_the_telling_digit",
     "SELECT string_agg(fun_name || '>' || fun_ext_name, ',' ORDER BY fun_id) FROM vor4_functions "
     "WHERE fun_ext_name <> fun_name AND fun_id <= 192",
     "ROUND1>ROUND,TRUNC1>TRUNC,ROUND2>ROUND,TRUNC2>TRUNC,TO_CHAR1>TO_CHAR,TO_CHAR2>TO_CHAR,TO_CHAR3>TO_CHAR,"
     "-1>-,-2>-"},
    {"copies_repeat_their_function",
     "SELECT count(*) FROM vor4_functions c JOIN vor4_functions o ON c.fun_name = o.fun_name || '1' "
     "WHERE c.fun_id BETWEEN 193 AND 222 AND o.fun_id <= 192 AND c.fun_description_mn = o.fun_description_mn "
     "AND "
     "c.fun_function_type = o.fun_function_type AND c.fun_data_type = o.fun_data_type AND "
     "c.fun_hidden = o.fun_hidden AND c.fun_available = o.fun_available AND "
     "c.fun_minimum_args = o.fun_minimum_args AND c.fun_maximum_args IS NOT DISTINCT FROM o.fun_maximum_args "
     "AND "
     "c.fun_ext_name = o.fun_ext_name AND c.fun_ext_name = o.fun_name",
     "30"},
    {"minus_binary_and_unary",
     "SELECT string_agg(fun_id || ' ' || fun_name || ' ' || fun_ext_name || ' ' || fun_minimum_args, ',' "
     "ORDER BY fun_id) FROM vor4_functions WHERE fun_ext_name = '-'",
     "95 -1 - 2,114 -2 - 1"},
    {"developer_keys",
     "SELECT count(*) FROM (SELECT fun_id AS id, fun_developer_key AS k FROM vor4_functions UNION ALL "
     "SELECT fc_id, fc_developer_key FROM vor4_fun_ctgs UNION ALL SELECT fa_id, fa_developer_key FROM "
     "vor4_fun_arguments) x WHERE k IS DISTINCT FROM 'VOR_' || id",
     "0"},
    // Categories and links.
    {"categories",
     "SELECT string_agg(fc_id::text, ',' ORDER BY fc_id) FROM vor4_fun_ctgs WHERE fc_name_mn = fc_id - 2800 "
     "AND "
     "fc_description_mn = fc_id - 1800",
     "4000,4002,4004,4006,4008,4010,4012,4014,4016,4018"},
    {"functions_per_category",
     "SELECT string_agg(c.fc_id || ':' || (SELECT count(*) FROM vor4_fun_fc_links l WHERE l.ffl_fc_id = "
     "c.fc_id), "
     "',' ORDER BY c.fc_id) FROM vor4_fun_ctgs c",
     "4000:16,4002:15,4004:0,4006:11,4008:34,4010:3,4012:26,4014:18,4016:23,4018:67"},
    {"functions_without_category",
     "SELECT string_agg(f.fun_name, ',' ORDER BY f.fun_id) FROM vor4_functions f "
     "WHERE NOT EXISTS (SELECT 1 FROM vor4_fun_fc_links l WHERE l.ffl_fun_id = f.fun_id)",
     "||,^=,(),Detail,ROWID,-2,NULL,2_Pass_Percentage,2_Pass_Rank"},
    {"one_link_per_function",
     "SELECT count(*) FROM (SELECT ffl_fun_id FROM vor4_fun_fc_links GROUP BY ffl_fun_id HAVING count(*) > "
     "1) x",
     "0"},
    {"copies_are_analytic",
     "SELECT count(*) FROM vor4_fun_fc_links WHERE ffl_fun_id BETWEEN 193 AND 222 AND ffl_fc_id = 4018",
     "30"},
    {"link_identifiers_skip_803",
     "SELECT count(*) || ' ' || min(ffl_id) || ' ' || max(ffl_id) || ' ' || count(*) FILTER (WHERE ffl_id = "
     "803) "
     "FROM vor4_fun_fc_links",
     "213 700 913 0"},
    {"links_around_the_gap",
     "SELECT string_agg(ffl_fun_id || ':' || ffl_id, ',' ORDER BY ffl_id) FROM vor4_fun_fc_links "
     "WHERE ffl_fun_id IN (102, 104, 105, 106, 107, 222)",
     "102:801,104:802,107:804,222:913"},
    {"links_in_function_order",
     "SELECT count(*) FROM vor4_fun_fc_links a JOIN vor4_fun_fc_links b ON a.ffl_id < b.ffl_id "
     "WHERE a.ffl_fun_id >= b.ffl_fun_id",
     "0"},
    // Arguments.
    {"arguments_300_to_567",
     "SELECT count(*) || ' ' || min(fa_id) || ' ' || max(fa_id) FROM vor4_fun_arguments", "268 300 567"},
    {"functions_with_and_without_arguments",
     "SELECT count(*) FILTER (WHERE a) || ' ' || count(*) FILTER (WHERE NOT a) FROM (SELECT EXISTS (SELECT 1 "
     "FROM "
     "vor4_fun_arguments x WHERE x.fa_fun_id = f.fun_id) AS a FROM vor4_functions f) y",
     "163 59"},
    {"bounded_calls_without_argument_rows",
     "SELECT string_agg(fun_name || ' ' || fun_minimum_args || ' ' || coalesce(fun_maximum_args::text, "
     "'none') || "
     "' ' || (SELECT count(*) FROM vor4_fun_arguments a WHERE a.fa_fun_id = f.fun_id), ',' ORDER BY fun_id) "
     "FROM vor4_functions f WHERE fun_name IN ('GREATEST', 'LEAST', 'CASE')",
     "GREATEST 2 none 0,LEAST 2 none 0,CASE 1 none 0"},
    {"keywords_have_no_arguments",
     "SELECT count(*) || ' ' || count(*) FILTER (WHERE EXISTS (SELECT 1 FROM vor4_fun_arguments a "
     "WHERE a.fa_fun_id = f.fun_id)) FROM vor4_functions f WHERE fun_function_type = 14",
     "18 0"},
    {"unbounded_functions_describe_their_first_positions",
     "SELECT string_agg(fun_name || ':' || n, ',' ORDER BY fun_id) FROM (SELECT f.fun_id, f.fun_name, "
     "count(*) n "
     "FROM vor4_functions f JOIN vor4_fun_arguments a ON a.fa_fun_id = f.fun_id "
     "WHERE f.fun_maximum_args IS NULL GROUP BY f.fun_id, f.fun_name) x",
     "IN:2,NOT IN:2,AND:2,OR:2,DECODE:6,():1,PARTITION:1,ORDER:1"},
    {"positions_within_the_bounds",
     "SELECT count(*) FROM vor4_fun_arguments a JOIN vor4_functions f ON f.fun_id = a.fa_fun_id "
     "WHERE a.fa_position < 1 OR a.fa_position > f.fun_maximum_args",
     "0"},
    {"positions_without_gaps_required_first",
     "SELECT count(*) FROM (SELECT f.fun_id FROM vor4_functions f JOIN vor4_fun_arguments a ON a.fa_fun_id = "
     "f.fun_id "
     "GROUP BY f.fun_id, f.fun_minimum_args HAVING min(a.fa_position) <> 1 OR max(a.fa_position) <> count(*) "
     "OR "
     "count(DISTINCT a.fa_position) <> count(*) OR count(*) FILTER (WHERE a.fa_optional = 0) <> "
     "f.fun_minimum_args "
     "OR max(a.fa_position) FILTER (WHERE a.fa_optional = 0) > min(a.fa_position) FILTER (WHERE "
     "a.fa_optional = 1)) x",
     "0"},
    {"optional_flags",
     "SELECT count(*) FILTER (WHERE fa_optional = 1) || ' ' || count(*) FILTER (WHERE fa_optional NOT IN (0, "
     "1)) "
     "FROM vor4_fun_arguments",
     "38 0"},
    {"argument_steps_grouped_by_function",
     "SELECT count(*) FROM vor4_fun_arguments a JOIN vor4_fun_arguments b ON b.fa_id = a.fa_id + 1 "
     "WHERE (b.fa_fun_id = a.fa_fun_id AND b.fa_position <> a.fa_position + 1) OR "
     "(b.fa_fun_id <> a.fa_fun_id AND b.fa_position <> 1)",
     "0"},
    {"argument_steps_in_table_order",
     "SELECT string_agg(a.fa_id || ':' || f.fun_name || '/' || a.fa_position, ',' ORDER BY a.fa_id) "
     "FROM vor4_fun_arguments a JOIN vor4_functions f ON f.fun_id = a.fa_fun_id "
     "WHERE a.fa_id IN (300, 345, 420, 425, 480, 554, 567)",
     "300:!=/1,345:AVG/1,420:DECODE/1,425:DECODE/6,480:()/1,554:SUM1/1,567:AVG_DISTINCT1/1"},
    {"argument_name_messages",
     "SELECT count(DISTINCT fa_name_mn) || ' ' || min(fa_name_mn) || ' ' || max(fa_name_mn) || ' ' || "
     "count(*) FILTER (WHERE fa_name_mn = 3041) FROM vor4_fun_arguments",
     "43 3000 3043 0"},
    // The defaults.
    {"privileges",
     "SELECT count(*) || ' ' || count(*) FILTER (WHERE app_type = 'PRI' AND app_name_mn = app_id + 1300 AND "
     "app_description_mn = app_id + 1400 AND sp_default_value IS NULL AND sp_value IS NULL) || ' ' || "
     "count(*) FILTER (WHERE app_id = 1011) || ' ' || min(app_id) || ' ' || max(app_id) FROM vor4_app_params",
     "15 15 0 1000 1015"},
    {"grants_of_public",
     "SELECT string_agg(ap_id || ':' || gp_app_id, ',' ORDER BY ap_id) FROM vor4_access_privs "
     "WHERE ap_type = 'GP' AND ap_eu_id = 3000 AND ap_priv_level = 0 AND gba_ba_id IS NULL AND gd_doc_id IS "
     "NULL",
     "3001:1000,3002:1001,3003:1002,3004:1003,3005:1004,3006:1005,3015:1013,3016:1014"},
    {"public_user",
     "SELECT eu_id || ' ' || eu_username || ' ' || eu_security_model || ' ' || eu_use_pub_privs || ' ' || "
     "eu_role_flag || ' ' || coalesce(eu_query_time_lmt::text, 'none') || ' ' || "
     "coalesce(eu_query_est_lmt::text, 'none') || ' ' || coalesce(eu_row_fetch_lmt::text, 'none') FROM "
     "vor4_vor_users",
     "3000 PUBLIC 0 1 0 none none none"},
    {"frequency_units",
     "SELECT string_agg(rfu_id || ':' || rfu_name_mn || ':' || rfu_sequence, ',' ORDER BY rfu_id) FROM "
     "vor4_freq_units",
     "2000:3442:1,2001:3443:2,2002:3444:3,2003:3445:4,2004:3446:5,2005:3447:6"},
    {"default_date_hierarchy",
     "SELECT string_agg(hi_id || '|' || hi_type || '|' || hi_name || '|' || hi_developer_key || '|' || "
     "hi_description || '|' || hi_sys_generated, ',') FROM vor4_hierarchies WHERE dbh_default = 1",
     "3007|DBH|Default Date Hierarchy|VOR_DEFAULT_DATE_HIERARCHY|Used to create date/item hierarchies for "
     "all newly "
     "created DATE items|0"},
    {"date_levels",
     "SELECT string_agg(dhn_id || '|' || dhn_name || '|' || dhn_developer_key || '|' || dhn_description || "
     "'|' || "
     "dhn_data_fmt_msk || '|' || dhn_disp_fmt_msk, ',' ORDER BY dhn_id) FROM vor4_dbh_nodes WHERE dhn_hi_id "
     "= 3007",
     "3008|Year|VOR_YEAR|Year|YYYY|YYYY,3009|Quarter|VOR_QUARTER|Quarter in Year|\"Q\"Q|\"Q\"Q,"
     "3010|Month|VOR_MONTH|Month in Year|Mon|Mon,3011|Day|VOR_DAY|Day in Month|DD|DD"},
    {"date_segments",
     "SELECT string_agg(hs_id || ':' || hs_type || ':' || dhs_hi_id || ':' || dhs_dhn_id_parent || '>' || "
     "dhs_dhn_id_child, ',' ORDER BY hs_id) FROM vor4_hi_segments",
     "3012:DHS:3007:3008>3009,3013:DHS:3007:3009>3010,3014:DHS:3007:3010>3011"},
    // Every path from a level that is no segment's child down to one that is no segment's parent.
    {"date_levels_chain_from_year_to_day",
     "WITH RECURSIVE chain(id, path) AS (SELECT n.dhn_id, n.dhn_name::text FROM vor4_dbh_nodes n "
     "WHERE n.dhn_hi_id = 3007 AND NOT EXISTS (SELECT 1 FROM vor4_hi_segments s WHERE s.dhs_dhn_id_child = "
     "n.dhn_id) "
     "UNION ALL SELECT n.dhn_id, c.path || '>' || n.dhn_name FROM chain c JOIN vor4_hi_segments s "
     "ON s.dhs_dhn_id_parent = c.id AND s.dhs_hi_id = 3007 JOIN vor4_dbh_nodes n ON n.dhn_id = "
     "s.dhs_dhn_id_child) "
     "SELECT string_agg(path, ';') FROM chain c "
     "WHERE NOT EXISTS (SELECT 1 FROM vor4_hi_segments s WHERE s.dhs_dhn_id_parent = c.id)",
     "Year>Quarter>Month>Day"},
    {"no_segment_below_day_or_above_year",
     "SELECT count(*) FROM vor4_hi_segments s JOIN vor4_dbh_nodes p ON p.dhn_id = s.dhs_dhn_id_parent "
     "JOIN vor4_dbh_nodes c ON c.dhn_id = s.dhs_dhn_id_child WHERE c.dhn_name = 'Year' OR p.dhn_name = 'Day'",
     "0"},
    // The system rows.
    {"version_row",
     "SELECT count(*) || ' ' || max(ver_release) || ' ' || max(ver_min_code_ver) || ' ' || "
     "count(*) FILTER (WHERE ver_name IS NULL AND ver_description IS NULL AND ver_sa IS NULL) FROM "
     "vor4_versions",
     "1 4.1.11.0.0 4.1.35.0.0 1"},
    {"gateways_without_source_columns",
     "SELECT string_agg(gw_id || ':' || gw_type, ',' ORDER BY gw_id) FROM vor4_gateways WHERE egw_version IS "
     "NULL AND "
     "egw_database_link IS NULL AND egw_schema IS NULL AND egw_sql_paradigm IS NULL",
     "1200:BGW,1201:BGW"},
    // The fixed identifiers: below the sequence's first value, and unique across the tables.
    {"fixed_identifiers_unique_below_100000",
     "WITH ids(id) AS (SELECT fun_id FROM vor4_functions UNION ALL SELECT fc_id FROM vor4_fun_ctgs UNION ALL "
     "SELECT ffl_id FROM vor4_fun_fc_links UNION ALL SELECT fa_id FROM vor4_fun_arguments UNION ALL "
     "SELECT app_id FROM vor4_app_params UNION ALL SELECT rfu_id FROM vor4_freq_units UNION ALL "
     "SELECT eu_id FROM vor4_vor_users UNION ALL SELECT ap_id FROM vor4_access_privs UNION ALL "
     "SELECT hi_id FROM vor4_hierarchies UNION ALL SELECT dhn_id FROM vor4_dbh_nodes UNION ALL "
     "SELECT hs_id FROM vor4_hi_segments UNION ALL SELECT seq_id FROM vor4_sequences UNION ALL "
     "SELECT gw_id FROM vor4_gateways) "
     "SELECT count(*) || ' ' || count(DISTINCT id) || ' ' || max(id) || ' ' || "
     "count(*) FILTER (WHERE id >= (SELECT start_value FROM pg_sequences WHERE sequencename = "
     "'vor4_id_seq')) "
     "FROM ids",
     "754 754 4018 0"},
    {"fixed_identifier_ranges",
     "SELECT string_agg(t || ' ' || lo || '-' || hi, ',' ORDER BY lo) FROM ("
     "SELECT 'functions' t, min(fun_id) lo, max(fun_id) hi FROM vor4_functions UNION ALL "
     "SELECT 'arguments', min(fa_id), max(fa_id) FROM vor4_fun_arguments UNION ALL "
     "SELECT 'links', min(ffl_id), max(ffl_id) FROM vor4_fun_fc_links UNION ALL "
     "SELECT 'privileges', min(app_id), max(app_id) FROM vor4_app_params UNION ALL "
     "SELECT 'gateways', min(gw_id), max(gw_id) FROM vor4_gateways UNION ALL "
     "SELECT 'units', min(rfu_id), max(rfu_id) FROM vor4_freq_units UNION ALL "
     "SELECT 'user', min(eu_id), max(eu_id) FROM vor4_vor_users UNION ALL "
     "SELECT 'grants', min(ap_id), max(ap_id) FROM vor4_access_privs UNION ALL "
     "SELECT 'hierarchy', min(hi_id), max(hi_id) FROM vor4_hierarchies UNION ALL "
     "SELECT 'levels', min(dhn_id), max(dhn_id) FROM vor4_dbh_nodes UNION ALL "
     "SELECT 'segments', min(hs_id), max(hs_id) FROM vor4_hi_segments UNION ALL "
     "SELECT 'sequence', min(seq_id), max(seq_id) FROM vor4_sequences UNION ALL "
     "SELECT 'categories', min(fc_id), max(fc_id) FROM vor4_fun_ctgs) x",
     "functions 1-222,arguments 300-567,links 700-913,privileges 1000-1015,gateways 1200-1201,units "
     "2000-2005,"
     "user 3000-3000,grants 3001-3016,hierarchy 3007-3007,levels 3008-3011,segments 3012-3014,sequence "
     "3020-3020,"
     "categories 4000-4018"},
};

// The facts are read back over the connection that created the rows.
TEST_P(SeedRows, EdgeCaseFactsHoldWhenQueried) {
  auto reader = connect(GetParam());
  for (const Fact& f : kFacts) {
    SCOPED_TRACE(f.name);
    // Not a fatal check, so one run reports every fact that fails, each under its name from the
    // trace. A query of the wrong shape fails twice, once inside value and once here, because no
    // fact expects an empty text.
    EXPECT_EQ(value(*reader, f.query), f.expected) << f.query;
  }
}

TEST_P(SeedRows, AuditColumnsHoldTheConnectedUserAndTheCurrentTime) {
  for (const auto& [table, p] : kAuditedTables) {
    const long rows = count("SELECT count(*) FROM " + table);
    // Needed because the next check compares two counts: with an empty table both would be 0 and
    // it would pass without having looked at a row.
    EXPECT_GT(rows, 0) << table;
    // Counts the rows whose audit columns are all right and expects that to be the whole table, so
    // a single wrong or null column in one row shows up as a lower number. The prefix builds the
    // column names: "fc" gives fc_element_state, fc_created_by and so on. BETWEEN includes both
    // ends.
    EXPECT_EQ(count("SELECT count(*) FROM " + table + " WHERE " + p + "_element_state = 0 AND " + p +
                    "_created_by = '" + owner_ + "' AND " + p + "_updated_by = '" + owner_ + "' AND " + p +
                    "_created_date BETWEEN '" + before_ + "' AND '" + after_ + "' AND " + p +
                    "_updated_date BETWEEN '" + before_ + "' AND '" + after_ + "'"),
              rows)
        << table << " "
        << scalar("SELECT " + p + "_created_by || ' ' || " + p + "_created_date FROM " + table + " LIMIT 1")
               .value_or("null");
  }
}

TEST_P(SeedRows, VersionRowTimeStampFollowsTheConnection) {
  const std::string stamp = scalar("SELECT ver_vor_timestamp FROM vor4_versions").value_or("null");
  if (GetParam() == Connection::Odbc) {
    // The ODBC branch carries the format itself, not a time.
    EXPECT_EQ(stamp, "YYYYMMDDHH24MISS");
  } else {
    // Fatal, so that a text which is not 14 digits never reaches to_timestamp below, where the
    // server could answer with an error instead of a plain mismatch.
    ASSERT_TRUE(std::regex_match(stamp, std::regex("[0-9]{14}"))) << stamp;
    // The server turns the stamp back into a time, so 20240115102030 is compared as 2024-01-15
    // 10:20:30. to_timestamp reads the digits in the session's time zone and the cast to timestamp
    // takes the zone off again, which leaves the clock time as written.
    EXPECT_EQ(count("SELECT count(*) FROM vor4_versions WHERE to_timestamp(ver_vor_timestamp, "
                    "'YYYYMMDDHH24MISS')::timestamp BETWEEN '" +
                    before_ + "' AND '" + after_ + "'"),
              1)
        << stamp << " not within " << before_ << " .. " << after_;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The refresh frequency expressions

// The stored text is an SQL string literal: its outer quotes are removed, its doubled quotes halved and each
// bind marker "&name" written ":name".
std::string decode_expression(const std::string& stored) {
  // The size test comes first because front and back need a non-empty string, and because a lone
  // quote would otherwise count as both the opening and the closing one.
  if (stored.size() < 2 || stored.front() != '\'' || stored.back() != '\'') {
    ADD_FAILURE() << "not a string literal: " << stored;
    return "";
  }
  std::string out;
  // Walks over the text between the outer quotes. For the six characters 'a''b' it copies a, meets
  // a quote at 2, steps to its twin at 3 and copies that one, then copies b, giving a'b.
  for (std::size_t i = 1; i + 1 < stored.size(); ++i) {
    if (stored[i] == '\'') {
      // The second condition catches a quote whose apparent twin is really the closing quote of
      // the literal: in 'a'' the quote at 2 is followed by the one at 3, and 2 + 2 equals the size
      // of 4.
      if (stored[i + 1] != '\'' || i + 2 == stored.size()) ADD_FAILURE() << "a quote not doubled: " << stored;
      ++i;
    }
    out += stored[i] == '&' ? ':' : stored[i];
  }
  return out;
}

// Rewrites every call of `name(...)` (case as written), innermost first, with the rewritten arguments split
// at their top-level commas.
std::string rewrite_calls(const std::string& text, const std::string& name,
                          const std::function<std::string(const std::vector<std::string>&)>& rewrite) {
  // Finds the first call by plain text search, so name must not be the tail of a longer function
  // name in the expression. In "f(g(1,2),3)+f(4)" with the name f, the arguments are "g(1,2)" and
  // "3", the call ends at index 10, and the rest "+f(4)" is handled by the recursion in the last
  // line.
  const auto at = text.find(name + "(");
  if (at == std::string::npos) return text;
  // Starts with one empty argument, since characters are appended to the last entry as they are
  // read. A call with nothing between its parentheses therefore passes one empty text to the
  // callback, not an empty list.
  std::vector<std::string> args(1);
  int depth = 0;
  bool quoted = false;
  std::size_t end = at + name.size() + 1;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    // Parentheses and commas inside a quoted text, such as a format mask, must not count. A
    // doubled quote flips the flag twice and so leaves it as it was.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    // depth counts the parentheses opened inside the call, so a closing one met at 0 belongs to
    // the call itself; at any other depth the same test lowers the count and the character is kept
    // as part of the argument.
    if (!quoted && c == ')' && depth-- == 0) break;
    if (!quoted && c == ',' && depth == 0) {
      args.emplace_back();
      continue;
    }
    args.back() += c;
  }
  for (std::string& a : args) a = rewrite_calls(a, name, rewrite);
  // Only the arguments and the text after the call are searched again, not the callback's result,
  // so a replacement that contains the name cannot cause endless recursion. The parentheses must
  // balance: substr throws std::out_of_range when the call is never closed.
  return text.substr(0, at) + rewrite(args) + rewrite_calls(text.substr(end + 1), name, rewrite);
}

// The native date arithmetic of the expressions, spelled for PostgreSQL (which has no add_months, and whose
// to_date drops the time of day). The to_char call and its format mask mean the same on both servers.
std::string to_postgresql(std::string e, const std::string& date, const std::string& units) {
  // Native TO_DATE(text, format) gives a date with its time of day: to_timestamp keeps the time, and the
  // cast drops the zone that it adds.
  e = rewrite_calls(e, "to_date", [](const std::vector<std::string>& a) {
    // The comma written here does not disturb the later add_months pass, because it sits inside
    // the parentheses of to_timestamp and so is not a top-level one.
    return "to_timestamp(" + a.at(0) + "," + a.at(1) + ")::timestamp";
  });
  // Native DATE + NUMBER adds that many days, fractions of a day included; here only an interval adds.
  const std::string plus_days = "::timestamp+(";
  // Depends on the to_date pass before it, which is what puts "::timestamp" in front of the plus
  // sign, and on there being no space around that sign. The opening parenthesis is written back,
  // so the existing closing one still matches and the whole number of days is multiplied. Only the
  // first such sum is rewritten.
  if (const auto at = e.find(plus_days); at != std::string::npos)
    e.replace(at, plus_days.size(), "::timestamp + interval '1 day' * (");
  // Native ADD_MONTHS(date, n) moves by calendar months, to the last day where the target month is shorter.
  e = rewrite_calls(e, "add_months", [](const std::vector<std::string>& a) {
    // The count stands in parentheses so that a product or sum is worked out before it multiplies
    // the interval. The outer pair keeps the result a single operand for whatever surrounds the
    // call.
    return "(" + a.at(0) + " + (" + a.at(1) + ") * interval '1 month')";
  });
  // The bind values: a native DATE, and a native NUMBER (so that 1/1440 is no integer division).
  e = std::regex_replace(e, std::regex(":bind_date\\b"), "TIMESTAMP '" + date + "'");
  // The word boundary in both patterns keeps a longer bind name that merely begins the same from
  // being replaced in part.
  e = std::regex_replace(e, std::regex(":bind_num_units\\b"), units + "::numeric");
  // A native DATE holds whole seconds.
  return "SELECT to_char((" + e + ")::timestamp(0), 'YYYY-MM-DD HH24:MI:SS')";
}

// One evaluation: unit is the rfu_id whose expression is read, units the value for :bind_num_units
// and from the one for :bind_date. Both dates are written as YYYY-MM-DD HH24:MI:SS, since expected
// is compared as text with the output of to_postgresql.
struct FrequencyCase {
  int unit;
  int units;
  const char* from;
  const char* expected;
  // Must not be a null pointer, because the test looks at its first character to see whether there
  // is a note.
  const char* note = "";  // where the stand-in's date arithmetic departs from the native server
};

// Besides a plain step for each unit, the cases cross a boundary: 1440 minutes make exactly one
// day, 20 hours run past midnight, 20 days run past the end of January. The month and year cases
// end on a shorter month: 31 January plus one month is 29 February in 2024, and 29 February 2024
// plus one year is 28 February 2025.
const std::vector<FrequencyCase> kFrequencyCases = {
    {2000, 3, "2024-01-15 10:20:30", "2024-01-15 10:23:30"},
    {2000, 1440, "2024-01-15 10:20:30", "2024-01-16 10:20:30"},
    {2001, 5, "2024-01-15 10:20:30", "2024-01-15 15:20:30"},
    {2001, 20, "2024-01-15 10:20:30", "2024-01-16 06:20:30"},
    {2002, 20, "2024-01-15 10:20:30", "2024-02-04 10:20:30"},
    {2003, 3, "2024-01-15 10:20:30", "2024-02-05 10:20:30"},  // 21 days
    {2004, 1, "2024-01-15 10:20:30", "2024-02-15 10:20:30"},
    {2004, 1, "2024-01-31 23:59:59", "2024-02-29 23:59:59"},
    {2004, 1, "2023-02-28 08:00:00", "2023-03-28 08:00:00",
     "native ADD_MONTHS takes the last day of a month to the last day of the target month (2023-03-31); a "
     "PostgreSQL month interval keeps the day of the month"},
    {2005, 2, "2024-01-15 10:20:30", "2026-01-15 10:20:30"},  // 24 months
    {2005, 1, "2024-02-29 12:00:00", "2025-02-28 12:00:00"},
};

TEST_P(SeedRows, FrequencyUnitExpressionsEvaluateToTheDatesTheyName) {
  auto reader = connect(GetParam());
  for (const FrequencyCase& c : kFrequencyCases) {
    SCOPED_TRACE(std::to_string(c.unit) + " x" + std::to_string(c.units) + " from " + c.from);
    // Puts the note into the test report without affecting the outcome. The key is the same for
    // every case, so a second case with a note would overwrite the first.
    if (*c.note) RecordProperty("stand_in_difference", c.note);
    const std::string stored = value(
        *reader, "SELECT rfu_sql_expression FROM vor4_freq_units WHERE rfu_id = " + std::to_string(c.unit));
    const std::string decoded = decode_expression(stored);
    EXPECT_EQ(decoded.find('&'), std::string::npos) << decoded;
    // Both markers must be present, or to_postgresql would have nothing to substitute and the
    // result would not depend on the date or the number of units given.
    EXPECT_NE(decoded.find(":bind_date"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find(":bind_num_units"), std::string::npos) << decoded;
    const std::string sql = to_postgresql(decoded, c.from, std::to_string(c.units));
    try {
      // The expression is read over the connection under test but evaluated on session_. An SQL
      // error is caught for each case, so an expression the server rejects is reported with its
      // text and the remaining cases still run.
      EXPECT_EQ(value(*session_, sql), c.expected) << sql;
    } catch (const tool::DatabaseError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Running again

struct Rerun {
  // Describes which steps of the create to run again and where they must fail. The two selections
  // combine: seed_rows_only drops steps by class, from_table drops those before a starting point.
  const char* name;
  bool seed_rows_only;     // only the InsertRows steps of the create
  std::string from_table;  // from the first row inserted into this table on; "" from the first step
  // Spelled as in the object field of the step, in upper case here, because it is searched for in
  // the error text before that is lowered.
  std::string failing_object;
  // Must be in lower case, since it is searched for in the lowered error. For the row cases it is
  // the name of the key that the repeated row violates.
  std::string message;
};

// The last case shows that earlier work is undone: its sequence row goes in without an error, so
// if the failure at the gateways did not roll it back, the snapshot would read vor4_sequences=2
// instead of 1.
const std::vector<Rerun> kReruns = {
    {"complete_create", false, "", "VOR4_ACCESS_PRIVS", "already exists"},
    {"function_registry_rows", true, "VOR4_FUNCTIONS", "VOR4_FUNCTIONS", "vor4_fun_pk"},
    {"default_rows", true, "VOR4_APP_PARAMS", "VOR4_APP_PARAMS", "vor4_app_pk"},
    // The sequence row (no key) and the functions (replaced) go in before the gateways fail.
    {"from_the_sequence_row_on", false, "VOR4_SEQUENCES", "VOR4_GATEWAYS", "vor4_gw_pk"},
};

bool inserts_into(const PlannedStep& s, const std::string& table) {
  // The space after the table name stops one table from matching another whose name merely begins
  // with it. The comparison is case-sensitive, so the table must be spelled as in the statement.
  return s.step_class == InsertRows && s.sql.starts_with("insert into " + table + " ");
}

TEST_P(SeedRows, SecondRunOnAPopulatedSchemaFailsAndChangesNothing) {
  const std::vector<PlannedStep> create = create_steps();
  // Taken once, before the loop, so each rerun is measured against the state that SetUp left and
  // not against what an earlier case may have changed.
  const std::string before = snapshot();
  for (const Rerun& r : kReruns) {
    SCOPED_TRACE(r.name);
    std::vector<PlannedStep> steps;
    for (const PlannedStep& s : create) {
      if (r.seed_rows_only && s.step_class != InsertRows) continue;
      // An empty list means that the starting point has not been reached yet. Once the first
      // insert into from_table has been added the condition is false for good, and the later steps
      // are taken whatever table they concern.
      if (steps.empty() && !r.from_table.empty() && !inserts_into(s, r.from_table)) continue;
      steps.push_back(s);
    }
    // Catches a from_table that matches no step, for instance after a change in spelling; nothing
    // would be run in that case.
    ASSERT_FALSE(steps.empty());
    const std::string error = run_as_owner(steps);
    EXPECT_NE(error.find(" " + r.failing_object + ": "), std::string::npos) << error;
    EXPECT_NE(lower(error).find(r.message), std::string::npos) << error;
    EXPECT_EQ(snapshot(), before);
  }
}

// A grant reads the user and the privilege from their rows: without them its step inserts nothing, and
// does not fail.
TEST_P(SeedRows, GrantStepsInsertOnlyWhatTheirRowsAllow) {
  std::vector<PlannedStep> grants;
  for (const PlannedStep& s : create_steps())
    if (s.step_class == InsertRows && s.object == "VOR4_ACCESS_PRIVS") grants.push_back(s);
  // Fatal, because the expected lists below assume the full set of eight grants, the same number
  // as in kSeededRows.
  ASSERT_EQ(grants.size(), 8u);
  // The cases run in order on the same repository and nothing is restored between them, so
  // privilege 1013 is still missing in the second one. That does no harm to its result, as no
  // grant can be inserted without the user. In the first case grant 3015 is the one that refers to
  // 1013, so it alone is absent from the list.
  const struct {
    const char* removed;
    std::string statement;
    std::string grants;
  } cases[] = {
      {"privilege_1013", "DELETE FROM vor4_app_params WHERE app_id = 1013",
       "3001,3002,3003,3004,3005,3006,3016"},
      {"public_user", "DELETE FROM vor4_vor_users WHERE eu_username = 'PUBLIC'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    // Clears the grants that SetUp created, so the list read afterwards holds only what this run
    // inserted.
    session_->execute("DELETE FROM vor4_access_privs");
    session_->execute(c.statement);
    EXPECT_EQ(run_as_owner(grants), "");
    // string_agg over no rows is null, and coalesce turns it into the empty text that the second
    // case expects. The ordering makes the list independent of the order in which the rows are
    // stored.
    EXPECT_EQ(
        scalar("SELECT coalesce(string_agg(ap_id::text, ',' ORDER BY ap_id), '') FROM vor4_access_privs"),
        c.grants);
  }
}

// Runs every SeedRows test once per connection, each run with its own SetUp. A further connection
// kind would also need a name in connection_name and a branch in connect_owner, both of which
// treat whatever is not Native as ODBC.
INSTANTIATE_TEST_SUITE_P(Connections, SeedRows, ::testing::Values(Connection::Native, Connection::Odbc),
                         param_name);

}  // namespace
}  // namespace brinsql::test
