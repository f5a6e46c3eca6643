// What the tool knows of the library's statements as structure, not as text to read back: the kind and
// name of every constraint that an install step adds, the table of every seed row and of every copy of the
// upgrade chain, the demonstration foreign keys, the prior release's identifier columns, what the chain's
// statements read of the prior release, the function registry's tables. The generator writes these facts from
// the same definitions as the library's tables (build/generated/tool_facts.cpp), indexed like the library's
// arrays; the lookups below check that the loaded library is the one they describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "brinsql/brinsql.h"

namespace brinsql::tool {

enum class ConstraintFact : std::uint8_t { None, PrimaryKey, Unique, ForeignKey, Check };

struct InstallFact {
  std::int32_t step_class;      // the step's class, which the lookup compares with the library's
  ConstraintFact constraint;    // the constraint that the step adds, None for any other step
  const char* constraint_name;  // its name, "" for none
  const char* insert_table;     // a seed row: the table that it fills, "" for any other step
};

struct UpgradeFact {
  std::int32_t action;      // the step's action, which the lookup compares with the library's
  const char* copy_target;  // a copy: the table that it fills, "" for any other step
};

// A demonstration foreign key: the install step that adds it, its table and its name.
struct DemoForeignKeyFact {
  std::size_t step;
  const char* table;
  const char* name;
};

// A prior-release table whose rows carry a repository identifier, and that identifier's column.
struct PriorIdentifierFact {
  const char* table;
  const char* column;
};

// A column of a prior-release relation that a statement of the upgrade chain reads ("" for the relation
// itself), by the index of the step: the relations that the install catalogue does not create.
struct PriorReadFact {
  std::size_t step;
  const char* relation;
  const char* column;
};

// Which columns of a unique key of more than one column may be null: the form in which a server whose own
// rule for nulls differs can enforce the key depends on it.
enum class KeyNulls : std::uint8_t { NoneNullable, SomeNotNull, AllNullable };

struct CompositeKeyFact {
  const char* constraint_name;
  KeyNulls nulls;
};

// A table's purpose (column "") or a column's meaning, as the definitions give it for the schema reference.
struct MeaningFact {
  const char* table;
  const char* column;
  const char* text;
};

// The loaded library's tables are not the ones that the tool was built with.
class FactsMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The facts of every install step and every upgrade step of `install` or `chain`, which must be the
// library's arrays as the tool was built with them; throws FactsMismatch otherwise.
std::span<const InstallFact> install_facts(std::span<const InstallStep> install);
std::span<const UpgradeFact> upgrade_facts(std::span<const UpgradeStep> chain);

std::span<const DemoForeignKeyFact> demo_foreign_keys();
std::span<const PriorIdentifierFact> prior_identifiers();
// What the chain's statements read of the prior release, in chain order; which prior relations are views.
std::span<const PriorReadFact> prior_reads();
bool is_prior_view(std::string_view relation);
// The tables of the function registry, the catalogue's group of them.
std::span<const char* const> registry_tables();
// The key of that name, if the catalogue has a unique key of more than one column of that name.
std::optional<KeyNulls> composite_key_nulls(std::string_view constraint_name);
// The purpose of a table (column "") or the meaning of one of its columns; "" where the definitions give
// none.
std::string_view meaning_of(std::string_view table, std::string_view column = {});

// A group of tables, one definition file's: its tables are kGroupTables[first] to [first + count - 1].
struct TableGroupFact {
  const char* name;
  const char* summary;
  std::size_t first, count;
};

// The generated arrays.
namespace facts {
extern const TableGroupFact kTableGroups[];
extern const std::size_t kNumTableGroups;
extern const char* const kGroupTables[];
extern const InstallFact kInstall[];
extern const std::size_t kNumInstall;
extern const UpgradeFact kUpgrade[];
extern const std::size_t kNumUpgrade;
extern const DemoForeignKeyFact kDemoForeignKeys[];
extern const std::size_t kNumDemoForeignKeys;
extern const PriorIdentifierFact kPriorIdentifiers[];
extern const std::size_t kNumPriorIdentifiers;
extern const PriorReadFact kPriorReads[];
extern const std::size_t kNumPriorReads;
extern const char* const kPriorViews[];
extern const std::size_t kNumPriorViews;
extern const char* const kRegistryTables[];
extern const std::size_t kNumRegistryTables;
extern const CompositeKeyFact kCompositeKeys[];
extern const std::size_t kNumCompositeKeys;
extern const MeaningFact kMeanings[];
extern const std::size_t kNumMeanings;
}  // namespace facts

}  // namespace brinsql::tool
