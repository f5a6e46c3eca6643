// The upgrade chain: 76 steps from a prior-release repository (tables VOR_...) to the current release.
//
// A step of a statement action (UpgradeAction 1 to 3) carries one statement that the tool executes
// unchanged; any other action is an operation that the tool performs itself, and the step carries none. The
// labels run without a gap: index 0 at "3.1.10.0.0", index i from 1 to 74 at "3.1.14.0." and i - 1, index 75
// at "4.1.10.0.1".
#include <algorithm>
#include <set>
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
  explicit ChainWriter(const std::vector<catalogue::Table>& tables) : tables_(tables) {}

  // An operation of the administration tool: no statement.
  void operation(UpgradeAction action, UpgradeMode mode = ModeWithinRelease) {
    steps_.push_back({.action = action, .mode = mode});
  }

  void statement(std::string sql, UpgradeAction action = ActionStatement) {
    steps_.push_back({.action = action, .mode = ModeWithinRelease, .sql = std::move(sql)});
  }

  // The copy of that name (the target table, or the name that the copy list gives it).
  void copy(const std::string& name, UpgradeAction action = ActionStatement) {
    const auto it =
        std::find_if(copies_.begin(), copies_.end(), [&](const CopyDef& c) { return copy_name(c) == name; });
    if (it == copies_.end()) throw std::logic_error("upgrade chain: no copy " + name);
    if (!taken_.insert(name).second) throw std::logic_error("upgrade chain: copy " + name + " taken twice");
    statement(copy_statement(*it, table(it->target)), action);
    steps_.back().copy_target = it->target;
  }

  // A repair of a table that has the key, the identifier and the scope that the repair names.
  void repair(const RepairDef& repair) {
    const catalogue::Table& t = table(repair.table);
    const std::string p = catalogue::column_prefix(t);
    std::vector<std::string> named = {p + "DEVELOPER_KEY", p + "ID"};
    if (!repair.scope.empty()) named.push_back(repair.scope);
    if (!repair.types.empty()) named.push_back("EXP_TYPE");
    const std::vector<catalogue::Column> columns = catalogue::expanded_columns(t);
    for (const std::string& name : named)
      if (std::none_of(columns.begin(), columns.end(),
                       [&](const catalogue::Column& c) { return c.name == name; }))
        throw std::logic_error("upgrade chain: the repair of " + t.name + " names " + name +
                               ", which it lacks");
    statement(repair_statement(repair, t));
  }

  std::vector<StepDef> finish() {
    for (const CopyDef& c : copies_)
      if (!taken_.count(copy_name(c)))
        throw std::logic_error("upgrade chain: copy " + copy_name(c) + " has no step");
    if (steps_.size() != 75) throw std::logic_error("upgrade chain: 75 steps precede the last one");
    for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i].version = label(i);
    steps_[0].target = label(1);
    steps_[74].target = label(75);
    // The last step: from the earlier current-line release to the current one, by raising the minimum
    // client code version.
    steps_.push_back(StepDef{.version = label(75),
                             .target = BRINSQL_CURRENT_RELEASE,
                             .action = ActionClosingStatement,
                             .mode = ModeWholeRelease,
                             .sql = " UPDATE VOR4_VERSIONS SET VER_MIN_CODE_VER = '" +
                                    std::string{catalogue::kMinimumCodeVersion} + "' "});
    return std::move(steps_);
  }

 private:
  const catalogue::Table& table(const std::string& name) const {
    for (const catalogue::Table& t : tables_)
      if (t.name == name) return t;
    throw std::logic_error("upgrade chain: no table " + name);
  }

  const std::vector<catalogue::Table>& tables_;
  std::vector<StepDef> steps_;
  std::vector<CopyDef> copies_ = copy_defs();
  std::set<std::string> taken_;
};

}  // namespace

std::string repair_statement(const RepairDef& repair, const catalogue::Table& table) {
  const std::string key = catalogue::column_prefix(table) + "DEVELOPER_KEY";
  const std::string id = catalogue::column_prefix(table) + "ID";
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

std::vector<StepDef> upgrade_steps(const std::vector<catalogue::Table>& tables) {
  ChainWriter w(tables);
  w.operation(ActionConvertPrior, ModeWholeRelease);  // a prior release from 3.1.10.0.0 to 3.1.14.0.0
  w.operation(ActionCreateTables, ModeReleaseEdge);
  w.operation(ActionCreateSequence);
  w.operation(ActionWriteVersionRow);
  w.statement(kMarkVersionRow);
  w.statement(kCreateKeyFunction);
  w.operation(ActionBeforeCopy);  // last operation before the copy
  w.copy("VOR4_ACCESS_PRIVS");
  w.copy("VOR4_APP_PARAMS");
  w.copy("VOR4_BAS");
  w.repair({.table = "VOR4_BAS"});
  w.copy("VOR4_BA_OBJ_LINKS");
  w.copy("VOR4_DBH_NODES");
  w.repair({.table = "VOR4_DBH_NODES", .scope = "DHN_HI_ID"});
  w.copy("VOR4_DOMAINS");
  w.repair({.table = "VOR4_DOMAINS"});
  w.copy("VOR4_VOR_USERS");
  w.copy("VOR4_VOR_USERS from the document store");
  w.statement(kSecurityModel);
  w.copy("VOR4_ACCESS_PRIVS from the document grants");
  w.copy("VOR4_EXPRESSIONS");
  w.repair({.table = "VOR4_EXPRESSIONS", .scope = "IT_OBJ_ID", .types = {"CI", "CO"}});
  w.repair({.table = "VOR4_EXPRESSIONS", .scope = "FIL_OBJ_ID", .types = {"FIL"}});
  w.statement(kCaseSensitivity);
  w.copy("VOR4_EXP_DEPS");
  w.operation(ActionSeedUncopiedTables);  // at the place of VOR4_FREQ_UNITS
  w.copy("VOR4_FUNCTIONS");
  w.repair({.table = "VOR4_FUNCTIONS"});
  w.operation(ActionSeedRegistry);
  w.copy("VOR4_FUN_ARGUMENTS");
  w.repair({.table = "VOR4_FUN_ARGUMENTS", .scope = "FA_FUN_ID"});
  w.copy("VOR4_FUN_CTGS");
  w.repair({.table = "VOR4_FUN_CTGS"});
  w.copy("VOR4_FUN_FC_LINKS");
  w.copy("VOR4_GATEWAYS");
  w.copy("VOR4_HIERARCHIES");
  w.repair({.table = "VOR4_HIERARCHIES"});
  w.copy("VOR4_HI_NODES");
  w.repair({.table = "VOR4_HI_NODES", .scope = "HN_HI_ID"});
  w.copy("VOR4_HI_SEGMENTS");
  w.copy("VOR4_IG_EXP_LINKS");
  w.copy("VOR4_IHS_FK_LINKS");
  w.copy("VOR4_KEY_CONS");
  w.repair({.table = "VOR4_KEY_CONS"});
  w.operation(ActionSkipKeyItems);
  w.copy("VOR4_OBJS");
  w.repair({.table = "VOR4_OBJS"});
  w.copy("VOR4_OBJ_DEPS");
  w.copy("VOR4_OBJ_JOIN_USGS");
  w.copy("VOR4_PLAN_TABLE");
  w.copy("VOR4_QPP_STATS");
  w.copy("VOR4_SEGMENTS");
  w.copy("VOR4_SEQUENCES");
  w.copy("VOR4_SQ_CRRLTNS");
  w.copy("VOR4_SUB_QUERIES");
  w.repair({.table = "VOR4_SUB_QUERIES"});
  w.copy("VOR4_SUMMARY_OBJS");
  w.copy("VOR4_SUMO_EXP_USGS");  // from the item usages
  w.copy("VOR4_SUMO_EXP_USGS from the design elements");
  w.copy("VOR4_SUM_BITMAPS");
  w.copy("VOR4_SUM_RFSH_SETS", ActionClosingStatement);
  w.repair({.table = "VOR4_SUM_RFSH_SETS"});
  w.operation(ActionMoveDocuments);  // last operation while the key function exists
  w.statement(kDropKeyFunction, ActionDropStatement);
  w.operation(ActionRemoveLeftOut);
  w.operation(ActionAfterLeftOutRemoval);
  w.operation(ActionDocumentsInPlace);  // the documents are in place after it
  w.repair({.table = "VOR4_DOCUMENTS"});
  w.operation(ActionAddKeys);
  w.operation(ActionAddForeignKeys);
  w.operation(ActionAddChecks);
  w.operation(ActionCreateIndexes);
  w.operation(ActionCreateFunctions, ModeReleaseEdge);
  w.operation(ActionCreateViews, ModeReleaseEdge);
  w.operation(ActionCheckComplete, ModeReleaseEdge);  // the repository is at 4.1.10.0.1 when it ends
  return w.finish();
}

}  // namespace brinsql::upgrade
