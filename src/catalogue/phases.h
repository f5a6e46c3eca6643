// The phase rules of the install catalogue: from the table definitions, the views, the stored functions,
// the seed rows and the demonstration set to the ordered list of install steps.
#pragma once

#include <cstdint>
#include <functional>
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

// How the definitions get the text of a view or stored function: from the file at `path` under the source
// tree's src/ directory. A file holds its statement and one final line feed, which belongs to the file,
// not to the statement, unless `keep_final_newline` says that the statement itself ends in one.
using TextReader = std::function<std::string(const std::string& path, bool keep_final_newline)>;

// The project's own definitions (every definition file), arranged in catalogue order; the texts of the
// views and stored functions through `read`.
Definitions project_definitions(const TextReader& read);

// Byte-order comparison of names, the order of constraints and indexes within the catalogue.
bool name_less(const std::string& a, const std::string& b);

}  // namespace brinsql::catalogue
