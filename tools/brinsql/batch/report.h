// A scheduled report as the scheduling tool takes it: a report definition in JSON.
//
//   {"name": "Sales by store", "owner": "SCOTT", "workbook": "Sales", "description": "…",
//    "frequency": {"unit": "day", "count": 1}, "auto_refresh": true, "expiry": 10,
//    "first_run": "2027-01-05 08:00:00", "schema": "vor_batch",
//    "sheets": [{"name": "Stores",
//                "parameters": [{"name": "Region", "values": ["North"]}],
//                "queries": [{"select": "SELECT …", "columns": [{"name": "STORE", "type": "VARCHAR2(40)"}],
//                             "summary": {"select": "SELECT …", "sumo_id": 100123}}]}]}
//
// "queries" may stand at the top instead of "sheets", for a report of one sheet. Every name and type is
// checked here, and every SELECT is one statement, before anything reaches a server.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinsql::tool {

class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ResultColumn {
  std::string name;  // an identifier, upper case
  std::string type;  // VARCHAR2(n), NUMBER, NUMBER(p), NUMBER(p,s) or DATE, as the result table declares it
};

struct ReportQuery {
  std::string select;  // the query whose rows the base view gives, at most 1000 characters
  std::vector<ResultColumn> columns;
  std::optional<std::string> summary_select;  // the summary view's query
  std::optional<std::string> sumo_id;         // the summary it reads
};

struct ReportParameter {
  std::string name;
  std::vector<std::string> values;  // one to six
};

struct ReportSheet {
  std::string name;
  std::vector<ReportParameter> parameters;
  std::vector<ReportQuery> queries;
};

// The refresh frequency units of the repository's seed rows, by their names here.
struct FrequencyUnit {
  std::string name;  // minute, hour, day, week, month, year
  int id = 0;        // its row in VOR4_FREQ_UNITS
};
const std::vector<FrequencyUnit>& frequency_units();

struct ReportDefinition {
  std::string name;
  std::string owner;  // a repository user (EU_USERNAME)
  std::string workbook;
  std::optional<std::string> description;
  FrequencyUnit unit;
  long units = 1;
  bool auto_refresh = true;
  std::optional<std::string> expiry;  // days, a decimal number
  std::string first_run;              // YYYY-MM-DD HH24:MI:SS
  std::optional<std::string> schema;  // the batch user's schema; default: the connection's current one
  std::vector<ReportSheet> sheets;
};

// Reads and checks a definition; ReportError names what is wrong.
ReportDefinition parse_report(const std::string& json_text);

// A date and time written YYYY-MM-DD HH24:MI:SS with a valid calendar date, or nothing.
bool is_timestamp(const std::string& text);

}  // namespace brinsql::tool
