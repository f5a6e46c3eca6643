// The upgrade chain: 76 steps from a prior-release repository (tables VOR_...) to the current release.
//
// A step with action 1, 2 or 3 carries one statement that the tool executes unchanged; any other action is
// an operation that the tool performs itself, and the step carries no statement. The labels run without a
// gap: index 0 at "3.1.10.0.0", index i from 1 to 74 at "3.1.14.0." and i - 1, index 75 at "4.1.10.0.1".
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brinsql/brinsql.h"
#include "catalogue/model.h"
#include "upgrade/model.h"

namespace brinsql::upgrade {

namespace {

// The temporary function that derives a developer key from an element's name: letters a to z and A to Z,
// digits and - _ ! ~ * ( ) ' are kept, a blank becomes "_", every other character is dropped; an empty
// result becomes "ELEMENT"; the first 100 characters are returned in upper case. It exists from the step
// that creates it until the step that drops it, and only the copies call it.
constexpr const char* kCreateKeyFunction =
    "CREATE OR REPLACE FUNCTION MakeDeveloperKeyUpperValid(devKey VARCHAR2) RETURN VARCHAR2 IS "
    "validChars CONSTANT VARCHAR2(80) := "
    "'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_!~*()'''; "
    "keyText VARCHAR2(32767); oneChar VARCHAR2(8); "
    "BEGIN FOR i IN 1 .. NVL(LENGTH(devKey), 0) LOOP oneChar := SUBSTR(devKey, i, 1); "
    "IF oneChar = ' ' THEN keyText := keyText || '_'; "
    "ELSIF INSTR(validChars, oneChar) > 0 THEN keyText := keyText || oneChar; END IF; END LOOP; "
    "IF NVL(LENGTH(keyText), 0) = 0 THEN keyText := 'ELEMENT'; END IF; "
    "RETURN UPPER(SUBSTR(keyText, 1, 100)); END MakeDeveloperKeyUpperValid;";

constexpr const char* kDropKeyFunction = "DROP FUNCTION MakeDeveloperKeyUpperValid";

// Marks the current-release version row while the upgrade runs; "0.0" matches no step of the chain.
constexpr const char* kMarkVersionRow = "UPDATE VOR4_VERSIONS SET VER_RELEASE = '0.0'";

// With the prior parameter 1016 of type SP at "1", every user but PUBLIC and the user 100000 moves to the
// new security model.
constexpr const char* kSecurityModel =
    "UPDATE VOR4_VOR_USERS SET EU_SECURITY_MODEL = 1 WHERE EU_USERNAME <> 'PUBLIC' AND EU_ID <> 100000 AND "
    "(SELECT COUNT(*) FROM VOR4_APP_PARAMS WHERE APP_ID = 1016 AND APP_TYPE = 'SP' AND SP_VALUE = '1') = 1";

// Conditions of the prior releases 3.1.10.0.0 and 3.1.11.0.0 compared case-sensitively. The scalar subquery
// fails when the prior version table holds more than one row.
constexpr const char* kCaseSensitivity =
    "UPDATE VOR4_EXPRESSIONS SET P_CASE_SENSITIVE = 1 WHERE EXP_TYPE IN ('JP', 'FIL') AND "
    "(SELECT VER_RELEASE FROM VOR_VERSIONS) IN ('3.1.10.0.0', '3.1.11.0.0')";

std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::string label(std::size_t index) {
  if (index == 0) return "3.1.10.0.0";
  if (index == 75) return "4.1.10.0.1";
  return "3.1.14.0." + std::to_string(index - 1);
}

// Writes the chain in order; labels are given by position.
class ChainWriter {
 public:
  // An operation of the administration tool: no statement.
  void operation(int code, int mode = 0) { steps_.push_back({.action = code, .mode = mode}); }

  void statement(std::string sql, int action = 3) {
    steps_.push_back({.action = action, .mode = 0, .sql = std::move(sql)});
  }

  // The next copy of the copy list.
  void copy(int action = 3) {
    if (next_copy_ == copies_.size()) throw std::logic_error("upgrade chain: more copy steps than copies");
    statement(copy_statement(copies_[next_copy_++]), action);
  }

  void repair(RepairDef repair) { statement(repair_statement(repair)); }

  std::vector<StepDef> finish() {
    if (next_copy_ != copies_.size()) throw std::logic_error("upgrade chain: a copy has no step");
    if (steps_.size() != 75) throw std::logic_error("upgrade chain: 75 steps precede the last one");
    for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i].version = label(i);
    steps_[0].target = label(1);
    steps_[74].target = label(75);
    // The last step: from the earlier current-line release to the current one, by raising the minimum
    // client code version.
    steps_.push_back(StepDef{.version = label(75),
                             .target = BRINSQL_CURRENT_RELEASE,
                             .action = 2,
                             .mode = 2,
                             .sql = " UPDATE VOR4_VERSIONS SET VER_MIN_CODE_VER = '" +
                                    std::string{catalogue::kMinimumCodeVersion} + "' "});
    return std::move(steps_);
  }

 private:
  std::vector<StepDef> steps_;
  std::vector<CopyDef> copies_ = copy_defs();
  std::size_t next_copy_ = 0;
};

}  // namespace

std::string repair_statement(const RepairDef& repair) {
  const std::string key = repair.prefix + "_DEVELOPER_KEY";
  const std::string id = repair.prefix + "_ID";
  std::vector<std::string> group{key};
  if (!repair.scope.empty()) group.push_back(repair.scope);
  std::vector<std::string> types;
  for (const std::string& t : repair.types) types.push_back("'" + t + "'");

  const std::string group_list = join(group, ", ");
  const std::string matched = group.size() == 1 ? key : "(" + group_list + ")";
  std::string duplicates = "SELECT " + group_list + " FROM " + repair.table;
  if (!types.empty()) duplicates += " WHERE EXP_TYPE IN (" + join(types, ", ") + ")";
  duplicates += " GROUP BY " + group_list + " HAVING COUNT(*) > 1";
  return "UPDATE " + repair.table + " SET " + key + " = SUBSTR(" + key + ", 1, 100 - LENGTH(TO_CHAR(" + id +
         ")) - 1) || '_' || TO_CHAR(" + id + ") WHERE " + matched + " IN (" + duplicates + ")";
}

std::vector<StepDef> upgrade_steps() {
  ChainWriter w;
  w.operation(23, 2);  // 0: a prior release from 3.1.10.0.0 to 3.1.14.0.0
  w.operation(11, 1);  // 1
  w.operation(6);      // 2
  w.operation(22);     // 3
  w.statement(kMarkVersionRow);
  w.statement(kCreateKeyFunction);
  w.operation(9);  // 6: last operation before the copy
  w.copy();        // 7: VOR4_ACCESS_PRIVS
  w.copy();        // 8: VOR4_APP_PARAMS
  w.copy();        // 9: VOR4_BAS
  w.repair({.table = "VOR4_BAS", .prefix = "BA"});
  w.copy();  // 11: VOR4_BA_OBJ_LINKS
  w.copy();  // 12: VOR4_DBH_NODES
  w.repair({.table = "VOR4_DBH_NODES", .prefix = "DHN", .scope = "DHN_HI_ID"});
  w.copy();  // 14: VOR4_DOMAINS
  w.repair({.table = "VOR4_DOMAINS", .prefix = "DOM"});
  w.copy();  // 16: VOR4_VOR_USERS
  w.copy();  // 17: users of the prior document store
  w.statement(kSecurityModel);
  w.copy();  // 19: document grants
  w.copy();  // 20: VOR4_EXPRESSIONS
  w.repair({.table = "VOR4_EXPRESSIONS", .prefix = "EXP", .scope = "IT_OBJ_ID", .types = {"CI", "CO"}});
  w.repair({.table = "VOR4_EXPRESSIONS", .prefix = "EXP", .scope = "FIL_OBJ_ID", .types = {"FIL"}});
  w.statement(kCaseSensitivity);
  w.copy();         // 24: VOR4_EXP_DEPS
  w.operation(12);  // 25: at the place of VOR4_FREQ_UNITS
  w.copy();         // 26: VOR4_FUNCTIONS
  w.repair({.table = "VOR4_FUNCTIONS", .prefix = "FUN"});
  w.operation(17);  // 28
  w.copy();         // 29: VOR4_FUN_ARGUMENTS
  w.repair({.table = "VOR4_FUN_ARGUMENTS", .prefix = "FA", .scope = "FA_FUN_ID"});
  w.copy();  // 31: VOR4_FUN_CTGS
  w.repair({.table = "VOR4_FUN_CTGS", .prefix = "FC"});
  w.copy();  // 33: VOR4_FUN_FC_LINKS
  w.copy();  // 34: VOR4_GATEWAYS
  w.copy();  // 35: VOR4_HIERARCHIES
  w.repair({.table = "VOR4_HIERARCHIES", .prefix = "HI"});
  w.copy();  // 37: VOR4_HI_NODES
  w.repair({.table = "VOR4_HI_NODES", .prefix = "HN", .scope = "HN_HI_ID"});
  w.copy();  // 39: VOR4_HI_SEGMENTS
  w.copy();  // 40: VOR4_IG_EXP_LINKS
  w.copy();  // 41: VOR4_IHS_FK_LINKS
  w.copy();  // 42: VOR4_KEY_CONS
  w.repair({.table = "VOR4_KEY_CONS", .prefix = "KEY"});
  w.operation(16);  // 44
  w.copy();         // 45: VOR4_OBJS
  w.repair({.table = "VOR4_OBJS", .prefix = "OBJ"});
  w.copy();  // 47: VOR4_OBJ_DEPS
  w.copy();  // 48: VOR4_OBJ_JOIN_USGS
  w.copy();  // 49: VOR4_PLAN_TABLE
  w.copy();  // 50: VOR4_QPP_STATS
  w.copy();  // 51: VOR4_SEGMENTS
  w.copy();  // 52: VOR4_SEQUENCES
  w.copy();  // 53: VOR4_SQ_CRRLTNS
  w.copy();  // 54: VOR4_SUB_QUERIES
  w.repair({.table = "VOR4_SUB_QUERIES", .prefix = "SQ"});
  w.copy();   // 56: VOR4_SUMMARY_OBJS
  w.copy();   // 57: VOR4_SUMO_EXP_USGS from the item usages
  w.copy();   // 58: VOR4_SUMO_EXP_USGS from the design elements
  w.copy();   // 59: VOR4_SUM_BITMAPS
  w.copy(2);  // 60: VOR4_SUM_RFSH_SETS
  w.repair({.table = "VOR4_SUM_RFSH_SETS", .prefix = "SRS"});
  w.operation(18);  // 62: last operation while the key function exists
  w.statement(kDropKeyFunction, 1);
  w.operation(13);  // 64
  w.operation(10);  // 65
  w.operation(8);   // 66: the documents are in place after it
  w.repair({.table = "VOR4_DOCUMENTS", .prefix = "DOC"});
  w.operation(24);     // 68
  w.operation(19);     // 69
  w.operation(21);     // 70
  w.operation(20);     // 71
  w.operation(15, 1);  // 72
  w.operation(14, 1);  // 73
  w.operation(4, 1);   // 74: the repository is at 4.1.10.0.1 when it ends
  return w.finish();
}

}  // namespace brinsql::upgrade
