// What the upgrade over several connections (upgrade/staged_run.cpp) sends to a server: its lock, its
// staging schema, each connection's resolution of names and the move of the work into the repository's
// schema. Every text is one statement or query in the server's own spelling; a query's flags are numbers
// (1 or 0), which every driver returns alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinsql::tool {

class StagingQueries {
 public:
  virtual ~StagingQueries() = default;

  // One row, one column: the schema's own number as text (null where there is no such schema), which
  // names its staging schema and its lock.
  virtual std::string schema_number(std::string_view schema) const = 0;
  // One row, one column: 1 when this connection took the lock of the upgrades of the schema of that
  // number, else 0 (another connection holds it). The lock is the connection's and ends with it.
  virtual std::string try_lock(std::string_view number) const = 0;
  virtual std::string unlock(std::string_view number) const = 0;

  // One row, one column, 1 or 0: whether the schema exists.
  virtual std::string schema_exists(std::string_view schema) const = 0;
  // No row where the schema does not exist; else one row, one column: its comment ('' for none).
  virtual std::string schema_comment(std::string_view schema) const = 0;
  // The statements that create the schema with that comment.
  virtual std::vector<std::string> create_schema(std::string_view schema, std::string_view comment) const = 0;
  // Drops the schema: with what it holds, or only where it is empty; where it exists, or always.
  virtual std::string drop_schema(std::string_view schema, bool with_contents, bool if_exists) const = 0;

  // Makes the open transaction wait, idle, as long as the other connections work.
  virtual std::string keep_transaction_idle() const = 0;
  // A connection's resolution of names for the rest of its session: the staging schema (which creates
  // the unqualified names), the repository's schema, the stand-in objects.
  virtual std::string lane_search_path(std::string_view staging, std::string_view schema) const = 0;
  // Rows of two columns: the upper-case name of every table, view and sequence of the schema, and 1 where
  // it is a sequence, else 0.
  virtual std::string relations(std::string_view schema) const = 0;
  // Moves every table, view and sequence (but those that belong to a table and move with it) and every
  // function of the staging schema into the repository's schema.
  virtual std::string move_in(std::string_view staging, std::string_view schema) const = 0;

  // A key's statement ("ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (c, ...)", or UNIQUE) as the unique
  // index of the key's own name, which may be built beside the table's other indexes, and the statement
  // that makes it the key: the same constraint, of the same name, over the same index. Nothing for any
  // other statement, nor where the server has no such form.
  virtual std::optional<std::pair<std::string, std::string>> key_as_index(const std::string& alter) const = 0;
  // A foreign key's statement as the key added unchecked and then checked: the same constraint, in force
  // and checked, where the check reads the table it refers to without keeping others from reading it.
  // Nothing for any other statement, nor where the server has no such form.
  virtual std::optional<std::pair<std::string, std::string>> foreign_key_checked_after(
      const std::string& alter) const = 0;
};

}  // namespace brinsql::tool
