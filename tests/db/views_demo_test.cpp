// The catalogue views and the demonstration data set on the real server: what VOR4_NAMED_ELEMS lists for
// every kind of element, the two ODBC views over the dictionary views of the stand-in, and the sales star
// that demo-create builds and loads and demo-drop removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "server.h"

namespace brinsql::test {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string text(const tool::Value& v) { return v ? *v : "null"; }

// ---------------------------------------------------------------------------------------------------------
// VOR4_NAMED_ELEMS

// Every element the tests add carries the same pattern in the columns the view reads, so that a branch
// that reads a wrong column, or the columns in a wrong order, shows.
const std::string kCreated = "2024-01-02 03:04:05";
const std::string kUpdated = "2024-05-06 07:08:09";
const std::string kState = "3";  // bits 0 and 1: the developer key is frozen

// The name and description columns of an element table, after its prefix.
struct Names {
  const char* name = "_NAME";
  const char* description = "_DESCRIPTION";
};
const Names kTextColumns{"_NAME_S", "_DESCRIPTION_S"};  // arguments and categories

std::string element(const std::string& table, const std::string& p, long id, const std::string& cols,
                    const std::string& vals, Names names = {}) {
  const std::string n = std::to_string(id);
  return "INSERT INTO " + table + " (" + p + "_ID, " + p + names.name + ", " + p + "_DEVELOPER_KEY, " + p +
         names.description + ", " + p + "_USER_PROP1, " + p + "_USER_PROP2, " + p + "_ELEMENT_STATE, " + p +
         "_CREATED_BY, " + p + "_CREATED_DATE, " + p + "_UPDATED_BY, " + p + "_UPDATED_DATE" +
         (cols.empty() ? "" : ", " + cols) + ") VALUES (" + n + ", 'N" + n + "', 'K" + n + "', 'D" + n +
         "', 'P1-" + n + "', 'P2-" + n + "', " + kState + ", 'CREATOR', TIMESTAMP '" + kCreated +
         "', 'UPDATER', TIMESTAMP '" + kUpdated + "'" + (vals.empty() ? "" : ", " + vals) + ")";
}

std::string expression(long id, const std::string& type, const std::string& cols = "",
                       const std::string& vals = "") {
  return element("VOR4_EXPRESSIONS", "EXP", id, "EXP_TYPE, EXP_DATA_TYPE" + (cols.empty() ? "" : ", " + cols),
                 "'" + type + "', 2" + (vals.empty() ? "" : ", " + vals));
}

std::string folder(long id, const std::string& type) {
  return element("VOR4_OBJS", "OBJ", id, "OBJ_TYPE, OBJ_HIDDEN, OBJ_DISTINCT_FLAG, OBJ_NDETERMINISTIC",
                 "'" + type + "', 0, 0, 0");
}

std::string document(long id, int batch) {
  return element("VOR4_DOCUMENTS", "DOC", id, "DOC_EU_ID, DOC_LENGTH, DOC_BATCH, DOC_CONTENT_TYPE",
                 "100001, 0, " + std::to_string(batch) + ", 'text'");
}

// One element of every kind the view lists, and a few that it leaves out.
const std::vector<std::string> kElements = {
    "INSERT INTO VOR4_VOR_USERS (EU_ID, EU_USERNAME, EU_SECURITY_MODEL, EU_USE_PUB_PRIVS, EU_ROLE_FLAG, "
    "EU_ELEMENT_STATE, EU_CREATED_BY, EU_CREATED_DATE) VALUES (100001, 'ALICE', 0, 1, 0, 3, 'CREATOR', "
    "LOCALTIMESTAMP)",
    element("VOR4_BAS", "BA", 100002, "", ""),
    folder(100003, "COBJ"),
    folder(100004, "SOBJ"),
    folder(100005, "CUO"),
    document(100006, 0),
    document(100007, 1),
    expression(100010, "CO", "IT_OBJ_ID", "100003"),
    expression(100011, "CI", "IT_OBJ_ID, IT_DOC_ID", "100003, 100006"),
    expression(100012, "PAR"),
    expression(100013, "CO", "IT_DOC_ID", "100007"),
    expression(100014, "FIL", "FIL_OBJ_ID", "100003"),
    expression(100015, "FIL", "FIL_DOC_ID", "100007"),
    expression(100016, "FIL", "FIL_OBJ_ID, FIL_DOC_ID", "100003, 100006"),
    element("VOR4_KEY_CONS", "KEY", 100020, "KEY_TYPE, KEY_OBJ_ID", "'UK', 100003"),
    element("VOR4_KEY_CONS", "KEY", 100021,
            "KEY_TYPE, KEY_OBJ_ID, FK_OBJ_ID_REMOTE, FK_MANDATORY, FK_DTL_NO_MASTER",
            "'FK', 100003, 100004, 0, 0"),
    expression(100022, "JP", "JP_KEY_ID", "100021"),
    element("VOR4_SUB_QUERIES", "SQ", 100023, "SQ_OBJ_ID, SQ_IT_ID, SQ_FIL_ID", "100003, 100010, 100014"),
    element("VOR4_DOMAINS", "DOM", 100030, "DOM_DATA_TYPE, DOM_LOGICAL_ITEM, DOM_SYS_GENERATED, DOM_CACHED",
            "2, 0, 0, 0"),
    element("VOR4_HIERARCHIES", "HI", 100031, "HI_TYPE, HI_SYS_GENERATED", "'IBH', 0"),
    element("VOR4_HI_NODES", "HN", 100032, "HN_HI_ID", "100031"),
    element("VOR4_HIERARCHIES", "HI", 100033, "HI_TYPE, HI_SYS_GENERATED, DBH_DEFAULT", "'DBH', 0, 0"),
    element("VOR4_DBH_NODES", "DHN", 100034, "DHN_DATA_FMT_MSK, DHN_DISP_FMT_MSK, DHN_HI_ID",
            "'YYYY', 'YYYY', 100033"),
    element("VOR4_SUM_RFSH_SETS", "SRS", 100040, "SRS_STATE, SRS_ONLINE, SRS_AUTO_REFRESH, SRS_EU_ID",
            "0, 0, 0, 100001"),
    element("VOR4_ASM_POLICIES", "ASMP", 100041, "", ""),
    element("VOR4_FUNCTIONS", "FUN", 100050,
            "FUN_FUNCTION_TYPE, FUN_HIDDEN, FUN_DATA_TYPE, FUN_AVAILABLE, FUN_MINIMUM_ARGS, FUN_BUILT_IN, "
            "FUN_EXT_NAME",
            "0, 0, 2, 1, 1, 0, 'MY_FUN'", {"_NAME", "_DESCRIPTION_S"}),
    element("VOR4_FUN_ARGUMENTS", "FA", 100051, "FA_DATA_TYPE, FA_OPTIONAL, FA_POSITION, FA_FUN_ID",
            "2, 0, 1, 100050", kTextColumns),
    element("VOR4_FUN_CTGS", "FC", 100052, "", "", kTextColumns),
};

class NamedElements : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const std::string& s : kElements) ASSERT_EQ(try_execute(s), "") << s;
  }
};

// The rows the view lists for one element: type, base type, parent type and parent identifier.
struct ElementCase {
  const char* name;
  long id;
  std::vector<std::string> rows;
};

void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.name; }

class NamedElementRows : public NamedElements, public ::testing::WithParamInterface<ElementCase> {};

// Top-level elements have the empty literal as parent type. The native server reads '' as null; PostgreSQL
// keeps an empty text, which the rows below show as ''.
TEST_P(NamedElementRows, ListedWithTypeOwnerAndTheirOwnColumns) {
  const ElementCase& c = GetParam();
  const std::string n = std::to_string(c.id);
  const auto rows = session_->query(
      "SELECT el_type, el_base_type, el_parent_type, el_parent_id, el_created_by, el_created_date, "
      "el_updated_by, el_updated_date, nel_name, nel_developer_key, nel_description, nel_user_prop1, "
      "nel_user_prop2, nel_devkey_frozen FROM vor4_named_elems WHERE el_id = " +
      n);
  std::vector<std::string> listed;
  for (const auto& r : rows) {
    const std::string parent = !r[2] ? "null" : r[2]->empty() ? "''" : *r[2];
    listed.push_back(text(r[0]) + " " + text(r[1]) + " " + parent + " " + text(r[3]));
    const std::vector<tool::Value> own(r.begin() + 4, r.end());
    const std::vector<tool::Value> expected = {"CREATOR", kCreated, "UPDATER", kUpdated,  "N" + n,
                                               "K" + n,   "D" + n,  "P1-" + n, "P2-" + n, "1"};
    EXPECT_EQ(own, expected) << listed.back();
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NamedElementRows,
    ::testing::Values(
        ElementCase{"business_area", 100002, {"BA BA '' 0"}},
        ElementCase{"complex_folder", 100003, {"COBJ OBJ '' 0"}},
        ElementCase{"simple_folder", 100004, {"SOBJ OBJ '' 0"}},
        ElementCase{"custom_folder", 100005, {"CUO OBJ '' 0"}},
        ElementCase{"document", 100006, {"DOC DOC '' 0"}}, ElementCase{"batch_document_left_out", 100007, {}},
        ElementCase{"item_of_a_folder", 100010, {"CO IT OBJ 100003"}},
        ElementCase{"item_of_a_folder_and_a_document_listed_under_both",
                    100011,
                    {"CI IT DOC 100006", "CI IT OBJ 100003"}},
        ElementCase{"parameter_without_owner_left_out", 100012, {}},
        ElementCase{"item_of_a_batch_document", 100013, {"CO IT DOC 100007"}},
        ElementCase{"condition_of_a_folder", 100014, {"FIL FIL OBJ 100003"}},
        ElementCase{"condition_of_a_batch_document", 100015, {"FIL FIL DOC 100007"}},
        // Nothing in the schema keeps a condition to one owner, and the view lists it under each.
        ElementCase{"condition_of_a_folder_and_a_document_listed_under_both",
                    100016,
                    {"FIL FIL DOC 100006", "FIL FIL OBJ 100003"}},
        ElementCase{"unique_key", 100020, {"UK KEY OBJ 100003"}},
        ElementCase{"foreign_key", 100021, {"FK KEY OBJ 100003"}},
        ElementCase{"join_predicate", 100022, {"JP JP FK 100021"}},
        ElementCase{"subquery", 100023, {"SQ SQ OBJ 100003"}},
        ElementCase{"domain", 100030, {"DOM DOM '' 0"}},
        ElementCase{"item_hierarchy", 100031, {"IBH HI '' 0"}},
        ElementCase{"item_hierarchy_node", 100032, {"HN HN IBH 100031"}},
        ElementCase{"date_hierarchy", 100033, {"DBH HI '' 0"}},
        ElementCase{"date_hierarchy_level", 100034, {"DHN DHN DBH 100033"}},
        ElementCase{"refresh_set", 100040, {"SRS SRS '' 0"}},
        ElementCase{"summary_policy", 100041, {"ASMP ASMP '' 0"}},
        ElementCase{"registered_function", 100050, {"FUN FUN '' 0"}},
        ElementCase{"function_argument", 100051, {"FA FA FUN 100050"}},
        ElementCase{"function_category", 100052, {"FC FC '' 0"}},
        ElementCase{"user_is_no_named_element", 100001, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NamedElements, DeveloperKeyFrozenIsBitZeroOfTheElementState) {
  struct {
    const char* state;
    const char* frozen;
  } const cases[] = {{"0", "0"}, {"1", "1"},    {"2", "0"},    {"3", "1"},          {"4", "0"},
                     {"5", "1"}, {"1022", "0"}, {"1023", "1"}, {"9999999998", "0"}, {"9999999999", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("element state ") + c.state);
    ASSERT_EQ(try_execute(std::string("UPDATE VOR4_BAS SET BA_ELEMENT_STATE = ") + c.state +
                          " WHERE BA_ID = 100002"),
              "");
    EXPECT_EQ(scalar("SELECT nel_devkey_frozen FROM vor4_named_elems WHERE el_id = 100002"), c.frozen);
  }
}

using NamedElementsOfANewRepository = RepositoryTest;

TEST_F(NamedElementsOfANewRepository, ColumnsInTheirOrder) {
  EXPECT_EQ(
      scalar("SELECT string_agg(column_name, ' ' ORDER BY ordinal_position) FROM information_schema.columns "
             "WHERE table_name = 'vor4_named_elems'"),
      "el_type el_base_type el_id el_parent_type el_parent_id el_created_by el_created_date el_updated_by "
      "el_updated_date nel_name nel_developer_key nel_description nel_user_prop1 nel_user_prop2 "
      "nel_devkey_frozen");
}

TEST_F(NamedElementsOfANewRepository, ListTheSeededRegistryAndTheDefaultDateHierarchy) {
  // Base type, parent types, rows with a name, rows with a description. Functions keep their name but
  // their description is a message number; arguments and categories carry message numbers only, which the
  // view does not read. The top-level parent type shows as '' here, where the native server has null.
  const std::string summary =
      "SELECT string_agg(DISTINCT el_base_type, ',') || ' ' || "
      "string_agg(DISTINCT CASE WHEN el_parent_type IS NULL THEN 'null' WHEN el_parent_type = '' THEN '''''' "
      "ELSE el_parent_type END, ',') || ' ' || count(nel_name) || ' ' || count(nel_description) "
      "FROM vor4_named_elems WHERE el_type = ";
  struct {
    const char* type;
    const char* summary;
  } const kinds[] = {
      {"FUN", "FUN '' 222 0"}, {"FA", "FA FUN 0 0"},   {"FC", "FC '' 0 0"},
      {"DBH", "HI '' 1 1"},    {"DHN", "DHN DBH 4 4"},
  };
  for (const auto& k : kinds) EXPECT_EQ(scalar(summary + "'" + k.type + "'"), k.summary) << k.type;
  // Every seeded row of the five tables, once, under its own identifier; nothing else.
  EXPECT_EQ(
      count(
          "SELECT count(*) FROM vor4_named_elems v JOIN vor4_functions f ON f.fun_id = v.el_id "
          "WHERE v.el_type = 'FUN' AND v.nel_name = f.fun_name AND v.nel_developer_key = f.fun_developer_key "
          "AND v.el_parent_id = 0"),
      count("SELECT count(*) FROM vor4_functions"));
  EXPECT_EQ(count("SELECT count(*) FROM vor4_named_elems v JOIN vor4_fun_arguments a ON a.fa_id = v.el_id "
                  "WHERE v.el_type = 'FA' AND v.el_parent_id = a.fa_fun_id"),
            count("SELECT count(*) FROM vor4_fun_arguments"));
  EXPECT_EQ(count("SELECT count(*) FROM vor4_named_elems v JOIN vor4_fun_ctgs c ON c.fc_id = v.el_id "
                  "WHERE v.el_type = 'FC' AND v.el_parent_id = 0"),
            count("SELECT count(*) FROM vor4_fun_ctgs"));
  EXPECT_EQ(scalar("SELECT string_agg(el_type, ',' ORDER BY el_type) FROM (SELECT DISTINCT el_type FROM "
                   "vor4_named_elems) t"),
            "DBH,DHN,FA,FC,FUN");
  EXPECT_EQ(scalar("SELECT el_id || ' ' || nel_name || ' ' || nel_developer_key || ' ' || el_parent_id FROM "
                   "vor4_named_elems WHERE el_type = 'DBH'"),
            "3007 Default Date Hierarchy VOR_DEFAULT_DATE_HIERARCHY 0");
  EXPECT_EQ(
      scalar("SELECT string_agg(el_id || ' ' || nel_name || ' ' || el_parent_id, ', ' ORDER BY el_id) FROM "
             "vor4_named_elems WHERE el_type = 'DHN'"),
      "3008 Year 3007, 3009 Quarter 3007, 3010 Month 3007, 3011 Day 3007");
  // The seeded identifiers do not overlap across the tables: the identifier alone names an element.
  EXPECT_EQ(count("SELECT count(*) - count(DISTINCT el_id) FROM vor4_named_elems"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vor4_named_elems WHERE nel_devkey_frozen <> 0"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// The ODBC catalogue views, read over ODBC. The stand-in schema provides all_users over the server's roles
// and all_db_links over its foreign servers.

using OdbcViews = RepositoryTest;

std::vector<std::string> column(const tool::ResultRows& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(text(r.at(0)));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(OdbcViews, SchemasListEveryRoleOfTheServer) {
  const std::string role = make_role("brinsql_schema");
  const auto schemas =
      column(connect(Connection::Odbc)->query("SELECT os_schema_name FROM vor4_odbc_schemas"));
  EXPECT_EQ(std::count(schemas.begin(), schemas.end(), role), 1);
  // One row per role, the connected user's too; roles are shared by all databases of the server, so the
  // comparison is made in one statement while other tests may add roles.
  EXPECT_EQ(
      scalar("SELECT (SELECT count(*) FROM vor4_odbc_schemas WHERE os_schema_name = current_user) || ' ' || "
             "((SELECT count(*) FROM vor4_odbc_schemas) - (SELECT count(*) FROM pg_roles))",
             Connection::Odbc),
      "1 0");
  EXPECT_EQ(
      count("SELECT count(*) FROM information_schema.view_table_usage WHERE view_name = 'vor4_odbc_schemas' "
            "AND table_schema = 'vor4_standin' AND table_name = 'all_users'"),
      1);
}

TEST_F(OdbcViews, CatalogsListTheForeignServersOfTheDatabase) {
  // A new database has no foreign server, so no catalog.
  EXPECT_EQ(column(connect(Connection::Odbc)->query("SELECT oc_catalog_name FROM vor4_odbc_catalogs")),
            std::vector<std::string>{});
  EXPECT_EQ(
      count("SELECT count(*) FROM information_schema.view_table_usage WHERE view_name = 'vor4_odbc_catalogs' "
            "AND table_schema = 'vor4_standin' AND table_name = 'all_db_links'"),
      1);
  // A wrapper without handler needs no extension, but only a superuser may create one.
  if (scalar("SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user") != "true")
    GTEST_SKIP()
        << "the test server's user cannot create a foreign-data wrapper; only the empty list is shown";
  session_->execute("CREATE FOREIGN DATA WRAPPER brinsql_test_wrapper");
  session_->execute("CREATE SERVER brinsql_link_a FOREIGN DATA WRAPPER brinsql_test_wrapper");
  session_->execute("CREATE SERVER brinsql_link_b FOREIGN DATA WRAPPER brinsql_test_wrapper");
  EXPECT_EQ(column(connect(Connection::Odbc)->query("SELECT oc_catalog_name FROM vor4_odbc_catalogs")),
            (std::vector<std::string>{"brinsql_link_a", "brinsql_link_b"}));
}

// ---------------------------------------------------------------------------------------------------------
// The demonstration data set

const std::vector<std::string> kDemoTables = {"product",
                                              "sales_fact",
                                              "store",
                                              "target_sales",
                                              "times",
                                              "video_summ_all",
                                              "video_summ_dept_reg",
                                              "video_summ_dept_reg_yr",
                                              "video_summ_yr"};

const std::string kDemoList =
    "('product', 'sales_fact', 'store', 'target_sales', 'times', 'video_summ_all', 'video_summ_dept_reg', "
    "'video_summ_dept_reg_yr', 'video_summ_yr')";

class DemoSet : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_THROW(run_operation("demo-create"));
  }
  long tables_left() {
    return count("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename IN " + kDemoList);
  }
};

TEST_F(DemoSet, CreateBuildsLoadsAndAnalyzesTheStar) {
  EXPECT_EQ(tables_left(), 9);
  const long facts = count("SELECT count(*) FROM sales_fact");
  EXPECT_GE(facts, 100);
  EXPECT_LT(facts, 1000);
  for (const std::string& t : kDemoTables) {
    SCOPED_TRACE(t);
    const long rows = count("SELECT count(*) FROM " + t);
    EXPECT_GT(rows, 0);
    // The statistics were computed after the data script: they count its rows.
    EXPECT_EQ(count("SELECT reltuples::bigint FROM pg_class WHERE relname = '" + t + "' AND relkind = 'r'"),
              rows);
  }
  EXPECT_EQ(scalar("SELECT indexdef FROM pg_indexes WHERE indexname = 'sf_ind1'"),
            "CREATE INDEX sf_ind1 ON public.sales_fact USING btree (time_key, store_key, product_key)");
}

TEST_F(DemoSet, KeysRefuseWhatTheyMustAndAcceptEmptyReferences) {
  struct {
    const char* name;
    const char* statement;
    const char* refused_by;  // "" when the server accepts the statement
    const char* setup = "";  // run first
  } const cases[] = {
      {"fact of an unknown product",
       "INSERT INTO sales_fact (time_key, product_key, store_key) VALUES (1, 999999, 1)", "fk_product"},
      {"fact of an unknown store",
       "INSERT INTO sales_fact (time_key, product_key, store_key) VALUES (1, 101, 999999)", "fk_store"},
      {"fact of an unknown day",
       "INSERT INTO sales_fact (time_key, product_key, store_key) VALUES (999999, 101, 1)", "fk_time"},
      {"target of an unknown day", "INSERT INTO target_sales (time_key, target_sales) VALUES (999999, 1)",
       "fk_targ_time"},
      {"fact without keys", "INSERT INTO sales_fact (sales) VALUES (1)", ""},
      {"target without day", "INSERT INTO target_sales (target_sales) VALUES (1)", ""},
      {"second product of a key", "INSERT INTO product (product_key) SELECT min(product_key) FROM product",
       "pk_product"},
      {"second store of a key", "INSERT INTO store (store_key) SELECT min(store_key) FROM store", "pk_store"},
      {"second day of a key", "INSERT INTO times (time_key) SELECT min(time_key) FROM times", "pk_time"},
      {"product without key", "INSERT INTO product (description) VALUES ('x')", "not-null"},
      {"deleting a product that facts refer to",
       "DELETE FROM product WHERE product_key = (SELECT min(product_key) FROM sales_fact)", "fk_product"},
      {"deleting a day that only targets refer to",
       "DELETE FROM times WHERE time_key NOT IN (SELECT time_key FROM sales_fact WHERE time_key IS NOT NULL)",
       "fk_targ_time", "DELETE FROM sales_fact WHERE time_key = (SELECT min(time_key) FROM target_sales)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_->begin();
    if (*c.setup) ASSERT_EQ(try_execute(c.setup), "");
    const std::string error = try_execute(c.statement);
    if (*c.refused_by)
      EXPECT_NE(lower(error).find(c.refused_by), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
    session_->rollback();
  }
  // Every fact and every target names rows that exist in each dimension it refers to.
  const long facts = count("SELECT count(*) FROM sales_fact");
  EXPECT_EQ(count("SELECT count(*) FROM sales_fact f JOIN product p ON p.product_key = f.product_key "
                  "JOIN store s ON s.store_key = f.store_key JOIN times t ON t.time_key = f.time_key"),
            facts);
  EXPECT_EQ(count("SELECT count(*) FROM target_sales g JOIN times t ON t.time_key = g.time_key"),
            count("SELECT count(*) FROM target_sales"));
}

TEST_F(DemoSet, SummaryTablesHoldTheSumsAndCountsOfTheFacts) {
  const std::string yr = "date_trunc('year', t.transaction_date)";
  const std::string qtr = "date_trunc('quarter', t.transaction_date)";
  const std::string mon = "date_trunc('month', t.transaction_date)";
  struct {
    const char* table;
    std::string grouping;  // the grouping columns in the table's order, computed from the facts
  } const cases[] = {
      {"video_summ_all",
       "s.region, s.city, s.store_name, " + yr + ", " + qtr + ", " + mon + ", p.department"},
      {"video_summ_dept_reg", "s.region, " + yr + ", " + qtr + ", " + mon + ", p.department"},
      {"video_summ_dept_reg_yr", "s.region, " + yr + ", p.department"},
      {"video_summ_yr", "s.region, s.city, s.store_name, " + yr + ", p.department"},
  };
  const std::string totals =
      "SELECT sum(sales) || ' ' || count(sales) || ' ' || sum(unit_sales) || ' ' || count(unit_sales) || ' ' "
      "|| "
      "sum(cost) || ' ' || count(cost) || ' ' || sum(profit) || ' ' || count(profit) FROM sales_fact";
  const auto fact_totals = scalar(totals);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    const std::string expected =
        "WITH expected AS (SELECT " + c.grouping +
        ", sum(f.sales), count(f.sales), sum(f.unit_sales), count(f.unit_sales), sum(f.cost), count(f.cost), "
        "sum(f.profit), count(f.profit) FROM sales_fact f JOIN store s ON s.store_key = f.store_key "
        "JOIN product p ON p.product_key = f.product_key JOIN times t ON t.time_key = f.time_key GROUP BY " +
        c.grouping + ") ";
    EXPECT_GT(count(expected + "SELECT count(*) FROM expected"), 1);
    EXPECT_EQ(count(expected + "SELECT count(*) FROM (SELECT * FROM expected EXCEPT ALL SELECT * FROM " +
                    table + ") missing"),
              0);
    EXPECT_EQ(count(expected + "SELECT count(*) FROM (SELECT * FROM " + table +
                    " EXCEPT ALL SELECT * FROM expected) wrong"),
              0);
    // Summed over the table, every fact counted once.
    EXPECT_EQ(
        scalar("SELECT sum(sales_sum) || ' ' || sum(sales_count) || ' ' || sum(unit_sales_sum) || ' ' || "
               "sum(unit_sales_count) || ' ' || sum(cost_sum) || ' ' || sum(cost_count) || ' ' || "
               "sum(profit_sum) || ' ' || sum(profit_count) FROM " +
               table),
        fact_totals);
  }
}

TEST_F(DemoSet, EveryTableIsOpenToAllUsersForReading) {
  EXPECT_EQ(count("SELECT count(*) FROM information_schema.table_privileges WHERE grantee = 'PUBLIC' AND "
                  "table_schema = 'public' AND privilege_type = 'SELECT' AND table_name IN " +
                  kDemoList),
            9);
  const std::string role = make_role("brinsql_reader");
  auto reader = connect_as(role);
  for (const std::string& t : kDemoTables) {
    SCOPED_TRACE(t);
    EXPECT_NO_THROW(reader->query("SELECT count(*) FROM public." + t));
    EXPECT_THROW(reader->execute("DELETE FROM public." + t), tool::DatabaseError);
  }
}

TEST_F(DemoSet, DropRemovesAllNineTablesWithTheirKeysAndIndex) {
  // PRODUCT is dropped first although SALES_FACT refers to it: the native drop cascades to the key.
  ASSERT_NO_THROW(run_operation("demo-drop"));
  EXPECT_EQ(tables_left(), 0);
  EXPECT_EQ(
      count(
          "SELECT count(*) FROM pg_class WHERE relname IN ('sf_ind1', 'pk_product', 'pk_store', 'pk_time')"),
      0);
  EXPECT_EQ(count("SELECT count(*) FROM pg_constraint WHERE conname LIKE 'pk\\_%' OR conname LIKE 'fk\\_%'"),
            0);
}

// Over ODBC the drop has no cascade clause. PRODUCT comes first in the block while SALES_FACT still refers
// to it, so the server refuses the first statement; the operation runs in one transaction and leaves the
// whole set in place. demo-drop over ODBC thus cannot remove the set.
// The ODBC branch of the demonstration drops carries no cascade clause, so PRODUCT, dropped first, is still
// referenced by SALES_FACT. The tool drops the demonstration foreign keys first on such a connection.
TEST_F(DemoSet, DropOverOdbcRemovesTheSetAfterItsForeignKeys) {
  const tool::Operation* op = tool::find_operation("demo-drop");
  const auto target =
      tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Odbc), "", "");
  const auto steps = tool::plan(library().install(), *op, target);
  ASSERT_EQ(steps.size(), 13u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(steps[i].derived) << steps[i].sql;
    EXPECT_NE(steps[i].sql.find(" DROP CONSTRAINT FK_"), std::string::npos) << steps[i].sql;
  }
  EXPECT_EQ(lower(steps[4].sql).find("cascade"), std::string::npos) << steps[4].sql;
  ASSERT_NO_THROW(run_operation("demo-drop", Connection::Odbc));
  EXPECT_EQ(tables_left(), 0);
}

// Over a native connection the drops cascade and nothing is added.
TEST(DemoPlan, NativeDropsCascadeWithoutExtraSteps) {
  const tool::Operation* op = tool::find_operation("demo-drop");
  const auto target =
      tool::make_target(tool::make_profile(tool::Dialect::Native, Connection::Native), "", "");
  const auto steps = tool::plan(library().install(), *op, target);
  ASSERT_EQ(steps.size(), 9u);
  for (const auto& s : steps) EXPECT_FALSE(s.derived);
}

}  // namespace
}  // namespace brinsql::test
