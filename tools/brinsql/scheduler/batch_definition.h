// The report definition that batch schedule reads: a JSON file naming the report, its owner and schedule,
// and its sheets with their queries, parameters and dependencies; checked whole before anything is written.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plsql/value.h"

namespace brinsql::scheduler {

// The kinds of repository element a query may depend on, as VOR4_BQ_DEPS types them.
struct DependencyKind {
  const char* name;  // in the report definition
  const char* type;  // BQD_TYPE
  const char* column;
};

struct QueryDef {
  std::string id;  // BQ_QUERY_ID; by default the query's number in the report
  std::string select, summary_select;
  std::optional<long> summary_id;
  std::vector<std::pair<std::string, std::string>> columns;  // name, type
  std::vector<std::pair<const DependencyKind*, long>> dependencies;
};

struct ParamDef {
  std::string name;
  std::vector<std::string> values;  // one to six
};

struct SheetDef {
  std::string name, id;
  std::vector<QueryDef> queries;
  std::vector<ParamDef> parameters;
};

struct ReportDef {
  std::string name, owner, workbook, repository;
  int unit = 0;
  long units = 1;
  bool auto_refresh = true;
  std::optional<long> expiry;
  plsql::Date first_run;
  std::vector<SheetDef> sheets;
  std::size_t query_count() const {
    std::size_t n = 0;
    for (const SheetDef& s : sheets) n += s.queries.size();
    return n;
  }
};

// The precisions (NUMBER(p)) of the repository's columns that take the definition's numbers, as the
// catalogue's table definitions declare them: BR_NUM_FREQ_UNITS and BR_EXPIRY of VOR4_BATCH_REPORTS; the
// element columns of VOR4_BQ_DEPS (BID_IT_ID, BFILD_FIL_ID, BFUND_FUN_ID) and the summary's SUMO_ID.
constexpr int kScheduleDigits = 22, kElementDigits = 10;

// The longest select text that the query's rows keep: four result SQL columns of 250 characters.
constexpr std::size_t kResultSqlPart = 250, kResultSqlParts = 4;

// `s` cut into parts of at most `width` characters (UTF-8), in order.
std::vector<std::string> parts_of(const std::string& s, std::size_t width);

// A definition that cannot be scheduled; nothing is written.
class DefinitionRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The definition in the file at `path`, its repository schema `default_repository` where it names none.
// Throws DefinitionRefused naming what is wrong.
ReportDef read_definition(const std::string& path, const std::string& default_repository);

}  // namespace brinsql::scheduler
