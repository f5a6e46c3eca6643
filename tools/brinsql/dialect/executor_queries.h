// What the PL/SQL executor (plsql/) sends to the server that stands in for the native one: the spellings
// of the code's SQL that differ there, its own stand-in objects beside the prelude, its dictionary of
// compiled units, the job queue of DBMS_JOB and the set-up of its session. Parameters are $1, $2, ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

class ExecutorQueries {
 public:
  virtual ~ExecutorQueries() = default;

  // ---- The code's SQL
  // SYSDATE: the session's clock where a run has fixed one, else the server's, to the second.
  virtual std::string_view sysdate() const = 0;
  // name.NEXTVAL and name.CURRVAL, `name` the sequence's name as a string literal.
  virtual std::string sequence_value(std::string_view name, bool next) const = 0;
  // Rows of one column: the upper-case names of the columns of the relations that `relations` (string
  // literals, joined by ", ") name, each as the search path finds it.
  virtual std::string column_names(std::string_view relations) const = 0;

  // ---- The executor's own stand-in objects
  // The script that creates them; its digest marks their version.
  virtual std::string_view standin_objects() const = 0;
  // One row, one column: the mark that they carry, '' where they are not there.
  virtual std::string_view standin_mark() const = 0;
  // The statements that install them, marked by `mark` (a string literal), one after another in the
  // transaction that the prelude's installer has begun; statements of a script, each ending in ";".
  virtual std::string install_standin(std::string_view mark) const = 0;

  // ---- The dictionary of compiled units: $1 the schema, $2 the unit's name, $3 its kind
  // One row of one column, the unit's source, where there is the unit.
  virtual std::string_view unit_source() const = 0;
  // Stores the source $4 as the unit's, in place of any before.
  virtual std::string_view store_unit() const = 0;

  // ---- DBMS_JOB's queue
  // Submits a job of schema $1 that runs $2 first at $3 and then at the dates that $4 gives; one row, one
  // column: its number.
  virtual std::string_view submit_job() const = 0;
  // Job $1: removed; its next date set to $2; marked broken or not by $2 (a broken job that is mended
  // starts its count of failures again).
  virtual std::string_view remove_job() const = 0;
  virtual std::string_view set_job_next_date() const = 0;
  virtual std::string_view set_job_broken() const = 0;

  // ---- The scheduling tool
  // The run package that batch schedule writes for a report: specification, a line "/", body, with the
  // placeholders <REPOSITORY>, <STAMP>, <REPORT_ID> and <QUERIES> (a line of its own).
  virtual std::string_view batch_run_package() const = 0;

  // ---- The session
  // One row, one column: the connection's current schema.
  virtual std::string_view current_schema() const = 0;
  // One row of two columns for schema $1, none where it does not exist: the role whose code its units are
  // (its owner; for a schema of the database owner's role, the database's owner) and the connected user.
  virtual std::string_view units_owner() const = 0;
  // Statements that resolve names in `schema` (an identifier), then among the stand-in objects, and fix
  // the session's clock at `clock` (a string literal 'YYYY-MM-DD HH24:MI:SS').
  virtual std::vector<std::string> configure_session(std::string_view schema,
                                                     std::string_view clock) const = 0;
};

}  // namespace brinsql::tool
