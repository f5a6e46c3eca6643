// What `verify` (verify/verify.cpp) reads a repository with: the server's catalog read as facts of one
// normal form, so that the live repository and the one the catalogue makes in a scratch schema compare
// alike. Every text is one statement or query in the server's own spelling; a query's flags are numbers
// (1 or 0), which every driver returns alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

class VerifyQueries {
 public:
  virtual ~VerifyQueries() = default;

  // One row, one column: the connection's current schema as an identifier; null where there is none.
  virtual std::string current_schema() const = 0;
  // One row, one column, 1 or 0: whether the schema, or the role, exists.
  virtual std::string schema_exists(std::string_view schema) const = 0;
  virtual std::string role_exists(std::string_view role) const = 0;
  // Resolves unqualified names in `schema` (an identifier), then among the stand-in objects in `standin`
  // (where not empty), until the transaction ends.
  virtual std::string search_path(std::string_view schema, std::string_view standin) const = 0;

  // Queries of the repository in the schema first on the search path, each of rows of four columns:
  // kind, object, owning table ('' for none), description. Its relations, columns, constraints, indexes
  // and the rest, and what every user (PUBLIC) may do with its objects.
  virtual std::vector<std::string> facts() const = 0;
  // Where a grantee's privileges are compared: the query that names the grantee (and whether the
  // privileges on the schema count) for the rest of the transaction, then the query of those privileges.
  virtual std::string name_grantee(std::string_view grantee, bool schema_usage) const = 0;
  virtual std::string grant_facts() const = 0;

  // Rows of one column: each row of the table (a lower-case plain name) as a JSON object keyed by its
  // lower-case column names.
  virtual std::string rows_as_json(std::string_view table) const = 0;
  // One row, one column, 1 or 0: whether the current schema holds the prior release's version table.
  virtual std::string holds_prior_release() const = 0;
};

}  // namespace brinsql::tool
