/*
 * Converts values between numbers, text, dates and Booleans, and does the calendar arithmetic
 * underneath. A date is one count of seconds; civil splits it into calendar parts and make_date
 * joins them without checking, so the text parsers validate month, day and time first. coerce fits
 * a value to a declared type through to_text, to_number and to_date, and compare uses the same
 * conversions to bring two operands to one kind. The parsers return nullopt for malformed text,
 * while the conversions raise VALUE_ERROR.
 */
#include "value.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace brinsql::plsql {

namespace {

// Days from 0001-01-01 of a proleptic Gregorian date, and back (after H. Hinnant's algorithms, which
// count from 1970-01-01, 719162 days later).
constexpr std::int64_t kEpochOffset = 719162;

constexpr std::size_t kMaxVarchar2Bytes = 32767;  // whatever the length counts

// Years are counted from March, so the leap day comes last and the month lengths follow one linear
// formula. 0001-01-01 is day 306 of year 0, and 306 - 719468 + 719162 gives 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 to round down; yoe then
  // stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + kEpochOffset;
}

// The inverse of days_from_civil: day 0 gives doe 306, yoe 0 and mp 10, so January 1, and the year
// goes up by one because January and February belong to the March-based year before.
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468 - kEpochOffset;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const kMonthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                   "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const kDays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

std::string cased(std::string upper, const std::string& pattern) {
  // "Mon" gives "Dec", "mon" gives "dec", "MON" gives "DEC".
  if (pattern.size() >= 2 && std::islower(static_cast<unsigned char>(pattern[1]))) {
    for (std::size_t i = 0; i < upper.size(); ++i)
      if (i > 0 || std::islower(static_cast<unsigned char>(pattern[0])))
        upper[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(upper[i])));
  }
  return upper;
}

// p must be in upper case, since only s is folded, and `at` must not exceed the size of s, because
// the subtraction is unsigned.
bool starts_with_ci(const std::string& s, std::size_t at, std::string_view p) {
  if (s.size() - at < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[at + i])) != p[i]) return false;
  return true;
}

}  // namespace

void raise_year_range() {
  throw PlsqlError(-1841, "(full) year must be between -4713 and +9999, and not be 0");
}

Date moved(Date d, std::int64_t seconds) {
  // Both limits are tested before the sum is formed, so a huge `seconds` cannot overflow it.
  // Moving the last second by 1 raises, as does moving second 0 by -1.
  if (seconds > kLastSecond - d.seconds || seconds < -d.seconds) raise_year_range();
  return Date{d.seconds + seconds};
}

Date make_date(const Civil& c) {
  return Date{days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * 86400 +
              c.hour * 3600 + c.minute * 60 + c.second};
}

Civil civil(Date d) {
  std::int64_t days = d.seconds / 86400;
  std::int64_t rest = d.seconds % 86400;
  // A negative count needs a borrow: -1 second divides to day 0, rest -1, and becomes day -1 at
  // 86399 seconds, 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Civil c;
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

// month indexes the table, so it must be 1 to 12.
int days_in_month(int year, int month) {
  static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDaysIn[month - 1];
}

namespace {
// The parts of an ISO text of any year; nullopt when malformed.
std::optional<Civil> parse_iso_civil(const std::string& text) {
  Civil c;
  char sep = ' ';
  int n = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &c.year, &c.month, &c.day, &sep, &c.hour, &c.minute,
                      &c.second);
  // Three fields are a bare date, left at midnight by Civil's defaults; seven are a date with a
  // full time. Counts between are refused, as 5 for "2024-01-15 10".
  if (n != 3 && n != 7) return std::nullopt;
  if (n == 7 && sep != ' ' && sep != 'T') return std::nullopt;
  // The month test must precede days_in_month to keep its index in range. The year is left to the
  // callers, which differ: for year 0 parse_iso_date returns nullopt and to_date raises -1841.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > days_in_month(c.year, c.month) || c.hour < 0 ||
      c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
    return std::nullopt;
  return c;
}
}  // namespace

std::optional<Date> parse_iso_date(const std::string& text) {
  auto c = parse_iso_civil(text);
  if (!c || c->year < kMinYear || c->year > kMaxYear) return std::nullopt;
  return make_date(*c);
}

std::string iso_text(Date d) {
  const Civil c = civil(d);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

Value::Value(std::string s) {
  if (!s.empty()) v_ = std::move(s);
}

Value* Record::field(const std::string& upper_name) {
  // names and values run in parallel; the pointer returned goes stale when values reallocates.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == upper_name) return &values[i];
  return nullptr;
}

void raise_value_error(const std::string& detail) {
  throw PlsqlError(err::kValueError, "numeric or value error: " + detail);
}

std::size_t char_length(const std::string& s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character: é is C3 A9, and only C3 counts.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

Value coerce(const Value& v, const Type& t) {
  if (v.is_null()) return v;
  switch (t.kind) {
    case Kind::Any:
    case Kind::Record:
    case Kind::Exception:
      return v;
    case Kind::Varchar2: {
      std::string s = to_text(v);
      // A text of no more bytes than the length has no more characters either.
      const auto length = static_cast<std::size_t>(t.length);
      // Three é are 6 bytes but 3 characters: VARCHAR2(3) takes them, VARCHAR2(3 BYTE) raises.
      if (t.length > 0 && s.size() > length &&
          (t.bytes || s.size() > kMaxVarchar2Bytes || char_length(s) > length))
        raise_value_error("character string buffer too small");
      return Value(std::move(s));
    }
    case Kind::Number: {
      Number n = to_number(v);
      if (t.integer) {
        // Rounding comes before the range test, so the limits apply to the value that is kept.
        n = n.round(0);
        if (t.bounded &&
            (n.compare(Number(2147483647)) > 0 || n.compare(Number(-2147483647) - Number(1)) < 0))
          throw PlsqlError(-1426, "numeric overflow");
        return Value(n);
      }
      if (!t.precision) return Value(n);
      // Rounding can add a digit, so it comes first: for NUMBER(5,2), 999.996 becomes 1000, whose
      // 4 integer digits exceed 5 - 2 = 3, and it raises.
      n = n.round(t.scale);
      if (n.integer_digits() > *t.precision - t.scale) raise_value_error("number precision too large");
      return Value(n);
    }
    case Kind::Date:
      return Value(to_date(v));
    case Kind::Boolean:
      if (!v.is_bool()) raise_value_error("a BOOLEAN takes TRUE, FALSE or NULL");
      return v;
  }
  return v;
}

std::string to_text(const Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.str();
  if (v.is_number()) return v.num().to_string();
  // The century and the time of day are lost: 2024-12-03 14:30:00 gives 03-DEC-24.
  if (v.is_date()) return date_text(v.date(), "DD-MON-RR");
  if (v.is_bool()) raise_value_error("a BOOLEAN has no text");
  raise_value_error("a record has no text");
}

Number to_number(const Value& v) {
  if (v.is_number()) return v.num();
  if (v.is_string()) {
    if (auto n = Number::parse(v.str())) return *n;
    raise_value_error("character to number conversion error");
  }
  raise_value_error("the value is no number");
}

Date to_date(const Value& v) {
  if (v.is_date()) return v.date();
  if (v.is_string()) {
    // 03-DEC-24 fails the ISO form at its month and goes on to the default format. A well-formed
    // ISO text with a year out of range raises at once instead.
    if (auto c = parse_iso_civil(v.str())) {
      if (c->year < kMinYear || c->year > kMaxYear) raise_year_range();
      return make_date(*c);
    }
    if (auto d = date_from_text(v.str(), "DD-MON-RR")) return *d;
    raise_value_error("the text is no date");
  }
  raise_value_error("the value is no date");
}

bool to_bool(const Value& v) {
  if (v.is_bool()) return v.boolean();
  raise_value_error("the value is no BOOLEAN");
}

int compare(const Value& a, const Value& b) {
  // One number makes the comparison numeric: 10 is greater than '9', while the text '10' is less
  // than the text '9'.
  if (a.is_number() || b.is_number()) return to_number(a).compare(to_number(b));
  if (a.is_date() || b.is_date()) {
    const Date x = to_date(a), y = to_date(b);
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  if (a.is_bool() && b.is_bool()) return static_cast<int>(a.boolean()) - static_cast<int>(b.boolean());
  const std::string x = to_text(a), y = to_text(b);
  return x < y ? -1 : (x == y ? 0 : 1);
}

std::string date_text(Date d, const std::string& format) {
  const Civil c = civil(d);
  std::string out;
  std::size_t i = 0;
  // Moves i only on a match, so the first element that fits wins. The chain below must therefore
  // test longer elements before their prefixes: YYYY before YY, MONTH before MON, DDD before DD
  // before D.
  auto take = [&](std::string_view p) {
    if (!starts_with_ci(format, i, p)) return false;
    i += p.size();
    return true;
  };
  while (i < format.size()) {
    const std::string here = format.substr(i, 2);
    const std::int64_t day_number = d.seconds / 86400;  // 0001-01-01 was a Monday
    if (format[i] == '"') {
      const auto close = format.find('"', i + 1);
      out += format.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      i = close == std::string::npos ? format.size() : close + 1;
    } else if (take("YYYY")) {
      out += fmt::format("{:04}", c.year);
    } else if (take("RRRR")) {
      out += fmt::format("{:04}", c.year);
    } else if (take("YY") || take("RR")) {
      out += fmt::format("{:02}", c.year % 100);
    } else if (take("MONTH")) {
      out += cased(kMonthNames[c.month - 1], here);
    } else if (take("MON")) {
      out += cased(kMonths[c.month - 1], here);
    } else if (take("MM")) {
      out += fmt::format("{:02}", c.month);
    } else if (take("DDD")) {
      // Whole days since January 1, plus 1: noon on February 1 is 31 and a half days later, which
      // divides to 31 and prints 032.
      out += fmt::format("{:03}", (d.seconds - make_date({c.year, 1, 1}).seconds) / 86400 + 1);
    } else if (take("DD")) {
      out += fmt::format("{:02}", c.day);
    } else if (take("DY")) {
      out += cased(kDays[day_number % 7], here);
    } else if (take("D")) {
      // Day 0, a Monday, gives (0 + 1) % 7 + 1 = 2; day 6 gives 7 % 7 + 1 = 1.
      out += std::to_string((day_number + 1) % 7 + 1);  // Sunday is day 1
    } else if (take("HH24")) {
      out += fmt::format("{:02}", c.hour);
    } else if (take("HH12") || take("HH")) {
      out += fmt::format("{:02}", c.hour % 12 == 0 ? 12 : c.hour % 12);
    } else if (take("MI")) {
      out += fmt::format("{:02}", c.minute);
    } else if (take("SS")) {
      out += fmt::format("{:02}", c.second);
    } else if (take("AM") || take("PM")) {
      out += c.hour < 12 ? "AM" : "PM";
    } else if (take("Q")) {
      out += std::to_string((c.month - 1) / 3 + 1);
    } else if (std::isalpha(static_cast<unsigned char>(format[i]))) {
      // Letters meant literally must stand in double quotes.
      raise_value_error("date format not recognized");
    } else {
      out += format[i++];
    }
  }
  return out;
}

// Walks format and text side by side with i and t. Parts the format does not name keep Civil's
// defaults, so a format without a time gives midnight.
std::optional<Date> date_from_text(const std::string& text, const std::string& format) {
  Civil c;
  std::size_t i = 0, t = 0;
  bool pm = false, twelve = false;
  // Takes at most `width` digits, which lets YYYYMMDD split 20240115; fewer will do, but none at
  // all fails.
  auto number = [&](std::size_t width, int& into) {
    while (t < text.size() && text[t] == ' ') ++t;
    std::size_t start = t;
    int v = 0;
    while (t < text.size() && t - start < width && std::isdigit(static_cast<unsigned char>(text[t])))
      v = v * 10 + (text[t++] - '0');
    into = v;
    return t > start;
  };
  auto take = [&](std::string_view p) {
    if (!starts_with_ci(format, i, p)) return false;
    i += p.size();
    return true;
  };
  while (i < format.size()) {
    bool ok = true;
    if (take("YYYY") || take("RRRR")) {
      ok = number(4, c.year);
    } else if (take("YY") || take("RR")) {
      ok = number(2, c.year);
      // 49 becomes 2049 and 50 becomes 1950, whatever the current date.
      c.year += c.year < 50 ? 2000 : 1900;
    } else if (take("MONTH") || take("MON")) {
      // The first three letters tell all twelve months apart, so DEC is accepted under MONTH too.
      ok = false;
      for (int m = 0; m < 12; ++m)
        if (starts_with_ci(text, t, kMonths[m])) {
          c.month = m + 1;
          t += starts_with_ci(text, t, kMonthNames[m]) && starts_with_ci(format, i - 5, "MONTH")
                   ? std::string_view(kMonthNames[m]).size()
                   : 3;
          ok = true;
          break;
        }
    } else if (take("MM")) {
      ok = number(2, c.month);
    } else if (take("DD")) {
      ok = number(2, c.day);
    } else if (take("HH24")) {
      ok = number(2, c.hour);
    } else if (take("HH12") || take("HH")) {
      ok = number(2, c.hour);
      twelve = true;
    } else if (take("MI")) {
      ok = number(2, c.minute);
    } else if (take("SS")) {
      ok = number(2, c.second);
    } else if (take("AM") || take("PM")) {
      pm = starts_with_ci(text, t, "PM");
      t += 2;
    } else {
      // The two characters are not compared, so 2024/01/15 fits YYYY-MM-DD.
      if (t < text.size()) ++t;
      ++i;
    }
    if (!ok) return std::nullopt;
  }
  // Done after the loop, since the marker may stand before or after the hour. 12 AM gives 0, 12 PM
  // gives 12 and 3 PM gives 15; with HH24 the marker has no effect.
  if (twelve) c.hour = c.hour % 12 + (pm ? 12 : 0);
  if (c.year < kMinYear) raise_year_range();
  while (t < text.size() && text[t] == ' ') ++t;
  // Trailing blanks are allowed, other remains are not: 03-DEC-2024 read as DD-MON-RR leaves 24
  // and fails.
  if (t != text.size()) return std::nullopt;
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > days_in_month(c.year, c.month) || c.hour > 23 ||
      c.minute > 59 || c.second > 59)
    return std::nullopt;
  return make_date(c);
}

}  // namespace brinsql::plsql
