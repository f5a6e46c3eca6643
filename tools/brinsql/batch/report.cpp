/*
 * Turns the JSON text of a report definition into a checked ReportDefinition, or throws
 * ReportError at the first thing found wrong. parse_report reads the top-level keys and hands the
 * sheets to sheet_of, which hands its queries to query_of; small helpers check the single texts,
 * names, types and SELECTs on the way. A `where` text grows on the way down, for example "sheet 2,
 * query 1, column 3", and refuse puts it before the reason. No database is asked here: whether the
 * owner, the unit's row and the schema exist is looked up later by schedule_report.
 */
#include "batch/report.h"

#include <nlohmann/json.hpp>
#include <regex>

#include "printable.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

using nlohmann::json;

// Being [[noreturn]], it lets the checks below go on without an else or a return: code after a
// failed check is not reached.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw ReportError("report definition: " + where + ": " + why);
}

// A key holding JSON null counts as absent. An absent optional text gives "", which callers treat
// as not given, while a required one must be present and not empty. `max` is compared with the
// length in bytes, and 0 means no limit.
std::string text_of(const json& object, const std::string& key, const std::string& where, bool required,
                    std::size_t max = 0) {
  // contains must come first: operator[] on a const json may not be asked for a key that is not
  // there.
  if (!object.contains(key) || object[key].is_null()) {
    if (required) refuse(where, "\"" + key + "\" is missing");
    return {};
  }
  if (!object[key].is_string()) refuse(where, "\"" + key + "\" is not a text");
  std::string value = object[key].get<std::string>();
  if (required && value.empty()) refuse(where, "\"" + key + "\" is empty");
  if (max != 0 && value.size() > max)
    refuse(where, "\"" + key + "\" is longer than " + std::to_string(max) + " characters");
  return value;
}

// A plain identifier of at most 30 characters, in upper case: a result column's name.
std::string column_name(const std::string& name, const std::string& where) {
  // The name is later put into SQL without quotes, as a view column and after "batch_rec.", so
  // nothing beyond a plain identifier may pass.
  static const std::regex plain("[A-Za-z][A-Za-z0-9_]{0,29}");
  if (!std::regex_match(name, plain))
    refuse(where,
           in_quotes(name) + " is not a column name (a letter, then letters, digits or _, at most 30)");
  // Upper case makes "store" and "STORE" one name for the duplicate test in query_of.
  return upper(name);
}

// The pattern decides the form and the number checks decide the range: VARCHAR2(12345) fails the
// pattern, VARCHAR2(4001) passes it and fails the width check. No blanks are accepted, so
// NUMBER(10, 2) is refused and NUMBER(10,2) is taken.
std::string column_type(const std::string& type, const std::string& where) {
  static const std::regex types(
      "(VARCHAR2\\((\\d{1,4})\\))|(NUMBER(\\((\\d{1,2})(,(-?\\d{1,3}))?\\))?)|(DATE)", std::regex::icase);
  std::smatch m;
  if (!std::regex_match(type, m, types))
    refuse(where,
           in_quotes(type) + " is not a result column type (VARCHAR2(n), NUMBER, NUMBER(p[,s]) or DATE)");
  // Group 2 is the VARCHAR2 width and group 5 the NUMBER precision. The pattern limits them to
  // four and two digits, so stoi cannot overflow.
  if (m[2].matched && (std::stoi(m[2]) < 1 || std::stoi(m[2]) > 4000))
    refuse(where, "a VARCHAR2 width is 1 to 4000");
  if (m[5].matched && (std::stoi(m[5]) < 1 || std::stoi(m[5]) > 38))
    refuse(where, "a NUMBER precision is 1 to 38");
  return upper(type);
}

// One SELECT statement: no second statement may follow it.
std::string one_select(const std::string& sql, const std::string& where, std::size_t max) {
  const std::vector<std::string> statements = split_script(sql);
  // An empty text and a text of several statements both end here, because the count must be
  // exactly one.
  if (statements.size() != 1) refuse(where, "the query must be exactly one SELECT statement");
  const std::string s = trimmed(statements[0]);
  // WITH is let through too, as a query may open with a common table expression.
  if (!starts_with_ci(s, "SELECT") && !starts_with_ci(s, "WITH")) refuse(where, "the query must be a SELECT");
  if (s.size() > max) refuse(where, "the query is longer than " + std::to_string(max) + " characters");
  return s;
}

// Reads one query: its SELECT, its result columns in the given order, and the optional summary
// with its own SELECT and sumo_id.
ReportQuery query_of(const json& q, const std::string& where) {
  if (!q.is_object()) refuse(where, "a query is an object");
  ReportQuery out;
  // 1000 is what schedule_report can store, four columns of 250. The summary's SELECT goes into a
  // view but not into those columns, hence its larger limit.
  out.select = one_select(text_of(q, "select", where, true), where, 1000);
  if (!q.contains("columns") || !q["columns"].is_array() || q["columns"].empty())
    refuse(where, "\"columns\" lists the result columns");
  for (std::size_t i = 0; i < q["columns"].size(); ++i) {
    const json& c = q["columns"][i];
    const std::string at = where + ", column " + std::to_string(i + 1);
    if (!c.is_object()) refuse(at, "a column is an object with a name and a type");
    ResultColumn col{column_name(text_of(c, "name", at, true), at),
                     column_type(text_of(c, "type", at, true), at)};
    // The new column is compared with those before it and added afterwards, so it does not meet
    // itself.
    for (const ResultColumn& other : out.columns)
      if (other.name == col.name) refuse(at, "the column " + col.name + " is named twice");
    out.columns.push_back(std::move(col));
  }
  if (q.contains("summary") && !q["summary"].is_null()) {
    const json& s = q["summary"];
    const std::string at = where + ", summary";
    if (!s.is_object()) refuse(at, "a summary is an object with a select and a sumo_id");
    out.summary_select = one_select(text_of(s, "select", at, true), at, 32767);
    // The type is tested before get is called, and a fraction such as 100123.5 is refused. The
    // number is kept as text because it is written into the run package's ExecuteQuery call.
    if (!s.contains("sumo_id") || !s["sumo_id"].is_number_integer() || s["sumo_id"].get<long long>() <= 0)
      refuse(at, "\"sumo_id\" is the identifier of a summary, a positive whole number");
    out.sumo_id = std::to_string(s["sumo_id"].get<long long>());
  }
  return out;
}

// Takes either an element of "sheets" or, for a report with "queries" at the top, the whole
// definition. In the second case "name" is the report's name, so the sheet is called after the
// report.
ReportSheet sheet_of(const json& s, const std::string& where) {
  if (!s.is_object()) refuse(where, "a sheet is an object");
  ReportSheet sheet;
  // The default applies only when the key is missing; a null or empty name is refused.
  sheet.name = s.contains("name") ? text_of(s, "name", where, true, 240) : std::string("Sheet 1");
  if (s.contains("parameters")) {
    if (!s["parameters"].is_array()) refuse(where, "\"parameters\" is a list");
    for (std::size_t i = 0; i < s["parameters"].size(); ++i) {
      const json& p = s["parameters"][i];
      const std::string at = where + ", parameter " + std::to_string(i + 1);
      if (!p.is_object()) refuse(at, "a parameter is an object with a name and values");
      ReportParameter param{text_of(p, "name", at, true, 100), {}};
      // Six is the number of value columns, BP_VALUE1 to BP_VALUE6, in a parameter's row.
      if (!p.contains("values") || !p["values"].is_array() || p["values"].empty() || p["values"].size() > 6)
        refuse(at, "\"values\" lists one to six values");
      for (const json& v : p["values"]) {
        if (!v.is_string() || v.get<std::string>().size() > 250)
          refuse(at, "a value is a text of at most 250 characters");
        param.values.push_back(v.get<std::string>());
      }
      // Only the first value must have text; later ones may be empty strings.
      if (param.values.front().empty()) refuse(at, "the first value is empty");
      for (const ReportParameter& other : sheet.parameters)
        if (other.name == param.name) refuse(at, "the parameter " + param.name + " is named twice");
      sheet.parameters.push_back(std::move(param));
    }
  }
  if (!s.contains("queries") || !s["queries"].is_array() || s["queries"].empty())
    refuse(where, "\"queries\" lists the sheet's queries");
  for (std::size_t i = 0; i < s["queries"].size(); ++i)
    sheet.queries.push_back(query_of(s["queries"][i], where + ", query " + std::to_string(i + 1)));
  return sheet;
}

}  // namespace

// No unit has the id 0, which parse_report relies on to tell that no name matched.
const std::vector<FrequencyUnit>& frequency_units() {
  static const std::vector<FrequencyUnit> units = {{"minute", 2000}, {"hour", 2001},  {"day", 2002},
                                                   {"week", 2003},   {"month", 2004}, {"year", 2005}};
  return units;
}

// The whole text must match, so fractions of a second or a time zone are refused. "2028-02-29
// 08:00:00" passes, while "2027-02-29 08:00:00" fails because days[1] is 28 that year.
bool is_timestamp(const std::string& text) {
  static const std::regex form("(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  const int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  const int days[] = {
      31, (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes `days`; the order of these conditions keeps the index
  // within 0 to 11.
  return y >= 1 && mo >= 1 && mo <= 12 && d >= 1 && d <= days[mo - 1] && std::stoi(m[4]) < 24 &&
         std::stoi(m[5]) < 60 && std::stoi(m[6]) < 60;
}

ReportDefinition parse_report(const std::string& json_text) {
  json doc;
  try {
    // Only the parser's own error is translated here; the checks below throw ReportError
    // themselves.
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    throw ReportError(std::string("report definition: not JSON: ") + e.what());
  }
  const std::string top = "the report";
  if (!doc.is_object()) refuse(top, "the definition is a JSON object");
  ReportDefinition r;
  r.name = text_of(doc, "name", top, true, 100);
  r.owner = text_of(doc, "owner", top, true, 64);
  r.workbook = doc.contains("workbook") ? text_of(doc, "workbook", top, true, 240) : r.name;
  // An empty description stays unset and is stored as NULL.
  if (std::string d = text_of(doc, "description", top, false, 240); !d.empty()) r.description = d;
  if (!doc.contains("frequency") || !doc["frequency"].is_object())
    refuse(top, "\"frequency\" gives a unit and a count");
  const json& f = doc["frequency"];
  const std::string unit = text_of(f, "unit", "the frequency", true);
  std::string known;
  // One pass both looks for the unit and collects the names for the error message. The match is
  // exact, so "Day" is unknown.
  for (const FrequencyUnit& u : frequency_units()) {
    known += (known.empty() ? "" : ", ") + u.name;
    if (u.name == unit) r.unit = u;
  }
  if (r.unit.id == 0) refuse("the frequency", "unknown unit " + in_quotes(unit) + " (known: " + known + ")");
  if (f.contains("count")) {
    // The upper bound is checked while the value is still a long long, so the cast to long below
    // cannot lose digits.
    if (!f["count"].is_number_integer() || f["count"].get<long long>() < 1 ||
        f["count"].get<long long>() > 1000000)
      refuse("the frequency", "\"count\" is a whole number of units, at least 1");
    r.units = static_cast<long>(f["count"].get<long long>());
  }
  if (doc.contains("auto_refresh")) {
    if (!doc["auto_refresh"].is_boolean()) refuse(top, "\"auto_refresh\" is true or false");
    r.auto_refresh = doc["auto_refresh"].get<bool>();
  }
  if (doc.contains("expiry") && !doc["expiry"].is_null()) {
    if (!doc["expiry"].is_number() || doc["expiry"].get<double>() < 0)
      refuse(top, "\"expiry\" is a number of days, not negative");
    // The number is kept as its JSON text, 10 as "10" and 0.5 as "0.5", since it goes into the
    // INSERT as it stands.
    r.expiry = doc["expiry"].dump();
  }
  r.first_run = text_of(doc, "first_run", top, true);
  if (!is_timestamp(r.first_run))
    refuse(top, "\"first_run\" is a date and time written YYYY-MM-DD HH24:MI:SS");
  if (std::string s = text_of(doc, "schema", top, false); !s.empty()) r.schema = s;
  if (doc.contains("sheets")) {
    if (doc.contains("queries")) refuse(top, "give either \"sheets\" or \"queries\", not both");
    if (!doc["sheets"].is_array() || doc["sheets"].empty())
      refuse(top, "\"sheets\" lists the report's sheets");
    for (std::size_t i = 0; i < doc["sheets"].size(); ++i)
      r.sheets.push_back(sheet_of(doc["sheets"][i], "sheet " + std::to_string(i + 1)));
  } else {
    r.sheets.push_back(sheet_of(doc, top));
  }
  // Compares each sheet with those before it. Two sheets without a name both become "Sheet 1", so
  // the second is refused here.
  for (std::size_t i = 0; i < r.sheets.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (r.sheets[k].name == r.sheets[i].name)
        refuse("sheet " + std::to_string(i + 1), "the sheet name is used twice");
  return r;
}

}  // namespace brinsql::tool
