// The repository's schema as the library's install statements declare it, for the schema reference and
// the ER diagrams: tables with their columns, keys, checks, foreign keys, indexes and seed-row counts; the
// views, the sequence and the stored functions. Read from the statements expanded for the native server;
// no server is involved. The tables' purposes and the columns' meanings come from the definitions through
// the tool's facts.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"

namespace brinsql::tool {

struct ModelColumn {
  std::string name;
  std::string type;   // "VARCHAR2"
  std::string width;  // "240", "22,2" or ""
  bool not_null = false;
  std::string meaning;  // what the column holds, "" where the definitions say nothing
};

struct ModelConstraint {
  enum Kind { PrimaryKey, Unique, ForeignKey, Check } kind{};
  std::string name;
  std::string table;
  std::vector<std::string> columns;  // key columns; the referring columns of a foreign key
  std::string references;            // foreign key: the referenced table
  std::vector<std::string> referenced_columns;
  std::string condition;  // check
  bool disabled = false;  // check created without being enforced
};

struct ModelIndex {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
};

struct ModelTable {
  std::string name;
  std::string group;    // the definition file's group
  std::string purpose;  // what the table is for, "" where the definitions say nothing
  bool statistics = false;
  std::vector<ModelColumn> columns;
  std::vector<ModelConstraint> constraints;  // in catalogue order
  std::vector<ModelIndex> indexes;
  std::size_t seed_rows = 0;
};

struct ModelText {
  std::string name;
  std::string text;  // the statement as the native server receives it
};

struct SchemaModel {
  std::vector<ModelTable> tables;  // in catalogue order
  std::vector<ModelText> views;
  std::vector<ModelText> functions;
  std::vector<ModelText> sequences;
  const ModelTable* table(const std::string& name) const;
  // The foreign keys that refer to a table.
  std::vector<const ModelConstraint*> referring(const std::string& table) const;
};

class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the model from the install steps. Throws ModelError naming the step whose statement is not of the
// form the reader knows, or a table that no group holds.
SchemaModel read_schema_model(std::span<const InstallStep> install);

}  // namespace brinsql::tool
