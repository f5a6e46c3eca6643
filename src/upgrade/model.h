// The model of the upgrade chain, read by the build-time generator.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brinsql::upgrade {

struct StepDef {
  std::string version{};                // version label at which the step applies
  std::optional<std::string> target{};  // label reached after the step (milestones only)
  int action = 0;
  int mode = 0;
  std::optional<std::string> sql{};  // the statement, one line, or none where the action needs none
};

// The whole chain in order of application, the last step included.
std::vector<StepDef> upgrade_steps();

// ---------------------------------------------------------------------------------------------------------
// The copies: each one INSERT ... SELECT from the prior-release tables into a current-release table.

// One target column of a copy and the SQL expression that fills it; an empty value stands for the source
// column of the same name.
struct ColumnCopy {
  std::string column{};
  std::string value{};
};

// How a copy fills the standard columns of its target.
enum class StandardColumns {
  Audit,  // p_ELEMENT_STATE 0, p_CREATED_BY and p_UPDATED_BY USER, both dates SYSDATE, NOTM = `notm`
  None,   // the target has no audit block; what it has of the standard columns the entry names
};

struct CopyDef {
  std::string target{};  // the current-release table
  std::string prefix{};  // the target's short name, which names its audit columns
  std::string source{};  // the FROM clause: a prior-release table, or several joined by `filter`
  std::string filter{};  // the WHERE clause, empty for every row
  std::vector<ColumnCopy> columns{};
  StandardColumns standard = StandardColumns::Audit;
  std::string notm = "NOTM";  // the value of NOTM under StandardColumns::Audit
};

// The 36 copies in chain order.
std::vector<CopyDef> copy_defs();

// The one-line INSERT ... SELECT of a copy.
std::string copy_statement(const CopyDef& copy);

// ---------------------------------------------------------------------------------------------------------
// The developer-key repairs.

// A repair gives every row whose developer key occurs more than once within its scope the key cut to
// 100 - n - 1 characters, "_" and its identifier of n digits.
struct RepairDef {
  std::string table{};
  std::string prefix{};  // short name: the key column is p_DEVELOPER_KEY, the identifier p_ID
  std::string scope{};   // the column that equal keys must also share, empty for the whole table
  std::vector<std::string>
      types{};  // where given, the groups are counted among rows of these EXP_TYPE values
};

// The one-line UPDATE of a repair.
std::string repair_statement(const RepairDef& repair);

}  // namespace brinsql::upgrade
