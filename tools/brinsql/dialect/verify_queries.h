// What `verify` (verify/verify.cpp) reads a repository with: the server's catalog read as facts of one
// normal form, so that the live repository and the one the catalogue makes in a scratch schema compare
// alike. Every text is one statement or query in the server's own spelling; a query's flags are numbers
// (1 or 0), which every driver returns alike.
//
// The scratch schema is one that every user may make objects in without any privilege on the database
// beyond the ordinary ones, private to the session and emptied by the rollback that ends verify. The
// schema itself is therefore not made anew: the privileges that the grant operation gives on the
// repository's schema are judged on the live schema, granted anew there inside the same transaction.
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
  // One row, one column, 1 or 0: whether the role exists.
  virtual std::string role_exists(std::string_view role) const = 0;

  // One row: 1 or 0, whether the connected user may make the scratch schema; the privilege it needs, the
  // kind and name of the object it is held on, and the role that grants it.
  virtual std::string scratch_allowed() const = 0;
  // The statement that makes the scratch schema for the rest of the transaction and resolves names in it,
  // then the query of one row, one column: its name as an identifier.
  virtual std::string make_scratch() const = 0;
  virtual std::string scratch_schema() const = 0;

  // Resolves unqualified names in `schema` (an identifier), then among the stand-in objects in `standin`
  // (where not empty), until the transaction ends; the scratch schema's objects never hide them.
  virtual std::string search_path(std::string_view schema, std::string_view standin) const = 0;

  // Queries of the repository in the schema first on the search path, each of rows of four columns:
  // kind, object, owning table ('' for none), description. Its relations, columns, constraints, indexes
  // and the rest, and what every user (PUBLIC) may do with its objects.
  virtual std::vector<std::string> facts() const = 0;
  // Where a grantee's privileges are compared: the query that names the grantee for the rest of the
  // transaction, then the query of its privileges on the repository's objects.
  virtual std::string name_grantee(std::string_view grantee) const = 0;
  virtual std::string grant_facts() const = 0;

  // The grantee's privileges on the repository's schema itself (the current one), as a query of the same
  // rows: all of them, or only those that the schema's owner granted.
  virtual std::string schema_grant_facts(bool granted_by_owner) const = 0;
  // One row, one column, 1 or 0: whether the connected user grants and revokes on `schema` (an
  // identifier) as its owner.
  virtual std::string grants_as_owner(std::string_view schema) const = 0;
  // The statement that takes back every privilege on `schema` that its owner granted the grantee, so that
  // what the grant operation gives there can be read alone.
  virtual std::string revoke_schema_privileges(std::string_view schema, std::string_view grantee) const = 0;

  // Rows of two columns: of the tables named (lower-case plain names) that `schema` (an identifier) holds,
  // those whose rows the connected user may not read, each with its owner.
  virtual std::string unreadable_tables(std::string_view schema,
                                        const std::vector<std::string>& tables) const = 0;
  // Rows of one column: each row of the table (a lower-case plain name) as a JSON object keyed by its
  // lower-case column names.
  virtual std::string rows_as_json(std::string_view table) const = 0;
  // One row, one column, 1 or 0: whether the current schema holds the prior release's version table.
  virtual std::string holds_prior_release() const = 0;
};

}  // namespace brinsql::tool
