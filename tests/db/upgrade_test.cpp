// The upgrade on the real server: a repository of the prior release (tests/db/fixtures/prior_release.sql)
// brought to the current release, with the edge cases of the data migration; a current-line repository
// brought forward by the last step; the faults that the chain's statements meet on some data; and the
// tool's info, upgrade-plan and run upgrade commands.
#include "upgrade/upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "server.h"

namespace brinsql::test {
namespace {

// Counts tables, indexes, views and sequences alike, since pg_class holds them all. The prior
// release's names begin with vor_ and do not match, so a prior repository counts 0 and any
// remainder of a failed upgrade shows. The pattern is in lower case because the server folds
// unquoted names.
constexpr const char* kRelations =
    "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = 'public' AND c.relname LIKE 'vor4%'";
// The chain uses this function to derive developer keys and must not leave it behind, so the tests
// expect 0 after a finished upgrade as well as after a failed one.
constexpr const char* kKeyFunction =
    "SELECT count(*) FROM pg_proc WHERE proname = 'makedeveloperkeyuppervalid'";

// Calls the upgrade library directly, not through the tool, so that tests can look at the result
// and the exception types. The inherited session_ prepares and inspects the database, while
// upgrade() works in a session of its own.
class UpgradeTest : public ServerTest {
 protected:
  // The prior-release repository, then `changes` to it.
  void load_prior_release(const std::string& changes = "") {
    // The changes come second because they update or add to rows that the fixture has just loaded.
    session_->execute(prior_release_fixture());
    if (!changes.empty()) session_->execute(changes);
  }

  // Over more than one connection: staged (upgrade/staged.h).
  tool::UpgradeResult upgrade(std::size_t connections = 1) {
    // The chain is run for a native PostgreSQL connection, the kind it is written for; the tool
    // refuses it over ODBC.
    const auto target =
        tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), "", "");
    tool::UpgradeOptions options;
    options.connections = connections;
    // A run over several connections opens the further ones through this callback. It captures
    // this, so the options must not outlive the fixture.
    options.connect = [this] { return connect(); };
    // A fresh session, closed on return: what a test then reads through session_ is what the
    // upgrade committed, not what it could see in its own transaction.
    auto session = connect();
    return tool::run_upgrade(*session, library().install(), library().upgrade(), target, options);
  }

  // A NULL, such as string_agg gives over no rows, becomes the text "NULL", so a comparison fails
  // with a readable difference instead of dereferencing an empty optional.
  std::string value(const std::string& sql) { return scalar(sql).value_or("NULL"); }
};

TEST_F(UpgradeTest, PriorReleaseBecomesTheCurrentReleaseWithEveryConstraintInForce) {
  load_prior_release();
  const tool::UpgradeResult r = upgrade();
  EXPECT_EQ(r.from, "3.1.11.0.0");
  // The run starts at index 0 and covers 76 steps, so the last one has index 75.
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.count, 76u);
  EXPECT_EQ(r.reached, "4.1.11.0.0");

  // Count and values are joined into one text: the leading 1 proves a single row, which makes
  // min() simply the value of that row.
  EXPECT_EQ(
      value("SELECT count(*) || ' ' || min(ver_release) || ' ' || min(ver_min_code_ver) FROM vor4_versions"),
      "1 4.1.11.0.0 4.1.35.0.0");
  // The stamp must be exactly 14 digits: "20" and 12 more.
  EXPECT_EQ(count("SELECT count(*) FROM vor4_versions WHERE ver_vor_timestamp ~ '^20[0-9]{12}$'"), 1);

  // Every object that the install catalogue creates is there.
  for (const InstallStep& s : library().install()) {
    // The probes are derived from the install catalogue, so an object added there is looked for
    // here without a change to the test. Names are put through lower() because the server stores
    // unquoted names in lower case.
    const std::string sql = s.sqlText;
    std::string probe;
    if (s.stepClass == CreateTable || s.stepClass == CreateStatsTable || s.stepClass == CreateView) {
      probe = "SELECT count(*) FROM pg_class WHERE relname = lower('" + std::string(s.objectName) + "')";
    } else if (s.stepClass == AddConstraint) {
      // "ADD CONSTRAINT " has 15 characters, so at is the start of the name, which runs to the
      // next space: in "ADD CONSTRAINT abc CHECK" the length is that space's position minus at, 3.
      // The statements must keep this exact wording, with single spaces, for the name to be cut
      // out correctly.
      const auto at = sql.find("ADD CONSTRAINT ") + 15;
      probe = "SELECT count(*) FROM pg_constraint WHERE conname = lower('" +
              sql.substr(at, sql.find(' ', at) - at) + "')";
    } else if (s.stepClass == CreateIndex || s.stepClass == CreateStatsIndex) {
      // The same cut with the 6 characters of "INDEX ", which also fits CREATE UNIQUE INDEX. The
      // relkind test keeps a table of that name from passing for the index.
      const auto at = sql.find("INDEX ") + 6;
      probe = "SELECT count(*) FROM pg_class WHERE relkind = 'i' AND relname = lower('" +
              sql.substr(at, sql.find(' ', at) - at) + "')";
    } else {
      // Steps of other classes have no probe; the sequence and two of the functions are looked for
      // by name after the loop.
      continue;
    }
    // Exactly one: 0 means the upgrade left the object out, and 2 means the name exists in a
    // second schema.
    EXPECT_EQ(count(probe), 1) << sql;
  }
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relkind = 'S' AND relname = 'vor4_id_seq'"), 1);
  EXPECT_EQ(
      count("SELECT count(*) FROM pg_proc WHERE proname IN ('vor4_get_item_name', 'vor4_get_object_name')"),
      2);
  // The constraints hold for the migrated rows: the server checked each as it was added, except the one
  // that the stand-in adds NOT VALID (the native server's disabled check); validating it checks the rows too.
  const std::string constraints =
      "FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace WHERE n.nspname = 'public'";
  // Counts constraints of any kind in the schema, on whichever table they stand, so the number
  // changes when a constraint is added to the install catalogue.
  EXPECT_EQ(count("SELECT count(*) " + constraints), 283);
  // Validating makes the server scan the rows already there, and an empty text from try_execute
  // means it found none at fault. The cast through regclass writes the table name in a form that
  // can go straight into ALTER TABLE.
  for (const auto& row :
       session_->query("SELECT conrelid::regclass::text, conname " + constraints + " AND NOT convalidated"))
    EXPECT_EQ(try_execute("ALTER TABLE " + *row[0] + " VALIDATE CONSTRAINT " + *row[1]), "") << *row[1];
  // Asked again after the loop, so that no constraint remains which binds new rows alone.
  EXPECT_EQ(count("SELECT count(*) " + constraints + " AND NOT convalidated"), 0);

  EXPECT_EQ(count(kKeyFunction), 0);
  // The prior tables remain beside the new ones. The optimizer hint case below depends on it, as
  // it compares vor4_objs with vor_objs.
  EXPECT_EQ(count("SELECT count(*) FROM pg_class WHERE relname IN ('vor_objs', 'kem_docs_')"), 2);
}

// One rule of the migration, read by a query that returns a single text. Where several rows
// matter, string_agg joins them, mostly with an ORDER BY that fixes their order.
struct EdgeCase {
  const char* what;
  std::string sql;
  std::string expected;
};

TEST_F(UpgradeTest, EachEdgeCaseOfTheMigrationArrivesAsTheRuleSays) {
  // One upgrade serves all the cases. They only read, so their order does not matter and a new one
  // costs no further run.
  load_prior_release();
  upgrade();
  // A repaired key is the derived key, an underscore and the row's identifier: two keys SALES
  // become SALES_100010 and SALES_100020. The result may not exceed 100 characters, so a long key
  // is cut first: "LONG" and 89 X make 93, and "_100060" adds 7, which gives 100 exactly. In the
  // expected texts "-" stands for an empty value, put there by coalesce, because joining a NULL
  // with || would make the whole row's text NULL and string_agg would drop it silently.
  const EdgeCase cases[] = {
      {"keys equal in the whole table are repaired, the first one included; a unique key stays",
       "SELECT string_agg(ba_developer_key, '|' ORDER BY ba_id) FROM vor4_bas WHERE ba_id IN (100010, "
       "100020, 100030)",
       "SALES_100010|SALES_100020|SALES_BY_REGION"},
      {"accented letters are dropped; apostrophe, hyphen and parentheses remain",
       "SELECT ba_developer_key FROM vor4_bas WHERE ba_id = 100040", "CAF_O'BRIEN-SALES_(EU)"},
      {"a name of dropped characters only gives ELEMENT",
       "SELECT ba_developer_key FROM vor4_bas WHERE ba_id = 100050", "ELEMENT"},
      {"an argument without a name gives ELEMENT",
       "SELECT fa_developer_key FROM vor4_fun_arguments WHERE fa_id = 100888", "ELEMENT"},
      {"a duplicated key of 100 characters keeps 93, then _ and the six-digit identifier",
       "SELECT ba_developer_key FROM vor4_bas WHERE ba_id = 100060",
       "LONG" + std::string(89, 'X') + "_100060"},
      {"items: repaired within one folder, kept in another",
       "SELECT string_agg(exp_developer_key, '|' ORDER BY exp_id) FROM vor4_expressions WHERE exp_id BETWEEN "
       "100400 AND 100403",
       "ORDER_DATE_100400|ORDER_DATE_100401|ORDER_DATE|TOTAL"},
      {"join predicates with one key are not repaired",
       "SELECT string_agg(exp_developer_key, '|' ORDER BY exp_id) FROM vor4_expressions WHERE exp_type = "
       "'JP'",
       "ORDERS_TO_CUSTOMERS|ORDERS_TO_CUSTOMERS"},
      {"filters: repaired within one folder",
       "SELECT string_agg(exp_developer_key, '|' ORDER BY exp_id) FROM vor4_expressions WHERE exp_type = "
       "'FIL'",
       "RECENT_100420|RECENT_100421|OPEN"},
      {"date hierarchy nodes: per hierarchy",
       "SELECT string_agg(dhn_developer_key, '|' ORDER BY dhn_id) FROM vor4_dbh_nodes",
       "YEAR_100710|YEAR_100711|MONTH|YEAR"},
      {"item hierarchy nodes: per hierarchy",
       "SELECT string_agg(hn_developer_key, '|' ORDER BY hn_id) FROM vor4_hi_nodes",
       "COUNTRY_100720|CITY|COUNTRY_100722|COUNTRY"},
      {"hierarchies", "SELECT string_agg(hi_developer_key, '|' ORDER BY hi_id) FROM vor4_hierarchies",
       "CALENDAR|FISCAL_YEAR_100701|GEOGRAPHY|FISCAL_YEAR_100703"},
      {"domains, and never cached",
       "SELECT string_agg(dom_developer_key || ' ' || dom_cached, '|' ORDER BY dom_id) FROM vor4_domains",
       "REGION_100600 0|REGION_100601 0"},
      {"folders", "SELECT string_agg(obj_developer_key, '|' ORDER BY obj_id) FROM vor4_objs",
       "ORDERS_100300|CUSTOMERS|ORDER_LINES|ORDERS_100303"},
      {"user functions",
       "SELECT string_agg(fun_developer_key, '|' ORDER BY fun_id) FROM vor4_functions WHERE fun_built_in = 0",
       "MARGIN_PCT_100880|MARGIN_PCT_100881"},
      {"arguments: per function",
       "SELECT string_agg(fa_developer_key, '|' ORDER BY fa_id) FROM vor4_fun_arguments WHERE fa_id >= "
       "100000",
       "REVENUE_100885|REVENUE_100886|REVENUE|ELEMENT"},
      {"sub-queries", "SELECT string_agg(sq_developer_key, '|' ORDER BY sq_id) FROM vor4_sub_queries",
       "BIG_CUSTOMERS_100860|BIG_CUSTOMERS_100861"},
      {"documents: moved with their keys, then repaired",
       "SELECT string_agg(doc_developer_key, '|' ORDER BY doc_id) FROM vor4_documents",
       "QUARTERLY_SALES_100950|QUARTERLY_SALES_100951|BUDGET"},
      {"a refresh set named by a summary takes its name; one named by none stays behind",
       "SELECT string_agg(srs_id || ' ' || srs_name || ' ' || srs_developer_key || ' ' || srs_rfu_id, '|') "
       "FROM vor4_sum_rfsh_sets",
       "100810 Sales Summary SALES_SUMMARY 2002"},
      {"zero sequences become 1; others and empty ones are copied",
       "SELECT (SELECT string_agg(coalesce(bol_sequence::text, '-'), ' ' ORDER BY bol_id) FROM "
       "vor4_ba_obj_links) || '|' || "
       "(SELECT string_agg(coalesce(exp_sequence::text, '-'), ' ' ORDER BY exp_id) FROM vor4_expressions "
       "WHERE exp_id < 100410) || '|' || "
       "(SELECT string_agg(seg_sequence::text, ' ' ORDER BY seg_id) FROM vor4_segments WHERE seg_obj_id IS "
       "NOT NULL)",
       "1 5 -|1 3 - 7|1 2"},
      {"an empty admin privilege gives level 0",
       "SELECT string_agg(ap_priv_level::text, ' ' ORDER BY ap_id) FROM vor4_access_privs WHERE ap_type <> "
       "'GD'",
       "0 1 0"},
      {"FIL_MANDATORY 0 gives runtime 1 and type 0, 1 gives 0 and 2, empty gives both empty",
       "SELECT string_agg(coalesce(fil_runtime_filter::text, '-') || '/' || coalesce(fil_app_type::text, "
       "'-'), ' ' "
       "ORDER BY exp_id) FROM vor4_expressions WHERE exp_type = 'FIL'",
       "1/0 0/2 -/-"},
      {"an MSDO arrives as EMS, active, needing no refresh, with its table and commit size",
       "SELECT sumo_type || ' ' || sumo_active || ' ' || msdo_refresh_reqd || ' ' || ems_state || ' ' || "
       "ems_commit_size "
       "|| ' ' || sdo_table_name || ' ' || msdo_svr_err_code FROM vor4_summary_objs WHERE sumo_id = 100801",
       "EMS 1 0 3 1000 SUM_T1 -1555"},
      {"an NMSDO stays behind with its join usage, segment and item usage",
       "SELECT (SELECT count(*) FROM vor4_summary_objs WHERE sumo_id = 100802) || ' ' || (SELECT count(*) "
       "FROM "
       "vor4_obj_join_usgs WHERE oju_id = 100772) || ' ' || (SELECT count(*) FROM vor4_segments WHERE "
       "seg_sumo_id = "
       "100802) || ' ' || (SELECT count(*) FROM vor4_sumo_exp_usgs WHERE seu_sumo_id = 100802)",
       "0 0 0 0"},
      {"an optimizer hint of 150 characters is cut to its first 100; a short one stays",
       "SELECT string_agg((o.obj_cbo_hint = substr(p.obj_cbo_hint, 1, 100))::text || length(o.obj_cbo_hint), "
       "' ' ORDER BY "
       "obj_id) FROM vor4_objs o JOIN vor_objs p USING (obj_id) WHERE o.obj_cbo_hint IS NOT NULL",
       "true100 true10"},
      {"parameter 1016 at 1: every user but PUBLIC and identifier 100000 uses the security model",
       "SELECT string_agg(eu_username || '=' || eu_security_model, ' ' ORDER BY eu_username) FROM "
       "vor4_vor_users",
       "ANALYSTS=1 JOHN=1 MARY=1 PUBLIC=0 REPOS_OWNER=0 SCOTT=1"},
      {"prior release 3.1.11.0.0: every join predicate and filter becomes case sensitive, nothing else",
       "SELECT string_agg(exp_id || '=' || coalesce(p_case_sensitive::text, '-'), ' ' ORDER BY exp_id) FROM "
       "vor4_expressions WHERE exp_type IN ('JP', 'FIL', 'PAR')",
       "100410=1 100411=1 100420=1 100421=1 100422=1 100430=0"},
      {"document owners and grantees who are no users arrive with identifiers above every copied one",
       "SELECT string_agg(eu_username || ' ' || eu_id || ' ' || eu_use_pub_privs || eu_role_flag || notm || "
       "' ' || "
       "coalesce(eu_query_time_lmt::text, '-'), '|' ORDER BY eu_id) FROM vor4_vor_users WHERE eu_id > 199999",
       "MARY 200000 000 -|JOHN 200001 000 -"},
      {"a name that is a user already is not added again",
       "SELECT count(*) FROM vor4_vor_users WHERE eu_username = 'SCOTT'", "1"},
      {"one document grant per prior grant, its NOTM from the user row, identifiers drawn after the users",
       "SELECT string_agg(u.eu_username || ':' || a.gd_doc_id || ':' || a.ap_priv_level || ':' || a.notm || "
       "':' || "
       "(a.ap_id > 200001), ' ' ORDER BY u.eu_username) FROM vor4_access_privs a JOIN vor4_vor_users u ON "
       "u.eu_id = "
       "a.ap_eu_id WHERE a.ap_type = 'GD'",
       "JOHN:100950:0:0:true PUBLIC:100950:0:5:true SCOTT:100952:0:7:true"},
      {"documents keep their store's identifiers and belong to their owners",
       "SELECT string_agg(d.doc_id || ' ' || u.eu_username || ' ' || d.doc_length || ' ' || d.doc_batch || ' "
       "' || "
       "coalesce(encode(d.doc_document, 'hex'), '-'), '|' ORDER BY d.doc_id) FROM vor4_documents d JOIN "
       "vor4_vor_users u ON u.eu_id = d.doc_eu_id",
       "100950 SCOTT 5 0 0102030405|100951 MARY 2 0 0a0b|100952 MARY 0 0 -"},
      {"category links map by message number; a link to a category without one stays behind",
       "SELECT string_agg(ffl_id || '>' || ffl_fc_id || ':' || notm, ' ' ORDER BY ffl_id) FROM "
       "vor4_fun_fc_links WHERE "
       "ffl_id >= 100000",
       "100895>4002:191 100896>100891:192"},
      {"the registry's built-in rows come from the install catalogue, the user rows from the copy",
       "SELECT (SELECT count(*) FROM vor4_functions) || ' ' || (SELECT count(*) FROM vor4_fun_arguments) || "
       "' ' || "
       "(SELECT count(*) FROM vor4_fun_ctgs) || ' ' || (SELECT count(*) FROM vor4_fun_fc_links) || ' ' || "
       "(SELECT count(*) FROM vor4_freq_units)",
       "224 272 12 215 6"},
      {"only foreign keys are carried, with no remote key and no primary flag",
       "SELECT string_agg(key_id || ' ' || key_type || ' ' || coalesce(uk_primary::text, '-') || ' ' || "
       "coalesce(fk_key_id_remote::text, '-') || ' ' || fk_mstr_no_detail || fk_dtl_no_master || "
       "fk_mandatory, '|' "
       "ORDER BY key_id) FROM vor4_key_cons",
       "100500 FK - - 101|100501 FK - - 010"},
      {"key item links stay behind",
       "SELECT string_agg(iel_id || ' ' || iel_type, '|') FROM vor4_ig_exp_links", "100750 HIL"},
      {"a join link becomes an item hierarchy link where a segment names its join combination",
       "SELECT string_agg(ifl_id || ' ' || ifl_ihs_id || ' ' || ifl_key_id || ' ' || notm, '|') FROM "
       "vor4_ihs_fk_links",
       "100745 100731 100500 95"},
      {"the sequence row is named after the current sequence",
       "SELECT seq_id || ' ' || seq_name || ' ' || seq_nextval FROM vor4_sequences",
       "3020 VOR4_ID_SEQ 100900"},
      {"query statistics: the user becomes the document owner; the connected user creates the row",
       "SELECT qs_doc_owner || ' ' || qs_sdo_id || ' ' || (qs_created_by = current_user) FROM vor4_qpp_stats",
       "SCOTT 100801 true"},
      {"item usages and design elements become expression usages",
       "SELECT string_agg(seu_id || ' ' || seu_type || ' ' || seu_sumo_id || ' ' || "
       "coalesce(siu_exp_id::text, '-') || ' ' "
       "|| coalesce(smiu_fun_id::text, '-') || ' ' || siu_item_modified || seu_visible, '|' ORDER BY seu_id) "
       "FROM "
       "vor4_sumo_exp_usgs",
       "100820 SAIU 100801 100400 - 01|100821 SMIU 100801 100403 1 11|100830 SAIU 100800 100400 - 01|100831 "
       "SMIU 100800 "
       "100403 1 11"},
      {"the standard columns: element state 0, the connected user, the prior NOTM",
       "SELECT ba_element_state || ' ' || (ba_created_by = current_user) || ' ' || (ba_updated_by = "
       "current_user) || ' ' "
       "|| (ba_created_date = ba_updated_date) || ' ' || notm FROM vor4_bas WHERE ba_id = 100010",
       "0 true true true 21"},
  };
  // EXPECT rather than ASSERT, so one broken rule does not hide the others; the description tells
  // which one failed.
  for (const EdgeCase& c : cases) EXPECT_EQ(value(c.sql), c.expected) << c.what;
}

// A release to start from and what follows from it: the index of the first step that runs, and
// whether the case sensitivity is set or copied.
struct PriorRelease {
  const char* release;
  std::size_t first;
  const char* case_sensitivity;  // P_CASE_SENSITIVE of the join predicates, filters and the parameter
};

// Shows the release in the test listing instead of the bytes of the struct.
void PrintTo(const PriorRelease& p, std::ostream* os) { *os << p.release; }

// The parameter comes through WithParamInterface because UpgradeTest already is a test fixture;
// TestWithParam would bring in a second Test base.
class UpgradeFromPriorRelease : public UpgradeTest, public ::testing::WithParamInterface<PriorRelease> {};

TEST_P(UpgradeFromPriorRelease, StartsWhereTheReleaseSaysAndSetsCaseSensitivityOnlyForTheOldest) {
  const PriorRelease& p = GetParam();
  // The label is the only difference from the standard fixture, so a changed result can come from
  // nothing but the release.
  load_prior_release("UPDATE VOR_VERSIONS SET VER_RELEASE = '" + std::string(p.release) + "'");
  const tool::UpgradeResult r = upgrade();
  EXPECT_EQ(r.first, p.first);
  EXPECT_EQ(r.reached, "4.1.11.0.0");
  // Identifiers are printed with their values, so a wrong row is named in the failure, and an
  // empty value shows as "-" instead of vanishing.
  EXPECT_EQ(value("SELECT string_agg(exp_id || '=' || coalesce(p_case_sensitive::text, '-'), ' ' ORDER BY "
                  "exp_id) FROM "
                  "vor4_expressions WHERE exp_type IN ('JP', 'FIL', 'PAR')"),
            p.case_sensitivity);
}

// 3.1.10 and 3.1.12 both start at index 0, yet only the older one gets its join predicates and
// filters set to 1; from 3.1.12 on the stored values are kept, including the empty one of 100422.
// The parameter 100430 stays 0 throughout. 3.1.14.0.0 is the release that step 0 leads to, so that
// chain starts at 1.
INSTANTIATE_TEST_SUITE_P(
    Releases, UpgradeFromPriorRelease,
    ::testing::Values(PriorRelease{"3.1.10.0.0", 0, "100410=1 100411=1 100420=1 100421=1 100422=1 100430=0"},
                      PriorRelease{"3.1.12.0.0", 0, "100410=0 100411=0 100420=0 100421=0 100422=- 100430=0"},
                      PriorRelease{"3.1.14.0.0", 1, "100410=0 100411=0 100420=0 100421=0 100422=- 100430=0"}),
    [](const auto& info) {
      // A test name may not contain dots, so 3.1.10.0.0 becomes 3_1_10_0_0. The names still have
      // to differ from one another.
      std::string name = info.param.release;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

TEST_F(UpgradeTest, SecurityModelStaysOffUnlessParameter1016IsOne) {
  // The value 2 shows that the rule compares with 1 and does not take just any value other than 0
  // as on.
  load_prior_release("UPDATE VOR_APP_PARAMS SET SP_VALUE = '2' WHERE APP_ID = 1016");
  upgrade();
  EXPECT_EQ(count("SELECT count(*) FROM vor4_vor_users WHERE eu_security_model <> 0"), 0);
  // The users added from the document store arrive with all three flags and NOTM at 0.
  EXPECT_EQ(value("SELECT string_agg(eu_username || eu_security_model || eu_use_pub_privs || eu_role_flag || "
                  "notm, ' ' "
                  "ORDER BY eu_username) FROM vor4_vor_users WHERE eu_id > 199999"),
            "JOHN0000 MARY0000");
}

TEST_F(RepositoryTest, RepositoryAt4_1_10_0_1IsUpgradedByTheLastStepAlone) {
  // The fixture's repository is current; only its two labels are set back. The tables already have
  // their final form, so any change in the counts below would be the last step's doing.
  session_->execute("UPDATE vor4_versions SET ver_release = '4.1.10.0.1', ver_min_code_ver = '4.1.30.0.0'");
  // Kept from before the run, because the last step has to update the release and minimum code
  // version without touching the stamp.
  const std::string stamp = scalar("SELECT ver_vor_timestamp FROM vor4_versions").value_or("");
  // Taken before the upgrade as the figure to compare with: this step may neither add nor drop a
  // relation.
  const long relations = count(kRelations);
  const auto target =
      tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), "", "");
  auto session = connect();
  // Without options the run uses this one session, which the second run below uses again.
  const tool::UpgradeResult r = tool::run_upgrade(*session, library().install(), library().upgrade(), target);
  // 75 is the last index of the 76 steps, so a count of 1 means nothing before it ran.
  EXPECT_EQ(r.first, 75u);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.reached, "4.1.11.0.0");
  EXPECT_EQ(
      scalar("SELECT ver_release || ' ' || ver_min_code_ver || ' ' || ver_vor_timestamp FROM vor4_versions"),
      "4.1.11.0.0 4.1.35.0.0 " + stamp);
  EXPECT_EQ(count(kRelations), relations);
  EXPECT_EQ(count(kKeyFunction), 0);
  // 100000 is the first number the sequence gives out, so the upgrade drew none. The query draws
  // that number itself and would return 100001 if asked again.
  EXPECT_EQ(scalar("SELECT nextval('vor4_id_seq')"), "100000");  // untouched

  // Now current: a second run has nothing to do.
  const tool::UpgradeResult again =
      tool::run_upgrade(*session, library().install(), library().upgrade(), target);
  // An upgrade with nothing to do is a normal result and not a refusal: it returns a count of 0
  // and the release it found.
  EXPECT_EQ(again.count, 0u);
  EXPECT_EQ(again.from, "4.1.11.0.0");
}

// A state of the database in which the upgrade must not start, and a part of the message that
// explains why.
struct Refusal {
  const char* name;
  bool prior_release;  // load the prior-release repository first
  std::string changes;
  const char* message;
};

// Without this GoogleTest would print the struct's bytes when a case fails.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Joins the helpers of UpgradeTest with a parameter, in the same way as UpgradeFromPriorRelease.
class UpgradeRefusal : public UpgradeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpgradeRefusal, ChangesNothing) {
  const Refusal& c = GetParam();
  // load_prior_release() runs the changes itself, so the other branch is for cases that start from
  // a database without a repository.
  if (c.prior_release)
    load_prior_release(c.changes);
  else if (!c.changes.empty())
    session_->execute(c.changes);
  // Counted after the changes, since a case may itself create a vor4 table: the unfinished upgrade
  // starts at 1 relation, not 0, and must end at 1.
  const long relations = count(kRelations);
  try {
    upgrade();
    // Reached only if no exception came. An exception of another type is not caught here and fails
    // the test as well, so a failure halfway cannot pass for a refusal.
    FAIL() << "the upgrade ran";
  } catch (const tool::UpgradeRefused& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
  EXPECT_EQ(count(kRelations), relations);
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"), 0);
}

// The two-row case adds one version row to the one in the fixture, hence "holds 2 rows". In the
// last case the release 0.0 in the current layout's version table marks an upgrade that began but
// never wrote its final label; it is refused and not resumed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeRefusal,
    ::testing::Values(
        Refusal{"no_repository", false, "", "holds no repository"},
        Refusal{"release_below_the_chain", true, "UPDATE VOR_VERSIONS SET VER_RELEASE = '3.1.9.0.0'",
                "no step of the upgrade chain applies to release \"3.1.9.0.0\""},
        Refusal{"two_prior_version_rows", true, "INSERT INTO VOR_VERSIONS VALUES ('3.1.12.0.0')",
                "VOR_VERSIONS holds 2 rows"},
        Refusal{"upgrade_that_did_not_finish", false,
                "CREATE TABLE vor4_versions (ver_release varchar(30), ver_min_code_ver varchar(30)); "
                "INSERT INTO vor4_versions VALUES ('0.0', '4.1.35.0.0')",
                "began and did not finish"}),
    [](const auto& info) { return std::string(info.param.name); });

// Data on which the chain's statements, as they stand, break a key or a NOT NULL rule. Each run fails at
// the named step, says so, and leaves the prior repository as it was.
struct Fault {
  const char* name;
  std::string changes;
  // The step that fails, as an index into library().upgrade(). It is often not the step that made
  // the bad rows, since duplicates go unnoticed until step 68 adds the keys.
  std::size_t index;
  const char* message;  // in the server's message
};

void PrintTo(const std::tuple<Fault, std::size_t>& c, std::ostream* os) {
  *os << std::get<0>(c).name << " over " << std::get<1>(c) << " connections";
}

// The parameter pairs a fault with a number of connections, so that the staged run is held to the
// same failure report and the same rollback as the plain one.
class UpgradeFault : public UpgradeTest,
                     public ::testing::WithParamInterface<std::tuple<Fault, std::size_t>> {};

TEST_P(UpgradeFault, StopsAtItsStepAndRollsBack) {
  const auto& [f, connections] = GetParam();
  // The bad rows go into the prior tables, which accept them; they break a rule only in the new
  // layout.
  load_prior_release(f.changes);
  try {
    // With 1 the chain runs in a single session, with 4 it is staged.
    upgrade(connections);
    FAIL() << "the upgrade succeeded";
  } catch (const tool::UpgradeFailed& e) {
    // Version and action are looked up in the chain by the expected index, so a case has to state
    // the index alone.
    const UpgradeStep& step = library().upgrade()[f.index];
    EXPECT_EQ(e.index(), f.index) << e.what();
    EXPECT_EQ(e.version(), step.version);
    EXPECT_EQ(e.action(), step.action);
    // The constraint or column is sought in the server's own message, which proves that the step
    // failed for the intended reason and not for another fault in the same step.
    EXPECT_NE(e.server_message().find(f.message), std::string::npos) << e.server_message();
    // For index 68 this gives "step 68 (3.1.14.0.67, action 24". The parenthesis is left open
    // because a description of the operation may follow.
    const std::string head =
        "step " + std::to_string(f.index) + " (" + step.version + ", action " + std::to_string(step.action);
    EXPECT_EQ(std::string(e.what()).rfind(head, 0), 0u) << e.what();
  }
  // None of the new layout remains, although dozens of steps had succeeded before the one that
  // failed.
  EXPECT_EQ(count(kRelations), 0);
  EXPECT_EQ(count(kKeyFunction), 0);
  // The prior version row is still readable under its old label, so the upgrade can be tried again
  // once the data is corrected.
  EXPECT_EQ(scalar("SELECT ver_release FROM vor_versions"), "3.1.11.0.0");
  // Over several connections, the staging schema and the stand-in objects it brought are gone again.
  EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'brinsql\\_upgrade\\_%' OR "
                  "nspname = 'vor4_standin'"),
            0);
}

// Nine faults over two connection counts make 18 tests. Seven of the faults are duplicates, which
// surface at step 68 with the primary and unique keys. The two empty values fail earlier, at 51
// and 58, because a NOT NULL rule is checked as soon as the row is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeFault,
    ::testing::Combine(
        ::testing::Values(
            // Index 41 makes one row per join link and segment, with the join link's identifier.
            Fault{"join_combination_named_by_two_segments",
                  "INSERT INTO VOR_HI_SEGMENTS VALUES (100732, 'IHS', NULL, NULL, NULL, 100722, 100720, "
                  "100702, "
                  "100740, 93)",
                  68, "vor4_ifl_pk"},
            // Index 60 makes one row per refresh set and summary, with the refresh set's identifier.
            Fault{
                "refresh_set_named_by_two_summaries",
                "INSERT INTO VOR_SUMMARY_OBJS (SUMO_ID, SUMO_TYPE, SUMO_INTERNAL, SUMO_ITEM_DELETED, "
                "SUMO_ITEM_MODIFIED, "
                "SUMO_JOIN_STATE, SUMO_VALIDITY, SBO_SRS_ID, SBO_NAME) VALUES (100803, 'SBO', 0, 0, 0, 1, 1, "
                "100810, "
                "'Other Summary')",
                68, "vor4_srs_pk"},
            // Index 33 maps a link to every current category with the prior category's message number.
            Fault{"two_current_categories_share_a_message_number",
                  "INSERT INTO VOR_FUN_CATEGORIES VALUES (100892, 'Aggregates', 1202, NULL, NULL, 183)", 68,
                  "vor4_ffl_pk"},
            // Index 19 adds one grant per prior grant.
            Fault{"document_granted_twice_to_one_user", "INSERT INTO KEM_GRANTS_ VALUES (100952, 'SCOTT')",
                  68, "vor4_ap_uk_1"},
            // Index 27 repairs function keys before operation 17 brings the built-in functions.
            Fault{"user_function_keyed_like_a_built_in_one",
                  "INSERT INTO VOR_FUNCTIONS VALUES (100882, 'VOR 1', NULL, NULL, 0, 0, 2, 1, NULL, 0, 0, "
                  "'V1', "
                  "NULL, NULL, "
                  "NULL, 163)",
                  68, "vor4_fun_uk_1"},
            // Parameters get no repair, and the key of expressions does not include their type.
            Fault{"two_parameters_with_one_key_in_one_folder",
                  "INSERT INTO VOR_EXPRESSIONS (EXP_ID, EXP_TYPE, EXP_NAME, EXP_DATA_TYPE, ITE_OBJ_ID, NOTM) "
                  "VALUES "
                  "(100431, 'PAR', 'region', 1, 100301, 131)",
                  68, "vor4_exp_uk_1"},
            // Replacing a zero sequence by 1 meets a segment that has 1 already.
            Fault{"zero_segment_sequence_beside_one",
                  "INSERT INTO VOR_SEGMENTS (OSS_ID, OSS_SEG_TYPE, OSS_SEQUENCE, OSS_OBJ_ID, NOTM) VALUES "
                  "(100854, 1, 1, "
                  "100302, 265)",
                  68, "vor4_seg_uk_1"},
            // An empty OSS_SEQUENCE is copied unchanged into SEG_SEQUENCE, which is NOT NULL.
            Fault{"empty_segment_sequence",
                  "INSERT INTO VOR_SEGMENTS (OSS_ID, OSS_SEG_TYPE, OSS_SEQUENCE, OSS_OBJ_ID, NOTM) VALUES "
                  "(100854, 2, NULL, "
                  "100302, 265)",
                  51, "seg_sequence"},
            // A design element of another type than SAIL and SMIL has no expression usage type.
            Fault{"design_element_of_another_type",
                  "INSERT INTO VOR_SBO_DSGN_ELEMS VALUES (100832, 'SFUL', 100800, NULL, NULL, 0, 1, 283)", 58,
                  "seu_type"}),
        ::testing::Values(std::size_t{1}, std::size_t{4})),
    [](const auto& info) {
      // Both runs of a fault share its name, so the suffix is needed to keep the test names
      // distinct.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) > 1 ? "_staged" : "");
    });

// ---------------------------------------------------------------------------------------------------------
// The tool.

struct PlanCase {
  // Passed to --release exactly as written, so an empty label or one with a trailing space reaches
  // the tool's own check.
  const char* release;
  int exit_code;
  const char* out;  // in standard output, or "" where nothing is printed there
  const char* err;  // in standard error, or "" where nothing is printed there
};

// The quotes make an empty label and a trailing space visible in the test output.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << '"' << c.release << '"'; }

// Needs no server fixture: the release comes from the command line and the chain from the library.
class UpgradePlanCommand : public ::testing::TestWithParam<PlanCase> {};

TEST_P(UpgradePlanCommand, ListsOrRefuses) {
  const PlanCase& c = GetParam();
  const ToolResult r = run_tool({"upgrade-plan", "--release", c.release});
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  // An empty expectation is a strict one: the stream must stay empty, not merely lack some text.
  if (*c.out)
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  else
    EXPECT_EQ(r.out, "");
  if (*c.err) {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // One line break in the whole message, so the refusal stays on a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Releases, UpgradePlanCommand,
    ::testing::Values(
        PlanCase{"4.1.10.0.1", 0,
                 "|    75 | 4.1.10.0.1 | 4.1.11.0.0 | 2 ClosingStatement |    2 | statement | update "
                 "VOR4_VERSIONS",
                 ""},
        PlanCase{"3.1.14.0.0", 0,
                 "|     1 | 3.1.14.0.0  | 3.1.14.0.1  | 11 CreateTables        |    1 | operation |", ""},
        PlanCase{"3.1.14.0.0", 0, "pending: 75 steps, index 1 to 75, reaching 4.1.11.0.0", ""},
        PlanCase{"3.1.13.99.0", 0, "pending: 76 steps, index 0 to 75", ""},
        PlanCase{"4.1.11.0.0", 0, "up to date: nothing to run", ""},
        PlanCase{"5.0.0.0.0", 8, "newer than this library, whose upgrade chain ends at 4.1.11.0.0", ""},
        PlanCase{"3.1.9.0.0", 10, "no step of the chain applies", ""},
        PlanCase{"0.0", 10, "no step of the chain applies", ""},
        PlanCase{"3.1.x", 2, "", "\"3.1.x\" is not a version label"},
        PlanCase{"3.1.14.0", 2, "", "is not a version label"},
        PlanCase{"3.1.14.0.0 ", 2, "", "is not a version label"},
        PlanCase{"", 2, "", "is not a version label"}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return "case_" + std::to_string(info.index); });

TEST(UpgradePlanJson, ListsEveryStepWithTheStandInsRewrites) {
  const ToolResult r = run_tool({"upgrade-plan", "--release", "3.1.12.0.0", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Malformed output makes parse() throw, which fails the test at this point.
  const nlohmann::json plan = nlohmann::json::parse(r.out);
  EXPECT_EQ(plan["state"], "pending");
  EXPECT_EQ(plan["chainEnd"], "4.1.11.0.0");
  // This must be an ASSERT: the lines below index a constant JSON array, and nlohmann leaves an
  // index past the end undefined there.
  ASSERT_EQ(plan["steps"].size(), 76u);
  const nlohmann::json& steps = plan["steps"];
  EXPECT_EQ(steps[0]["kind"], "operation");
  EXPECT_EQ(steps[0]["actionName"], "ConvertPrior");
  EXPECT_EQ(steps[63]["actionName"], "DropStatement");
  EXPECT_EQ(steps[0]["targetVersion"], "3.1.14.0.0");
  // An operation is carried out by the tool's code and has no SQL text of its own, so its
  // statement is null; the description stands in for it.
  EXPECT_TRUE(steps[0]["statement"].is_null());
  // Step 74 reaches the very release from which step 75 starts, so the chain has no gap before its
  // end.
  EXPECT_EQ(steps[74]["reaches"], "4.1.10.0.1");
  EXPECT_EQ(steps[75]["reaches"], "4.1.11.0.0");
  // The arrays are compared whole, so a missing, additional or reordered rewrite name fails the
  // test.
  EXPECT_EQ(steps[5]["standinRewrites"], nlohmann::json::array({"key-derivation-function"}));
  EXPECT_EQ(steps[7]["standinRewrites"], nlohmann::json::array({"nvl-as-coalesce", "sysdate"}));
  EXPECT_EQ(steps[10]["standinRewrites"], nlohmann::json::array({"to-char-one-argument"}));
  EXPECT_EQ(steps[17]["standinRewrites"],
            nlohmann::json::array({"sysdate", "sequence-nextval", "not-in-as-anti-join"}));
  EXPECT_EQ(steps[48]["standinRewrites"], nlohmann::json::array({"sysdate", "not-in-as-anti-join"}));
  // A step without rewrites still lists an empty array, so a reader of the plan need not deal with
  // an absent field.
  EXPECT_EQ(steps[63]["standinRewrites"], nlohmann::json::array());
  // Every statement of the chain runs through at least one rewrite or none; every operation has its text.
  for (const auto& s : steps)
    if (s["kind"] == "operation")
      EXPECT_NE(s["description"], "an operation the tool does not know") << s["index"];
}

TEST_F(UpgradeTest, ToolShowsTheReleaseUpgradesAndShowsItAgain) {
  load_prior_release();
  // The tool connects by itself and has to recognise the prior layout by its version table, as no
  // current one exists yet.
  ToolResult r = run_tool({"info", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Layout         prior release (VOR_VERSIONS)\nRelease        3.1.11.0.0\n"),
            std::string::npos)
      << r.out;
  // info announces the same 76 steps that the run below then reports as 0 to 75.
  EXPECT_NE(r.out.find("pending: 76 steps, index 0 to 75, reaching 4.1.11.0.0"), std::string::npos) << r.out;

  r = run_tool({"run", "upgrade", "--server", uri()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Compared in full, since this line is all that a successful upgrade prints on standard output.
  EXPECT_EQ(r.out, "upgrade: 3.1.11.0.0 to 4.1.11.0.0, steps 0 to 75 run\n");

  // Asked again in JSON, where the fields can be compared one by one without relying on the layout
  // of the text.
  r = run_tool({"info", "--server", uri(), "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["layout"], "current");
  EXPECT_EQ(info["schema"], "public");
  EXPECT_EQ(info["release"], "4.1.11.0.0");
  EXPECT_EQ(info["minimumCodeVersion"], "4.1.35.0.0");
  EXPECT_EQ(info["state"], "up-to-date");
  EXPECT_EQ(info["steps"].size(), 0u);

  // Repeating the command does no harm: it exits with 0 and says there is nothing to run, so a
  // script may call it unconditionally.
  r = run_tool({"run", "upgrade", "--server", uri()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "upgrade: the repository is at 4.1.11.0.0 already; nothing to run\n");
}

// A fault with the statement that takes it back. The cases share one repository, and the failed
// upgrade leaves the fault in it, because the fault was there before the run.
struct FailingStep {
  const char* prior_change;  // what makes the step fail
  const char* undo;          // what takes it back, for the next case
  const char* step;          // the step and operation that the message names
  const char* constraint;    // the constraint that the server's message names
};

TEST_F(UpgradeTest, ToolNamesTheFailingStepAndChangesNothing) {
  // The first case adds an exact copy of an existing grant, so no column tells the two rows apart;
  // its undo removes the one with the highest ctid, the row's physical position. The expected step
  // texts stop at "install step" or "install steps", before the number that depends on the
  // catalogue.
  const FailingStep cases[] = {
      {"INSERT INTO KEM_GRANTS_ VALUES (100952, 'SCOTT')",
       "DELETE FROM KEM_GRANTS_ WHERE ctid = (SELECT max(ctid) FROM "
       "KEM_GRANTS_ WHERE DOCUMENT_ID = 100952 AND GRANTEE = 'SCOTT')",
       "step 68 (3.1.14.0.67, action 24, adds the primary and unique keys; install step ", "vor4_ap_uk_1"},
      // The checks of one table go in one statement; the message names its steps and the check violated.
      {"UPDATE VOR_VOR_USERS SET EU_ROLE_FLAG = 2 WHERE EU_ID = 100001",
       "UPDATE VOR_VOR_USERS SET EU_ROLE_FLAG = 0 WHERE EU_ID = 100001",
       "step 70 (3.1.14.0.69, action 21, adds the checks, those of one table in one statement; install "
       "steps ",
       "check constraint \"vor4_eu_check_2\""},
      // The server's detail, which names the row at fault, is a clause of the same line.
      {"INSERT INTO VOR_ACCESS_PRIVS VALUES (100190, 'GP', 424242, NULL, 1000, NULL, 19)",
       "DELETE FROM VOR_ACCESS_PRIVS WHERE AP_ID = 100190",
       "step 69 (3.1.14.0.68, action 19, adds the foreign keys; install step ",
       "violates foreign key constraint \"vor4_ap_eu_fk\"; DETAIL: Key (ap_eu_id)=(424242) is not present in "
       "table \"vor4_vor_users\"."},
  };
  // Loaded once for all the cases: a run that truly changes nothing leaves the repository fit for
  // the next one.
  load_prior_release();
  for (const FailingStep& c : cases) {
    SCOPED_TRACE(c.prior_change);
    session_->execute(c.prior_change);
    // The tool uses a connection of its own, so it sees the change just made only because that is
    // already committed.
    const ToolResult r = run_tool({"run", "upgrade", "--server", uri()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The message must begin with this text: that nothing was changed comes first, then the step
    // that failed.
    EXPECT_EQ(r.err.rfind(std::string("brinsql: upgrade failed; nothing was changed: ") + c.step, 0), 0u)
        << r.err;
    // The constraint is sought anywhere in the text, because its place depends on how the server
    // words its message.
    EXPECT_NE(r.err.find(c.constraint), std::string::npos) << r.err;
    EXPECT_EQ(count(kRelations), 0);
    // Without this the next case would stop at the wrong place: a leftover duplicate grant fails
    // at step 68, before the check at step 70 is ever reached.
    session_->execute(c.undo);
  }
}

TEST_F(ServerTest, ToolRefusesAnUpgradeItCannotRun) {
  // The fixture provides a server but no repository, so info and run upgrade must both answer with
  // exit code 7.
  ToolResult r = run_tool({"info", "--server", uri()});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_NE(r.err.find("schema \"public\" holds no repository"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = run_tool({"run", "upgrade", "--server", uri()});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_NE(r.err.find("upgrade refused; nothing was changed: schema \"public\" holds no repository"),
            std::string::npos)
      << r.err;
  // Exit code 2 and not 7, although there is no repository here either: the kind of connection is
  // judged ahead of the contents of the schema.
  r = run_tool({"run", "upgrade", "--odbc", odbc()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("written for native connections"), std::string::npos) << r.err;
  // The quote makes the name invalid as an identifier, which is reported as a wrong argument, with
  // 2, and not as a schema that holds no repository.
  r = run_tool({"info", "--server", uri(), "--schema", "a'b"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("schema \"a'b\" is not a valid identifier"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace brinsql::test
