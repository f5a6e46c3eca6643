/*
 * Turns a JSON report definition into a ReportDef, or throws DefinitionRefused at the first thing
 * it finds wrong. The text is parsed with a callback that watches for repeated keys, then read
 * field by field through small lambdas that share the ReportDef being filled. The order matters:
 * the unit and the first run are settled first, because the limits on the step count and the
 * expiry are worked out from them. Sheets follow, each taking its queries and then its parameters,
 * with one query counter running through the whole report.
 */
#include "scheduler/batch_definition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "plsql/value.h"
#include "printable.h"
#include "regular_file.h"

namespace brinsql::scheduler {

using namespace plsql;

namespace {

// A unit of the report's frequency: its VOR4_FREQ_UNITS row, and what one step of it is, in seconds (the
// units of fixed length) or in months.
struct FrequencyUnit {
  const char* name;
  // Goes into ReportDef::unit once the definition's unit name has been matched.
  int id;
  // Exactly one of the two is non-zero in each row of the table, and the limit on the step count
  // relies on it to choose its divisor. Months and years are counted in months because their
  // length in seconds varies.
  long seconds, months;
};
constexpr FrequencyUnit kUnits[] = {{"minute", 2000, 60, 0}, {"hour", 2001, 3600, 0},
                                    {"day", 2002, 86400, 0}, {"week", 2003, 604800, 0},
                                    {"month", 2004, 0, 1},   {"year", 2005, 0, 12}};

// The largest value of `digits` digits that a long holds.
long most_of_digits(int digits) {
  long most = 0;
  // The bound stops the loop before another nine would overflow. With a 64-bit long, 10 digits
  // give 9999999999, but 22 digits give only eighteen nines.
  for (int i = 0; i < digits && most <= (LONG_MAX - 9) / 10; ++i) most = most * 10 + 9;
  return most;
}

// The dates a DATE holds: the years 1 to 9999.
const Date kFirstDate = make_date({1, 1, 1, 0, 0, 0}), kLastDate = make_date({9999, 12, 31, 23, 59, 59});

// Queries keep pointers to these entries after read_definition returns, so the table has to have
// static storage. With one entry to a kind, comparing pointers compares kinds.
constexpr DependencyKind kDependencies[] = {
    {"item", "BID", "bid_it_id"}, {"filter", "BFILD", "bfild_fil_id"}, {"function", "BFUND", "bfund_fun_id"}};

// Characters, not bytes: the text is UTF-8.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  // A UTF-8 continuation byte has the form 10xxxxxx and is not counted, so a two-byte letter such
  // as C3 A9 adds one.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool simple_name(const std::string& s) {
  // One letter and up to 29 more characters, so 1 to 30 in all. The match covers the whole string,
  // which keeps out quotes, dots and spaces.
  return std::regex_match(s, std::regex("[A-Za-z][A-Za-z0-9_]{0,29}"));
}

// The column types a result table may have on the stand-in.
bool column_type(const std::string& s) {
  // The whole string has to match, in either case, with no spaces: numeric(12,2) passes and
  // numeric(12, 2) does not.
  return std::regex_match(
      s, std::regex("(numeric(\\([0-9]{1,2}(,[0-9]{1,2})?\\))?|integer|bigint|text|varchar\\([0-9]{1,4}\\)|"
                    "timestamp(\\(0\\))?|date|boolean)",
                    std::regex::icase));
}

}  // namespace

std::vector<std::string> parts_of(const std::string& s, std::size_t width) {
  std::vector<std::string> parts;
  std::size_t begin = 0, count = 0;
  // The index runs one past the last byte so that the end of the text closes the last part. With
  // width 2, "abcde" is cut at 2 and 4, and the end adds "e"; an empty text gives no parts.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    // A cut falls only where a character begins, so a multi-byte character is never split between
    // two parts.
    const bool starts = i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    if (!starts) continue;
    if (count == width || (i == s.size() && i > begin)) {
      parts.push_back(s.substr(begin, i - begin));
      begin = i;
      count = 0;
    }
    ++count;
  }
  return parts;
}

ReportDef read_definition(const std::string& path, const std::string& default_repository) {
  std::string fault;
  const std::string text_read = tool::read_regular_file(path, std::uint64_t{1} << 24, fault);
  if (!fault.empty()) throw DefinitionRefused("cannot read " + tool::in_quotes(path) + ": " + fault);
  nlohmann::json j;
  // A key given twice in one object is refused: the parser would keep one of them without a word.
  std::vector<std::set<std::string>> keys;
  const nlohmann::json::parser_callback_t once = [&](int, nlohmann::json::parse_event_t event,
                                                     nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    // The stack holds one set of keys for each object still open, so a key may recur in a nested
    // or a sibling object but not within the same one.
    if (event == Event::object_start) {
      keys.emplace_back();
    } else if (event == Event::object_end) {
      keys.pop_back();
    } else if (event == Event::key && !keys.empty() &&
               !keys.back().insert(parsed.get<std::string>()).second) {
      // This passes the catch below untouched, since DefinitionRefused is not a JSON library
      // exception, and so keeps its own message.
      throw DefinitionRefused("the report definition gives the key \"" + parsed.get<std::string>() +
                              "\" twice in one object");
    }
    return true;
  };
  try {
    j = nlohmann::json::parse(text_read, once);
  } catch (const nlohmann::json::exception& e) {
    throw DefinitionRefused(std::string("the report definition is no JSON: ") + e.what());
  }
  auto text = [&](const nlohmann::json& o, const char* key, bool required) -> std::string {
    // Null counts as missing here, for required and optional keys alike.
    if (!o.contains(key) || o[key].is_null()) {
      if (required) throw DefinitionRefused(std::string("the report definition lacks \"") + key + "\"");
      return "";
    }
    if (!o[key].is_string()) throw DefinitionRefused(std::string("\"") + key + "\" is a text");
    return o[key].get<std::string>();
  };
  // The whole number at `key`, nullopt where there is none; one outside least..most is refused, `what`
  // naming it and `why` saying what bounds it.
  auto whole = [&](const nlohmann::json& o, const char* key, const std::string& what, long least, long most,
                   const std::string& why) -> std::optional<long> {
    if (!o.contains(key) || o[key].is_null()) return std::nullopt;
    const nlohmann::json& v = o[key];
    // A number written as 3.0 or 2e1 is parsed as floating point and still counts as whole, while
    // 3.5 does not. The finiteness test is needed because infinity equals its own floor.
    const bool integral = v.is_number_integer() || (v.is_number_float() && std::isfinite(v.get<double>()) &&
                                                    std::floor(v.get<double>()) == v.get<double>());
    if (!integral) throw DefinitionRefused(what + " is a whole number");
    const bool inside =
        v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(most)
        : v.is_number_integer()
            ? v.get<std::int64_t>() >= least && v.get<std::int64_t>() <= most
            : v.get<double>() >= static_cast<double>(least) && v.get<double>() <= static_cast<double>(most);
    if (!inside) throw DefinitionRefused(fmt::format("{} takes {} to {}{}", what, least, most, why));
    return v.is_number_float() ? static_cast<long>(v.get<double>()) : v.get<long>();
  };
  if (!j.is_object()) throw DefinitionRefused("the report definition is a JSON object");
  ReportDef r;
  auto length = [&](const std::string& value, const char* what, std::size_t most) {
    // Empty is refused as well, so fields with a default are checked only after the default has
    // been filled in.
    if (value.empty() || characters(value) > most)
      throw DefinitionRefused(fmt::format("{} has 1 to {} characters", what, most));
  };
  r.name = text(j, "name", true);
  length(r.name, "\"name\"", 100);
  r.owner = text(j, "owner", true);
  r.workbook = text(j, "workbook", false);
  if (r.workbook.empty()) r.workbook = r.name;
  length(r.workbook, "\"workbook\"", 240);
  r.repository = text(j, "repository", false);
  if (r.repository.empty()) r.repository = default_repository;
  // The caller's default schema goes through the same check as a name from the file.
  if (!simple_name(r.repository)) throw DefinitionRefused("\"repository\" is a simple schema name");
  const std::string unit = text(j, "unit", true);
  const FrequencyUnit* step = nullptr;
  // Names are compared exactly, so "Month" is an unknown unit.
  for (const FrequencyUnit& u : kUnits)
    if (unit == u.name) step = &u;
  if (step == nullptr)
    throw DefinitionRefused("unknown unit \"" + unit + "\" (minute, hour, day, week, month, year)");
  r.unit = step->id;
  const auto first = parse_iso_date(text(j, "first_run", true));
  if (!first) throw DefinitionRefused("\"first_run\" takes 'YYYY-MM-DD HH24:MI:SS'");
  // The subtractions below count on this range: a later first run would make the time left
  // negative.
  if (*first < kFirstDate || *first > kLastDate)
    throw DefinitionRefused("\"first_run\" is a date of the years 1 to 9999");
  r.first_run = *first;
  // The schedule's numbers within their columns and within the dates: the first step of the frequency,
  // and a run's expiry, from the first run stay on a date.
  const Civil from = civil(r.first_run);
  // Whole months up to December 9999. From 2025-11-15 that is 7974 * 12 + 1 = 95689, or 7974 steps
  // of a year. December has 31 days, so any day of the month still fits there.
  const long months_left = (9999L - from.year) * 12 + (12 - from.month);
  const long seconds_left = kLastDate.seconds - r.first_run.seconds;
  // Testing months first avoids a division by zero, and the division rounds down. From 9999-12-30
  // 00:00:00 there are 172799 seconds left, which allow one step of a day.
  const long most_units = std::min(most_of_digits(kScheduleDigits),
                                   step->months ? months_left / step->months : seconds_left / step->seconds);
  const std::string past =
      " from \"first_run\" " + iso_text(r.first_run) + ": a larger one passes " + iso_text(kLastDate);
  // A yearly report first run in 9999 ends here, as fewer than 12 months are left. Past this point
  // the default of one step is known to fit.
  if (most_units < 1)
    throw DefinitionRefused("\"first_run\" " + iso_text(r.first_run) + " leaves no " + unit + " before " +
                            iso_text(kLastDate) + " for the next run");
  r.units = whole(j, "units", "\"units\"", 1, most_units, fmt::format(" ({}s){}", unit, past)).value_or(1);
  // Unlike the text and number fields, a null here is refused; only leaving the key out keeps the
  // default of true.
  if (j.contains("auto_refresh")) {
    if (!j["auto_refresh"].is_boolean()) throw DefinitionRefused("\"auto_refresh\" is true or false");
    r.auto_refresh = j["auto_refresh"].get<bool>();
  }
  // Stays nullopt when the key is missing or null, which is distinct from an expiry of 0 days.
  r.expiry = whole(j, "expiry", "\"expiry\"", 0,
                   std::min(most_of_digits(kScheduleDigits), seconds_left / 86400), " (days)" + past);
  auto read_query = [&](const nlohmann::json& q, std::size_t number) {
    if (!q.is_object()) throw DefinitionRefused("each query is a JSON object");
    QueryDef d;
    d.id = text(q, "id", false);
    // The number counts through all sheets, so the first query of a second sheet does not start
    // again at 1.
    if (d.id.empty()) d.id = std::to_string(number);
    length(d.id, "a query's \"id\"", 240);
    d.select = text(q, "select", true);
    // 250 * 4 = 1000 characters. Counting characters, as parts_of does, means a select that passes
    // fits in four parts of 250.
    if (characters(d.select) > kResultSqlPart * kResultSqlParts)
      throw DefinitionRefused(fmt::format("query {}: \"select\" has at most {} characters", d.id,
                                          kResultSqlPart * kResultSqlParts));
    d.summary_select = text(q, "summary_select", false);
    d.summary_id =
        whole(q, "summary_id", fmt::format("query {}: \"summary_id\"", d.id), -most_of_digits(kElementDigits),
              most_of_digits(kElementDigits), fmt::format(" ({} digits)", kElementDigits));
    // Both sides are true when neither is given and false when both are, so only one without the
    // other is refused. An empty "summary_select" counts as not given.
    if (d.summary_select.empty() != !d.summary_id)
      throw DefinitionRefused("a summary view needs its \"summary_id\", and back");
    if (!q.contains("columns") || !q["columns"].is_array() || q["columns"].empty())
      throw DefinitionRefused("each query has \"columns\", a list of {\"name\", \"type\"}");
    std::set<std::string> names;
    for (const auto& c : q["columns"]) {
      if (!c.is_object()) throw DefinitionRefused("each column is {\"name\", \"type\"}");
      const std::string name = text(c, "name", true), type = text(c, "type", true);
      if (!simple_name(name)) throw DefinitionRefused("column name \"" + name + "\" is not a simple name");
      if (!column_type(type))
        throw DefinitionRefused("column type \"" + type + "\" is not one a result table takes");
      // Unquoted, the names are the same in any case.
      std::string folded = name;
      // "Total" and "TOTAL" both become "total" and clash, while the column keeps the spelling it
      // was given. The cast matters because tolower is undefined for negative char values.
      for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (!names.insert(folded).second)
        throw DefinitionRefused(fmt::format("query {} names column \"{}\" twice", d.id, name));
      d.columns.emplace_back(name, type);
    }
    if (q.contains("depends_on")) {
      if (!q["depends_on"].is_array())
        throw DefinitionRefused("\"depends_on\" is a list of {\"type\", \"id\"}");
      for (const auto& e : q["depends_on"]) {
        if (!e.is_object()) throw DefinitionRefused("each dependency is {\"type\", \"id\"}");
        const std::string kind = text(e, "type", true);
        const DependencyKind* found = nullptr;
        for (const DependencyKind& k : kDependencies)
          if (kind == k.name) found = &k;
        if (!found)
          throw DefinitionRefused("unknown dependency type \"" + kind + "\" (item, filter, function)");
        const auto element = whole(e, "id", fmt::format("query {}: the \"id\" of a dependency", d.id),
                                   -most_of_digits(kElementDigits), most_of_digits(kElementDigits),
                                   fmt::format(" ({} digits)", kElementDigits));
        // A missing or null id comes back from whole as nullopt without an error, so the
        // requirement is enforced here.
        if (!element) throw DefinitionRefused("each dependency names its element's \"id\"");
        const std::pair<const DependencyKind*, long> dependency{found, *element};
        // Kind and id are compared together: item 5 and filter 5 may both be listed, item 5 twice
        // may not.
        if (std::find(d.dependencies.begin(), d.dependencies.end(), dependency) != d.dependencies.end())
          throw DefinitionRefused(
              fmt::format("query {} names its dependency on {} {} twice", d.id, kind, *element));
        d.dependencies.push_back(dependency);
      }
    }
    return d;
  };
  auto read_parameters = [&](const nlohmann::json& o, SheetDef& sheet) {
    if (!o.contains("parameters")) return;
    if (!o["parameters"].is_array())
      throw DefinitionRefused("\"parameters\" is a list of {\"name\", \"values\"}");
    for (const auto& p : o["parameters"]) {
      if (!p.is_object()) throw DefinitionRefused("each parameter is {\"name\", \"values\"}");
      ParamDef d;
      d.name = text(p, "name", true);
      length(d.name, "a parameter's \"name\"", 100);
      if (!p.contains("values") || !p["values"].is_array() || p["values"].empty() || p["values"].size() > 6)
        throw DefinitionRefused("parameter " + d.name + ": \"values\" is a list of one to six texts");
      for (const auto& v : p["values"]) {
        if (!v.is_string()) throw DefinitionRefused("parameter " + d.name + ": each value is a text");
        d.values.push_back(v.get<std::string>());
        if (characters(d.values.back()) > 250)
          throw DefinitionRefused("parameter " + d.name + ": a value has at most 250 characters");
      }
      // The size test above guarantees that a first value exists. Later values may be empty.
      if (d.values[0].empty())
        throw DefinitionRefused("parameter " + d.name + ": the first value is not empty");
      // The new parameter joins the list only after this loop, so it is not compared with itself.
      // Names differing only in case count as different.
      for (const ParamDef& other : sheet.parameters)
        if (other.name == d.name)
          throw DefinitionRefused("sheet " + sheet.name + " names parameter " + d.name + " twice");
      sheet.parameters.push_back(std::move(d));
    }
  };
  auto read_queries = [&](const nlohmann::json& o, SheetDef& sheet, std::size_t& number) {
    if (!o.contains("queries") || !o["queries"].is_array() || o["queries"].empty())
      throw DefinitionRefused("\"queries\" is a list of one query or more");
    for (const auto& q : o["queries"]) {
      // The counter is the caller's, taken by reference, so numbering carries on into the next
      // sheet: two sheets of two queries get 1, 2 and 3, 4.
      sheet.queries.push_back(read_query(q, ++number));
      // Stops short of the query just added. Given ids and default ones share one space: a first
      // query with the id "2" clashes with a second that has none. The same id in another sheet is
      // allowed.
      for (std::size_t i = 0; i + 1 < sheet.queries.size(); ++i)
        if (sheet.queries[i].id == sheet.queries.back().id)
          throw DefinitionRefused("sheet " + sheet.name + " has two queries of id " +
                                  sheet.queries.back().id);
    }
  };
  // Either "sheets", each with its queries and parameters, or "queries" (and "parameters") of one sheet.
  std::size_t number = 0;
  if (j.contains("sheets")) {
    // Presence alone decides, so even a null "queries" beside "sheets" is refused.
    if (j.contains("queries") || j.contains("parameters"))
      throw DefinitionRefused("a report has \"sheets\" or \"queries\", not both");
    if (!j["sheets"].is_array() || j["sheets"].empty())
      throw DefinitionRefused("\"sheets\" is a list of one sheet or more");
    for (const auto& s : j["sheets"]) {
      if (!s.is_object()) throw DefinitionRefused("each sheet is a JSON object");
      SheetDef sheet;
      sheet.name = text(s, "name", true);
      length(sheet.name, "a sheet's \"name\"", 240);
      sheet.id = text(s, "id", false);
      // The sheet is not in the list yet, hence the plus one: the first gets "1". A default can
      // clash with an id given to an earlier sheet, which the loop below refuses.
      if (sheet.id.empty()) sheet.id = std::to_string(r.sheets.size() + 1);
      length(sheet.id, "a sheet's \"id\"", 240);
      for (const SheetDef& other : r.sheets)
        if (other.id == sheet.id) throw DefinitionRefused("the report has two sheets of id " + sheet.id);
      read_queries(s, sheet, number);
      read_parameters(s, sheet);
      r.sheets.push_back(std::move(sheet));
    }
  } else {
    // The short form gets a fixed name and id, and its queries and parameters are read from the
    // top-level object by the same lambdas as for a listed sheet.
    SheetDef sheet{"Sheet 1", "1", {}, {}};
    read_queries(j, sheet, number);
    read_parameters(j, sheet);
    r.sheets.push_back(std::move(sheet));
  }
  // The limit is on the total over all sheets, so it can be tested only once every sheet has been
  // read.
  if (r.query_count() > 99) throw DefinitionRefused("a report has at most 99 queries");
  return r;
}

}  // namespace brinsql::scheduler
