// The phase rules of the install catalogue: from the table definitions, the views, the stored functions,
// the seed rows and the demonstration set to the ordered list of install steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"

namespace brinsql::catalogue {

// A multi-line text that the build embeds as one statement: a view or a stored function.
struct NamedText {
  std::string name;
  std::string text;
};

struct Definitions {
  std::vector<Table> tables;                // in catalogue table order
  std::vector<std::string> stats_tables;    // the tables that carry the statistics classes
  std::vector<NamedText> views;             // in catalogue order
  std::vector<NamedText> functions;         // in catalogue order
  std::vector<SeedRows> first_seed_block;   // in insert order
  std::vector<SeedRows> second_seed_block;  // the rows written after the demonstration phases
  std::string sequence_table;               // the table whose seed row concerns the sequence, not a table
  DemoSet demo;
};

struct Step {
  std::int32_t step_class = 0;
  std::string object_name;
  std::string sql_text;
  // What the statement is, as the tool needs to know it (the library carries none of it): the kind and
  // name of the constraint that it adds, or the table that its seed row fills.
  std::optional<ConstraintKind> constraint{};
  std::string constraint_name{};
  std::string insert_table{};
};

// Every step of the catalogue in array order. Throws std::runtime_error naming the fault when the
// definitions break a rule of the model (unknown column, duplicate name or fixed identifier, a foreign key
// to a table without a primary key, a text that is not 7-bit ASCII ...).
std::vector<Step> build_install_catalogue(const Definitions& defs);

// The fixed order of the repository tables, with the statistics tables among them.
const std::vector<std::string>& catalogue_table_order();
const std::vector<std::string>& statistics_table_names();
// The tables whose rows make up the first and the second seed block, in insert order.
const std::vector<std::string>& first_seed_block_order();
const std::vector<std::string>& second_seed_block_order();

// The project's own definitions (every definition file), arranged in catalogue order. Views and functions
// are given by the caller, which reads them from their .sql files.
Definitions project_definitions(std::vector<NamedText> views, std::vector<NamedText> functions);

// Byte-order comparison of names, the order of constraints and indexes within the catalogue.
bool name_less(const std::string& a, const std::string& b);

}  // namespace brinsql::catalogue
