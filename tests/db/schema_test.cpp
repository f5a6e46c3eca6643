// The schema's behaviour on the real server: name and developer-key scopes, composite unique keys over
// nullable subtype columns, checks, and foreign keys without referential actions. One repository serves
// the whole table of cases; each case runs in a transaction that is rolled back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "server.h"

namespace brinsql::test {
namespace {

// Checks the constraints of a created repository by sending single statements and comparing the
// server's answer with the constraint expected to refuse them. Each case is plain data: setup
// statements, the statement under test and the expected refusal. The small builder functions
// assemble the SQL text, both for the cases and for the base rows that they refer to. The fixture
// creates the repository and stores the base rows, then the parameterised test runs its case
// inside a transaction and rolls it back. A last test reads the catalogue to check which form each
// multi-column unique key took.
struct SchemaCase {
  // Also becomes the last part of the test's name, so it must be unique among the cases and hold
  // only letters, digits and underscores.
  const char* name;
  std::vector<std::string> setup;  // statements that must succeed first
  std::string statement;           // the statement under test
  // Matched as a part of the server's message, ignoring case. A fragment such as "fk" therefore
  // serves where more than one foreign key could be the one reported: folder 100010 is referred to
  // by both an item and a join.
  std::string refused_by;          // the constraint that refuses it, or "" when the server accepts it
  const char* note = "";           // where the stand-in departs from the native server
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SchemaCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

// Builds the three column names that the inserts here share, from the table's prefix: "BA" gives
// BA_ELEMENT_STATE, BA_CREATED_BY, BA_CREATED_DATE. There is no comma at either end, so the caller
// places it last in its column list.
std::string audit(const std::string& p) {
  return p + "_ELEMENT_STATE, " + p + "_CREATED_BY, " + p + "_CREATED_DATE";
}
// The values for audit()'s columns, in the same order; a change to one needs the same change to
// the other. It must also stay above kBase, whose initialiser calls the builders that read it:
// objects at namespace scope in one file are initialised from top to bottom.
const std::string kAudit = "0, 'TEST', LOCALTIMESTAMP";

// Puts the name and key between quotes as they are, so they must not contain an apostrophe. The
// same holds for the other builders.
std::string ba(int id, const std::string& name, const std::string& key) {
  return "INSERT INTO VOR4_BAS (BA_ID, BA_NAME, BA_DEVELOPER_KEY, " + audit("BA") + ") VALUES (" +
         std::to_string(id) + ", '" + name + "', '" + key + "', " + kAudit + ")";
}
// ba_id and hidden are SQL text, not numbers, so a caller can pass "NULL" for a folder outside any
// business area, or "2" to break the flag's check.
std::string folder(int id, const std::string& type, const std::string& name, const std::string& key,
                   const std::string& ba_id = "NULL", const std::string& hidden = "0") {
  return "INSERT INTO VOR4_OBJS (OBJ_ID, OBJ_TYPE, OBJ_NAME, OBJ_DEVELOPER_KEY, OBJ_BA_ID, OBJ_HIDDEN, "
         "OBJ_DISTINCT_FLAG, OBJ_NDETERMINISTIC, " +
         audit("OBJ") + ") VALUES (" + std::to_string(id) + ", '" + type + "', '" + name + "', '" + key +
         "', " + ba_id + ", " + hidden + ", 0, 0, " + kAudit + ")";
}
std::string user(int id, const std::string& name) {
  return "INSERT INTO VOR4_VOR_USERS (EU_ID, EU_USERNAME, EU_SECURITY_MODEL, EU_USE_PUB_PRIVS, "
         "EU_ROLE_FLAG, " +
         audit("EU") + ") VALUES (" + std::to_string(id) + ", '" + name + "', 0, 1, 0, " + kAudit + ")";
}
// Owner and batch are parameters because they set the scopes of the two unique keys. The name is
// unique per owner and batch, while the key is unique per batch whoever the owner is: "REPORT" in
// batch 0 is refused for user 100021 as well.
std::string document(int id, const std::string& name, const std::string& key, int owner, int batch) {
  return "INSERT INTO VOR4_DOCUMENTS (DOC_ID, DOC_NAME, DOC_DEVELOPER_KEY, DOC_EU_ID, DOC_LENGTH, DOC_BATCH, "
         "DOC_CONTENT_TYPE, " +
         audit("DOC") + ") VALUES (" + std::to_string(id) + ", '" + name + "', '" + key + "', " +
         std::to_string(owner) + ", 0, " + std::to_string(batch) + ", 'text', " + kAudit + ")";
}
// An item ('CO') of a folder or of a document.
std::string item(int id, const std::string& name, const std::string& key, const std::string& folder_id,
                 const std::string& doc_id = "NULL", const std::string& type = "'CO'",
                 const std::string& extra_cols = "", const std::string& extra_vals = "") {
  // type arrives with its quotes, as in "'CO'", unlike the type of folder(). The extra columns and
  // values are spliced in ahead of the audit ones, so each must be empty or end in a comma and a
  // space: "IT_PLACEMENT, " goes with "6, ".
  return "INSERT INTO VOR4_EXPRESSIONS (EXP_ID, EXP_TYPE, EXP_NAME, EXP_DEVELOPER_KEY, EXP_DATA_TYPE, "
         "IT_OBJ_ID, "
         "IT_DOC_ID, " +
         extra_cols + audit("EXP") + ") VALUES (" + std::to_string(id) + ", " + type + ", '" + name + "', '" +
         key + "', 2, " + folder_id + ", " + doc_id + ", " + extra_vals + kAudit + ")";
}
// cols names the reference column that suits the type, such as GBA_BA_ID for 'GBA', and vals fills
// it. The other reference columns are left out of the insert, which is what puts NULLs into the
// composite key under test.
std::string grant(int id, const std::string& type, int user_id, const std::string& cols,
                  const std::string& vals) {
  return "INSERT INTO VOR4_ACCESS_PRIVS (AP_ID, AP_TYPE, AP_EU_ID, AP_PRIV_LEVEL, " + cols + ", " +
         audit("AP") + ") VALUES (" + std::to_string(id) + ", '" + type + "', " + std::to_string(user_id) +
         ", 1, " + vals + ", " + kAudit + ")";
}
// owner_col decides which kind of object owns the segment. Passing "NULL" as the owner names a
// column but leaves the row without an owner, which the check on owners must refuse.
std::string segment(int id, int type, int sequence, const std::string& owner_col, const std::string& owner) {
  return "INSERT INTO VOR4_SEGMENTS (SEG_ID, SEG_SEG_TYPE, SEG_SEQUENCE, " + owner_col + ", SEG_CHUNK1, " +
         audit("SEG") + ") VALUES (" + std::to_string(id) + ", " + std::to_string(type) + ", " +
         std::to_string(sequence) + ", " + owner + ", 'text', " + kAudit + ")";
}
// Name and developer key are derived from the id: 100061 gives 'K100061', which cannot clash with
// the base row's 'K100060'. A refusal then comes from the join rule under test and not from a
// duplicate name.
std::string key(int id, const std::string& from, const std::string& to, const std::string& mandatory,
                const std::string& dtl_no_master) {
  return "INSERT INTO VOR4_KEY_CONS (KEY_ID, KEY_TYPE, KEY_NAME, KEY_DEVELOPER_KEY, KEY_OBJ_ID, "
         "FK_OBJ_ID_REMOTE, "
         "FK_MANDATORY, FK_DTL_NO_MASTER, " +
         audit("KEY") + ") VALUES (" + std::to_string(id) + ", 'FK', 'K" + std::to_string(id) + "', 'K" +
         std::to_string(id) + "', " + from + ", " + to + ", " + mandatory + ", " + dtl_no_master + ", " +
         kAudit + ")";
}

// Committed once for every case: a business area, two folders, two users, a document, an item and a key.
const std::vector<std::string> kBase = {
    ba(100001, "Sales", "SALES"),
    folder(100010, "COBJ", "Orders", "ORDERS", "100001"),
    folder(100011, "SOBJ", "Lines", "LINES"),
    user(100020, "ALICE"),
    user(100021, "BOB"),
    document(100030, "Report", "REPORT", 100020, 0),
    item(100050, "Amount", "AMOUNT", "100010"),
    key(100060, "100010", "100011", "1", "0"),
};

class Schema : public ServerTest, public ::testing::WithParamInterface<SchemaCase> {
 protected:
  // googletest calls this before each case, so every case starts from a fresh create and the same
  // base rows.
  void SetUp() override {
    ServerTest::SetUp();
    // A skip inside the base SetUp only returns from that function. Without this line the create
    // would still be attempted in a test already marked as skipped.
    if (IsSkipped()) return;
    ASSERT_NO_THROW(run_operation("create"));
    // The rows go in by their order in kBase, which follows the foreign keys: the business area
    // before its folder, the user before the document, the folders before the item and the join.
    // They are stored before the test opens its transaction, so its rollback leaves them alone.
    for (const std::string& s : kBase) ASSERT_EQ(try_execute(s), "") << s;
  }
};

std::string lower(std::string s) {
  // The lambda takes unsigned char because tolower has undefined behaviour for negative values,
  // which a plain char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST_P(Schema, BehavesAsTheCatalogueDefinesIt) {
  const SchemaCase& c = GetParam();
  // Tests the first character, so the default "" records nothing. The note only goes into the test
  // report and has no effect on the verdict.
  if (*c.note) RecordProperty("stand_in_difference", c.note);
  session_->begin();
  // Setup runs inside the transaction, so its rows vanish with the case. A setup statement that
  // fails ends the test at once, since the statement under test would then be judged against the
  // wrong data.
  for (const std::string& s : c.setup) ASSERT_EQ(try_execute(s), "") << s;
  // The statement's outcome is kept as text: "" when the server accepted it, otherwise its
  // message.
  const std::string error = try_execute(c.statement);
  if (c.refused_by.empty()) {
    EXPECT_EQ(error, "") << c.statement;
  } else {
    // Both sides are lowered because the cases spell names in capitals, while PostgreSQL folds
    // unquoted names to lower case. If the statement was accepted the error is "", which contains
    // no constraint name, so the expectation fails as it should.
    EXPECT_NE(lower(error).find(lower(c.refused_by)), std::string::npos)
        << "expected " << c.refused_by << " to refuse " << c.statement << "\nserver said: " << error;
  }
  // The verdict is already recorded by now, so an error from the rollback is dropped and does not
  // count against the case.
  try {
    session_->rollback();
  } catch (const tool::DatabaseError&) {
  }
}

// A refused case should break one rule only: ba(100002, "Sales", "OTHER") has a new id and a new
// key, so just the name can clash. Many refusals have an accepted neighbour that marks the limit,
// such as placement 6 against 5. The repeated grants and segments leave reference columns NULL; a
// plain UNIQUE treats NULLs as distinct and would let the second row in, so these cases depend on
// the key forms that the last test checks. The function at the end turns each case's name into the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Schema,
    ::testing::Values(
        // Names and developer keys, each within its scope.
        SchemaCase{"business_area_name_is_unique", {}, ba(100002, "Sales", "OTHER"), "VOR4_BA_UK_2"},
        SchemaCase{"business_area_key_is_unique", {}, ba(100002, "Other", "SALES"), "VOR4_BA_UK_1"},
        SchemaCase{"folder_name_unique_in_whole_repository",
                   {},
                   folder(100012, "SOBJ", "Orders", "X"),
                   "VOR4_OBJ_UK_2"},
        SchemaCase{"item_name_unique_within_its_folder",
                   {},
                   item(100051, "Amount", "AMOUNT2", "100010"),
                   "VOR4_EXP_UK_2"},
        SchemaCase{"item_key_unique_within_its_folder",
                   {},
                   item(100051, "Amount 2", "AMOUNT", "100010"),
                   "VOR4_EXP_UK_1"},
        SchemaCase{"same_item_name_in_another_folder", {}, item(100051, "Amount", "AMOUNT", "100011"), ""},
        SchemaCase{
            "same_item_name_in_a_document", {}, item(100051, "Amount", "AMOUNT", "NULL", "100030"), ""},
        SchemaCase{"item_names_of_one_document_conflict",
                   {item(100051, "Total", "TOTAL", "NULL", "100030")},
                   item(100052, "Total", "TOTAL2", "NULL", "100030"),
                   "VOR4_EXP_UK_2"},
        SchemaCase{"document_name_scope_owner_and_batch_flag",
                   {},
                   document(100031, "Report", "REPORT2", 100020, 1),
                   ""},
        SchemaCase{"document_name_twice_for_one_owner",
                   {},
                   document(100031, "Report", "REPORT2", 100020, 0),
                   "VOR4_DOC_UK_2"},
        SchemaCase{
            "document_name_for_another_owner", {}, document(100031, "Report", "REPORT2", 100021, 0), ""},
        SchemaCase{"document_key_twice_in_one_batch_flag",
                   {},
                   document(100031, "Other", "REPORT", 100021, 0),
                   "VOR4_DOC_UK_1"},
        SchemaCase{"user_name_is_unique", {}, user(100022, "ALICE"), "VOR4_EU_UK_2"},
        // Composite keys over the mutually exclusive subtype references.
        SchemaCase{"two_grants_of_one_business_area_to_one_user",
                   {grant(100070, "GBA", 100020, "GBA_BA_ID", "100001")},
                   grant(100071, "GBA", 100020, "GBA_BA_ID", "100001"),
                   "VOR4_AP_UK_1"},
        SchemaCase{"business_area_and_document_grants_to_one_user",
                   {grant(100070, "GBA", 100020, "GBA_BA_ID", "100001")},
                   grant(100071, "GD", 100020, "GD_DOC_ID", "100030"),
                   ""},
        SchemaCase{"one_business_area_granted_to_two_users",
                   {grant(100070, "GBA", 100020, "GBA_BA_ID", "100001")},
                   grant(100071, "GBA", 100021, "GBA_BA_ID", "100001"),
                   ""},
        SchemaCase{"two_grants_of_one_privilege_to_one_user",
                   {grant(100070, "GP", 100020, "GP_APP_ID", "1000")},
                   grant(100071, "GP", 100020, "GP_APP_ID", "1000"),
                   "VOR4_AP_UK_1"},
        SchemaCase{"segment_position_taken_for_one_folder",
                   {segment(100080, 1, 1, "SEG_OBJ_ID", "100010")},
                   segment(100081, 1, 1, "SEG_OBJ_ID", "100010"),
                   "VOR4_SEG_UK_1"},
        SchemaCase{"same_position_for_another_folder",
                   {segment(100080, 1, 1, "SEG_OBJ_ID", "100010")},
                   segment(100081, 1, 1, "SEG_OBJ_ID", "100011"),
                   ""},
        SchemaCase{"same_position_for_another_segment_type",
                   {segment(100080, 1, 1, "SEG_OBJ_ID", "100010")},
                   segment(100081, 2, 1, "SEG_OBJ_ID", "100010"),
                   ""},
        // Segment owner rules.
        SchemaCase{"folder_segment_of_a_summary_type",
                   {},
                   segment(100080, 3, 1, "SEG_OBJ_ID", "100010"),
                   "VOR4_SEG_CHECK_1"},
        SchemaCase{
            "segment_without_owner", {}, segment(100080, 1, 1, "SEG_EL_ID", "NULL"), "VOR4_SEG_CHECK_2"},
        SchemaCase{"element_segment_above_seven", {}, segment(100080, 8, 1, "SEG_EL_ID", "123"), ""},
        SchemaCase{
            "element_segment_type_nine",
            {},
            segment(100080, 9, 1, "SEG_EL_ID", "123"),
            "VOR4_SEG_CHECK_3",
            "the native server creates VOR4_SEG_CHECK_3 disabled and accepts type 9; PostgreSQL cannot "
            "create an unenforced check, so its NOT VALID check refuses the new row"},
        // Join rules.
        SchemaCase{"join_usage_without_folder_or_summary",
                   {},
                   "INSERT INTO VOR4_OBJ_JOIN_USGS (OJU_ID, OJU_OBJ_ID, OJU_JOIN_MODIFIED, OJU_KEY_ID, "
                   "OJU_SUMO_ID, " +
                       audit("OJU") + ") VALUES (100090, NULL, 0, 100060, NULL, " + kAudit + ")",
                   "VOR4_OJU_CHECK_1"},
        SchemaCase{"join_usage_of_a_folder",
                   {},
                   "INSERT INTO VOR4_OBJ_JOIN_USGS (OJU_ID, OJU_OBJ_ID, OJU_JOIN_MODIFIED, OJU_KEY_ID, " +
                       audit("OJU") + ") VALUES (100090, 100010, 0, 100060, " + kAudit + ")",
                   ""},
        SchemaCase{
            "join_of_a_folder_to_itself", {}, key(100061, "100010", "100010", "0", "0"), "VOR4_KEY_CHECK_2"},
        SchemaCase{"mandatory_join_with_detail_without_master",
                   {},
                   key(100061, "100010", "100011", "1", "1"),
                   "VOR4_KEY_CHECK_3"},
        SchemaCase{
            "optional_join_with_detail_without_master", {}, key(100061, "100010", "100011", "0", "1"), ""},
        // Flags and code lists.
        SchemaCase{
            "folder_hidden_flag_two", {}, folder(100012, "SOBJ", "X", "X", "NULL", "2"), "VOR4_OBJ_CHECK_2"},
        SchemaCase{"folder_type_unknown", {}, folder(100012, "VIEW", "X", "X"), "VOR4_OBJ_CHECK_1"},
        SchemaCase{"expression_type_unknown",
                   {},
                   item(100051, "X", "X", "100010", "NULL", "'XX'"),
                   "VOR4_EXP_CHECK_1"},
        SchemaCase{"item_placement_six",
                   {},
                   item(100051, "X", "X", "100010", "NULL", "'CO'", "IT_PLACEMENT, ", "6, "),
                   "VOR4_EXP_CHECK_8"},
        SchemaCase{"item_placement_five",
                   {},
                   item(100051, "X", "X", "100010", "NULL", "'CO'", "IT_PLACEMENT, ", "5, "),
                   ""},
        SchemaCase{"data_type_fourteen",
                   {},
                   "UPDATE VOR4_EXPRESSIONS SET EXP_DATA_TYPE = 14 WHERE EXP_ID = 100050",
                   "VOR4_EXP_CHECK_2"},
        SchemaCase{"function_maximum_below_minimum",
                   {},
                   "UPDATE VOR4_FUNCTIONS SET FUN_MAXIMUM_ARGS = 1 WHERE FUN_ID = 8",
                   "VOR4_FUN_CHECK_1"},
        SchemaCase{"function_without_maximum",
                   {},
                   "UPDATE VOR4_FUNCTIONS SET FUN_MAXIMUM_ARGS = NULL WHERE FUN_ID = 8",
                   ""},
        SchemaCase{"gateway_paradigm_null_passes",
                   {},
                   "INSERT INTO VOR4_GATEWAYS (GW_ID, GW_TYPE, GW_GATEWAY_NAME, GW_PRODUCT_NAME, " +
                       audit("GW") + ") VALUES (100100, 'EGW', 'g', 'p', " + kAudit + ")",
                   ""},
        // Foreign keys have no referential action: a referenced row cannot be deleted.
        SchemaCase{"delete_business_area_of_a_folder",
                   {},
                   "DELETE FROM VOR4_BAS WHERE BA_ID = 100001",
                   "VOR4_OBJ_BA_FK"},
        SchemaCase{"delete_folder_with_items", {}, "DELETE FROM VOR4_OBJS WHERE OBJ_ID = 100010", "fk"},
        SchemaCase{"delete_user_owning_a_document",
                   {},
                   "DELETE FROM VOR4_VOR_USERS WHERE EU_ID = 100020",
                   "VOR4_DOC_EU_FK"},
        SchemaCase{"item_of_a_missing_folder", {}, item(100051, "X", "X", "999999"), "VOR4_IT_OBJ_FK"},
        SchemaCase{"delete_after_the_referring_rows",
                   {"DELETE FROM VOR4_ACCESS_PRIVS WHERE GD_DOC_ID = 100030"},
                   "DELETE FROM VOR4_DOCUMENTS WHERE DOC_ID = 100030",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs on ServerTest because it needs the created schema but no base rows. For PostgreSQL, NOT
// VALID means that existing rows were not checked; new rows are still held to the rule, which is
// why element_segment_type_nine expects a refusal.
TEST_F(ServerTest, DisabledCheckIsKeptNotValidOnTheStandIn) {
  run_operation("create");
  EXPECT_EQ(scalar("SELECT convalidated::text FROM pg_constraint WHERE conname = 'vor4_seg_check_3'"),
            "false");
  // Every unique key of more than one column keeps its name in the form that gives the native rule for
  // its columns as the server knows them: plain UNIQUE when all are NOT NULL, NULLS NOT DISTINCT when some
  // are, an exclusion constraint when none is.
  std::map<std::string, long> forms;
  for (const InstallStep& s : library().install()) {
    const std::string sql = s.sqlText;
    const auto at = sql.find(" UNIQUE (");
    // Keeps only added constraints with a comma after " UNIQUE (", that is, keys of two or more
    // columns. A single-column key has no mix of NULL and NOT NULL columns to tell apart.
    if (s.stepClass != AddConstraint || at == sql.npos || sql.find(',', at) == sql.npos) continue;
    // at is the space in front of UNIQUE, so searching back from at - 1 finds the space before the
    // constraint's name. The name is the word between the two.
    const auto name_at = sql.rfind(" ", at - 1) + 1;
    const std::string name = sql.substr(name_at, at - name_at);
    // " UNIQUE (" is nine characters long, so at + 9 is the first character inside the bracket.
    // The list runs up to the " )" that closes it.
    std::string columns = sql.substr(at + 9, sql.find(" )", at) - at - 9), list;
    // Turns A, B into 'A', 'B' for the IN list below. With "A, B" the first pass takes A and moves
    // start to 3; the second finds no comma, so min replaces npos with the length 4, takes B and
    // sets start to 6, which ends the loop.
    for (std::size_t start = 0; start <= columns.size();) {
      const auto comma = std::min(columns.find(", ", start), columns.size());
      list += (list.empty() ? "'" : ", '") + columns.substr(start, comma - start) + "'";
      start = comma + 2;
    }
    // Asks the server how many of the key's columns are NOT NULL, as a fraction: "2/3" means two
    // of three. Reading pg_attribute and not the step's text also takes in NOT NULL set by other
    // steps.
    const std::string not_null = scalar(
                                     "SELECT count(*) FILTER (WHERE a.attnotnull) || '/' || count(*) FROM "
                                     "pg_attribute a JOIN pg_class c ON "
                                     "c.oid = a.attrelid WHERE c.relname = lower('" +
                                     std::string(s.objectName) + "') AND upper(a.attname) IN (" + list + ")")
                                     .value_or("");
    // Reads the form through the index behind the constraint. contype is u for a unique constraint
    // and x for an exclusion constraint. A constraint that is not there gives "", which matches
    // none of the expected forms.
    const std::string found =
        scalar(
            "SELECT k.contype::text || CASE WHEN i.indnullsnotdistinct THEN ' nulls not distinct' ELSE '' "
            "END "
            "FROM pg_constraint k JOIN pg_index i ON i.indexrelid = k.conindid WHERE k.conname = lower('" +
            name + "')")
            .value_or("");
    const auto slash = not_null.find('/');
    const std::string all = not_null.substr(slash + 1), some = not_null.substr(0, slash);
    // "3/3" expects u, "2/3" expects u nulls not distinct and "0/3" expects x. The last split
    // matters because NULLS NOT DISTINCT makes two rows with NULL in all key columns conflict, and
    // such rows are possible only when no column is NOT NULL.
    const std::string expected = some == all ? "u" : some != "0" ? "u nulls not distinct" : "x";
    EXPECT_EQ(found, expected) << name << " (" << not_null << " NOT NULL)";
    ++forms[found];
  }
  // The totals, 35 keys in all, catch what the loop alone cannot: if the text search stopped
  // matching, it would check nothing and still pass. Adding a multi-column key, or changing
  // whether its columns may be NULL, means updating these numbers.
  EXPECT_EQ(forms, (std::map<std::string, long>{{"u", 20}, {"u nulls not distinct", 10}, {"x", 5}}));
}

}  // namespace
}  // namespace brinsql::test
