// The model of the upgrade chain, read by the build-time generator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"

namespace brinsql::upgrade {

struct StepDef {
  std::string version{};                // version label at which the step applies
  std::optional<std::string> target{};  // label reached after the step (milestones only)
  int action = 0;                       // an UpgradeAction code
  int mode = 0;                         // an UpgradeMode code
  std::optional<std::string> sql{};     // the statement, one line, or none where the action needs none
  std::string copy_target{};            // a copy: the table that it fills (for the tool, not the library)
};

// The whole chain in order of application, the last step included, for the current-release tables (whose
// short names prefix the audit columns that the copies and repairs fill).
std::vector<StepDef> upgrade_steps(const std::vector<catalogue::Table>& tables);

// ---------------------------------------------------------------------------------------------------------
// The prior release: every table whose rows carry a repository identifier, with that identifier's column,
// and the prior document store's documents, whose ids become DOC_ID. The new identifier sequence starts
// above all of them.

struct PriorIdentifier {
  std::string table{};
  std::string column{};
};

std::vector<PriorIdentifier> prior_identifiers();

// The relations of the prior release that are views, not tables.
std::vector<std::string> prior_views();

// ---------------------------------------------------------------------------------------------------------
// What a statement reads: every relation that it names outside its INSERT target, with the columns that it
// takes from each. A column is resolved by its qualifier (a relation's name or alias) or, unqualified, to
// the one relation of its query block; a block of several relations must qualify its columns. A column of
// a derived table is no column of a relation, and NEXTVAL or CURRVAL after a name is a sequence's. Names are
// given as written, folded to upper case.

struct ColumnRead {
  std::string relation{};
  std::string column{};  // "" for the relation itself (`SELECT COUNT(*) FROM t`)
  bool operator==(const ColumnRead&) const = default;
};

// The reads of one statement in order of first appearance, each once, a relation's own entry ("") before
// its columns. A statement other than SELECT, INSERT, UPDATE or DELETE reads nothing. Throws
// std::invalid_argument for a column that it cannot resolve, naming the column.
std::vector<ColumnRead> statement_reads(std::string_view sql);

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
  std::string target{};  // the current-release table; its short name names the audit columns
  std::string name{};    // how the chain names the copy where several fill one target; empty: the target
  std::string source{};  // the FROM clause: a prior-release table, or several joined by `filter`
  std::string filter{};  // the WHERE clause, empty for every row
  std::vector<ColumnCopy> columns{};
  StandardColumns standard = StandardColumns::Audit;
  std::string notm = "NOTM";  // the value of NOTM under StandardColumns::Audit
};

// The 36 copies, each named once by the chain.
std::vector<CopyDef> copy_defs();

// The name by which the chain takes the copy.
std::string copy_name(const CopyDef& copy);

// The one-line INSERT ... SELECT of a copy into `target`, the table that copy.target names.
std::string copy_statement(const CopyDef& copy, const catalogue::Table& target);

// What keeps a copy from filling its table, one line each: a target that is not a current-release table,
// a column that the target does not have, a column filled twice, a NOT NULL column that the copy leaves
// empty. Empty when the copy fits.
std::vector<std::string> copy_faults(const CopyDef& copy, const std::vector<catalogue::Table>& tables);

// ---------------------------------------------------------------------------------------------------------
// The developer-key repairs.

// A repair gives every row whose developer key occurs more than once within its scope the key cut to
// 100 - n - 1 characters, "_" and its identifier of n digits.
struct RepairDef {
  std::string table{};  // its short name p names the key column p_DEVELOPER_KEY and the identifier p_ID
  std::string scope{};  // the column that equal keys must also share, empty for the whole table
  std::vector<std::string>
      types{};  // where given, the groups are counted among rows of these EXP_TYPE values
};

// The one-line UPDATE of a repair.
std::string repair_statement(const RepairDef& repair, const catalogue::Table& table);

}  // namespace brinsql::upgrade
